#include "sound/library_setup.h"

#include <alsa/asoundlib.h>
#include <fluidsynth.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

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

void FluidLog(int level, const char* message, void* /*data*/) {
  const std::string_view text = message != nullptr ? message : "";
  if (level <= FLUID_ERR) {
    RecordLibraryError("fluidsynth", text);
  } else if (level != FLUID_DBG && DebugOutput()) {
    // FluidSynth's debug level reports every sample it loads: too much even for debugging.
    std::fprintf(stderr, "guitar-tavik: fluidsynth: %.*s\n", static_cast<int>(text.size()),
                 text.data());
  }
}

void AlsaLog(const char* file, int line, const char* function, int err, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::string message = text;
  if (err != 0) message += std::string(": ") + snd_strerror(err);
  if (DebugOutput()) {
    message += " (" + std::string(file != nullptr ? file : "?") + ":" + std::to_string(line) + " " +
               (function != nullptr ? function : "?") + ")";
  }
  RecordLibraryError("alsa", message);
}

}  // namespace

void PrepareAudioLibraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    // PulseAudio is played through our own stream; of FluidSynth's drivers only the fallbacks
    // are set up. FluidSynth wants this before any other of its calls.
    static const char* kFluidDrivers[] = {"alsa", "sdl2", nullptr};
    fluid_audio_driver_register(kFluidDrivers);
    for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level) {
      fluid_set_log_function(level, FluidLog, nullptr);
    }
    snd_lib_error_set_handler(AlsaLog);
    // libpulse has no switch for its autospawn other than client.conf, which belongs to the
    // user. It spawns the configured daemon binary; one that exits at once makes every spawn
    // attempt in this process fail straight away, whichever library is connecting.
    setenv("PULSE_BINARY", "/bin/false", 1);
  });
}

void RecordLibraryError(std::string_view source, std::string_view text) {
  // Library messages sometimes end in a newline of their own.
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  if (DebugOutput()) {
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
