#include "sound/debug_note.h"

#include <cstdio>
#include <cstdlib>

namespace tavik::sound {

bool DebugOutput() {
  static const bool debug = [] {
    const char* value = std::getenv("GUITAR_TAVIK_DEBUG");
    return value != nullptr && *value != '\0';
  }();
  return debug;
}

void DebugNote(std::string_view text) {
  if (!DebugOutput()) return;
  std::fprintf(stderr, "guitar-tavik: %.*s\n", static_cast<int>(text.size()), text.data());
}

}  // namespace tavik::sound
