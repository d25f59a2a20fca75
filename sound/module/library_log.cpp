#include "sound/module/library_log.h"

#include <cstdio>
#include <deque>
#include <mutex>

#include "sound/debug_note.h"

namespace tavik::sound {
namespace {

constexpr std::size_t kKeptErrors = 8;

struct ErrorLog {
  std::mutex mutex;
  std::deque<std::string> recent;
  std::uint64_t count = 0;
};

// Never destroyed: libraries may still log while other statics, the MIDI layer among them, are
// torn down at exit.
ErrorLog& Errors() {
  static ErrorLog* const log = new ErrorLog;
  return *log;
}

}  // namespace

void RecordLibraryError(std::string_view source, std::string_view text) {
  // Library messages sometimes end in a newline of their own.
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  if (DebugNotesWanted()) {
    std::fprintf(stderr, "guitar-tavik: %.*s: %.*s\n", static_cast<int>(source.size()),
                 source.data(), static_cast<int>(text.size()), text.data());
  }
  ErrorLog& log = Errors();
  std::lock_guard lock(log.mutex);
  log.recent.emplace_back(text);
  if (log.recent.size() > kKeptErrors) log.recent.pop_front();
  ++log.count;
}

std::uint64_t LibraryErrorMark() {
  ErrorLog& log = Errors();
  std::lock_guard lock(log.mutex);
  return log.count;
}

std::string LastLibraryErrorSince(std::uint64_t mark) {
  ErrorLog& log = Errors();
  std::lock_guard lock(log.mutex);
  if (log.count <= mark || log.recent.empty()) return "";
  return log.recent.back();
}

std::string FirstLibraryErrorSince(std::uint64_t mark) {
  ErrorLog& log = Errors();
  std::lock_guard lock(log.mutex);
  if (log.count <= mark) return "";
  const std::uint64_t newer = log.count - mark;
  // Older ones may have dropped out of the few kept; the oldest kept is the best left.
  const std::size_t index = newer >= log.recent.size() ? 0 : log.recent.size() - newer;
  return log.recent[index];
}

}  // namespace tavik::sound
