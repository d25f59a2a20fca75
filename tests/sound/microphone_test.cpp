// The microphone's promises to the window: the stream opens and closes on its own thread, one at
// a time; Stop() returning means nothing of that start is delivered any more; why none opened
// reaches the caller, and a stuck sound server is not waited on twice.
#include "sound/microphone.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// A stream the test drives: it delivers a block or dies when told, from a thread of its own as a
// real capture does.
class DrivenCapture final : public AudioCapture {
 public:
  DrivenCapture(CaptureBlock block, CaptureLost lost)
      : block_(std::move(block)), lost_(std::move(lost)) {}
  void Deliver() {
    std::thread([this] { block_(std::vector<float>(480, 0.25f)); }).join();
  }
  void Die(bool for_good) {
    std::thread([this, for_good] { lost_("the server went away", for_good); }).join();
  }

 private:
  CaptureBlock block_;
  CaptureLost lost_;
};

// What a microphone said, in order, and the streams it opened.
struct Said {
  Signal signal;
  std::vector<std::string> events;      // under signal
  std::vector<DrivenCapture*> streams;  // under signal; the latest is open

  Microphone::Events Events() {
    return {[this](std::span<const float>) { Note("block"); },
            [this](const std::string& why) { Note("failed: " + why); },
            [this] { Note("nothing arrives"); }, [this] { Note("back"); }};
  }
  void Note(const std::string& event) {
    signal.Notify([&] {
      if (events.empty() || events.back() != event) events.push_back(event);
    });
  }
  void WaitFor(const std::string& event) {
    signal.WaitFor([&] { return !events.empty() && events.back() == event; });
  }
  DrivenCapture* Latest() {
    DrivenCapture* latest = nullptr;
    signal.Notify([&] { latest = streams.back(); });
    return latest;
  }
};

std::unique_ptr<Microphone> DrivenMicrophone(Said& said, int& opens_allowed) {
  MicrophoneTiming timing;
  timing.nothing_arrives_after = 200ms;
  timing.reopen_delay = 50ms;
  timing.reopen_tries = 3;
  return MicrophoneFrom(
      [&] {
        return std::vector<CaptureOpener>{[&](CaptureBlock block, CaptureLost lost) {
          bool allowed = false;
          said.signal.Notify([&] { allowed = opens_allowed-- > 0; });
          if (!allowed) return OpenedCapture::Failure("the server is not there");
          auto stream = std::make_unique<DrivenCapture>(std::move(block), std::move(lost));
          said.signal.Notify([&] { said.streams.push_back(stream.get()); });
          return OpenedCapture(std::move(stream));
        }};
      },
      timing);
}

TEST(MicrophoneTest, SaysWhenAnOpenInputDeliversNothingAndWhenItDeliversAgain) {
  Said said;
  int opens_allowed = 1;
  auto microphone = DrivenMicrophone(said, opens_allowed);
  microphone->Start(said.Events());
  said.WaitFor("nothing arrives");  // open, and never a block
  said.Latest()->Deliver();
  said.WaitFor("block");
  said.WaitFor("nothing arrives");  // quiet again: said again
  said.Latest()->Deliver();
  said.WaitFor("block");
  microphone->Stop();
  EXPECT_EQ(said.events, (std::vector<std::string>{"nothing arrives", "back", "block",
                                                   "nothing arrives", "back", "block"}));
}

TEST(MicrophoneTest, AStreamThatDiesIsOpenedAgainUnlessItsFaultIsLasting) {
  struct Case {
    bool for_good;
    int opens_allowed;  // the first open included
    std::vector<std::string> events;
    int opens_left;  // below 0: opens refused
  };
  const Case cases[] = {
      // The server restarts: it is back at the next try.
      {false, 2, {"block", "failed: the server went away", "back", "block"}, 0},
      // A device that is no microphone: never opened again.
      {true, 2, {"block", "failed: the server went away"}, 1},
      // The server never comes back: three tries, and the failure is said once.
      {false, 1, {"block", "failed: the server went away"}, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.for_good ? "for good" : "may come back");
    Said said;
    int opens_allowed = c.opens_allowed;
    auto microphone = DrivenMicrophone(said, opens_allowed);
    microphone->Start(said.Events());
    said.signal.WaitFor([&] { return !said.streams.empty(); });
    said.Latest()->Deliver();
    said.WaitFor("block");
    said.Latest()->Die(c.for_good);
    said.WaitFor("failed: the server went away");
    if (c.events.back() == "block") {
      said.signal.WaitFor([&] { return said.streams.size() == 2; });
      said.Latest()->Deliver();
      said.WaitFor("block");
    } else {
      std::this_thread::sleep_for(300ms);  // longer than the tries take
    }
    microphone->Stop();
    EXPECT_EQ(said.events, c.events);
    int left = 0;
    said.signal.Notify([&] { left = opens_allowed; });
    EXPECT_EQ(left, c.opens_left) << "opens asked after the loss";
  }
}

TEST(MicrophoneTest, ItsEndDoesNotWaitForAnOpenThatHangs) {
  auto released = std::make_shared<std::atomic<bool>>(false);
  auto microphone = MicrophoneFrom([released] {
    return std::vector<CaptureOpener>{[released](const CaptureBlock&, const CaptureLost&) {
      while (!released->load()) std::this_thread::sleep_for(10ms);
      return OpenedCapture::Failure("stuck");
    }};
  });
  microphone->Start([](std::span<const float>) {}, [](const std::string&) {});
  std::this_thread::sleep_for(50ms);
  const auto start = std::chrono::steady_clock::now();
  microphone.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "the end waited for the open";
  released->store(true);
}

}  // namespace
}  // namespace tavik::sound
