// The outputs that need the sound libraries (FluidSynth, PulseAudio, RtMidi, ALSA) live in a
// module of their own beside the program, loaded on the first open: the program then starts
// without loading those libraries and everything they pull in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sound/midi_output.h"

// The module's one entry point. Returns the module's interface number and fills `out` only when
// it is `abi`. C++ types cross it: the module is always built with the program, by the same
// compiler and standard library.
extern "C" int tavik_sound_default_openers(int abi, std::vector<tavik::sound::Opener>* out);

namespace tavik::sound {

inline constexpr std::string_view kSoundModuleFileName = "guitar-tavik-sound.so";

// Raised whenever what crosses between the program and the module changes (Opener, OpenAttempt,
// MidiOutput): a module of another build is then refused instead of misread.
inline constexpr int kSoundModuleAbi = 1;

using SoundModuleEntry = decltype(tavik_sound_default_openers);
inline constexpr const char* kSoundModuleEntryName = "tavik_sound_default_openers";

// The module's openers, in the order they are tried. Part of the module's code; tests that
// link the outputs directly have it too.
std::vector<Opener> BackendOpeners();

struct LoadedSoundModule {
  std::vector<Opener> openers;
  std::string failure;  // why there are no openers, in words for the user
};

// Loads folder/guitar-tavik-sound.so once per path and asks it for its openers.
LoadedSoundModule LoadSoundModule(const std::string& folder);

// One opener that loads the module from `folder` when it is first asked and then asks the
// module's openers in turn; without the module it fails every name with the reason.
Opener SoundModuleOpener(std::string folder);

// The folder of the running program, links resolved (the installed command is a link to it).
std::string ProgramFolder();

}  // namespace tavik::sound
