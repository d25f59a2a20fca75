/*
 * Reads the link to the running program and cuts the file name off its target. Failures travel as
 * a Result, and FindProgramFolder puts its own reasons and those of ProgramFolderOf into the same
 * sentence about /proc.
 */
#include "app/program_folder.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace tavik::app {
namespace {

using Folder = sound::Result<std::string>;

Folder NotFound(const std::string& why) {
  return Folder::Failure("the program's own folder cannot be found (" + why +
                         "); is /proc mounted?");
}

}  // namespace

Folder FindProgramFolder(const char* link) {
  std::vector<char> target(PATH_MAX + 1);
  const ssize_t length = readlink(link, target.data(), target.size());
  if (length < 0) return NotFound(std::string(link) + ": " + std::strerror(errno));
  // readlink cuts a long name without an error, so a completely filled buffer is treated as too
  // long.
  if (static_cast<std::size_t>(length) == target.size()) {
    return NotFound(std::string(link) + ": name too long");
  }
  Folder folder = ProgramFolderOf(std::string(target.data(), static_cast<std::size_t>(length)));
  if (!folder) return NotFound(std::string(link) + ": " + folder.reason());
  return folder;
}

Folder ProgramFolderOf(std::string program_path) {
  constexpr std::string_view kDeleted = " (deleted)";
  if (program_path.ends_with(kDeleted)) program_path.resize(program_path.size() - kDeleted.size());
  const std::size_t slash = program_path.rfind('/');
  if (program_path.empty() || program_path.front() != '/' || slash + 1 == program_path.size()) {
    return Folder::Failure("not a program's path: \"" + program_path + "\"");
  }
  // "/opt/tavik/prog" gives "/opt/tavik"; "/prog" has its slash at 0 and would give an empty
  // string without the special case.
  return slash == 0 ? std::string("/") : program_path.substr(0, slash);
}

}  // namespace tavik::app
