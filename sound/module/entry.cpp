// The entry point of guitar-tavik-sound.so, the one symbol the program looks up in it.
#include "sound/module/entry.h"

extern "C" __attribute__((visibility("default"))) int tavik_sound_module_openers(
    int abi, tavik::sound::ModuleOpeners* out) {
  if (abi != tavik::sound::kSoundModuleAbi || out == nullptr) return tavik::sound::kSoundModuleAbi;
  *out = tavik::sound::SoundModuleOpeners();
  return tavik::sound::kSoundModuleAbi;
}
