// The sound libraries' own messages and habits, kept in check: none of them writes to stderr,
// and none starts a sound server on the user's behalf.
#pragma once

#include "sound/debug_note.h"
#include "sound/module/library_log.h"

namespace tavik::sound {

// Idempotent; call before any FluidSynth, ALSA or PulseAudio use. Routes FluidSynth's log (every
// level) and ALSA's error reports here, and turns off PulseAudio client autospawn.
void PrepareAudioLibraries();

}  // namespace tavik::sound
