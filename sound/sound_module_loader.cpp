/*
 * Ties the general module loader to the sound module's name, entry point and interface number, and
 * wraps its outputs as one opener.
 */
#include "sound/sound_module_loader.h"

#include <utility>

namespace tavik::sound {
namespace {

constexpr ModuleKind kSoundModule{"sound module", kSoundModuleEntryName, kSoundModuleAbi};

}  // namespace

LoadedSoundModule LoadSoundModule(const ModulePlace& place) {
  return LoadModule<ModuleOpeners>(kSoundModule, place);
}

OutputOpener SoundModuleOutputOpener(ModulePlace place) {
  return [place = std::move(place)](std::string_view name) {
    // Loading waits until the opener is called; creating it touches no file, so a missing module
    // shows only then.
    const LoadedSoundModule module = LoadSoundModule(place);
    if (!module) return OpenedOutput::Failure(module.reason());
    return FirstThatOpens(module->outputs, name);
  };
}

std::vector<OutputOpener> InstalledModuleOpeners(const ModulePlace& place) {
  return {SoundModuleOutputOpener(place)};
}

}  // namespace tavik::sound
