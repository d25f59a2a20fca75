/*
 * Drives MidiPowerChord through the MIDIOut layer or through fake MIDI functions, and compares the
 * order of opens, messages, sleeps and closes. The fake clock writes its sleeps into the same log
 * as the MIDI calls, so the place of an entry shows when it happened and no test sits through a
 * real hold. An open runs apart from the caller, and MidiOut() waits for it to end, which tests
 * use before they read or change what the open touches. Later tests hold an open back, leave it
 * stuck or take the output away, then check what is sent and who closes the handle.
 */
#include "sound/midi_power_chord.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "tests/sound/recording_output.h"

namespace tavik::sound {
namespace {

using testing::EventLog;
using testing::Hex;
using testing::RecordingOpener;
using testing::ScopedOpeners;

// The chord's clock, kept by the test: a sleep is written into the log and moves it on, and the
// test moves it on itself to stand for an open that takes part of the hold, or all of it.
class FakeTime {
 public:
  explicit FakeTime(std::shared_ptr<EventLog> log) : log_(std::move(log)) {}

  // The returned function keeps a pointer to this object, as Now()'s does, so the FakeTime must
  // outlive the chord that uses it.
  SleepFunction Sleep() {
    return [this](int milliseconds) {
      log_->events.push_back("sleep " + std::to_string(milliseconds));
      now_ms_ += milliseconds;
    };
  }
  // Counts its readings, so a test can tell from outside how far a chord has got. After
  // JumpAtRead(2, 1000) on a fresh clock, the first reading gives 0 ms and the second 1000 ms.
  NowFunction Now() {
    return [this] {
      const int read = ++reads_;
      // Equality makes the jump happen once; later readings keep it because it was added to
      // now_ms_.
      if (read == jump_at_read_) now_ms_ += jump_ms_;
      return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now_ms_.load()));
    };
  }
  void Advance(int milliseconds) { now_ms_ += milliseconds; }
  // From the n-th reading of the clock on, it reads `milliseconds` later.
  void JumpAtRead(int n, int milliseconds) {
    // Counted from the readings made so far, because an open or an earlier chord may already have
    // read the clock.
    jump_at_read_ = reads_ + n;
    jump_ms_ = milliseconds;
  }
  int Reads() const { return reads_; }

 private:
  std::shared_ptr<EventLog> log_;
  // Atomic, like the fields below, because a chord may read the clock on one thread while the test
  // advances it on another.
  std::atomic<int> now_ms_{0};
  std::atomic<int> reads_{0};
  // Matches no reading, since the count is 1 at the first.
  std::atomic<int> jump_at_read_{-1};
  std::atomic<int> jump_ms_{0};
};

// What reaches the output through the real MIDIOut_* layer.
struct ChordCase {
  drill::ChordIndex chord;
  std::vector<std::string> events;
};

class ChordThroughLayerTest : public ::testing::TestWithParam<ChordCase> {};

TEST_P(ChordThroughLayerTest, ProgramChangeBothNotesHoldThenRelease) {
  auto log = std::make_shared<EventLog>();
  ScopedOpeners openers({RecordingOpener(log, std::string(kGsWavetableSynth))});
  FakeTime time(log);
  MidiPowerChord sound(SystemMidiApi(), time.Sleep(), time.Now());
  sound.OpenMidiOut();
  // Waits for the open to end, so the chord starts with an output and has its full hold.
  ASSERT_NE(sound.MidiOut(), 0u);

  sound.PlayPowerChord(GetParam().chord);

  // Compared before the close, which would add its silencing messages to the log.
  EXPECT_EQ(log->events, GetParam().events);
  sound.CloseMidiOut();
  EXPECT_EQ(log->outputs_alive, 0);
}

// The second note is 7 semitones above the first: 0x43 is 67 and 0x4A is 74. Release is a note on
// with velocity 0, so 90 43 64 is ended by 90 43 00.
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
  std::set<std::uint32_t> gone;                  // outputs whose sound server has gone
  std::string failure = "the synthesizer is unplugged";
  // Built from log, so it has to be declared after it.
  FakeTime time{log};

  // The functions point back to this object and look up handles, gone and failure at the time of
  // the call, so a test can change them and a chord already built follows.
  MidiApi Api() {
    return {
        [this](const char* name) {
          log->events.push_back(std::string("open ") + name);
          const auto found = handles.find(name);
          return found == handles.end() ? 0u : found->second;
        },
        [this](std::uint32_t handle, const unsigned char* message, std::int32_t length) {
          // Logs the bytes as handed over, without the layer's framing: C0 1E 00 here, where the
          // tests through the layer see C0 1E.
          log->events.push_back("put " + std::to_string(handle) + ": " +
                                Hex(std::span(message, static_cast<std::size_t>(length))));
          // The put is already in the log, so a message to a lost output shows there too.
          return gone.contains(handle) ? kMidiOutLost : kMidiOutOk;
        },
        [this](std::uint32_t handle) {
          log->events.push_back("close " + std::to_string(handle));
          return 0;
        },
        [this] { return failure; },
    };
  }
};

// Has to match the text FakeMidi's open writes, since events are compared as strings.
const std::string kOpenSynth = "open " + std::string(kGsWavetableSynth);
const std::string kOpenSwSynth = "open " + std::string(kGsWavetableSwSynth);

TEST(MidiPowerChordTest, SendsThreeBytesAtATimeToTheOpenHandle) {
  FakeMidi midi;
  midi.handles[std::string(kGsWavetableSynth)] = 7;
  MidiPowerChord sound(midi.Api(), midi.time.Sleep(), midi.time.Now());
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
  // The names tried, in order; the fallback must be missing when the first name opens.
  std::vector<std::string> opens;
};

class OpenOrderTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenOrderTest, TriesTheSynthThenItsSoftwareFallback) {
  FakeMidi midi;
  midi.handles = GetParam().handles;
  MidiPowerChord sound(midi.Api(), midi.time.Sleep(), midi.time.Now());
  ::testing::internal::CaptureStderr();
  sound.OpenMidiOut();
  // Asked while stderr is still captured: it waits for the open to end, so the failure line falls
  // inside the capture and the log is complete.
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
  MidiPowerChord sound(midi.Api(), midi.time.Sleep(), midi.time.Now());
  ::testing::internal::CaptureStderr();
  sound.OpenMidiOut();
  sound.PlayPowerChord(4);
  const std::string stderr_text = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(sound.MidiOut(), 0u);
  // Two names failed, but one line is printed, with the text from the API's failure function.
  EXPECT_EQ(stderr_text, "guitar-tavik: no sound: the synthesizer is unplugged\n");
  // A silent chord makes the same calls to handle 0 and sleeps the full hold, so it takes as long
  // as one that sounds.
  EXPECT_EQ(midi.log->events,
            (std::vector<std::string>{kOpenSynth, kOpenSwSynth, "put 0: C0 1E 00",
                                      "put 0: 90 43 64", "put 0: 90 4A 64", "sleep 1000",
                                      "put 0: 90 43 00", "put 0: 90 4A 00"}));
}

TEST(MidiPowerChordTest, ClosesOnceWhateverTheHandle) {
  // 0 is the chord whose open failed: its close still reaches the API, with handle 0.
  for (const std::uint32_t handle : {0u, 9u}) {
    SCOPED_TRACE(handle);
    FakeMidi midi;
    if (handle != 0) midi.handles[std::string(kGsWavetableSynth)] = handle;
    {
      MidiPowerChord sound(midi.Api(), midi.time.Sleep(), midi.time.Now());
      ::testing::internal::CaptureStderr();
      sound.OpenMidiOut();
      // Called for its wait, not its result: the open's events must be in the log before it is
      // cleared.
      sound.MidiOut();
      ::testing::internal::GetCapturedStderr();
      midi.log->events.clear();
      sound.CloseMidiOut();
      sound.CloseMidiOut();
    }
    // Checked after the block, so a close by the destructor on top of the two calls would show as
    // well.
    EXPECT_EQ(midi.log->events, (std::vector<std::string>{"close " + std::to_string(handle)}));
  }
}

TEST(MidiPowerChordTest, DestructorClosesWhatCloseMidiOutDidNot) {
  FakeMidi midi;
  midi.handles[std::string(kGsWavetableSynth)] = 5;
  {
    MidiPowerChord sound(midi.Api(), midi.time.Sleep(), midi.time.Now());
    sound.OpenMidiOut();
  }
  // Nothing here waits for the open, so the destructor may start before it has ended; handle 5
  // must be closed either way.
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
  // Runs on the open's thread and announces itself before it blocks. One condition variable serves
  // both directions, hence notify_all and a condition on each wait. A Release() that comes first
  // is not lost, because released_ stays true.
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
  // Not set back, so an open made after the release passes straight through.
  bool released_ = false;
};

class SlowOpenTest : public ::testing::Test {
 protected:
  SlowOpenTest() {
    midi_.handles[std::string(kGsWavetableSynth)] = 7;
    MidiApi api = midi_.Api();
    // The capture copies the fake's open before the assignment replaces it; calling api.open from
    // inside would lead back to this function.
    api.open = [this, open = api.open](const char* name) {
      held_.Wait();
      return open(name);
    };
    sound_.emplace(std::move(api), midi_.time.Sleep(), midi_.time.Now());
  }
  // Runs before the members are destroyed, so a test that ends early does not leave sound_ closing
  // against an open still held.
  ~SlowOpenTest() override { held_.Release(); }

  FakeMidi midi_;
  HeldOpen held_;
  // Declared last and so destroyed first, while the midi_ and held_ its functions use still exist.
  // Optional because the API is wrapped in the constructor's body before the chord is built.
  std::optional<MidiPowerChord> sound_;
};

TEST_F(SlowOpenTest, AnOpenEndingWithinTheHoldSoundsForWhatIsLeftOfIt) {
  sound_->OpenMidiOut();  // returns although the open is held
  held_.WaitEntered();
  // The starting count: the loop below waits for two readings beyond it.
  const int reads = midi_.time.Reads();
  // PlayPowerChord blocks on the held open, so it needs its own thread while this one moves the
  // clock and releases the open.
  std::thread verdict([this] { sound_->PlayPowerChord(4); });
  // Once the chord has read the clock for its hold's end and for its wait, the open ends 300 ms
  // into the hold.
  while (midi_.time.Reads() < reads + 2) std::this_thread::yield();
  // Must come before the release, or the chord could go on with the clock still at 0. Of the 1000
  // ms hold, 300 are used, which leaves the 700 in the expected sleep.
  midi_.time.Advance(300);
  held_.Release();
  verdict.join();
  EXPECT_EQ(
      midi_.log->events,
      (std::vector<std::string>{kOpenSynth, "put 7: C0 1E 00", "put 7: 90 43 64", "put 7: 90 4A 64",
                                "sleep 700", "put 7: 90 43 00", "put 7: 90 4A 00"}));
}

TEST_F(SlowOpenTest, AnOpenOutlastingTheHoldLeavesThatChordSilentAndTheNextOneSounds) {
  sound_->OpenMidiOut();
  held_.WaitEntered();
  // The whole hold passes while the chord waits for the open.
  midi_.time.JumpAtRead(2, MidiPowerChord::kHoldMilliseconds);
  // The first reading puts the hold's end at 1000 ms and the second already shows 1000, so no time
  // is left to wait and the chord goes on with handle 0.
  sound_->PlayPowerChord(4);
  // Copied before the release: the held open writes its own entry once it is let go, so kOpenSynth
  // is not in this list.
  const std::vector<std::string> silent = midi_.log->events;
  held_.Release();
  // The silent chord did not give up the open; its handle is there for the next chord.
  ASSERT_EQ(sound_->MidiOut(), 7u);
  midi_.log->events.clear();
  sound_->PlayPowerChord(6);

  EXPECT_EQ(silent,
            (std::vector<std::string>{"put 0: C0 1E 00", "put 0: 90 43 64", "put 0: 90 4A 64",
                                      "put 0: 90 43 00", "put 0: 90 4A 00"}))
      << "no sleep: the hold was spent waiting";
  EXPECT_EQ(midi_.log->events,
            (std::vector<std::string>{"put 7: C0 1E 00", "put 7: 90 47 64", "put 7: 90 4E 64",
                                      "sleep 1000", "put 7: 90 47 00", "put 7: 90 4E 00"}));
}

TEST_F(SlowOpenTest, CloseDuringTheOpenWaitsForItAndClosesWhatItOpened) {
  sound_->OpenMidiOut();
  held_.WaitEntered();
  std::thread closer([this] { sound_->CloseMidiOut(); });
  // Gives the closer time to reach its wait. If it has not, the expected log is the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  held_.Release();
  closer.join();
  EXPECT_EQ(midi_.log->events, (std::vector<std::string>{kOpenSynth, "close 7"}));
}

// An open that never ends while the test looks (a FIFO's read, a hung network home). All it
// touches is its own, so the thread left behind may run after the chord has gone.
struct StuckMidi {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  std::vector<std::string> events;

  // The open and close functions share ownership of the state, so it lasts as long as the thread
  // still inside the open.
  static MidiApi Api(const std::shared_ptr<StuckMidi>& midi) {
    return {
        [midi](const char* /*name*/) {
          std::unique_lock lock(midi->mutex);
          midi->changed.wait(lock, [&] { return midi->released; });
          return 7u;
        },
        [](std::uint32_t, const unsigned char*, std::int32_t) { return kMidiOutOk; },
        [midi](std::uint32_t handle) {
          std::lock_guard lock(midi->mutex);
          midi->events.push_back("close " + std::to_string(handle));
          // Wakes the test, which waits on the same variable for the second close.
          midi->changed.notify_all();
          return kMidiOutOk;
        },
        nullptr,
    };
  }
};

TEST(MidiPowerChordTest, CloseLeavesAStuckOpenBehindAndItClosesWhatItOpensItself) {
  auto midi = std::make_shared<StuckMidi>();
  {
    // A sleep that does nothing is enough, as no chord is played here.
    MidiPowerChord sound(StuckMidi::Api(midi), [](int) {});
    sound.OpenMidiOut();
    sound.CloseMidiOut();  // returns after kCloseWait
    EXPECT_TRUE(sound.OpenLeftBehind());
  }
  std::unique_lock lock(midi->mutex);
  // A single entry also shows that the destructor did not close a second time.
  EXPECT_EQ(midi->events, (std::vector<std::string>{"close 0"})) << "nothing open at the close";
  midi->released = true;
  // The mutex is still held here, so the open's thread can go on only when the wait below lets go
  // of it.
  midi->changed.notify_all();
  // The open ends after its owner has gone; it closes its own output.
  midi->changed.wait(lock, [&] { return midi->events.size() == 2; });
  EXPECT_EQ(midi->events.back(), "close 7");
}

// After the output has gone, each chord opens it again until it opens.
struct LossCase {
  const char* what;
  // Chords played while no name opens. With 0, the chord that finds the loss is also the one that
  // brings the sound back.
  int failed_reopens;
};

class OutputLostTest : public ::testing::TestWithParam<LossCase> {};

TEST_P(OutputLostTest, TheNextChordOpensAgainAndSoundIsBackSaidOnce) {
  FakeMidi midi;
  midi.handles[std::string(kGsWavetableSynth)] = 7;
  MidiPowerChord sound(midi.Api(), midi.time.Sleep(), midi.time.Now());
  sound.OpenMidiOut();
  ASSERT_EQ(sound.MidiOut(), 7u);
  midi.gone.insert(7);  // the sound server restarts
  // Reopening fails too, until handle 8 is entered below.
  midi.handles.clear();
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < GetParam().failed_reopens; ++i) {
    sound.PlayPowerChord(4);
    // Waits for the failed reopen to end, so the next chord does not meet it still under way.
    ASSERT_EQ(sound.MidiOut(), 0u);
  }
  const std::string while_failing = ::testing::internal::GetCapturedStderr();
  midi.handles[std::string(kGsWavetableSynth)] = 8;
  midi.log->events.clear();
  ::testing::internal::CaptureStderr();
  sound.PlayPowerChord(4);
  const std::string once_back = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(while_failing, "") << "the layer said the loss once; failed opens add nothing";
  EXPECT_EQ(once_back, "guitar-tavik: sound is back\n");
  // Found gone at its program change, the output is released and opened again within the hold.
  std::vector<std::string> expected;
  // With failed chords before, handle 7 was given up during them and those entries were cleared,
  // so the last chord starts with its open.
  if (GetParam().failed_reopens == 0) expected = {"put 7: C0 1E 00", "close 7"};
  // The program change is repeated because handle 8 has not received it. The reopen does not move
  // the fake clock, so the hold is still 1000.
  expected.insert(expected.end(),
                  {kOpenSynth, "put 8: C0 1E 00", "put 8: 90 43 64", "put 8: 90 4A 64",
                   "sleep 1000", "put 8: 90 43 00", "put 8: 90 4A 00"});
  EXPECT_EQ(midi.log->events, expected);
}

INSTANTIATE_TEST_SUITE_P(Reopens, OutputLostTest,
                         ::testing::Values(LossCase{"back at once", 0},
                                           LossCase{"back after two silent chords", 2}),
                         [](const ::testing::TestParamInfo<LossCase>& info) {
                           // Test names cannot contain spaces, which rules out what; the count
                           // gives After0Fails and After2Fails.
                           return "After" + std::to_string(info.param.failed_reopens) + "Fails";
                         });

}  // namespace
}  // namespace tavik::sound
