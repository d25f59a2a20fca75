// The outputs that need the sound libraries (FluidSynth, PulseAudio, ALSA) live in a module of
// their own beside the program, loaded on the opening thread during start-up: the program itself
// links none of those libraries and starts without loading them and all they pull in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sound/midi_output.h"
#include "sound/module/entry.h"
#include "sound/module_loader.h"

namespace tavik::sound {

inline constexpr std::string_view kSoundModuleFileName = "guitar-tavik-sound.so";

// The module's openers, or why there are none in words for the user.
using LoadedSoundModule = Result<ModuleOpeners>;

// Loads the module at `place` once per path and asks it for its openers.
LoadedSoundModule LoadSoundModule(const ModulePlace& place);

// One output opener that loads the module at `place` when it is first asked and then asks the
// module's output openers through FirstThatOpens; without the module it fails every name with
// the reason.
OutputOpener SoundModuleOutputOpener(ModulePlace place);

// What the program hands the MIDIOut_* layer (ReplaceOpeners) at start-up: the outputs of the
// module beside it, the system port named so, then the built-in synthesizer for
// kGsWavetableSynth, then a running software synthesizer's port for kGsWavetableSwSynth.
std::vector<OutputOpener> InstalledModuleOpeners(const ModulePlace& place);

}  // namespace tavik::sound
