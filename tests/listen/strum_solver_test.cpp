// The analysis's steps on spectra made by hand, a few rows of numbers whose answer is plain, and
// the hearing's parameters set by name as the corpus program sets them.
#include "listen/strum_solver.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <ostream>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "listen/strum_parameters.h"

namespace tavik::listen {
namespace {

const double kHalf = std::sqrt(0.5);

std::string TestName(const char* what) {
  std::string name;
  for (const char ch : std::string(what)) {
    name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  }
  return name;
}

// Two unit profiles that share their middle bin, as two notes share a partial.
Model TwoProfiles(const std::vector<double>& magnitude) {
  Model model;
  model.profiles = {{{0, kHalf}, {1, kHalf}}, {{1, kHalf}, {2, kHalf}}};
  NormalEquations(magnitude, model);
  return model;
}

NoteMask Allowing(std::initializer_list<int> notes) {
  NoteMask mask{};
  for (int note : notes) mask[note] = true;
  return mask;
}

struct SolveRow {
  const char* what;
  std::vector<double> magnitude;
  NoteMask mask;
  double first, second;  // the weights expected
};

void PrintTo(const SolveRow& row, std::ostream* out) { *out << row.what; }

class NonNegativeSolve : public ::testing::TestWithParam<SolveRow> {};

TEST_P(NonNegativeSolve, FindsTheWeights) {
  const SolveRow& row = GetParam();
  const Model model = TwoProfiles(row.magnitude);
  std::array<double, kNoteCount> notes{};
  std::vector<double> atoms;
  const double explained = Solve(model, row.mask, TranscriptionParameters{}, notes, &atoms);
  EXPECT_NEAR(notes[0], row.first, 1e-9);
  EXPECT_NEAR(notes[1], row.second, 1e-9);
  // What the weights explain is the energy of the spectrum less that of the residual.
  const std::vector<double> residual = Residual(row.magnitude, model, atoms);
  double energy = 0, left = 0;
  for (std::size_t k = 0; k < residual.size(); ++k) {
    energy += row.magnitude[k] * row.magnitude[k];
    left += residual[k] * residual[k];
  }
  EXPECT_NEAR(explained, energy - left, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    HandMadeSpectra, NonNegativeSolve,
    ::testing::Values(
        // 2 of the first and 3 of the second: explained in full.
        SolveRow{"two known profiles", {2 * kHalf, 5 * kHalf, 3 * kHalf}, Allowing({0, 1}), 2, 3},
        // Least squares would take the second at -0.47; it gets none, and the first all.
        SolveRow{"no negative weight", {2, 1, 0}, Allowing({0, 1}), 3 * kHalf, 0},
        // The mask keeps the first out, however much it would explain.
        SolveRow{"a note the mask leaves out", {2, 1, 0}, Allowing({1}), 0, kHalf}),
    [](const auto& info) { return TestName(info.param.what); });

SpectrumLayout Layout48k() {
  constexpr int kRate = 48000;
  const TranscriptionParameters parameters;
  return SpectrumLayout::For(
      kRate, static_cast<int>(std::lround(WindowParameters{}.length_s * kRate)), parameters);
}

TEST(Whiten, LeavesAFlatSpectrumFlat) {
  const SpectrumLayout layout = Layout48k();
  std::vector<double> magnitude(layout.Bins(), 0.3);
  Whiten(layout, TranscriptionParameters{}, magnitude);
  for (double v : magnitude) ASSERT_NEAR(v, std::sqrt(0.3), 1e-12);
}

// The spectrum is divided by the square root of its local level: a string 40 dB quieter comes
// out 20 dB quieter, and one quieter still is divided as if it were 40 dB under the loudest.
TEST(Whiten, TakesTheSquareRootOfTheLevelFlooredFortyDecibelsUnder) {
  const SpectrumLayout layout = Layout48k();
  const std::size_t quiet_bins = layout.Bins() / 2;
  for (const double quiet : {1e-2, 1e-6}) {
    std::vector<double> magnitude(layout.Bins(), 1.0);
    std::fill(magnitude.begin(), magnitude.begin() + static_cast<long>(quiet_bins), quiet);
    Whiten(layout, TranscriptionParameters{}, magnitude);
    // Far from the step on either side: the quiet part's level is its own, floored at 0.01.
    EXPECT_NEAR(magnitude[quiet_bins / 4], quiet / std::sqrt(std::max(quiet, 0.01)), 1e-12 * quiet)
        << quiet;
    EXPECT_NEAR(magnitude.back(), 1.0, 1e-12) << quiet;
  }
}

// Energy of the profile within a window bin of hz.
double EnergyNear(const SpectrumLayout& layout, const Profile& profile, double hz) {
  double energy = 0;
  for (const auto& [k, v] : profile) {
    if (std::abs(k + layout.first_bin - hz * layout.BinsPerHz()) <= layout.WindowBins()) {
      energy += v * v;
    }
  }
  return energy;
}

struct OwnRow {
  const char* what;
  int note;
  std::vector<int> others;
  int grid_of;
  std::vector<int> own, shared;  // harmonics of the note
};

void PrintTo(const OwnRow& row, std::ostream* out) { *out << row.what; }

class OwnPartialsOf : public ::testing::TestWithParam<OwnRow> {};

TEST_P(OwnPartialsOf, LeaveOutThoseAnotherNoteShares) {
  const OwnRow& row = GetParam();
  const SpectrumLayout layout = Layout48k();
  const Profile profile =
      OwnPartials(layout, TranscriptionParameters{}, row.note, row.others, 0, row.grid_of);
  const double f0 = NoteHz(row.note, 0);
  for (int h : row.own) EXPECT_GT(EnergyNear(layout, profile, h * f0), 0.01) << "harmonic " << h;
  for (int h : row.shared) EXPECT_EQ(EnergyNear(layout, profile, h * f0), 0) << "harmonic " << h;
  double norm = 0;
  for (const auto& [k, v] : profile) norm += v * v;
  EXPECT_NEAR(norm, row.own.empty() ? 0 : 1, 1e-12);
}

constexpr int kA2 = 45;
INSTANTIATE_TEST_SUITE_P(
    RootAndFifth, OwnPartialsOf,
    ::testing::Values(
        // Every third partial of the root is an even one of the fifth (3 x 110 Hz = 2 x 165).
        OwnRow{"the root against the fifth",
               kA2,
               {kA2 + kFifth},
               -1,
               {1, 2, 4, 5, 7, 8, 10, 11},
               {3, 6, 9, 12}},
        OwnRow{"the fifth against the root",
               kA2 + kFifth,
               {kA2},
               -1,
               {1, 3, 5, 7, 9, 11},
               {2, 4, 6, 8, 10, 12}},
        // The octave takes the root's even partials too.
        OwnRow{"the root against the fifth and the octave",
               kA2,
               {kA2 + kFifth, kA2 + kOctave},
               -1,
               {1, 5, 7, 11},
               {2, 3, 4, 6, 8, 9, 10, 12}},
        OwnRow{"the octave against the root", kA2 + kOctave, {kA2}, -1, {}, {1, 2, 3, 4, 5, 6}},
        // A major third's fourth partial lies 14 cents above the root's fifth; its second lies as
        // near overdrive's tone at 2.5 times the root, left out only when that grid is.
        OwnRow{"a major third against root and fifth",
               kA2 + kMajorThird,
               {kA2, kA2 + kFifth},
               -1,
               {1, 2, 3},
               {4}},
        OwnRow{"a major third off the root's half grid",
               kA2 + kMajorThird,
               {kA2, kA2 + kFifth},
               kA2,
               {1, 3},
               {2, 4}}),
    [](const auto& info) { return TestName(info.param.what); });

TEST(Parameters, EveryFieldHasItsOwnNameAndPlaceInTheStruct) {
  Parameters parameters;
  std::set<std::string_view> names;
  std::set<const void*> places;
  for (const ParameterField& field : Fields(parameters)) {
    EXPECT_TRUE(names.insert(field.name).second) << field.name;
    const void* place = std::visit([](auto* p) -> const void* { return p; }, field.value);
    EXPECT_TRUE(places.insert(place).second) << field.name;
    EXPECT_GE(static_cast<const char*>(place), reinterpret_cast<const char*>(&parameters));
    EXPECT_LT(static_cast<const char*>(place), reinterpret_cast<const char*>(&parameters + 1));
  }
}

TEST(Parameters, AreSetByNameAndOnlyThatOne) {
  Parameters parameters;
  EXPECT_EQ(SetParameter(parameters, "evidence.stray_third_ratio", "0.1"), std::nullopt);
  EXPECT_EQ(SetParameter(parameters, "evidence.roots_tried", "2"), std::nullopt);
  EXPECT_EQ(parameters.evidence.stray_third_ratio, 0.1);
  EXPECT_EQ(parameters.evidence.roots_tried, 2);
  parameters.evidence.stray_third_ratio = EvidenceParameters{}.stray_third_ratio;
  parameters.evidence.roots_tried = EvidenceParameters{}.roots_tried;
  Parameters defaults;
  const std::vector<ParameterField> set = Fields(parameters), unset = Fields(defaults);
  for (std::size_t i = 0; i < set.size(); ++i) {
    const auto value = [](const ParameterField& f) {
      return std::visit([](auto* p) { return static_cast<double>(*p); }, f.value);
    };
    EXPECT_EQ(value(set[i]), value(unset[i])) << set[i].name;
  }
}

TEST(Parameters, SayWhatIsWrongNamingTheField) {
  struct Row {
    const char* name;
    const char* text;
    const char* said;
  };
  for (const Row& row : {
           Row{"evidence.stray_thrid_ratio", "0.1",
               "no parameter is named 'evidence.stray_thrid_ratio'"},
           Row{"evidence.stray_third_ratio", "", "evidence.stray_third_ratio takes a number"},
           Row{"evidence.stray_third_ratio", "0.1x", "evidence.stray_third_ratio takes a number"},
           Row{"evidence.stray_third_ratio", "nan", "evidence.stray_third_ratio takes a number"},
           Row{"evidence.roots_tried", "2.5", "evidence.roots_tried takes a whole number"},
           Row{"evidence.roots_tried", "99999999999", "evidence.roots_tried takes a whole number"},
       }) {
    Parameters parameters;
    const std::optional<std::string> problem = SetParameter(parameters, row.name, row.text);
    ASSERT_TRUE(problem) << row.name << "=" << row.text;
    EXPECT_NE(problem->find(row.said), std::string::npos) << *problem;
  }
  EXPECT_EQ(ParametersFault(Parameters{}), std::nullopt);
  Parameters no_window;
  no_window.window.length_s = 0;
  EXPECT_NE(ParametersFault(no_window).value_or("").find("window.length_s"), std::string::npos);
  Parameters roots;
  roots.evidence.lowest_root = kLowestNote - 1;
  EXPECT_NE(ParametersFault(roots).value_or("").find("evidence.lowest_root"), std::string::npos);
  // More notes measured than the transcription holds would read past it.
  Parameters tuning_notes;
  tuning_notes.tuning_measure.notes = kNoteCount + 1;
  EXPECT_NE(ParametersFault(tuning_notes).value_or("").find("tuning_measure.notes"),
            std::string::npos);
}

}  // namespace
}  // namespace tavik::listen
