// The decision on strings made by hand: each note a harmonic series whose partials fall off as a
// plucked string's do, so that what the decision asks of the evidence shows without a room, a
// microphone or a sample set in the way.
#include "listen/strum_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "bench/corpus/corpus.h"
#include "listen/strum_listener.h"

namespace tavik::listen {
namespace {

constexpr int kRate = 48000;

// The strings, MIDI notes on a guitar tuned `cents` off A = 440 Hz, each with 10 partials at 1/h,
// over a little white noise.
std::vector<float> Strings(const std::vector<int>& notes, double cents = 0) {
  std::vector<float> s(kRate / 2, 0.0f);
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < s.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    const double t = static_cast<double>(i) / kRate;
    double v = 1e-4 * (static_cast<double>(state >> 8) / (1u << 24) - 0.5);
    for (int note : notes) {
      const double f0 = NoteHz(note, cents);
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
  EXPECT_FALSE(heard.tuning_cents);
}

// The guitar's tuning, finer than the 5-cent grid the notes are found on, for a power chord and
// for what is none; and the chord heard as on a guitar in tune.
TEST(OnStrings, TellsTheGuitarsTuning) {
  StrumAnalyzer analyzer(kRate);
  for (const std::vector<int>& notes : {std::vector{40, 47, 52}, std::vector{45, 52},
                                        std::vector{48, 52, 55, 60}, std::vector{57}}) {
    const std::string in_tune = HeardName(analyzer.Analyze(Strings(notes), {}));
    for (double cents : {-44.0, -27.0, -21.5, -8.0, 0.0, 3.0, 12.5, 23.0, 38.0}) {
      const Heard heard = analyzer.Analyze(Strings(notes, cents), {});
      ASSERT_TRUE(heard.tuning_cents) << notes.front() << " at " << cents;
      EXPECT_NEAR(*heard.tuning_cents, cents, 1.5) << notes.front() << " at " << cents;
      EXPECT_EQ(HeardName(heard), in_tune) << notes.front() << " at " << cents;
    }
  }
}

// What sounded before the strum is taken off as it still sounds. A C5 ringing on under an A5
// leaves the A5; an A minor as loud, damped just before the A5, takes none of the A5's partials
// with it (all of them are the minor chord's too, and would be taken off whole).
TEST(OverTheChordBefore, TakesOffWhatStillSounds) {
  // The chord before: its window ends where the strum's begins, as loud as the strum there.
  const auto before = [](const std::vector<int>& notes) {
    std::vector<float> s = Strings(notes);
    for (float& v : s) v *= 3;
    return s;
  };
  std::vector<float> over_c5 = Strings({45, 52, 57});
  const std::vector<float> c5 = Strings({48, 55});
  for (std::size_t i = 0; i < over_c5.size(); ++i) over_c5[i] += 0.6f * c5[i];
  std::vector<float> damped = before({45, 48, 52, 57, 64});
  const std::size_t fade = kRate / 20, silent = kRate / 20;  // 50 ms down, then 50 ms of nothing
  for (std::size_t i = 0; i < fade + silent; ++i) {
    const double left =
        i < silent ? 0.0
                   : 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i - silent) /
                                          static_cast<double>(fade));
    damped[damped.size() - 1 - i] *= static_cast<float>(left);
  }
  StrumAnalyzer analyzer(kRate);
  EXPECT_EQ(HeardName(analyzer.Analyze(over_c5, before({48, 55}))), "A5");
  EXPECT_EQ(HeardName(analyzer.Analyze(Strings({45, 52, 57}), damped)), "A5");
}

// Overdrive's sum and difference tones of a root and its fifth lie on the halves of the root; a
// major triad's fall on the odd quarters too (its third is 5/4 of the root): the share the
// learned decision weighs them by.
TEST(OnStrings, WeighsOverdrivesTonesOnTheRootsQuarters) {
  const auto overdriven = [](std::vector<float> s) {
    for (float& v : s) v = std::tanh(12 * v);
    return s;
  };
  StrumAnalyzer analyzer(kRate);
  const auto off_halves = [&](const std::vector<int>& notes) {
    StrumFeatures f;
    analyzer.Analyze(overdriven(Strings(notes)), {}, &f);
    EXPECT_EQ(f.root, notes.front());
    return EvidenceOf(ChordEvidenceOf(f, 0, 1))[kOffHalvesShare];
  };
  const double power = off_halves({45, 52}), major = off_halves({45, 49, 52});
  EXPECT_LT(power, std::log(0.02));
  EXPECT_GT(major, std::log(0.1));
}

// What the corpus writes of a candidate for the trainer reads back as the same numbers, each in its
// place: a field out of place would fit the model to other evidence than the analysis gives it.
TEST(ChordEvidence, ReadsBackAsItWasWritten) {
  std::array<double, kChordEvidenceCount> written{};
  for (std::size_t k = 0; k < written.size(); ++k) written[k] = 1.0 / static_cast<double>(k + 2);
  EXPECT_EQ(EvidenceFields(FromEvidenceFields(written)), written);
  // The reasons' candidate the same way; its rules' reason is a Why, and its root a note.
  std::array<double, kWhyCandidateFields> why{};
  for (std::size_t k = 0; k < why.size(); ++k) why[k] = 1.0 / static_cast<double>(k + 2);
  why[0] = 45;
  why[1] = 1;
  why[2] = static_cast<double>(Why::kNoFifth);
  why[3] = -12;
  EXPECT_EQ(WhyCandidateFields(FromWhyCandidateFields(why)), why);
}

// A model of several classes has its trees in rounds, a tree per class each: each tree adds to its
// own class's score, and the reason named is the class that scores highest.
TEST(WhyModel, EachTreeAddsToItsOwnReason) {
  // Depth 1: a question on the rules' reason, then two leaves. Two rounds of kWhyClasses trees.
  std::vector<TreeNode> nodes;
  const auto tree = [&](double if_below, double else_value) {
    nodes.push_back({kWhyRules, 3.5f, 1, 2, 0});
    nodes.push_back({-1, 0, 0, 0, if_below});
    nodes.push_back({-1, 0, 0, 0, else_value});
  };
  for (int round = 0; round < 2; ++round) {
    for (int k = 0; k < kWhyClasses; ++k) {
      // Below 3.5 (a third or less) the third's class gains; above it the single note's.
      tree(kLearnedWhys[k] == Why::kThirdRinging ? 1.0 : 0.0,
           kLearnedWhys[k] == Why::kSingleNote ? 0.75 : 0.0);
    }
  }
  WhyEvidence evidence{};
  evidence[kWhyRules] = static_cast<double>(Why::kThirdRinging);
  const auto scores = WhyScores(evidence, nodes, 3);
  EXPECT_EQ(scores[1], 2.0);  // kLearnedWhys[1], the third: 1 from each round
  EXPECT_EQ(ChosenWhy(scores), Why::kThirdRinging);
  evidence[kWhyRules] = static_cast<double>(Why::kSingleNote);
  const auto other = WhyScores(evidence, nodes, 3);
  EXPECT_EQ(other[4], 1.5);
  EXPECT_EQ(ChosenWhy(other), Why::kSingleNote);
}

// Why a rendered near miss is no power chord, as the learner is told it; a power chord has no
// reason of its own (a fret off or the wrong string follow from the chord asked).
struct WhyRow {
  const char* what;
  corpus::Shape shape;
  std::vector<int> notes;
  int program;  // General MIDI, from 0; -1 plucked
  Why why;
};

void PrintTo(const WhyRow& row, std::ostream* out) { *out << row.what; }

class Reasons : public ::testing::TestWithParam<WhyRow> {};

TEST_P(Reasons, SayWhyItIsNone) {
  const WhyRow& row = GetParam();
  const std::string soundfont = corpus::InstalledSoundFont();
  if (soundfont.empty() && row.program >= 0) {
    GTEST_SKIP() << "no General MIDI SoundFont installed (Debian package fluid-soundfont-gm)";
  }
  corpus::Renderer renderer(soundfont);
  const corpus::Case c =
      corpus::PlainCase(row.shape, row.notes, std::max(0, row.program), row.program < 0);
  const std::vector<float> samples = renderer.Render(c);
  ASSERT_FALSE(samples.empty());
  const Heard heard = HearFirstStrum(samples, c.sample_rate);
  EXPECT_EQ(heard.kind, row.why == Why::kNone ? HeardKind::kPowerChord : HeardKind::kOther);
  EXPECT_STREQ(WhyName(heard.why), WhyName(row.why)) << c.Describe();
}

constexpr int kDistortion = 30;
constexpr int kCleanElectric = 27;
constexpr int kSteel = 25;

INSTANTIATE_TEST_SUITE_P(
    NearMisses, Reasons,
    ::testing::Values(
        WhyRow{"A5", corpus::Shape::kPower, {45, 52}, kDistortion, Why::kNone},
        WhyRow{"an A major barre",
               corpus::Shape::kMajor,
               {45, 52, 57, 61, 64},
               kCleanElectric,
               Why::kThirdRinging},
        WhyRow{"a C minor triad", corpus::Shape::kMinor, {48, 51, 55}, kSteel, Why::kThirdRinging},
        WhyRow{"A5 over the open low E",
               corpus::Shape::kLowerString,
               {40, 45, 52, 57},
               kCleanElectric,
               Why::kLowerString},
        WhyRow{"G5 on the 4th string over the open A",
               corpus::Shape::kLowerString,
               {45, 55, 62},
               -1,
               Why::kLowerString},
        WhyRow{"A and its octave", corpus::Shape::kOctave, {45, 57}, kDistortion, Why::kNoFifth},
        WhyRow{"D and its octave plucked", corpus::Shape::kOctave, {50, 62}, -1, Why::kNoFifth},
        // A string whose second partial is loud passes for a root and its octave (their partials
        // are the same): these two have the single string's usual share of it.
        WhyRow{"a single D", corpus::Shape::kSingle, {50}, kDistortion, Why::kSingleNote},
        WhyRow{"a single E plucked", corpus::Shape::kSingle, {52}, -1, Why::kSingleNote}),
    [](const ::testing::TestParamInfo<WhyRow>& info) {
      std::string name;
      for (const char ch : std::string(info.param.what)) {
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      }
      return name;
    });

}  // namespace
}  // namespace tavik::listen
