#include "sound/module_file_check.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tavik::sound {
namespace {

using Checked = Result<std::monostate>;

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

Checked Damaged() { return Checked::Failure("damaged file"); }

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

// The module is built with the program, so its ELF class, byte order and machine are the
// program's own.
bool HeaderFitsThisProgram(const ElfW(Ehdr) & header) {
  static_assert(sizeof(ElfW(Addr)) == 8 || sizeof(ElfW(Addr)) == 4);
  constexpr unsigned char kClass = sizeof(ElfW(Addr)) == 8 ? ELFCLASS64 : ELFCLASS32;
  constexpr unsigned char kByteOrder =
      __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
  return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == kClass &&
         header.e_ident[EI_DATA] == kByteOrder && header.e_ident[EI_VERSION] == EV_CURRENT &&
         header.e_type == ET_DYN && header.e_phentsize == sizeof(ElfW(Phdr)) && header.e_phnum > 0;
}

// Both ends of [offset, offset + size) within the file, without overflow.
bool InsideFile(std::uint64_t offset, std::uint64_t size, std::uint64_t file_size) {
  return offset <= file_size && size <= file_size - offset;
}

}  // namespace

Checked CheckModuleFile(const std::string& path) {
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer that never comes.
  const FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return Checked::Failure(OpenFailure(errno));
  struct stat status {};
  if (fstat(file.get(), &status) != 0) return Checked::Failure(OpenFailure(errno));
  if (!S_ISREG(status.st_mode)) return Checked::Failure("not a regular file");
  const auto file_size = static_cast<std::uint64_t>(status.st_size);

  ElfW(Ehdr) header{};
  if (!ReadAt(file.get(), &header, sizeof header, 0) || !HeaderFitsThisProgram(header)) {
    return Damaged();
  }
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
  return std::monostate{};
}

Result<void*> OpenModuleEntry(const std::string& path, const char* entry_name) {
  if (const auto checked = CheckModuleFile(path); !checked) {
    return Result<void*>::Failure(checked.reason());
  }
  void* const module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = dlerror();
    return Result<void*>::Failure(why != nullptr ? why : "no reason given");
  }
  void* const entry = dlsym(module, entry_name);
  if (entry == nullptr) return Result<void*>::Failure(std::string("it has no ") + entry_name);
  return entry;
}

}  // namespace tavik::sound
