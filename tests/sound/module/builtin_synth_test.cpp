// The built-in synthesizer with the real FluidSynth and SoundFont, against damaged SoundFonts, a
// sound server that never answers, and a real private PulseAudio that freezes or goes away.
#include "sound/module/builtin_synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <random>

#include "sound/midi_out.h"
#include "sound/midi_power_chord.h"
#include "sound/module/entry.h"
#include "sound/module/synth_engine.h"
#include "tests/sound/module/installed_soundfont.h"
#include "tests/sound/module/sound_servers.h"
#include "tests/sound/recording_output.h"

namespace tavik::sound {
namespace {

namespace fs = std::filesystem;
using testing::EventLog;
using testing::Eventually;
using testing::FreshFolder;
using testing::PrivatePulseServer;
using testing::RecordingOpener;
using testing::ScopedEnv;
using testing::ScopedOpeners;
using testing::SilentServer;

using testing::InstalledSoundFont;

// Splits captured output so that a line count is exact: the newline that ends the text adds no
// empty entry, so "a\nb\n" gives two lines and an empty text gives none. Blank lines in between do
// count.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // On a last line without a newline, `end` is npos and the count is huge; substr clamps it to
    // the end of the text.
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Runs `work` on a thread of its own; false if it has not finished within `seconds`, where the
// fault it guards against is a hang of half a minute or for ever.
bool FinishesWithin(int seconds, std::function<void()> work) {
  // The async policy is needed: a deferred task would not start by itself, and wait_for would
  // never report it ready.
  auto done = std::async(std::launch::async, std::move(work));
  if (done.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready) return true;
  // Left to finish at exit rather than joined here, so the test fails instead of hanging.
  static std::vector<std::future<void>> stuck;
  // The destructor of a future from std::async blocks until its task ends, so keeping it in a
  // static vector moves that wait to program exit.
  stuck.push_back(std::move(done));
  return false;
}

// Handed to MidiPowerChord as its sleep function; returning at once keeps the tests from spending
// real time in it.
void NoSleep(int /*milliseconds*/) {}

// Makes an opener that serves one device name and answers NotServed() to the others. The options
// are copied into it, but `device` remains a view, so its characters must outlive the opener.
OutputOpener BuiltInSynthFor(std::string_view device, const BuiltInSynthOptions& options) {
  return [device, options](std::string_view name) {
    return name == device ? OpenBuiltInSynth(options) : NotServed();
  };
}

// Takes a vector so that calls can write the message bytes as a braced list.
bool SendBytes(MidiOutput& output, std::vector<std::uint8_t> message) {
  return output.Send(message);
}

// ---- SoundFonts that are missing their insides -------------------------------------------------

struct DamagedFont {
  // Added to the failure messages, to tell which kind of damage went wrong.
  const char* what;
  // True where `make` copies the installed SoundFont; the test is then skipped if there is none.
  // The other cases run everywhere and ignore `real`.
  bool needs_real_font;
  std::function<void(const fs::path& path, const fs::path& real)> make;
};

// Cuts a copy to `size` bytes, leaving the installed font as it was. The size must not exceed the
// original's, since resize_file would then pad the copy instead of cutting it.
void TruncatedCopy(const fs::path& path, const fs::path& real, std::uintmax_t size) {
  fs::copy_file(real, path, fs::copy_options::overwrite_existing);
  fs::resize_file(path, size);
}

class DamagedSoundFontTest : public ::testing::TestWithParam<DamagedFont> {};

TEST_P(DamagedSoundFontTest, BuiltInSynthStaysShutAndOneLineNamesTheFile) {
  if (GetParam().needs_real_font) {
    SKIP_WITHOUT_SOUNDFONT();
  }
  const fs::path folder = FreshFolder("damaged-font");
  const fs::path path = folder / "font.sf2";
  // The empty fallback path reaches only recipes that ignore it, because the skip above has
  // already ended the ones that need a real font.
  GetParam().make(path, InstalledSoundFont().value_or(""));

  BuiltInSynthOptions options;
  // The damaged file is the only candidate listed, so the reported path has to be this one.
  options.soundfonts = {path.string()};
  ScopedOpeners openers({BuiltInSynthFor(kGsWavetableSynth, options)});
  MidiPowerChord sound(SystemMidiApi(), NoSleep);
  ::testing::internal::CaptureStderr();
  sound.OpenMidiOut();
  const std::uint32_t handle = sound.MidiOut();
  // Playing without an open output must neither crash nor add a second line to the one about the
  // failed open.
  sound.PlayPowerChord(0);
  sound.CloseMidiOut();
  const std::vector<std::string> lines = Lines(::testing::internal::GetCapturedStderr());

  EXPECT_EQ(handle, 0u) << GetParam().what;
  // Fatal, because the checks below read lines[0].
  ASSERT_EQ(lines.size(), 1u) << GetParam().what;
  EXPECT_TRUE(lines[0].starts_with("guitar-tavik: no sound: ")) << lines[0];
  EXPECT_NE(lines[0].find(path.string()), std::string::npos) << lines[0];
  fs::remove_all(folder);
}

// The first three cases need no installed font; "empty" creates a file of zero bytes just by
// opening it for writing. The cut at 12 bytes keeps the RIFF id, the length and the form type, and
// none of the chunks that should follow.
INSTANTIATE_TEST_SUITE_P(
    Fonts, DamagedSoundFontTest,
    ::testing::Values(
        DamagedFont{"empty", false,
                    [](const fs::path& path, const fs::path&) { std::ofstream{path}; }},
        DamagedFont{"random bytes", false,
                    [](const fs::path& path, const fs::path&) {
                      // The fixed seed gives the same bytes on each run, so a failure can be
                      // repeated.
                      std::mt19937 random(7);
                      std::ofstream out(path, std::ios::binary);
                      // The cast keeps the low byte of each draw, which makes a file of 64 KiB.
                      for (int i = 0; i < 65536; ++i) out.put(static_cast<char>(random()));
                    }},
        DamagedFont{"a folder", false,
                    [](const fs::path& path, const fs::path&) { fs::create_directory(path); }},
        DamagedFont{
            "the real one cut after its RIFF header", true,
            [](const fs::path& path, const fs::path& real) { TruncatedCopy(path, real, 12); }},
        DamagedFont{"the real one cut inside its samples", true,
                    [](const fs::path& path, const fs::path& real) {
                      TruncatedCopy(path, real, fs::file_size(real) / 2);
                    }},
        DamagedFont{"the real one cut inside its preset data", true,
                    [](const fs::path& path, const fs::path& real) {
                      // Preset data is the last chunk in a SoundFont, so taking 100 bytes off the
                      // end damages it and leaves the samples before it whole.
                      TruncatedCopy(path, real, fs::file_size(real) - 100);
                    }}));

// ---- a sound server that takes the connection and never answers -------------------------------

TEST(StalledServerTest, BuiltInSynthGivesUpWithinTheBoundWithoutTryingTheSameServerAgain) {
  SKIP_WITHOUT_SOUNDFONT();
  SilentServer server;
  // The PulseAudio client library takes its server from this variable, so it has to be set before
  // the open.
  ScopedEnv env("PULSE_SERVER", server.Address());
  // Filled in by the worker thread; it stays empty if the open never returns, which the assertions
  // check before reading it.
  std::optional<OpenedOutput> attempt;
  ::testing::internal::CaptureStderr();
  // Ten seconds is the test's own limit for telling a bounded wait from a hang, not the bound that
  // the synthesizer itself uses.
  const bool finished = FinishesWithin(10, [&] { attempt.emplace(OpenBuiltInSynth()); });
  const std::string stderr_text = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(finished) << "the open waited on the silent server";
  ASSERT_TRUE(attempt.has_value());
  const std::string& reason = attempt->reason();
  EXPECT_FALSE(*attempt);
  EXPECT_NE(reason.find("did not answer"), std::string::npos) << reason;
  EXPECT_NE(reason.find("restart the sound server"), std::string::npos) << reason;
  // ALSA's default device and SDL lead to the same server, and would wait on it far longer.
  EXPECT_EQ(reason.find("alsa:"), std::string::npos) << reason;
  // OpenBuiltInSynth hands its reason back to the caller and prints nothing itself.
  EXPECT_EQ(stderr_text, "");
}

TEST(StalledServerTest, TheWholeOpenFinishesWithOneLineAndTheFallbackStillCounts) {
  SKIP_WITHOUT_SOUNDFONT();
  SilentServer server;
  ScopedEnv env("PULSE_SERVER", server.Address());
  // The first pass uses the module's own openers and must end with no sound and one line. The
  // second adds a recorder under the software synthesizer's name, which must get the chord with
  // nothing printed.
  for (const bool fallback : {false, true}) {
    SCOPED_TRACE(fallback ? "with a software synthesizer" : "real openers only");
    auto log = std::make_shared<EventLog>();
    // The module's own outputs, as the program hands them to the layer.
    ScopedOpeners openers(
        fallback ? std::vector<OutputOpener>{BuiltInSynthFor(kGsWavetableSynth, {}),
                                             RecordingOpener(log, std::string(kGsWavetableSwSynth))}
                 : SoundModuleOpeners().outputs);
    // Starts at a nonzero value, so the later comparison with 0 shows that the open really ran and
    // failed.
    std::uint32_t synth_handle = 1;
    std::uint32_t handle = 0;
    ::testing::internal::CaptureStderr();
    // The limit covers two opens in a row, the direct one and the one inside OpenMidiOut.
    const bool finished = FinishesWithin(15, [&] {
      // Asks for the built-in synthesizer by name. It must fail in both passes, as the recorder is
      // registered under a different name.
      synth_handle = MIDIOut_OpenA(std::string(kGsWavetableSynth).c_str());
      MidiPowerChord sound(SystemMidiApi(), NoSleep);
      sound.OpenMidiOut();
      handle = sound.MidiOut();
      sound.PlayPowerChord(2);
      sound.CloseMidiOut();
    });
    const std::vector<std::string> lines = Lines(::testing::internal::GetCapturedStderr());
    ASSERT_TRUE(finished);
    EXPECT_EQ(synth_handle, 0u);
    if (fallback) {
      EXPECT_NE(handle, 0u);
      // The streamed front() is evaluated only when the check fails, and so only when there is a
      // line to read.
      EXPECT_TRUE(lines.empty()) << lines.front();
      // The 32 closing messages are two for each of the 16 MIDI channels; with the chord's 5 that
      // makes 37.
      EXPECT_EQ(log->events.size(), 5u + 32u) << "the chord, then every channel silenced";
    } else {
      EXPECT_EQ(handle, 0u);
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find("did not answer"), std::string::npos) << lines[0];
    }
  }
}

// ---- a real PulseAudio of the test's own -----------------------------------------------------

class PulseServerTest : public ::testing::Test {
 protected:
  // A skip or a fatal failure in SetUp keeps the test body from running, so the bodies can use
  // server_ without checking it. The variable is set last, once there is a running server for it
  // to name.
  void SetUp() override {
    if (!PrivatePulseServer::Available()) {
      GTEST_SKIP() << "no PulseAudio server to run (Debian package pulseaudio)";
    }
    SKIP_WITHOUT_SOUNDFONT();
    server_.emplace();
    ASSERT_TRUE(server_->Running()) << "the private PulseAudio did not start";
    env_.emplace("PULSE_SERVER", server_->Address());
  }

  // Limits the synthesizer to one driver, so an outage of the private server cannot be hidden by
  // another way to play.
  static BuiltInSynthOptions ServerOnly() {
    BuiltInSynthOptions options;
    options.audio_drivers = {"pulseaudio"};
    return options;
  }

  std::optional<PrivatePulseServer> server_;
  // Declared after server_ and therefore destroyed first, so the variable is let go before the
  // server it names.
  std::optional<ScopedEnv> env_;
};

TEST_F(PulseServerTest, ServerGoneMidSessionIsSaidOnceAndTheDrillGoesOn) {
  ScopedOpeners openers({BuiltInSynthFor(kGsWavetableSynth, ServerOnly())});
  MidiPowerChord sound(SystemMidiApi(), NoSleep);
  ::testing::internal::CaptureStderr();
  sound.OpenMidiOut();
  const std::uint32_t handle = sound.MidiOut();
  sound.PlayPowerChord(0);

  server_->Kill();
  // The client hears of it on its own thread; until then messages still count as sent.
  const std::array<unsigned char, 3> sensing{0xFE, 0, 0};
  // Polls with Active Sensing, a one-byte message that plays nothing; the length of 1 leaves the
  // two padding bytes out. Waiting for the loss here makes sure that the chords below meet an
  // output already known to be lost.
  const bool noticed =
      Eventually([&] { return MIDIOut_PutMIDIMessage(handle, sensing.data(), 1) == kMidiOutLost; });
  const bool finished = FinishesWithin(10, [&] {
    // Four more chords against the dead server must each return, and add nothing to the single
    // line about the loss.
    for (drill::ChordIndex chord = 0; chord < 4; ++chord) sound.PlayPowerChord(chord);
    sound.CloseMidiOut();
  });
  const std::vector<std::string> lines = Lines(::testing::internal::GetCapturedStderr());

  ASSERT_NE(handle, 0u);
  EXPECT_TRUE(noticed);
  ASSERT_TRUE(finished);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("guitar-tavik: sound lost: the sound server")) << lines[0];
}

TEST_F(PulseServerTest, AServerWithoutASinkIsNotTriedThroughOtherDrivers) {
  // Leaves the server running and answering, but with nothing to play into, so the connection
  // succeeds and the stream is what fails.
  ASSERT_TRUE(server_->Pactl("unload-module module-null-sink"));
  // Every driver, as the program has them: ALSA's default and SDL would reach the same server,
  // and SDL's PulseAudio backend crashes on one without a sink.
  const OpenedOutput opened = OpenBuiltInSynth(BuiltInSynthOptions{});
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.reason().find("pulseaudio: the sound server refused a stream"),
            std::string::npos)
      << opened.reason();
  EXPECT_EQ(opened.reason().find("sdl2"), std::string::npos) << opened.reason();
}

// The output dies under the drill and comes back: the chord after it opens the output again.
struct OutageCase {
  const char* what;
  // Returns false when the outage could not be produced, which ends the test there; `bring_back`
  // reports in the same way.
  std::function<bool(PrivatePulseServer&)> take_away;
  std::function<bool(PrivatePulseServer&)> bring_back;
  // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its
  // raw bytes.
  friend void PrintTo(const OutageCase& c, std::ostream* out) { *out << c.what; }
};

// PulseServerTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class PulseOutageTest : public PulseServerTest, public ::testing::WithParamInterface<OutageCase> {};

TEST_P(PulseOutageTest, TheNextChordOpensTheOutputAgainAndOneLineSaysSoundIsBack) {
  ScopedOpeners openers({BuiltInSynthFor(kGsWavetableSynth, ServerOnly())});
  MidiPowerChord sound(SystemMidiApi(), NoSleep);
  ::testing::internal::CaptureStderr();
  sound.OpenMidiOut();
  const std::uint32_t first = sound.MidiOut();
  sound.PlayPowerChord(0);

  ASSERT_TRUE(GetParam().take_away(*server_));
  const std::array<unsigned char, 3> sensing{0xFE, 0, 0};
  // The chords must not start before the loss is noticed, as messages sent until then could still
  // count as delivered.
  const bool noticed =
      Eventually([&] { return MIDIOut_PutMIDIMessage(first, sensing.data(), 1) == kMidiOutLost; });
  // While the output cannot be opened, each chord tries, silently.
  const bool silent_chords = FinishesWithin(10, [&] {
    // Chords 1 to 3 fall within the outage. They must return in time, leave the handle at 0 and
    // print nothing.
    for (drill::ChordIndex chord = 1; chord < 4; ++chord) sound.PlayPowerChord(chord);
  });
  const std::uint32_t while_away = sound.MidiOut();
  ASSERT_TRUE(GetParam().bring_back(*server_));
  // Nothing calls OpenMidiOut again: the chord itself has to bring the output back.
  const bool chord_after = FinishesWithin(10, [&] { sound.PlayPowerChord(4); });
  const std::uint32_t back = sound.MidiOut();
  // The test for 0 comes first, so no message goes out on a handle that was never opened.
  const bool delivered = back != 0 && MIDIOut_PutMIDIMessage(back, sensing.data(), 1) == kMidiOutOk;
  sound.CloseMidiOut();
  const std::vector<std::string> lines = Lines(::testing::internal::GetCapturedStderr());

  ASSERT_NE(first, 0u);
  EXPECT_TRUE(noticed);
  ASSERT_TRUE(silent_chords && chord_after);
  EXPECT_EQ(while_away, 0u);
  EXPECT_NE(back, 0u);
  EXPECT_TRUE(delivered);
  // One line for the loss and one for the return; a line from any of the failed chords would make
  // it three or more.
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_TRUE(lines[0].starts_with("guitar-tavik: sound lost: the sound server")) << lines[0];
  EXPECT_EQ(lines[1], "guitar-tavik: sound is back");
}

INSTANTIATE_TEST_SUITE_P(
    Outages, PulseOutageTest,
    ::testing::Values(OutageCase{"restart",
                                 [](PrivatePulseServer& server) {
                                   // Kill has no result to pass on, so the case simply reports
                                   // success.
                                   server.Kill();
                                   return true;
                                 },
                                 [](PrivatePulseServer& server) {
                                   server.Start();
                                   return server.Running();
                                 }},
                      OutageCase{"only sink removed",
                                 [](PrivatePulseServer& server) {
                                   // The server process lives on here, so the loss has to be
                                   // noticed from the stream and not from a closed connection.
                                   return server.Pactl("unload-module module-null-sink");
                                 },
                                 [](PrivatePulseServer& server) {
                                   return server.Pactl(
                                       "load-module module-null-sink sink_name=test rate=44100");
                                 }}),
    [](const ::testing::TestParamInfo<OutageCase>& info) {
      // GoogleTest wants unique names without spaces, so `what` cannot serve. A third case would
      // get the second one's name and needs a branch of its own.
      return info.index == 0 ? std::string("ServerRestarts") : std::string("OnlySinkRemoved");
    });

TEST_F(PulseServerTest, CloseReturnsWhileTheServerIsFrozen) {
  ScopedOpeners openers({BuiltInSynthFor(kGsWavetableSynth, ServerOnly())});
  MidiPowerChord sound(SystemMidiApi(), NoSleep);
  sound.OpenMidiOut();
  ASSERT_NE(sound.MidiOut(), 0u);
  sound.PlayPowerChord(1);
  // A frozen server keeps its connections open but answers nothing, so unlike a killed one it
  // gives the client no error to react to.
  server_->Freeze();
  const bool finished = FinishesWithin(10, [&] {
    sound.PlayPowerChord(2);
    sound.CloseMidiOut();
  });
  // Thawed before the result is checked, so the server runs again whether or not the close
  // returned in time.
  server_->Thaw();
  EXPECT_TRUE(finished) << "a frozen server held the chord or the close";
}

// ---- the audio stops while silent, whichever way it is played ---------------------------------

class AudioStopTest : public ::testing::TestWithParam<std::string> {
 protected:
  // The parameter is the driver's name. Only "pulseaudio" starts a server; for the other one
  // server_ stays empty.
  void SetUp() override {
    SKIP_WITHOUT_SOUNDFONT();
    if (GetParam() == "pulseaudio") {
      if (!PrivatePulseServer::Available()) {
        GTEST_SKIP() << "no PulseAudio server to run (Debian package pulseaudio)";
      }
      server_.emplace();
      ASSERT_TRUE(server_->Running()) << "the private PulseAudio did not start";
      env_.emplace("PULSE_SERVER", server_->Address());
    } else {
      // SDL's own null device plays in real time without any sound hardware.
      env_.emplace("SDL_AUDIODRIVER", "dummy");
    }
  }

  std::optional<PrivatePulseServer> server_;
  std::optional<ScopedEnv> env_;
};

TEST_P(AudioStopTest, StopsWhenTheChordHasDiedAwayAndStartsAgainWithTheNext) {
  BuiltInSynthOptions options;
  options.audio_drivers = {GetParam()};
  OpenedOutput opened = OpenBuiltInSynth(options);
  ASSERT_TRUE(opened) << opened.reason();
  // The cast to a reference throws if the output is of another type, which fails the test instead
  // of going on with a null pointer.
  auto& synth = dynamic_cast<BuiltInSynthOutput&>(**opened);
  EXPECT_TRUE(Eventually([&] { return synth.AudioStopped(); }))
      << "rendering before the first message";

  // The second round starts from audio that stopped after a chord, so it shows that stopping can
  // be undone.
  for (int chord = 0; chord < 2; ++chord) {
    SCOPED_TRACE(chord);
    // Program change to 30 on the first channel, followed by note-ons for 57 and 64, a fifth of
    // seven semitones, at velocity 100.
    ASSERT_TRUE(SendBytes(synth, {0xC0, 30}));
    ASSERT_TRUE(SendBytes(synth, {0x90, 57, 100}));
    ASSERT_TRUE(SendBytes(synth, {0x90, 64, 100}));
    EXPECT_TRUE(Eventually([&] { return !synth.AudioStopped(); })) << "a note-on starts it";
    // Long enough for a stop that ignored held notes to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(synth.AudioStopped()) << "stopped while the notes were held";
    // A note-on with velocity 0 is a note-off in MIDI. The audio may stop only once the release
    // has died away, hence the polling below.
    ASSERT_TRUE(SendBytes(synth, {0x90, 57, 0}));
    ASSERT_TRUE(SendBytes(synth, {0x90, 64, 0}));
    EXPECT_TRUE(Eventually([&] { return synth.AudioStopped(); }))
        << "still rendering seconds after the release";
  }
}

// Each value serves both as the parameter that SetUp branches on and as the only entry in
// audio_drivers.
INSTANTIATE_TEST_SUITE_P(Outputs, AudioStopTest, ::testing::Values("pulseaudio", "sdl2"));

}  // namespace
}  // namespace tavik::sound
