// The built-in synthesizer with the system's SoundFont, rendered offline: no audio device needed.
#include "sound/module/synth_engine.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "drill/chord_set.h"
#include "sound/module/builtin_synth.h"
#include "tests/sound/module/installed_soundfont.h"

namespace tavik::sound {
namespace {

using testing::InstalledSoundFont;

// Raw MIDI messages drive the synthesizer, and the sound it renders into memory is measured by
// spectrum, RMS and EBU R128 loudness; the later tests check which SoundFont is chosen and how
// failures are reported. Rendering is what moves the synthesizer's time forward, so the order of
// Send and render calls decides how long a note is held, and a second render continues where the
// first stopped. Spectrum and RMS work on the mean of left and right, while loudness is measured
// on both channels. Tests that capture stderr expect it to stay empty.
std::vector<float> Render(SynthEngine& engine, double seconds) {
  const auto frames = static_cast<std::size_t>(seconds * kSampleRate);
  std::vector<float> left(frames), right(frames), mono(frames);
  engine.Render(left, right);
  std::transform(left.begin(), left.end(), right.begin(), mono.begin(),
                 [](float l, float r) { return 0.5f * (l + r); });
  return mono;
}

// The span must not be empty: the mean would be 0/0, which is NaN.
double Rms(std::span<const float> samples) {
  double sum = 0;
  for (const float s : samples) sum += double{s} * s;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

// Amplitude at one frequency over a Hann-windowed stretch (Goertzel).
double Magnitude(std::span<const float> samples, double hz) {
  // The phase step per sample. It need not fall on an FFT bin, so fractional frequencies work too.
  const double w = 2 * std::numbers::pi * hz / kSampleRate;
  const double coefficient = 2 * std::cos(w);
  const double n = static_cast<double>(samples.size());
  double s1 = 0, s2 = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The window fades both ends towards zero. Without it, strong partials would leak into the
    // frequencies between them, where the test expects little.
    const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / n);
    const double s0 = samples[i] * window + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  // The last two states give the magnitude without complex arithmetic. It is not divided by the
  // length, so compare only values taken from the same stretch.
  return std::sqrt(s1 * s1 + s2 * s2 - coefficient * s1 * s2);
}

// Holds 1901 magnitudes, each from a full pass over the samples, so build one scan and query it
// repeatedly.
struct BandScan {
  static constexpr int kLowHz = 100;
  static constexpr int kHighHz = 2000;
  std::vector<double> magnitude;  // one per hertz from kLowHz

  explicit BandScan(std::span<const float> samples) {
    for (int hz = kLowHz; hz <= kHighHz; ++hz) magnitude.push_back(Magnitude(samples, hz));
  }
  // There is no range check: hz must lie within 100 to 2000. At(392) reads index 292.
  double At(int hz) const { return magnitude[static_cast<std::size_t>(hz - kLowHz)]; }
  // The centre is cut to a whole hertz, so 587.3 with width 3 scans 584 to 590. The whole range
  // must stay inside the band.
  double PeakNear(double hz, int width) const {
    double peak = 0;
    for (int f = static_cast<int>(hz) - width; f <= static_cast<int>(hz) + width; ++f) {
      peak = std::max(peak, At(f));
    }
    return peak;
  }
  // Works on a copy because nth_element reorders its input, and At relies on the order by
  // frequency. Of 1901 values it picks index 950, the middle one.
  double Median() const {
    std::vector<double> sorted = magnitude;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2),
                     sorted.end());
    return sorted[sorted.size() / 2];
  }
};

void Send(SynthEngine& engine, std::vector<std::uint8_t> message) { engine.Send(message); }

TEST(SynthEngineTest, GPowerChordSoundsAsDistortionGuitarAtItsTwoPitchesAndDiesAway) {
  SKIP_WITHOUT_SOUNDFONT();
  ::testing::internal::CaptureStderr();
  // Capture is already on, so output from loading the font counts as well.
  auto created = SynthEngine::Create();
  ASSERT_TRUE(created) << created.reason();
  SynthEngine* engine = created->get();

  // The program change as the layer frames it from C0 1E 00.
  Send(*engine, {0xC0, 0x1E});
  // Bank and program start at -1, so a query that wrote nothing could not pass for bank 0.
  int font = 0, bank = -1, program = -1;
  fluid_synth_get_program(engine->synth(), 0, &font, &bank, &program);
  EXPECT_EQ(bank, 0);
  EXPECT_EQ(program, 30);
  fluid_preset_t* preset = fluid_synth_get_channel_preset(engine->synth(), 0);
  ASSERT_NE(preset, nullptr);
  EXPECT_NE(std::string(fluid_preset_get_name(preset)).find("Distortion"), std::string::npos)
      << fluid_preset_get_name(preset);

  // Note 67 is G at 392 Hz and note 74 is D at 587.3 Hz, the two frequencies looked for below.
  // 0x64 is velocity 100.
  Send(*engine, {0x90, 67, 0x64});
  Send(*engine, {0x90, 74, 0x64});
  const std::vector<float> held = Render(*engine, 1.0);
  // A note-on with velocity 0 is a note-off in MIDI, so the next render holds the release.
  Send(*engine, {0x90, 67, 0x00});
  Send(*engine, {0x90, 74, 0x00});
  const std::vector<float> tail = Render(*engine, 2.0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  // Past the attack, while both notes ring.
  const std::span<const float> steady = std::span(held).subspan(8820);
  const BandScan scan(steady);
  // Partials fill only a few of the scanned frequencies, so the median stands for the level
  // between them. Ratios to it do not depend on the overall volume.
  const double median = scan.Median();
  const double root = scan.PeakNear(392.0, 3);
  const double fifth = scan.PeakNear(587.3, 3);
  RecordProperty("root_over_median", std::to_string(root / median));
  RecordProperty("fifth_over_median", std::to_string(fifth / median));
  EXPECT_GT(root, 20 * median) << "392 Hz against the band's median";
  EXPECT_GT(fifth, 20 * median) << "587.3 Hz against the band's median";
  // Each is the peak of its neighbourhood, not a shoulder of another partial.
  EXPECT_DOUBLE_EQ(root, scan.PeakNear(392.0, 40));
  // The wide scan, 547 to 627 Hz, contains the narrow one, so the two maxima are equal only if
  // nothing outside 584 to 590 is stronger.
  EXPECT_DOUBLE_EQ(fifth, scan.PeakNear(587.3, 40));
  // Between the partials of G (392 Hz multiples) and D (587.3 Hz multiples) there is little.
  for (const int off : {330, 480, 690, 900}) {
    // 480 lies between the two roots, 690 between 587.3 and G's second partial at 784, and 330
    // below both. Even the weaker note must stand ten times above each.
    EXPECT_GT(std::min(root, fifth), 10 * scan.At(off)) << off << " Hz";
  }

  const double held_rms = Rms(steady);
  const double last_rms = Rms(std::span(tail).last(4410));
  RecordProperty("held_rms", std::to_string(held_rms));
  RecordProperty("tail_rms", std::to_string(last_rms));
  // Silence would pass the tail check below, so the held part must first be shown to sound.
  EXPECT_GT(held_rms, 0.01);
  EXPECT_LT(last_rms, 1e-3) << "still sounding 1.9 s after the note-offs";
}

// EBU R128 loudness of a chord as the drill plays it (velocity 100, held a second, then its
// release), rendered in the blocks the sound server asks for.
struct ChordLoudness {
  double integrated_lufs = 0;
  double true_peak_dbtp = 0;
  float sample_peak = 0;
};

ChordLoudness MeasureChord(SynthEngine& engine, drill::ChordIndex chord) {
  // The integrated loudness and the true peak read at the end each need their mode bit set here.
  ebur128_state* meter = ebur128_init(2, static_cast<unsigned long>(kSampleRate),
                                      EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
  ChordLoudness loudness;
  const auto render = [&](double seconds) {
    constexpr std::size_t kBlockFrames = 256;
    std::vector<float> block(2 * kBlockFrames);
    // The length is rounded up to whole blocks: 1000 frames would render 4 blocks, 1024 frames.
    for (auto frames = static_cast<long>(seconds * kSampleRate); frames > 0;
         frames -= static_cast<long>(kBlockFrames)) {
      engine.RenderInterleaved(block);
      for (const float sample : block) {
        loudness.sample_peak = std::max(loudness.sample_peak, std::fabs(sample));
      }
      // The count is in frames, not floats: 256 for a block of 512 interleaved values.
      ebur128_add_frames_float(meter, block.data(), kBlockFrames);
    }
  };
  const int root = drill::RootNoteOf(chord);
  Send(engine, {0xC0, 0x1E});
  Send(engine, {0x90, static_cast<std::uint8_t>(root), 0x64});
  Send(engine, {0x90, static_cast<std::uint8_t>(root + drill::kFifthInterval), 0x64});
  render(1.0);
  Send(engine, {0x90, static_cast<std::uint8_t>(root), 0x00});
  Send(engine, {0x90, static_cast<std::uint8_t>(root + drill::kFifthInterval), 0x00});
  render(1.5);
  // Read only after both renders, so the release is included. R128 gating leaves out very quiet
  // stretches, so the fading end does not drag the figure down.
  ebur128_loudness_global(meter, &loudness.integrated_lufs);
  double peak = 0;
  for (unsigned int channel = 0; channel < 2; ++channel) {
    double channel_peak = 0;
    ebur128_true_peak(meter, channel, &channel_peak);
    peak = std::max(peak, channel_peak);
  }
  // The meter gives a linear peak, where 1.0 is 0 dBTP; the limit of -1 dBTP is about 0.89.
  loudness.true_peak_dbtp = 20 * std::log10(peak);
  ebur128_destroy(&meter);
  return loudness;
}

// The lowest chord and the highest: between them lie the other five.
class ChordLoudnessTest : public ::testing::TestWithParam<drill::ChordIndex> {};

TEST_P(ChordLoudnessTest, IsAtTheDesktopsLoudnessWithoutClipping) {
  SKIP_WITHOUT_SOUNDFONT();
  auto created = SynthEngine::Create();
  ASSERT_TRUE(created) << created.reason();
  const ChordLoudness loudness = MeasureChord(**created, GetParam());
  RecordProperty("integrated_lufs", std::to_string(loudness.integrated_lufs));
  RecordProperty("true_peak_dbtp", std::to_string(loudness.true_peak_dbtp));
  // Accepts -18 to -14 LUFS. This also catches silence, whose peaks would pass both checks below.
  EXPECT_NEAR(loudness.integrated_lufs, -16.0, 2.0) << "integrated over the chord, in LUFS";
  EXPECT_LE(loudness.true_peak_dbtp, -1.0);
  EXPECT_LT(loudness.sample_peak, 1.0f) << "clipped";
}

// Test names must be unique, and every index but 0 is named B5, so a third value needs its own
// name here.
INSTANTIATE_TEST_SUITE_P(LowestAndHighest, ChordLoudnessTest, ::testing::Values(0, 6),
                         [](const ::testing::TestParamInfo<drill::ChordIndex>& info) {
                           return info.param == 0 ? std::string("C5") : std::string("B5");
                         });

// Only the drill's instrument is read at start; any other instrument still comes when asked for.
struct InstrumentCase {
  // The low four bits of the first byte are the channel, so `channel` must agree with them: 0xC1
  // goes with 1.
  std::vector<std::uint8_t> program_change;
  int channel;
  const char* name_part;
};

class OtherInstrumentTest : public ::testing::TestWithParam<InstrumentCase> {};

TEST_P(OtherInstrumentTest, IsLoadedWhenAProgramChangeAsksForIt) {
  SKIP_WITHOUT_SOUNDFONT();
  auto created = SynthEngine::Create();
  ASSERT_TRUE(created) << created.reason();
  SynthEngine* engine = created->get();
  Send(*engine, GetParam().program_change);
  fluid_preset_t* preset = fluid_synth_get_channel_preset(engine->synth(), GetParam().channel);
  ASSERT_NE(preset, nullptr);
  EXPECT_NE(std::string(fluid_preset_get_name(preset)).find(GetParam().name_part),
            std::string::npos)
      << fluid_preset_get_name(preset);
  // The drill's own instrument is still there.
  Send(*engine, {0xC0, 0x1E});
  preset = fluid_synth_get_channel_preset(engine->synth(), 0);
  ASSERT_NE(preset, nullptr);
  EXPECT_NE(std::string(fluid_preset_get_name(preset)).find("Distortion"), std::string::npos);
}

// Channel 9, counted from 0, is General MIDI's percussion channel, so program 0 there is a drum
// kit and not the piano.
INSTANTIATE_TEST_SUITE_P(Instruments, OtherInstrumentTest,
                         ::testing::Values(InstrumentCase{{0xC1, 0x00}, 1, "Piano"},
                                           InstrumentCase{{0xC9, 0x00}, 9, "Standard"}));

// FluidSynth's own default may be another SoundFont (MuseScore's offers itself as default-GM.sf3),
// whose distortion guitar is 8 dB quieter: the package's SoundFont is played when it is there.
TEST(SynthEngineTest, PlaysThePackagesSoundFontBeforeFluidSynthsDefault) {
  const std::string package_font = "/usr/share/sounds/sf2/default-GM.sf2";
  if (!std::filesystem::is_regular_file(package_font)) {
    GTEST_SKIP() << "no " << package_font << " (Debian package fluid-soundfont-gm)";
  }
  auto created = SynthEngine::Create();
  ASSERT_TRUE(created) << created.reason();
  EXPECT_EQ((*created)->soundfont(), package_font);
}

TEST(SynthEngineTest, MissingSoundFontsAreNamedWithThePackageThatBringsThem) {
  const std::filesystem::path folder = ::testing::TempDir();
  const std::vector<std::string> paths{(folder / "none-1.sf2").string(),
                                       (folder / "none-2.sf3").string()};
  ::testing::internal::CaptureStderr();
  const auto created = SynthEngine::Create(paths);
  const std::string& reason = created.reason();
  EXPECT_FALSE(created);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  for (const std::string& path : paths) EXPECT_NE(reason.find(path), std::string::npos) << reason;
  EXPECT_NE(reason.find("fluid-soundfont-gm"), std::string::npos) << reason;
}

TEST(SynthEngineTest, AFileThatIsNoSoundFontFailsWithFluidSynthsWordsNotOnStderr) {
  const std::string path =
      (std::filesystem::path(::testing::TempDir()) / "not-a-font.sf2").string();
  // The temporary stream closes at the end of this statement, so the text is on disk before Create
  // opens the file.
  std::ofstream(path) << "This is not a SoundFont.\n";
  ::testing::internal::CaptureStderr();
  const auto created = SynthEngine::Create({path});
  const std::string& reason = created.reason();
  EXPECT_FALSE(created);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(reason.find(path + " ("), std::string::npos)
      << "FluidSynth's error in brackets: " << reason;
  std::filesystem::remove(path);
}

// No sound server behind PULSE_SERVER: the open gives up with a reason, quietly.
TEST(BuiltInSynthTest, WithoutASoundServerOpenFailsWithAReason) {
  SKIP_WITHOUT_SOUNDFONT();
  const std::string socket =
      (std::filesystem::path(::testing::TempDir()) / "no-server" / "native").string();
  const char* saved = std::getenv("PULSE_SERVER");
  // Copied into a string because setenv may invalidate the pointer getenv returned.
  const std::optional<std::string> previous =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);

  ::testing::internal::CaptureStderr();
  BuiltInSynthOptions options;
  // With a single driver listed, no other audio output can make the open succeed.
  options.audio_drivers = {"pulseaudio"};
  const OpenedOutput attempt = OpenBuiltInSynth(options);
  const std::string stderr_text = ::testing::internal::GetCapturedStderr();

  // Put back before the checks, since the environment is shared with later tests in this process.
  // A variable that was unset is removed again, not left empty.
  if (previous) {
    setenv("PULSE_SERVER", previous->c_str(), 1);
  } else {
    unsetenv("PULSE_SERVER");
  }
  EXPECT_FALSE(attempt);
  EXPECT_NE(attempt.reason().find("no audio output could be opened (pulseaudio: "),
            std::string::npos)
      << attempt.reason();
  EXPECT_NE(attempt.reason().find("sound server"), std::string::npos) << attempt.reason();
  EXPECT_EQ(stderr_text, "");
}

}  // namespace
}  // namespace tavik::sound
