#include "sound/sound_module_loader.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "sound/debug_note.h"
#include "sound/module_file_check.h"

namespace tavik::sound {
namespace {

std::string LoadFailure(const std::string& path, const std::string& why) {
  return "the sound module " + path + " could not be loaded (" + why + "); reinstall Guitar Tavik";
}

LoadedSoundModule LoadFrom(const std::string& path) {
  // Checked before dlopen: a truncated file dies of SIGBUS on its missing pages, a FIFO blocks.
  const auto entry_address = OpenModuleEntry(path, kSoundModuleEntryName);
  if (!entry_address) return LoadedSoundModule::Failure(LoadFailure(path, entry_address.reason()));
  auto* const entry = reinterpret_cast<SoundModuleEntry*>(*entry_address);
  ModuleOpeners openers;
  const int abi = entry(kSoundModuleAbi, &openers);
  if (abi != kSoundModuleAbi) {
    return LoadedSoundModule::Failure(
        LoadFailure(path, "it is of another build: interface " + std::to_string(abi) +
                              ", the program's is " + std::to_string(kSoundModuleAbi)));
  }
  DebugNote("sound module " + path + " loaded");
  return openers;
}

}  // namespace

LoadedSoundModule LoadSoundModule(const std::string& folder) {
  const std::string path = (std::filesystem::path(folder) / kSoundModuleFileName).string();
  // Never destroyed, like the modules: openers may be asked while statics are torn down.
  static std::mutex* const mutex = new std::mutex;
  static auto* const loaded = new std::map<std::string, LoadedSoundModule>;
  std::lock_guard lock(*mutex);
  auto found = loaded->find(path);
  if (found == loaded->end()) found = loaded->emplace(path, LoadFrom(path)).first;
  return found->second;
}

OutputOpener SoundModuleOutputOpener(std::string folder) {
  return [folder = std::move(folder)](std::string_view name) {
    const LoadedSoundModule module = LoadSoundModule(folder);
    if (!module) return OpenedOutput::Failure(module.reason());
    return FirstThatOpens(module->outputs, name);
  };
}

std::string ProgramFolder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe", error);
  if (error) return ".";
  return program.parent_path().string();
}

std::vector<OutputOpener> InstalledModuleOpeners() {
  return {SoundModuleOutputOpener(ProgramFolder())};
}

}  // namespace tavik::sound
