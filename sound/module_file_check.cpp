#include "sound/module_file_check.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

// The program's own ELF header, which the linker places at the start of its first segment.
extern "C" const ElfW(Ehdr) __ehdr_start;  // NOLINT(bugprone-reserved-identifier)

namespace tavik::sound {
namespace {

using Checked = Result<std::monostate>;
using Digested = Result<ModuleDigest>;

// Closes the descriptor on every way out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

Digested Damaged() { return Digested::Failure("damaged file"); }

std::string OpenFailure(int error) {
  switch (error) {
    case ENOENT:
      return "file not found";
    case EACCES:
      return "permission denied";
    default:
      return std::strerror(error);
  }
}

// Reads exactly size bytes at offset; false for a short read or an error.
bool ReadAt(int fd, void* into, std::size_t size, off_t offset) {
  auto* bytes = static_cast<char*>(into);
  while (size > 0) {
    const ssize_t got = pread(fd, bytes, size, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

// The module is built with the program, so its ELF class and byte order are the program's own.
bool HeaderIsWhole(const ElfW(Ehdr) & header) {
  const ElfW(Ehdr)& own = __ehdr_start;
  return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
         header.e_ident[EI_CLASS] == own.e_ident[EI_CLASS] &&
         header.e_ident[EI_DATA] == own.e_ident[EI_DATA] &&
         header.e_ident[EI_VERSION] == EV_CURRENT && header.e_type == ET_DYN &&
         header.e_phentsize == sizeof(ElfW(Phdr)) && header.e_phnum > 0;
}

// Read with the file's class and byte order checked: the same as the program's.
bool BuiltForThisMachine(const ElfW(Ehdr) & header) {
  return header.e_machine == __ehdr_start.e_machine;
}

// Both ends of [offset, offset + size) within the file, without overflow.
bool InsideFile(std::uint64_t offset, std::uint64_t size, std::uint64_t file_size) {
  return offset <= file_size && size <= file_size - offset;
}

}  // namespace

Result<ModuleDigest> ModuleContentDigest(const std::string& path) {
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer that never comes.
  const FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return Digested::Failure(OpenFailure(errno));
  struct stat status {};
  if (fstat(file.get(), &status) != 0) return Digested::Failure(OpenFailure(errno));
  if (!S_ISREG(status.st_mode)) return Digested::Failure("not a regular file");
  const auto file_size = static_cast<std::uint64_t>(status.st_size);

  ElfW(Ehdr) header{};
  if (!ReadAt(file.get(), &header, sizeof header, 0) || !HeaderIsWhole(header)) return Damaged();
  if (!BuiltForThisMachine(header)) return Digested::Failure("built for another machine");
  const std::uint64_t table_size = std::uint64_t{header.e_phnum} * sizeof(ElfW(Phdr));
  if (!InsideFile(header.e_phoff, table_size, file_size)) return Damaged();
  std::vector<ElfW(Phdr)> segments(header.e_phnum);
  if (!ReadAt(file.get(), segments.data(), table_size, static_cast<off_t>(header.e_phoff))) {
    return Damaged();
  }
  bool loads = false;
  for (const ElfW(Phdr) & segment : segments) {
    if (segment.p_type != PT_LOAD) continue;
    loads = true;
    if (segment.p_filesz > segment.p_memsz ||
        !InsideFile(segment.p_offset, segment.p_filesz, file_size)) {
      return Damaged();
    }
  }
  if (!loads) return Damaged();

  // What dlopen maps, in the order of the segments. Stripping (as packaging does) rewrites only
  // the section table and the header's fields that point at it, so those count as zero.
  ElfW(Ehdr) hashed_header = header;
  hashed_header.e_shoff = 0;
  hashed_header.e_shnum = 0;
  hashed_header.e_shstrndx = 0;
  const auto* const header_bytes = reinterpret_cast<const std::uint8_t*>(&hashed_header);
  Sha256 digest;
  // On the heap: the listening module is loaded on a sound server's thread.
  std::vector<std::uint8_t> chunk(std::size_t{64} * 1024);
  for (const ElfW(Phdr) & segment : segments) {
    if (segment.p_type != PT_LOAD) continue;
    std::uint64_t at = segment.p_offset;
    const std::uint64_t end = segment.p_offset + segment.p_filesz;
    while (at < end) {
      const std::size_t size =
          static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), end - at));
      if (!ReadAt(file.get(), chunk.data(), size, static_cast<off_t>(at))) return Damaged();
      // The header's bytes within this chunk, if any, as hashed_header has them.
      for (std::uint64_t i = at; i < std::min<std::uint64_t>(at + size, sizeof header); ++i) {
        chunk[i - at] = header_bytes[i];
      }
      digest.Add(std::span(chunk).first(size));
      at += size;
    }
  }
  return digest.Finish();
}

Result<std::monostate> CheckModuleFile(const std::string& path, const ModuleDigest& recorded) {
  const Result<ModuleDigest> digest = ModuleContentDigest(path);
  if (!digest) return Checked::Failure(digest.reason());
  // A module whose bytes are not those the build recorded, whatever its size: code overwritten
  // in place would die of SIGILL or worse at its first call.
  if (*digest != recorded) return Checked::Failure("damaged file");
  return std::monostate{};
}

}  // namespace tavik::sound
