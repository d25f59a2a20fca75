// Recording from the sound server: blocks arrive from its default source, a server that dies is
// reported once, and one that takes the connection and goes quiet is given up on within the
// bound, marked so that ALSA (which leads to the same server) is not tried behind it. Through
// the microphone: a suspended source is said to deliver nothing, a restarted server brings the
// recording back by itself, and an ALSA device that runs faster than real time is refused
// without spinning.
#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sound/microphone.h"
#include "sound/module/alsa_capture.h"
#include "sound/module/pulse_capture.h"
#include "tests/sound/module/sound_servers.h"

namespace tavik::sound {
namespace {

using namespace std::chrono_literals;
using testing::Eventually;
using testing::PrivatePulseServer;
using testing::ScopedEnv;
using testing::SilentServer;

TEST(PulseCaptureTest, FailsWithoutAServerAndGivesUpOnAStuckOneWithinTheBound) {
  SilentServer silent;
  struct Case {
    std::string server;
    std::string says;
    // Expected to be true only for the server that accepts and stays quiet. Where nothing listens
    // at all, trying another way to record is still worthwhile.
    bool try_no_other;
  };
  const Case cases[] = {
      {"unix:/nonexistent/tavik/native", "no answer from the sound server", false},
      {silent.Address(), "did not answer within 300 ms", true},
  };
  for (const Case& c : cases) {
    ScopedEnv env("PULSE_SERVER", c.server);
    const auto start = std::chrono::steady_clock::now();
    // Both callbacks fail the test if they run: an open that does not succeed must report through
    // its result alone, with no block and no loss.
    OpenedCapture opened =
        OpenPulseCapture([](std::span<const float>) { ADD_FAILURE() << "a block"; },
                         [](const std::string& why, bool) { ADD_FAILURE() << why; }, 300ms);
    // Far above the 300 ms allowed for an answer, so a slow machine passes while an unbounded wait
    // does not.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.server;
    ASSERT_FALSE(opened) << c.server;
    EXPECT_NE(opened.reason().find(c.says), std::string::npos) << opened.reason();
    EXPECT_EQ(opened.try_no_other(), c.try_no_other) << opened.reason();
  }
}

TEST(PulseCaptureTest, RecordsTheDefaultSourceAndSaysOnceWhenTheServerDies) {
  if (!PrivatePulseServer::Available()) {
    GTEST_SKIP() << "no PulseAudio server to run (Debian package pulseaudio)";
  }
  PrivatePulseServer server;
  ASSERT_TRUE(server.Running()) << "the private PulseAudio did not start";
  ScopedEnv env("PULSE_SERVER", server.Address());
  // The callbacks may run on a thread other than the test's, so the counters are atomic and the
  // text is kept under a mutex.
  std::atomic<long> samples{0};
  std::atomic<int> losses{0};
  std::mutex mutex;
  std::string why;
  OpenedCapture opened = OpenPulseCapture(
      [&](std::span<const float> block) { samples += static_cast<long>(block.size()); },
      [&](const std::string& reason, bool) {
        ++losses;
        std::lock_guard lock(mutex);
        why = reason;
      });
  ASSERT_TRUE(opened) << opened.reason();
  // A tenth of a second of sound at kCaptureRate, enough to show a running stream.
  EXPECT_TRUE(Eventually([&] { return samples.load() >= kCaptureRate / 10; }))
      << "no samples from the server's default source";
  server.Kill();
  EXPECT_TRUE(Eventually([&] { return losses.load() > 0; })) << "the server's end went unsaid";
  // Closes the capture before the count is compared, so that the close itself would also be caught
  // if it reported a second loss.
  opened->reset();
  EXPECT_EQ(losses.load(), 1);
  std::lock_guard lock(mutex);
  EXPECT_NE(why.find("the sound server went away"), std::string::npos) << why;
}

// What the microphone said, one line for each change; blocks counted.
struct Heard {
  // Guards `events`, which the microphone's callbacks write while the test reads; `samples` is
  // atomic and needs no lock.
  std::mutex mutex;
  std::vector<std::string> events;
  std::atomic<long> samples{0};

  // The callbacks hold `this`, so a Heard must outlive the microphone's use of them. The tests
  // declare it before the microphone, which is therefore destroyed first.
  Microphone::Events Events() {
    return {[this](std::span<const float> block) { samples += static_cast<long>(block.size()); },
            [this](const std::string& why) { Note("failed: " + why); },
            [this] { Note("nothing arrives"); }, [this] { Note("back"); }};
  }
  void Note(const std::string& event) {
    std::lock_guard lock(mutex);
    events.push_back(event);
  }
  // Looks at the newest event only, by its beginning. After "failed: x" and then "back", asking
  // for "failed" gives false.
  bool Said(const std::string& start) {
    std::lock_guard lock(mutex);
    return !events.empty() && events.back().starts_with(start);
  }
  // Joins the events in order, each ended by a newline, so a test can compare the whole history at
  // once.
  std::string All() {
    std::lock_guard lock(mutex);
    std::string all;
    for (const std::string& event : events) all += event + "\n";
    return all;
  }
};

std::unique_ptr<Microphone> ServerMicrophone() {
  MicrophoneTiming timing;
  // A null sink that nothing plays into renders its monitor's blocks seconds apart, as no
  // microphone does: the window here is longer than its gaps.
  timing.nothing_arrives_after = 5000ms;
  // Short, so that a test sees several attempts to reopen within a second.
  timing.reopen_delay = 200ms;
  return MicrophoneFrom(
      [] {
        // The sound server is the only opener offered, so a recovery cannot come from ALSA. The
        // lambda also leaves OpenPulseCapture's third argument, the time allowed for an answer, at
        // its default.
        return std::vector<CaptureOpener>{[](CaptureBlock block, CaptureLost lost) {
          return OpenPulseCapture(std::move(block), std::move(lost));
        }};
      },
      timing);
}

class ServerMicrophoneTest : public ::testing::Test {
 protected:
  // Needs a PulseAudio server but no SoundFont, since these tests only record.
  void SetUp() override {
    if (!PrivatePulseServer::Available()) {
      GTEST_SKIP() << "no PulseAudio server to run (Debian package pulseaudio)";
    }
    server_.emplace();
    ASSERT_TRUE(server_->Running()) << "the private PulseAudio did not start";
    env_.emplace("PULSE_SERVER", server_->Address());
  }
  std::optional<PrivatePulseServer> server_;
  std::optional<ScopedEnv> env_;
};

TEST_F(ServerMicrophoneTest, ASuspendedSourceIsSaidToDeliverNothingUntilItDeliversAgain) {
  Heard heard;
  auto microphone = ServerMicrophone();
  microphone->Start(heard.Events());
  // Blocks must be arriving before the suspension, so that the silence afterwards is a change.
  ASSERT_TRUE(Eventually([&] { return heard.samples.load() > 0; })) << heard.All();
  ASSERT_TRUE(server_->Pactl("suspend-sink test 1"));
  // The longer limit leaves room for the 5000 ms that must pass without blocks before anything is
  // said.
  EXPECT_TRUE(Eventually([&] { return heard.Said("nothing arrives"); }, 10)) << heard.All();
  ASSERT_TRUE(server_->Pactl("suspend-sink test 0"));
  EXPECT_TRUE(Eventually([&] { return heard.Said("back"); })) << heard.All();
  microphone->Stop();
  // The exact history also rules out a "failed" line: a suspended source is quiet, not lost.
  EXPECT_EQ(heard.All(), "nothing arrives\nback\n");
}

TEST_F(ServerMicrophoneTest, ARestartedServerBringsTheRecordingBackByItself) {
  Heard heard;
  auto microphone = ServerMicrophone();
  microphone->Start(heard.Events());
  ASSERT_TRUE(Eventually([&] { return heard.samples.load() > 0; })) << heard.All();
  server_->Kill();
  EXPECT_TRUE(Eventually([&] { return heard.Said("failed: the sound server"); })) << heard.All();
  std::this_thread::sleep_for(500ms);  // a reopen or two finds no server
  server_->Start();
  ASSERT_TRUE(server_->Running());
  EXPECT_TRUE(Eventually([&] { return heard.Said("back"); }, 10)) << heard.All();
  // Counted from after the return, so the check below needs fresh blocks and not just the "back"
  // event.
  const long before = heard.samples.load();
  EXPECT_TRUE(Eventually([&] { return heard.samples.load() > before + kCaptureRate / 10; }));
  microphone->Stop();
  const std::string all = heard.All();
  // Drops the first line, whose wording was checked above, and compares the rest: "failed:
  // x\nback\n" leaves "back\n". A second failure line would remain and break the match.
  EXPECT_EQ(all.substr(all.find('\n') + 1), "back\n") << "the failure said once: " << all;
}

// Counts the CPU time of the whole process, so a capture thread that spins shows up even while the
// test's own thread sleeps.
double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

TEST(AlsaCaptureTest, ADeviceFasterThanRealTimeIsRefusedWithoutSpinning) {
  const std::filesystem::path folder = testing::FreshFolder("alsa-null");
  // ALSA's null device has no clock and completes reads at once, which makes it faster than real
  // time. The temporary stream closes at the end of this statement, so the file is complete before
  // ALSA reads it.
  std::ofstream(folder / "asound.conf") << "pcm.!default { type null }\n";
  // Replaces ALSA's usual configuration, so the default device is the null one whatever hardware
  // the machine has.
  ScopedEnv config("ALSA_CONFIG_PATH", (folder / "asound.conf").string());
  Heard heard;
  auto microphone = MicrophoneFrom([] {
    return std::vector<CaptureOpener>{[](CaptureBlock block, CaptureLost lost) {
      return OpenAlsaCapture(std::move(block), std::move(lost));
    }};
  });
  const double cpu_before = ProcessCpuSeconds();
  microphone->Start(heard.Events());
  EXPECT_TRUE(Eventually([&] { return heard.Said("failed: "); })) << heard.All();
  // Gives a busy loop time to use CPU, and a mistaken reopen time to say "back".
  std::this_thread::sleep_for(2s);
  // Measured before Stop, so the cost of shutting down is not included.
  const double cpu = ProcessCpuSeconds() - cpu_before;
  microphone->Stop();
  EXPECT_NE(heard.All().find("faster than real time"), std::string::npos) << heard.All();
  // The refusal has to last: the same device would be just as fast on a second try.
  EXPECT_EQ(heard.All().find("back"), std::string::npos) << "opened again: " << heard.All();
  // Spinning would take the whole 2 s of a core.
  EXPECT_LT(cpu, 0.5) << "CPU seconds while the question waited";
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tavik::sound
