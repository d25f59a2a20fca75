#include <filesystem>
#include <map>
#include <mutex>

#include "listen_module/hearing.h"
#include "sound/debug_note.h"
#include "sound/module_file_check.h"

namespace tavik::listen_module {
namespace {

using Loaded = sound::Result<HearingModule>;

Loaded LoadFrom(const std::string& path) {
  const auto failure = [&](const std::string& why) {
    return Loaded::Failure("the listening module " + path + " could not be loaded (" + why +
                           "); reinstall Guitar Tavik");
  };
  // A damaged file or a FIFO in its place would kill or hold the capture's thread inside dlopen,
  // and the window's Stop() with it: the file is checked first.
  const auto entry_address = sound::OpenModuleEntry(path, kHearingModuleEntryName);
  if (!entry_address) return failure(entry_address.reason());
  using Entry = decltype(tavik_hearing_module);
  auto* const entry = reinterpret_cast<Entry*>(*entry_address);
  HearingModule loaded;
  const int abi = entry(kHearingModuleAbi, &loaded);
  if (abi != kHearingModuleAbi) {
    return failure("it is of another build: interface " + std::to_string(abi) +
                   ", the program's is " + std::to_string(kHearingModuleAbi));
  }
  sound::DebugNote("listening module " + path + " loaded");
  return loaded;
}

}  // namespace

sound::Result<HearingModule> LoadHearingModule(const std::string& folder) {
  const std::string path = (std::filesystem::path(folder) / kHearingModuleFileName).string();
  static std::mutex* const mutex = new std::mutex;
  static auto* const loaded = new std::map<std::string, Loaded>;
  std::lock_guard lock(*mutex);
  auto found = loaded->find(path);
  if (found == loaded->end()) found = loaded->emplace(path, LoadFrom(path)).first;
  return found->second;
}

}  // namespace tavik::listen_module
