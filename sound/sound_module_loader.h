// The outputs that need the sound libraries (FluidSynth, PulseAudio, ALSA) live in a module of
// their own beside the program, loaded on the opening thread during start-up: the program itself
// links none of those libraries and starts without loading them and all they pull in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sound/midi_output.h"
#include "sound/module/entry.h"

namespace tavik::sound {

inline constexpr std::string_view kSoundModuleFileName = "guitar-tavik-sound.so";

// The module's openers, or why there are none in words for the user.
using LoadedSoundModule = Result<ModuleOpeners>;

// Loads folder/guitar-tavik-sound.so once per path and asks it for its openers.
LoadedSoundModule LoadSoundModule(const std::string& folder);

// One output opener that loads the module from `folder` when it is first asked and then asks the
// module's output openers through FirstThatOpens; without the module it fails every name with
// the reason.
OutputOpener SoundModuleOutputOpener(std::string folder);

// The folder of the running program, links resolved (the installed command is a link to it).
std::string ProgramFolder();

// What the MIDIOut_* layer asks until ReplaceOpeners: the outputs of the module beside the
// program, the system port named so, then the built-in synthesizer for kGsWavetableSynth, then
// a running software synthesizer's port for kGsWavetableSwSynth.
std::vector<OutputOpener> InstalledModuleOpeners();

}  // namespace tavik::sound
