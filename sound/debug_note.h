// Notes for whoever debugs the sound, on stderr only when asked for. No library needed, so the
// program and the sound module each have them.
#pragma once

#include <string_view>

namespace tavik::sound {

// True when GUITAR_TAVIK_DEBUG is set: library messages and open attempts then go to stderr.
bool DebugNotesWanted();
void DebugNote(std::string_view text);

}  // namespace tavik::sound
