// The entry point of guitar-tavik-sound.so, the one symbol the program looks up in it.
#include "sound/library_setup.h"
#include "sound/sound_module.h"

extern "C" __attribute__((visibility("default"))) int tavik_sound_default_openers(
    int abi, std::vector<tavik::sound::Opener>* out) {
  if (abi != tavik::sound::kSoundModuleAbi || out == nullptr) return tavik::sound::kSoundModuleAbi;
  tavik::sound::PrepareAudioLibraries();
  *out = tavik::sound::BackendOpeners();
  return tavik::sound::kSoundModuleAbi;
}
