/*
 * Opens a synthesizer output by building one engine and trying the audio driver names against it
 * in turn until one starts. The engine, the running driver and, for "sdl2", a hold on SDL's audio
 * subsystem then pass together to the returned output, which hands messages to the engine and
 * takes the three down in a fixed order. When no driver starts, the answer is null with a reason
 * that lists each driver's failure.
 */
#include "sound/builtin_synth.h"

#include <SDL.h>

#include <utility>

#include "sound/library_setup.h"
#include "sound/synth_engine.h"

namespace tavik::sound {
namespace {

// FluidSynth's SDL2 driver expects the application to have started SDL's audio.
class SdlAudio {
 public:
  SdlAudio() : started_(SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    if (!started_) RecordLibraryError("sdl2", SDL_GetError());
  }
  ~SdlAudio() {
    // SDL counts the starts of a subsystem, so only a start that succeeded is paired with a quit.
    if (started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;
  bool started() const { return started_; }

 private:
  bool started_;
};

class BuiltInSynthOutput final : public MidiOutput {
 public:
  BuiltInSynthOutput(std::unique_ptr<SynthEngine> engine, fluid_audio_driver_t* driver,
                     std::unique_ptr<SdlAudio> sdl)
      : engine_(std::move(engine)), driver_(driver), sdl_(std::move(sdl)) {}

  ~BuiltInSynthOutput() override {
    // The driver's thread renders from the engine, so it stops first.
    delete_fluid_audio_driver(driver_);
    // SDL's audio may quit only once the driver has closed its device; the engine goes last, as a
    // member.
    sdl_.reset();
  }

  BuiltInSynthOutput(const BuiltInSynthOutput&) = delete;
  BuiltInSynthOutput& operator=(const BuiltInSynthOutput&) = delete;

  void Send(std::span<const std::uint8_t> message) override { engine_->Send(message); }

 private:
  std::unique_ptr<SynthEngine> engine_;
  fluid_audio_driver_t* driver_;
  std::unique_ptr<SdlAudio> sdl_;
};

}  // namespace

OpenAttempt OpenBuiltInSynth(const BuiltInSynthOptions& options) {
  std::string reason;
  std::unique_ptr<SynthEngine> engine = SynthEngine::Create(options.soundfonts, reason);
  if (!engine) return {nullptr, reason};

  std::string tried;
  for (const std::string& name : options.audio_drivers) {
    // Marked before each attempt, so that a driver's failure does not quote an error left by the
    // previous one.
    const std::uint64_t mark = LibraryErrorMark();
    std::unique_ptr<SdlAudio> sdl;
    if (name == "sdl2") {
      sdl = std::make_unique<SdlAudio>();
      if (!sdl->started()) {
        tried += (tried.empty() ? "" : "; ") + name + ": " + LastLibraryErrorSince(mark);
        continue;
      }
    }
    fluid_settings_setstr(engine->settings(), "audio.driver", name.c_str());
    if (fluid_audio_driver_t* driver =
            new_fluid_audio_driver(engine->settings(), engine->synth())) {
      // Noted first, since the return moves the engine away.
      DebugNote("built-in synthesizer plays " + engine->soundfont() + " through " + name);
      return {std::make_unique<BuiltInSynthOutput>(std::move(engine), driver, std::move(sdl)), ""};
    }
    const std::string why = LastLibraryErrorSince(mark);
    tried += (tried.empty() ? "" : "; ") + name + ": " + (why.empty() ? "did not start" : why);
  }
  if (tried.empty()) tried = "no audio driver to try";
  return {nullptr, "no audio output could be opened (" + tried +
                       "); start a sound server such as PulseAudio or PipeWire, or check that "
                       "a sound card is present"};
}

}  // namespace tavik::sound
