#include "sound/microphone.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>

#include "sound/debug_note.h"
#include "sound/sound_module_loader.h"

namespace tavik::sound {

OpenedCapture FirstCaptureThatOpens(const std::vector<CaptureOpener>& openers,
                                    const CaptureBlock& block, const CaptureLost& lost) {
  std::string reason;
  for (const CaptureOpener& opener : openers) {
    OpenedCapture opened = opener(block, lost);
    if (opened) return opened;
    if (reason.empty()) reason = opened.reason();
    if (opened.try_no_other()) break;
  }
  return OpenedCapture::Failure(reason.empty() ? "no way to capture sound is built in" : reason);
}

namespace {

// One thread opens and closes the streams, one at a time, in the order asked. Each Start is a
// generation; a block or failure is delivered only while its generation is the current one, and
// under delivery_mutex_, so Stop() returning means nothing of it is delivered any more.
class ThreadedMicrophone final : public Microphone {
 public:
  explicit ThreadedMicrophone(std::function<std::vector<CaptureOpener>()> openers)
      : openers_(std::move(openers)), worker_([this] { Run(); }) {}

  ~ThreadedMicrophone() override {
    {
      std::lock_guard delivery(delivery_mutex_);
      std::lock_guard lock(mutex_);
      ++generation_;
      quit_ = true;
    }
    changed_.notify_one();
    worker_.join();
  }

  ThreadedMicrophone(const ThreadedMicrophone&) = delete;
  ThreadedMicrophone& operator=(const ThreadedMicrophone&) = delete;

  void Start(Block block, Failed failed) override { Change(std::move(block), std::move(failed)); }
  void Stop() override { Change(nullptr, nullptr); }

 private:
  void Change(Block block, Failed failed) {
    {
      std::lock_guard delivery(delivery_mutex_);
      std::lock_guard lock(mutex_);
      ++generation_;
      want_open_ = block != nullptr;
      block_ = std::move(block);
      failed_ = std::move(failed);
    }
    changed_.notify_one();
  }

  void Run() {
    std::unique_ptr<AudioCapture> stream;
    std::unique_lock lock(mutex_);
    std::uint64_t seen = 0;
    while (true) {
      changed_.wait(lock, [&] { return quit_ || generation_.load() != seen; });
      if (quit_) break;
      seen = generation_.load();
      const bool want_open = want_open_;
      lock.unlock();
      // The old stream closes before another opens: never two at once.
      if (stream) {
        stream.reset();
        DebugNote("microphone closed");
      }
      if (want_open) {
        OpenedCapture opened = FirstCaptureThatOpens(
            openers_(),
            [this, seen](std::span<const float> samples) {
              std::lock_guard delivery(delivery_mutex_);
              if (generation_.load() == seen && block_) block_(samples);
            },
            [this, seen](const std::string& why) { Fail(seen, why); });
        if (opened) {
          stream = std::move(*opened);
          DebugNote("microphone open");
        } else {
          Fail(seen, opened.reason());
        }
      }
      lock.lock();
    }
    lock.unlock();
    stream.reset();
  }

  void Fail(std::uint64_t generation, const std::string& why) {
    std::lock_guard delivery(delivery_mutex_);
    if (generation_.load() != generation || !failed_) return;
    Failed failed = std::move(failed_);
    failed_ = nullptr;
    failed(why);
  }

  std::function<std::vector<CaptureOpener>()> openers_;
  std::mutex delivery_mutex_;  // held while a block or failure is delivered
  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<std::uint64_t> generation_{0};
  bool want_open_ = false;
  bool quit_ = false;
  Block block_;         // under delivery_mutex_
  Failed failed_;       // under delivery_mutex_
  std::thread worker_;  // last: started once everything above exists
};

}  // namespace

std::unique_ptr<Microphone> MicrophoneFrom(std::function<std::vector<CaptureOpener>()> openers) {
  return std::make_unique<ThreadedMicrophone>(std::move(openers));
}

std::unique_ptr<Microphone> InstalledMicrophone(ModulePlace sound_module) {
  return MicrophoneFrom([sound_module = std::move(sound_module)]() -> std::vector<CaptureOpener> {
    const LoadedSoundModule module = LoadSoundModule(sound_module);
    if (!module) {
      return {[reason = module.reason()](const CaptureBlock&, const CaptureLost&) {
        return OpenedCapture::Failure(reason);
      }};
    }
    return module->captures;
  });
}

}  // namespace tavik::sound
