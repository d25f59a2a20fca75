#include "sound/midi_power_chord.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "tests/sound/recording_output.h"

namespace tavik::sound {
namespace {

using testing::EventLog;
using testing::Hex;
using testing::RecordingOpener;
using testing::ScopedOpeners;

SleepFunction RecordingSleep(std::shared_ptr<EventLog> log) {
  return [log = std::move(log)](int milliseconds) {
    log->events.push_back("sleep " + std::to_string(milliseconds));
  };
}

// What reaches the output through the real MIDIOut_* layer.
struct ChordCase {
  drill::ChordIndex chord;
  std::vector<std::string> events;
};

class ChordThroughLayerTest : public ::testing::TestWithParam<ChordCase> {};

TEST_P(ChordThroughLayerTest, ProgramChangeBothNotesHoldThenRelease) {
  auto log = std::make_shared<EventLog>();
  ScopedOpeners openers({RecordingOpener(log, std::string(kGsWavetableSynth))});
  MidiPowerChord sound(SystemMidiApi(), RecordingSleep(log));
  sound.OpenMidiOut();
  ASSERT_NE(sound.MidiOut(), 0u);

  sound.PlayPowerChord(GetParam().chord);

  EXPECT_EQ(log->events, GetParam().events);
  sound.CloseMidiOut();
  EXPECT_EQ(log->outputs_alive, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Chords, ChordThroughLayerTest,
    ::testing::Values(
        // G: 67 and 74. The program change arrives as one message, C0 1E, and nothing else.
        ChordCase{4, {"C0 1E", "90 43 64", "90 4A 64", "sleep 1000", "90 43 00", "90 4A 00"}},
        // B: 71 and 78.
        ChordCase{6, {"C0 1E", "90 47 64", "90 4E 64", "sleep 1000", "90 47 00", "90 4E 00"}}));

// A MIDI API that writes its calls into the log, and opens the names it is told to.
struct FakeMidi {
  std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
  std::map<std::string, std::uint32_t> handles;  // by device name; absent names fail
  std::string failure = "the synthesizer is unplugged";

  MidiApi Api() {
    return {
        [this](const char* name) {
          log->events.push_back(std::string("open ") + name);
          const auto found = handles.find(name);
          return found == handles.end() ? 0u : found->second;
        },
        [this](std::uint32_t handle, const unsigned char* message, std::int32_t length) {
          log->events.push_back("put " + std::to_string(handle) + ": " +
                                Hex(std::span(message, static_cast<std::size_t>(length))));
          return 0;
        },
        [this](std::uint32_t handle) {
          log->events.push_back("close " + std::to_string(handle));
          return 0;
        },
        [this] { return failure; },
    };
  }
};

const std::string kOpenSynth = "open " + std::string(kGsWavetableSynth);
const std::string kOpenSwSynth = "open " + std::string(kGsWavetableSwSynth);

TEST(MidiPowerChordTest, SendsThreeBytesAtATimeToTheOpenHandle) {
  FakeMidi midi;
  midi.handles[std::string(kGsWavetableSynth)] = 7;
  MidiPowerChord sound(midi.Api(), RecordingSleep(midi.log));
  sound.OpenMidiOut();
  sound.PlayPowerChord(4);
  EXPECT_EQ(
      midi.log->events,
      (std::vector<std::string>{kOpenSynth, "put 7: C0 1E 00", "put 7: 90 43 64", "put 7: 90 4A 64",
                                "sleep 1000", "put 7: 90 43 00", "put 7: 90 4A 00"}));
}

struct OpenCase {
  const char* what;
  std::map<std::string, std::uint32_t> handles;
  std::uint32_t midi_out;
  std::vector<std::string> opens;
};

class OpenOrderTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenOrderTest, TriesTheSynthThenItsSoftwareFallback) {
  FakeMidi midi;
  midi.handles = GetParam().handles;
  MidiPowerChord sound(midi.Api(), RecordingSleep(midi.log));
  ::testing::internal::CaptureStderr();
  sound.OpenMidiOut();
  const std::uint32_t midi_out = sound.MidiOut();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(midi_out, GetParam().midi_out) << GetParam().what;
  EXPECT_EQ(midi.log->events, GetParam().opens) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, OpenOrderTest,
    ::testing::Values(OpenCase{"synth opens",
                               {{std::string(kGsWavetableSynth), 3},
                                {std::string(kGsWavetableSwSynth), 4}},
                               3,
                               {kOpenSynth}},
                      OpenCase{"only the fallback opens",
                               {{std::string(kGsWavetableSwSynth), 4}},
                               4,
                               {kOpenSynth, kOpenSwSynth}},
                      OpenCase{"neither opens", {}, 0, {kOpenSynth, kOpenSwSynth}}));

TEST(MidiPowerChordTest, WithoutAnOutputItSaysWhyOnceAndStillKeepsTime) {
  FakeMidi midi;
  MidiPowerChord sound(midi.Api(), RecordingSleep(midi.log));
  ::testing::internal::CaptureStderr();
  sound.OpenMidiOut();
  sound.PlayPowerChord(4);
  const std::string stderr_text = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(sound.MidiOut(), 0u);
  EXPECT_EQ(stderr_text, "guitar-tavik: no sound: the synthesizer is unplugged\n");
  EXPECT_EQ(midi.log->events,
            (std::vector<std::string>{kOpenSynth, kOpenSwSynth, "put 0: C0 1E 00",
                                      "put 0: 90 43 64", "put 0: 90 4A 64", "sleep 1000",
                                      "put 0: 90 43 00", "put 0: 90 4A 00"}));
}

TEST(MidiPowerChordTest, ClosesOnceWhateverTheHandle) {
  for (const std::uint32_t handle : {0u, 9u}) {
    SCOPED_TRACE(handle);
    FakeMidi midi;
    if (handle != 0) midi.handles[std::string(kGsWavetableSynth)] = handle;
    {
      MidiPowerChord sound(midi.Api(), RecordingSleep(midi.log));
      ::testing::internal::CaptureStderr();
      sound.OpenMidiOut();
      sound.MidiOut();
      ::testing::internal::GetCapturedStderr();
      midi.log->events.clear();
      sound.CloseMidiOut();
      sound.CloseMidiOut();
    }
    EXPECT_EQ(midi.log->events, (std::vector<std::string>{"close " + std::to_string(handle)}));
  }
}

TEST(MidiPowerChordTest, DestructorClosesWhatCloseMidiOutDidNot) {
  FakeMidi midi;
  midi.handles[std::string(kGsWavetableSynth)] = 5;
  {
    MidiPowerChord sound(midi.Api(), RecordingSleep(midi.log));
    sound.OpenMidiOut();
  }
  EXPECT_EQ(midi.log->events, (std::vector<std::string>{kOpenSynth, "close 5"}));
}

// An open that does not return until the test lets it, as a slow sound server's.
class HeldOpen {
 public:
  void Release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }
  void WaitEntered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return entered_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

class SlowOpenTest : public ::testing::Test {
 protected:
  SlowOpenTest() {
    midi_.handles[std::string(kGsWavetableSynth)] = 7;
    MidiApi api = midi_.Api();
    api.open = [this, open = api.open](const char* name) {
      held_.Wait();
      return open(name);
    };
    sound_.emplace(std::move(api), RecordingSleep(midi_.log));
  }
  ~SlowOpenTest() override { held_.Release(); }

  FakeMidi midi_;
  HeldOpen held_;
  std::optional<MidiPowerChord> sound_;
};

TEST_F(SlowOpenTest, OpenReturnsAtOnceAndAChordAskedMeanwhileWaitsForTheOutput) {
  sound_->OpenMidiOut();  // returns although the open is held
  held_.WaitEntered();
  std::thread verdict([this] { sound_->PlayPowerChord(4); });
  // Given the chance to run ahead; if it did not wait, it would send to handle 0.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  held_.Release();
  verdict.join();
  EXPECT_EQ(
      midi_.log->events,
      (std::vector<std::string>{kOpenSynth, "put 7: C0 1E 00", "put 7: 90 43 64", "put 7: 90 4A 64",
                                "sleep 1000", "put 7: 90 43 00", "put 7: 90 4A 00"}));
}

TEST_F(SlowOpenTest, CloseDuringTheOpenWaitsForItAndClosesWhatItOpened) {
  sound_->OpenMidiOut();
  held_.WaitEntered();
  std::thread closer([this] { sound_->CloseMidiOut(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  held_.Release();
  closer.join();
  EXPECT_EQ(midi_.log->events, (std::vector<std::string>{kOpenSynth, "close 7"}));
}

}  // namespace
}  // namespace tavik::sound
