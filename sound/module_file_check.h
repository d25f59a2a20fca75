// A look at a module file of ours (sound, listening) before dlopen maps it. A file cut short (a
// full disk, an interrupted copy) is mapped beyond its end, and the first touch of the missing
// pages kills the program with SIGBUS inside dlopen; a FIFO or a device in its place blocks
// dlopen's read for ever; code overwritten in place, the size unchanged, dies of SIGILL at its
// first call.
#pragma once

#include <string>
#include <variant>

#include "sound/result.h"
#include "sound/sha256.h"

namespace tavik::sound {

// What the build records of each module (tools/module_digest.cpp) and the check compares: the
// SHA-256 of the bytes dlopen maps, which stripping leaves as they are.
using ModuleDigest = Sha256Digest;

// The digest of a regular file whose ELF header is whole and built for this machine and whose
// every loadable segment lies inside the file. Otherwise why not, in a few words ("damaged
// file", "not a regular file", "built for another machine"). Opening does not block, whatever
// the path names.
Result<ModuleDigest> ModuleContentDigest(const std::string& path);

// Succeeds for a file as above whose digest is `recorded`; "damaged file" for any other.
Result<std::monostate> CheckModuleFile(const std::string& path, const ModuleDigest& recorded);

}  // namespace tavik::sound
