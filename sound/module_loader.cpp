/*
 * Builds a module's path, has the file checked and mapped, and words whatever goes wrong for the
 * user; LoadOnce in the header calls OpenEntry, then the entry itself, then OtherBuild or
 * NoteLoaded by the number it answers.
 */
#include "sound/module_loader.h"

#include <dlfcn.h>

#include <filesystem>

#include "sound/debug_note.h"

namespace tavik::sound {

ModulePlace ModuleIn(const Result<std::string>& folder, std::string_view file_name,
                     const ModuleDigest& recorded) {
  if (!folder) return ModulePlace::Failure(folder.reason());
  // file_name must be relative: path's operator/ drops the folder when the right side is absolute.
  return ModuleFile{(std::filesystem::path(*folder) / file_name).string(), recorded};
}

namespace module_loader {
namespace {

std::string LoadFailure(const ModuleKind& kind, const ModuleFile& file, const std::string& why) {
  return "the " + std::string(kind.name) + " " + file.path + " could not be loaded (" + why +
         "); reinstall Guitar Tavik";
}

}  // namespace

Result<void*> OpenEntry(const ModuleKind& kind, const ModuleFile& file) {
  // Checked before dlopen: a truncated file dies of SIGBUS on its missing pages, a FIFO blocks,
  // overwritten code runs.
  if (const auto checked = CheckModuleFile(file.path, file.recorded); !checked) {
    return Result<void*>::Failure(LoadFailure(kind, file, checked.reason()));
  }
  // RTLD_NOW resolves every function now, so a missing one is a failure returned here, not the
  // program's end at a later call.
  void* const module = dlopen(file.path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    // Asked once and kept, since dlerror clears its message on return; a null must not reach
    // std::string.
    const char* why = dlerror();
    return Result<void*>::Failure(
        LoadFailure(kind, file, why != nullptr ? why : "no reason given"));
  }
  void* const entry = dlsym(module, kind.entry_name);
  // A function's address is not null, so null means the name is missing.
  if (entry == nullptr) {
    return Result<void*>::Failure(
        LoadFailure(kind, file, std::string("it has no ") + kind.entry_name));
  }
  return entry;
}

// With kind.abi 4 and an answer of 3, the reason reads "interface 3, the program's is 4".
std::string OtherBuild(const ModuleKind& kind, const ModuleFile& file, int abi) {
  return LoadFailure(kind, file,
                     "it is of another build: interface " + std::to_string(abi) +
                         ", the program's is " + std::to_string(kind.abi));
}

void NoteLoaded(const ModuleKind& kind, const ModuleFile& file) {
  DebugNote(std::string(kind.name) + " " + file.path + " loaded");
}

}  // namespace module_loader
}  // namespace tavik::sound
