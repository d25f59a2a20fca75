#include "sound/module/library_setup.h"

#include <alsa/asoundlib.h>
#include <fluidsynth.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace tavik::sound {
namespace {

void FluidLog(int level, const char* message, void* /*data*/) {
  const std::string_view text = message != nullptr ? message : "";
  if (level <= FLUID_ERR) {
    RecordLibraryError("fluidsynth", text);
  } else if (level != FLUID_DBG && DebugNotesWanted()) {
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
  if (DebugNotesWanted()) {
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

}  // namespace tavik::sound
