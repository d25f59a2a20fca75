// The decision on strings made by hand: each note a harmonic series whose partials fall off as a
// plucked string's do, so that what the decision asks of the evidence shows without a room, a
// microphone or a sample set in the way.
#include "listen/strum_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <ostream>
#include <vector>

namespace tavik::listen {
namespace {

constexpr int kRate = 48000;

// The strings, MIDI notes, each with 10 partials at 1/h, over a little white noise.
std::vector<float> Strings(const std::vector<int>& notes) {
  std::vector<float> s(kRate / 2, 0.0f);
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < s.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    const double t = static_cast<double>(i) / kRate;
    double v = 1e-4 * (static_cast<double>(state >> 8) / (1u << 24) - 0.5);
    for (int note : notes) {
      const double f0 = NoteHz(note, 0);
      for (int h = 1; h <= 10 && h * f0 < kRate / 2.0; ++h) {
        v += 0.05 / h * std::exp(-3.0 * t) * std::sin(2 * std::numbers::pi * h * f0 * t);
      }
    }
    s[i] = static_cast<float>(v);
  }
  return s;
}

struct Row {
  const char* what;
  std::vector<int> notes;
  const char* heard;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.what; }

class OnStrings : public ::testing::TestWithParam<Row> {};

// Both deciders: the learned model the program ships, and the rules it can fall back on.
TEST_P(OnStrings, NamesWhatWasPlayed) {
  const Row& row = GetParam();
  for (const int learned : {1, 0}) {
    SCOPED_TRACE(learned ? "the learned decision" : "the rules");
    Parameters parameters;
    parameters.decision.learned = learned;
    StrumAnalyzer analyzer(kRate, parameters);
    const Heard heard = analyzer.Analyze(Strings(row.notes), {});
    EXPECT_EQ(HeardName(heard), row.heard);
    EXPECT_TRUE(heard.pitched);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Strums, OnStrings,
    ::testing::Values(
        // Roots from drop C's low C to the 4th string's 12th fret; the name is the pitch class.
        Row{"C5 on drop C's open string", {36, 43, 48}, "C5"},
        Row{"D#5 a half step down", {39, 46}, "D#5"}, Row{"F5 on the 4th string", {53, 60}, "F5"},
        Row{"D5 at the 12th fret of the 4th string", {62, 69}, "D5"},
        // A single string's third partial lies where a fifth's would above its octave: no power
        // chord an octave up, for its lower octave sounds as a string of its own.
        Row{"a single A", {45}, "other"}, Row{"an octave", {45, 57}, "other"},
        // A sus2's second, close or spread.
        Row{"a sus2", {45, 47, 52}, "other"}, Row{"a spread sus2", {45, 52, 59}, "other"}),
    [](const ::testing::TestParamInfo<Row>& info) {
      std::string name;
      for (const char ch : std::string(info.param.what)) {
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      }
      return name;
    });

// A burst of noise is no strum: "other", and no pitch, so that the window can leave its line.
TEST(OnNoise, HearsNoPitch) {
  std::vector<float> noise(kRate / 2);
  std::uint32_t state = 99;
  for (float& v : noise) {
    state = state * 1664525u + 1013904223u;
    v = static_cast<float>(0.2 * (static_cast<double>(state >> 8) / (1u << 24) - 0.5));
  }
  StrumAnalyzer analyzer(kRate);
  const Heard heard = analyzer.Analyze(noise, {});
  EXPECT_EQ(HeardName(heard), "other");
  EXPECT_FALSE(heard.pitched);
}

}  // namespace
}  // namespace tavik::listen
