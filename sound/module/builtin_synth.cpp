#include "sound/module/builtin_synth.h"

#include <SDL.h>

#include <algorithm>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>

#include "sound/module/library_setup.h"
#include "sound/module/synth_engine.h"

namespace tavik::sound {
namespace {

// FluidSynth's SDL2 driver expects the application to have started SDL's audio.
class SdlAudio {
 public:
  SdlAudio() : started_(SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    if (!started_) RecordLibraryError("sdl2", SDL_GetError());
    // SDL frees its per-thread data (the error text among it) only for threads it started; the
    // opening thread is ours and ends soon after.
    SDL_TLSCleanup();
  }
  ~SdlAudio() {
    if (started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;
  bool started() const { return started_; }

 private:
  bool started_;
};

// Where the engine's sound goes.
class Playback {
 public:
  virtual ~Playback() = default;
  // A message has reached the engine: sound may follow. False once the audio is gone for good.
  virtual bool Wake() = 0;
  virtual bool Stopped() const = 0;
  virtual std::string WhyLost() const = 0;
};

class ServerPlayback final : public Playback {
 public:
  explicit ServerPlayback(std::unique_ptr<PulsePlayback> stream) : stream_(std::move(stream)) {}
  bool Wake() override { return stream_->Wake(); }
  bool Stopped() const override { return stream_->Paused(); }
  std::string WhyLost() const override { return stream_->WhyLost(); }

 private:
  std::unique_ptr<PulsePlayback> stream_;
};

// One of FluidSynth's drivers, which render from their own thread without pause. A watcher
// deletes the driver once no voice has sounded for the quiet tail, and makes a new one when the
// next message comes; the synthesizer's time stands still meanwhile, so that message's note
// starts from its beginning.
class DriverPlayback final : public Playback {
 public:
  DriverPlayback(SynthEngine& engine, fluid_audio_driver_t* driver, std::unique_ptr<SdlAudio> sdl,
                 std::chrono::milliseconds quiet_tail)
      : engine_(engine),
        sdl_(std::move(sdl)),
        quiet_tail_(quiet_tail),
        driver_(driver),
        watcher_([this] { Watch(); }) {}

  ~DriverPlayback() override {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    watcher_.join();
    // The driver's thread renders from the engine, so it stops first.
    if (driver_ != nullptr) delete_fluid_audio_driver(driver_);
    sdl_.reset();
  }

  DriverPlayback(const DriverPlayback&) = delete;
  DriverPlayback& operator=(const DriverPlayback&) = delete;

  bool Wake() override {
    {
      std::lock_guard lock(mutex_);
      if (!why_lost_.empty()) return false;
      woken_ = true;
    }
    changed_.notify_all();
    return true;
  }

  bool Stopped() const override {
    std::lock_guard lock(mutex_);
    return driver_ == nullptr;
  }

  std::string WhyLost() const override {
    std::lock_guard lock(mutex_);
    return why_lost_;
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kWatchInterval{100};

  void Watch() {
    std::unique_lock lock(mutex_);
    Clock::time_point sounded = Clock::now();
    while (!ending_) {
      if (driver_ == nullptr) {
        changed_.wait(lock, [&] { return ending_ || woken_; });
        if (ending_) break;
        woken_ = false;
        lock.unlock();
        const std::uint64_t mark = LibraryErrorMark();
        fluid_audio_driver_t* driver = new_fluid_audio_driver(engine_.settings(), engine_.synth());
        const std::string why = driver == nullptr ? LastLibraryErrorSince(mark) : std::string();
        lock.lock();
        driver_ = driver;
        if (driver_ == nullptr) {
          why_lost_ = "the audio device can no longer be opened (" +
                      (why.empty() ? std::string("no reason given") : why) + ")";
          DebugNote(why_lost_);
          return;
        }
        sounded = Clock::now();
        continue;
      }
      changed_.wait_for(lock, kWatchInterval, [&] { return ending_ || woken_; });
      if (ending_) break;
      if (woken_ || engine_.ActiveVoices() > 0) {
        woken_ = false;
        sounded = Clock::now();
        continue;
      }
      if (Clock::now() - sounded < quiet_tail_) continue;
      fluid_audio_driver_t* driver = std::exchange(driver_, nullptr);
      lock.unlock();
      delete_fluid_audio_driver(driver);
      lock.lock();
    }
  }

  SynthEngine& engine_;
  std::unique_ptr<SdlAudio> sdl_;
  const std::chrono::milliseconds quiet_tail_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  fluid_audio_driver_t* driver_;  // null while stopped
  bool woken_ = false;
  bool ending_ = false;
  std::string why_lost_;
  std::thread watcher_;  // last: it uses everything above
};

class SynthOutput final : public BuiltInSynthOutput {
 public:
  explicit SynthOutput(std::unique_ptr<SynthEngine> engine) : engine_(std::move(engine)) {}
  // The playback renders from the engine, so it goes first.
  ~SynthOutput() override { playback_.reset(); }

  SynthOutput(const SynthOutput&) = delete;
  SynthOutput& operator=(const SynthOutput&) = delete;

  void Play(std::unique_ptr<Playback> playback) { playback_ = std::move(playback); }
  SynthEngine& engine() { return *engine_; }

  bool Send(std::span<const std::uint8_t> message) override {
    engine_->Send(message);
    return playback_->Wake();
  }
  std::string WhyLost() const override { return playback_->WhyLost(); }
  bool AudioStopped() const override { return playback_->Stopped(); }

 private:
  std::unique_ptr<SynthEngine> engine_;
  std::unique_ptr<Playback> playback_;
};

using OpenedPlayback = Result<std::unique_ptr<Playback>>;

OpenedPlayback OpenServerPlayback(SynthEngine& synth, const BuiltInSynthOptions& options) {
  PulsePlaybackOptions pulse;
  pulse.sample_rate = kSampleRate;
  pulse.quiet_tail = options.quiet_tail;
  pulse.answer_bound = options.answer_bound;
  auto stream = PulsePlayback::Open(
      [&synth](std::span<float> frames) { return synth.RenderInterleaved(frames); }, pulse);
  if (!stream) return OpenedPlayback::Failure(stream.reason(), stream.try_no_other());
  return std::unique_ptr<Playback>(std::make_unique<ServerPlayback>(std::move(*stream)));
}

OpenedPlayback OpenFluidSynthDriver(const char* name, SynthEngine& synth,
                                    const BuiltInSynthOptions& options,
                                    std::unique_ptr<SdlAudio> sdl = nullptr) {
  const std::uint64_t mark = LibraryErrorMark();
  fluid_settings_setstr(synth.settings(), "audio.driver", name);
  fluid_audio_driver_t* driver = new_fluid_audio_driver(synth.settings(), synth.synth());
  if (driver == nullptr) return OpenedPlayback::Failure(LastLibraryErrorSince(mark));
  return std::unique_ptr<Playback>(
      std::make_unique<DriverPlayback>(synth, driver, std::move(sdl), options.quiet_tail));
}

// The ways the engine's sound can leave, by the names BuiltInSynthOptions lists.
struct PlaybackDriver {
  std::string_view name;
  std::string_view through;  // for the debug note
  OpenedPlayback (*open)(SynthEngine& synth, const BuiltInSynthOptions& options);
};

constexpr PlaybackDriver kPlaybackDrivers[] = {
    {"pulseaudio", "the sound server", OpenServerPlayback},
    {"alsa", "alsa",
     [](SynthEngine& synth, const BuiltInSynthOptions& options) {
       return OpenFluidSynthDriver("alsa", synth, options);
     }},
    {"sdl2", "sdl2",
     [](SynthEngine& synth, const BuiltInSynthOptions& options) {
       const std::uint64_t mark = LibraryErrorMark();
       auto sdl = std::make_unique<SdlAudio>();
       if (!sdl->started()) return OpenedPlayback::Failure(LastLibraryErrorSince(mark));
       return OpenFluidSynthDriver("sdl2", synth, options, std::move(sdl));
     }},
};

}  // namespace

OpenedOutput OpenBuiltInSynth(const BuiltInSynthOptions& options) {
  Result<std::unique_ptr<SynthEngine>> engine = SynthEngine::Create(options.soundfonts);
  if (!engine) return OpenedOutput::Failure(engine.reason());
  auto output = std::make_unique<SynthOutput>(std::move(*engine));
  SynthEngine& synth = output->engine();

  std::string tried;
  const auto note = [&](const std::string& name, const std::string& why) {
    tried += (tried.empty() ? "" : "; ") + name + ": " + (why.empty() ? "did not start" : why);
  };
  for (const std::string& name : options.audio_drivers) {
    const auto* driver =
        std::find_if(std::begin(kPlaybackDrivers), std::end(kPlaybackDrivers),
                     [&](const PlaybackDriver& candidate) { return candidate.name == name; });
    if (driver == std::end(kPlaybackDrivers)) {
      note(name, "not an audio driver of the built-in synthesizer");
      continue;
    }
    OpenedPlayback playback = driver->open(synth, options);
    if (playback) {
      DebugNote("built-in synthesizer plays " + synth.soundfont() + " through " +
                std::string(driver->through));
      output->Play(std::move(*playback));
      return output;
    }
    note(name, playback.reason());
    if (playback.try_no_other()) {
      // ALSA and SDL reach the same server on a desktop: stuck, they would wait far longer;
      // without a sink, SDL crashes.
      return OpenedOutput::Failure("no audio output could be opened (" + tried +
                                   "); restart the sound server (PulseAudio or PipeWire)");
    }
  }
  if (tried.empty()) tried = "no audio driver to try";
  return OpenedOutput::Failure("no audio output could be opened (" + tried +
                               "); start a sound server such as PulseAudio or PipeWire, or check "
                               "that a sound card is present");
}

}  // namespace tavik::sound
