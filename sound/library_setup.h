// The sound libraries' own messages and habits, kept in check: none of them writes to stderr,
// and none starts a sound server on the user's behalf.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sound/debug_note.h"

namespace tavik::sound {

// Idempotent; call before any FluidSynth, ALSA or PulseAudio use. Routes FluidSynth's log (every
// level) and ALSA's error reports here, and turns off PulseAudio client autospawn.
void PrepareAudioLibraries();

// Libraries' error messages are kept, the last few of them, for explaining a failed open.
void RecordLibraryError(std::string_view source, std::string_view text);
// Counts errors recorded so far; pass it to LastLibraryErrorSince to see only newer ones.
std::uint64_t LibraryErrorMark();
// The latest error recorded after the mark, or "" when there is none.
std::string LastLibraryErrorSince(std::uint64_t mark);
// The earliest error recorded after the mark that is still kept, or "".
std::string FirstLibraryErrorSince(std::uint64_t mark);

}  // namespace tavik::sound
