// Recording from the sound server: blocks arrive from its default source, a server that dies is
// reported once, and one that takes the connection and goes quiet is given up on within the
// bound, marked so that ALSA (which leads to the same server) is not tried behind it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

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
    bool try_no_other;
  };
  const Case cases[] = {
      {"unix:/nonexistent/tavik/native", "no answer from the sound server", false},
      {silent.Address(), "did not answer within 300 ms", true},
  };
  for (const Case& c : cases) {
    ScopedEnv env("PULSE_SERVER", c.server);
    const auto start = std::chrono::steady_clock::now();
    OpenedCapture opened =
        OpenPulseCapture([](std::span<const float>) { ADD_FAILURE() << "a block"; },
                         [](const std::string& why, bool) { ADD_FAILURE() << why; }, 300ms);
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
  EXPECT_TRUE(Eventually([&] { return samples.load() >= kCaptureRate / 10; }))
      << "no samples from the server's default source";
  server.Kill();
  EXPECT_TRUE(Eventually([&] { return losses.load() > 0; })) << "the server's end went unsaid";
  opened->reset();
  EXPECT_EQ(losses.load(), 1);
  std::lock_guard lock(mutex);
  EXPECT_NE(why.find("the sound server went away"), std::string::npos) << why;
}

}  // namespace
}  // namespace tavik::sound
