// The folder the running program's file lies in, where its modules and pictures are. Found once
// at start-up and handed to whatever needs it; never the working folder, where anyone may have
// left a file of the module's name.
#pragma once

#include <string>

#include "sound/result.h"

namespace tavik::app {

// The folder of the file that `link` (the kernel's /proc/self/exe) names, links resolved as the
// kernel resolves them; or why not, in words for the user.
sound::Result<std::string> FindProgramFolder(const char* link = "/proc/self/exe");

// The folder part of what /proc/self/exe reads, without the " (deleted)" the kernel adds once
// the file has been replaced (a package upgrade renames the new file over the old). Fails for
// anything but an absolute path.
sound::Result<std::string> ProgramFolderOf(std::string program_path);

}  // namespace tavik::app
