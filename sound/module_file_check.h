// A look at a module file of ours (sound, listening) before dlopen maps it. A file cut short (a
// full disk, an interrupted copy) is mapped beyond its end, and the first touch of the missing
// pages kills the program with SIGBUS inside dlopen; a FIFO or a device in its place blocks
// dlopen's read for ever.
#pragma once

#include <string>
#include <variant>

#include "sound/result.h"

namespace tavik::sound {

// Succeeds for a regular file whose ELF header is whole and whose every loadable segment lies
// inside the file. Otherwise why not, in a few words ("damaged file", "not a regular file").
// Opening does not block, whatever the path names.
Result<std::monostate> CheckModuleFile(const std::string& path);

// Checks the file as above, maps it and finds `entry_name` in it: the entry's address, or why
// not in a few words. The module is never closed: its code may run on threads of its own down
// to the static destructors at exit.
Result<void*> OpenModuleEntry(const std::string& path, const char* entry_name);

}  // namespace tavik::sound
