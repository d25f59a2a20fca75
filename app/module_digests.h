// What the build recorded of the modules built with the program: the digest of each one's loaded
// bytes, written by tools/module_digest.cpp once the modules are linked (app/CMakeLists.txt).
// The file check refuses a module beside the program whose bytes are not these.
#pragma once

#include "sound/module_file_check.h"

namespace tavik::app {

extern const sound::ModuleDigest kSoundModuleDigest;    // guitar-tavik-sound.so
extern const sound::ModuleDigest kHearingModuleDigest;  // guitar-tavik-listen.so

}  // namespace tavik::app
