// The microphone's promises to the window: the stream opens and closes on its own thread, one at
// a time; Stop() returning means nothing of that start is delivered any more; why none opened
// reaches the caller, and a stuck sound server is not waited on twice.
#include "sound/microphone.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavik::sound {
namespace {

using namespace std::chrono_literals;

// A stream whose thread delivers blocks as fast as it can until the stream is destroyed.
class BusyCapture final : public AudioCapture {
 public:
  BusyCapture(CaptureBlock block, std::atomic<int>& open) : open_(open) {
    if (++open_ > 1) ADD_FAILURE() << "two streams open at once";
    thread_ = std::thread([this, block = std::move(block)] {
      const std::vector<float> samples(480, 0.5f);
      while (!stop_.load()) block(samples);
    });
  }
  ~BusyCapture() override {
    stop_.store(true);
    thread_.join();
    --open_;
  }
  BusyCapture(const BusyCapture&) = delete;
  BusyCapture& operator=(const BusyCapture&) = delete;

 private:
  std::atomic<int>& open_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Waits, without a time limit of its own, until a condition holds; ctest's timeout ends a hang.
class Signal {
 public:
  void Notify(const std::function<void()>& change) {
    {
      std::lock_guard lock(mutex_);
      change();
    }
    changed_.notify_all();
  }
  void WaitFor(const std::function<bool()>& condition) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, condition);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

TEST(MicrophoneTest, NothingIsDeliveredOnceStopHasReturned) {
  std::atomic<int> open{0};
  auto microphone = MicrophoneFrom([&] {
    return std::vector<CaptureOpener>{[&](CaptureBlock block, const CaptureLost&) {
      return OpenedCapture(std::make_unique<BusyCapture>(std::move(block), open));
    }};
  });
  for (int round = 0; round < 20; ++round) {
    Signal signal;
    int blocks = 0;
    std::atomic<bool> stopped{false};
    microphone->Start(
        [&](std::span<const float>) {
          if (stopped.load()) ADD_FAILURE() << "a block after Stop returned";
          signal.Notify([&] { ++blocks; });
        },
        [](const std::string& why) { ADD_FAILURE() << why; });
    signal.WaitFor([&] { return blocks >= 3; });
    microphone->Stop();
    stopped.store(true);
  }
  microphone.reset();
  EXPECT_EQ(open.load(), 0) << "a stream outlived the microphone";
}

TEST(MicrophoneTest, SaysWhyNoStreamOpenedAndSkipsWaysBehindAStuckServer) {
  struct Case {
    std::vector<std::pair<std::string, bool>> failures;  // reason, try_no_other
    std::string why;
    int asked;
  };
  const Case cases[] = {
      {{{"no answer from the sound server (Connection refused)", false},
        {"ALSA's default capture device could not be opened (No such file or directory)", false}},
       "no answer from the sound server (Connection refused)",
       2},
      {{{"the sound server took the connection but did not answer within 2000 ms", true},
        {"never asked", false}},
       "the sound server took the connection but did not answer within 2000 ms",
       1},
      {{}, "no way to capture sound is built in", 0},
  };
  for (const Case& c : cases) {
    std::atomic<int> asked{0};
    auto microphone = MicrophoneFrom([&] {
      std::vector<CaptureOpener> openers;
      for (const auto& [reason, try_no_other] : c.failures) {
        openers.push_back([&, reason = reason, try_no_other = try_no_other](const CaptureBlock&,
                                                                            const CaptureLost&) {
          ++asked;
          return OpenedCapture::Failure(reason, try_no_other);
        });
      }
      return openers;
    });
    Signal signal;
    std::string why;
    const std::thread::id caller = std::this_thread::get_id();
    microphone->Start([](std::span<const float>) { ADD_FAILURE() << "a block"; },
                      [&](const std::string& reason) {
                        EXPECT_NE(std::this_thread::get_id(), caller);
                        signal.Notify([&] { why = reason; });
                      });
    signal.WaitFor([&] { return !why.empty(); });
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(asked.load(), c.asked) << c.why;
  }
}

}  // namespace
}  // namespace tavik::sound
