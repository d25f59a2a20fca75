/*
 * Prints prefixed notes to stderr, gated by an environment variable that is read once, at the
 * first query.
 */
#include "sound/debug_note.h"

#include <cstdio>
#include <cstdlib>

namespace tavik::sound {

bool DebugNotesWanted() {
  static const bool debug = [] {
    const char* value = std::getenv("GUITAR_TAVIK_DEBUG");
    // Set but empty counts as off.
    return value != nullptr && *value != '\0';
  }();
  return debug;
}

void DebugNote(std::string_view text) {
  if (!DebugNotesWanted()) return;
  std::fprintf(stderr, "guitar-tavik: %.*s\n", static_cast<int>(text.size()), text.data());
}

}  // namespace tavik::sound
