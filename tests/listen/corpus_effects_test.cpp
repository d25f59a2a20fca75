// The corpus's own effects, on tones made here: what its figures rest on does what it says.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <numbers>
#include <string>
#include <vector>

#include "bench/corpus/corpus.h"
#include "bench/corpus/effects.h"

namespace tavik {
namespace {

// The corpus's drive pedal clips as hard as its drive says, whichever way the loudest sample
// points (here down): a light drive leaves a sine nearly one, a heavy one makes it nearly square.
TEST(CorpusOverdrive, ClipsAsHardAsItsDrive) {
  constexpr int kRate = 48000;
  constexpr double kHz = 100;  // a whole number of cycles in the second below
  const auto third_over_first = [&](double drive) {
    std::vector<float> s(kRate);
    for (int n = 0; n < kRate; ++n) {
      s[n] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * kHz * n / kRate) - 0.1);
    }
    corpus::ApplyOverdrive(s, drive);
    const auto harmonic = [&](int h) {
      double re = 0, im = 0;
      for (int n = 0; n < kRate; ++n) {
        re += s[n] * std::cos(2 * std::numbers::pi * h * kHz * n / kRate);
        im += s[n] * std::sin(2 * std::numbers::pi * h * kHz * n / kRate);
      }
      return std::hypot(re, im);
    };
    return harmonic(3) / harmonic(1);
  };
  const double light = third_over_first(1), heavy = third_over_first(10);
  EXPECT_LT(light, 0.1);
  EXPECT_GT(heavy, 0.2);
}

// A case is its seed: rendered after another case that ended partway through one of the synth's
// blocks, its notes start on the same samples as when it is rendered first. (What is left differs
// by the levels the synth's voices kept from their last notes, some 67 dB under the case; with its
// notes a block's part late or early, the difference was louder than the case.)
TEST(CorpusRenderer, ACaseSoundsTheSameWhateverWasRenderedBeforeIt) {
  const std::string soundfont = corpus::InstalledSoundFont();
  if (soundfont.empty()) {
    GTEST_SKIP() << "no General MIDI SoundFont installed (Debian package fluid-soundfont-gm)";
  }
  const corpus::Case chord = corpus::PlainCase(corpus::Shape::kPower, {45, 52});
  corpus::Case before = corpus::PlainCase(corpus::Shape::kMajor, {40, 44, 47});
  before.length_s += 37.0 / before.sample_rate;
  corpus::Renderer first(soundfont);
  const std::vector<float> alone = first.Render(chord);
  corpus::Renderer after(soundfont);
  ASSERT_FALSE(after.Render(before).empty());
  const std::vector<float> again = after.Render(chord);
  ASSERT_EQ(again.size(), alone.size());
  double difference = 0, energy = 0;
  for (std::size_t i = 0; i < alone.size(); ++i) {
    difference += (again[i] - alone[i]) * (again[i] - alone[i]);
    energy += alone[i] * alone[i];
  }
  ASSERT_GT(energy, 0);
  EXPECT_LT(10 * std::log10(difference / energy), -60);
}

// A string the next strum strikes again stops its old note there; the other string rings on as
// it did. On the SoundFont (whose string is taken off by playing it alone) and on the plucked
// strings (each rendered apart), an A5 whose root is stopped at 1 s: from 50 ms after, the root's
// second partial (its fundamental lies under the microphone's band) is gone, the fifth's
// fundamental as loud as without the stop.
TEST(CorpusRenderer, AStringStruckAgainStopsItsOldNoteAndTheOthersRingOn) {
  const std::string soundfont = corpus::InstalledSoundFont();
  if (soundfont.empty()) {
    GTEST_SKIP() << "no General MIDI SoundFont installed (Debian package fluid-soundfont-gm)";
  }
  constexpr double kStopS = 1.0;
  for (const bool plucked : {false, true}) {
    SCOPED_TRACE(plucked ? "plucked" : "SoundFont");
    corpus::Case chord = corpus::PlainCase(corpus::Shape::kPower, {45, 52}, 29, plucked);
    chord.length_s = 1.6;
    chord.snr_db = chord.hum_db = 200;  // no room: the notes alone
    corpus::Renderer renderer(soundfont);
    const std::vector<float> ringing = renderer.Render(chord);
    chord.stop_s = {kStopS, -1};
    const std::vector<float> stopped = renderer.Render(chord);
    ASSERT_EQ(stopped.size(), ringing.size());
    // The level at hz over 50..350 ms after the stop.
    const auto level = [&](const std::vector<float>& s, double hz) {
      const int rate = chord.sample_rate;
      double re = 0, im = 0;
      for (auto n = static_cast<std::size_t>((kStopS + 0.05) * rate);
           n < static_cast<std::size_t>((kStopS + 0.35) * rate); ++n) {
        re += s[n] * std::cos(2 * std::numbers::pi * hz * static_cast<double>(n) / rate);
        im += s[n] * std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / rate);
      }
      return std::hypot(re, im);
    };
    const double root_hz = 220, fifth_hz = 110 * std::exp2(7.0 / 12);
    ASSERT_GT(level(ringing, root_hz), 0);
    EXPECT_LT(level(stopped, root_hz) / level(ringing, root_hz), 0.03);
    EXPECT_NEAR(level(stopped, fifth_hz) / level(ringing, fifth_hz), 1, 0.1);
  }
}

// Brought down from 48 to 16 kHz, a tone under the new half rate keeps its level, and one above it
// does not fold back into the band.
TEST(CorpusDecimate, KeepsTheBandAndFoldsNothingBack) {
  constexpr int kRate = 48000, kFactor = 3;
  const auto level_after = [&](double hz) {
    std::vector<float> s(kRate);
    for (int n = 0; n < kRate; ++n) {
      s[n] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * n / kRate));
    }
    const std::vector<float> out = corpus::Decimate(s, kFactor);
    EXPECT_EQ(out.size(), s.size() / kFactor);
    double sum = 0;
    const std::size_t from = out.size() / 4, to = 3 * out.size() / 4;
    for (std::size_t n = from; n < to; ++n) sum += static_cast<double>(out[n]) * out[n];
    return std::sqrt(sum / static_cast<double>(to - from)) / (0.5 / std::numbers::sqrt2);
  };
  EXPECT_NEAR(level_after(1000), 1, 0.01);
  EXPECT_LT(level_after(10000), 1e-3);  // would fold to 6 kHz
}

}  // namespace
}  // namespace tavik
