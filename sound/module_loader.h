// One way to load a module of ours, for the sound module and the listening module alike: the
// file named by its absolute path in the program's folder, checked against what the build
// recorded of it, mapped, asked through its entry for what it offers, and the answer kept for
// the program's lifetime. Each module keeps only its name in words, its entry and its interface.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "sound/module_file_check.h"
#include "sound/result.h"

namespace tavik::sound {

// A module beside the program: its absolute path and the digest the build recorded of it.
struct ModuleFile {
  std::string path;
  ModuleDigest recorded{};
};

// Where a module lies, or why that cannot be said (the program's folder was not found).
using ModulePlace = Result<ModuleFile>;

// folder/file_name; without a folder, the folder's failure as it is.
ModulePlace ModuleIn(const Result<std::string>& folder, std::string_view file_name,
                     const ModuleDigest& recorded);

// What tells one module of ours from the other.
struct ModuleKind {
  std::string_view name;   // in the failure's words, e.g. "sound module"
  const char* entry_name;  // int entry(int abi, Interface* out)
  int abi;                 // the entry returns the module's own, and fills `out` only when equal
};

namespace module_loader {

// Checks the file, maps it and finds the entry: its address, or the failure in words for the
// user. The module is never closed: its code may run on threads of its own down to the static
// destructors at exit.
Result<void*> OpenEntry(const ModuleKind& kind, const ModuleFile& file);
// The failure when the entry answers with another interface number.
std::string OtherBuild(const ModuleKind& kind, const ModuleFile& file, int abi);
// The debug note once the module has answered.
void NoteLoaded(const ModuleKind& kind, const ModuleFile& file);

template <typename Interface>
Result<Interface> LoadOnce(const ModuleKind& kind, const ModuleFile& file) {
  const Result<void*> address = OpenEntry(kind, file);
  if (!address) return Result<Interface>::Failure(address.reason());
  using Entry = int(int abi, Interface* out);
  auto* const entry = reinterpret_cast<Entry*>(*address);
  Interface offered;
  const int abi = entry(kind.abi, &offered);
  if (abi != kind.abi) return Result<Interface>::Failure(OtherBuild(kind, file, abi));
  NoteLoaded(kind, file);
  return offered;
}

}  // namespace module_loader

// What the module at `place` offers, loaded once per path; or why not, in words for the user.
template <typename Interface>
Result<Interface> LoadModule(const ModuleKind& kind, const ModulePlace& place) {
  if (!place) return Result<Interface>::Failure(place.reason());
  // Never destroyed, like the modules: what they offer may be asked while statics are torn down.
  static std::mutex* const mutex = new std::mutex;
  static auto* const loaded = new std::map<std::string, Result<Interface>>;
  std::lock_guard lock(*mutex);
  auto found = loaded->find(place->path);
  if (found == loaded->end()) {
    found = loaded->emplace(place->path, module_loader::LoadOnce<Interface>(kind, *place)).first;
  }
  return found->second;
}

}  // namespace tavik::sound
