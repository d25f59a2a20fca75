// What crosses between the program and its sound module guitar-tavik-sound.so: the module's one
// entry point and what it hands over. The program's loader includes this header only for these
// declarations; it links nothing of the module.
#pragma once

#include <string_view>
#include <vector>

#include "sound/audio_capture.h"
#include "sound/midi_output.h"

namespace tavik::sound {

// Everything the module offers, each list in the order it is tried. Ways of opening other
// things go beside these as members of their own, with kSoundModuleAbi raised.
struct ModuleOpeners {
  std::vector<OutputOpener> outputs;
  std::vector<CaptureOpener> captures;  // the desktop's default sound input
};

// Raised whenever what crosses here changes (ModuleOpeners, its openers, Result, MidiOutput,
// AudioCapture): a module of another build is then refused instead of misread.
inline constexpr int kSoundModuleAbi = 4;

// The module's openers, its libraries prepared; part of the module's code, and of the tests that
// link the backends directly.
ModuleOpeners SoundModuleOpeners();

}  // namespace tavik::sound

// The entry point. Returns the module's interface number and fills `out` only when it is `abi`.
// C++ types cross it: the module is always built with the program, by the same compiler and
// standard library.
extern "C" int tavik_sound_module_openers(int abi, tavik::sound::ModuleOpeners* out);

namespace tavik::sound {

using SoundModuleEntry = decltype(tavik_sound_module_openers);
inline constexpr const char* kSoundModuleEntryName = "tavik_sound_module_openers";

}  // namespace tavik::sound
