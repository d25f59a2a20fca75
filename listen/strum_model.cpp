/*
 * Turns what the analysis weighed for one candidate root into a row of numbers, and sums decision
 * trees over that row into log-odds. ChordEvidenceOf gathers the raw weighings, EvidenceOf makes
 * ratios and logarithms of them, and PowerChordOdds casts those to float and has AddLeaves walk
 * the trees. EvidenceFields and FromEvidenceFields are a side path that flattens the raw weighings
 * and restores them, both reading one member list so that their orders agree. Nothing here keeps
 * state between calls. The trees ask for numbers by position, so the order of EvidenceIndex is
 * part of the model.
 */
#include "listen/strum_model.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "listen/strum_analysis.h"

namespace tavik::listen {
namespace {

#include "listen/strum_model.inc"

// A share too small to tell from none: the logarithms stop there.
constexpr double kNone = 1e-5;

// The floor keeps zero and negative input finite: Log(0) is ln(0.00001), about -11.5, the lowest
// value this gives.
double Log(double x) { return std::log(std::max(x, kNone)); }

}  // namespace

namespace {
// clang-format off
constexpr const char* kNames[] = {
    "chord_fit",       "fit",          "own",         "fifth_share", "third",
    "fourth",          "second",       "below",       "lower_root",  "distortion",
    "third_off",       "stray",        "third/stray", "below/stray", "fifth/stray",
    "fourth/stray",    "second/stray", "lower/stray", "chord/all",   "third/distortion",
    "third_off/third", "note-12",      "note-7",      "note-5",      "note0",
    "note+2",          "note+3",       "note+4",      "note+5",      "note+7",
    "note+12",         "note+19",      "grid_shift",  "root_shift",  "rank",
    "explained_share",
    "q1",  "q2",  "q3",  "q4",  "q5",  "q6",  "q7",  "q8",  "q9",  "q10",
    "q11", "q12", "q13", "q14", "q15", "q16", "q17", "q18", "q19", "q20",
    "off_halves", "background", "background_on_chord", "flatness", "between_grids",
    "uq21", "uq22", "uq23", "uq24", "uq25", "uq26", "uq27", "uq28", "uq29", "uq30",
    "uq31", "uq32", "uq33", "uq34", "uq35", "uq36", "uq37", "uq38", "uq39", "uq40",
    "uq41", "uq42", "uq43", "uq44", "uq45", "uq46", "uq47", "uq48",
    "tp1", "tp2", "tp4", "tp5", "tp7", "tp8", "tp10", "tp11", "tp13", "tp14", "tp16",
    "tp17", "tp19", "tp20", "tp22", "tp23"};
// clang-format on
static_assert(std::size(kNames) == kEvidenceCount);
}  // namespace

// The assertion above compares counts only, so a name put in the wrong place still compiles and
// labels another number.
const std::array<const char*, kEvidenceCount> kEvidenceNames = std::to_array(kNames);

// The fields of a ChordEvidence besides its notes, in the order they are written.
constexpr std::array kScalars = {&ChordEvidence::fit,
                                 &ChordEvidence::chord_fit,
                                 &ChordEvidence::fifth_gain,
                                 &ChordEvidence::root_gain,
                                 &ChordEvidence::third_gain,
                                 &ChordEvidence::fourth_gain,
                                 &ChordEvidence::below_gain,
                                 &ChordEvidence::second_gain,
                                 &ChordEvidence::lower_root_gain,
                                 &ChordEvidence::stray_gain,
                                 &ChordEvidence::distortion,
                                 &ChordEvidence::third_off_grid,
                                 &ChordEvidence::grid_shift,
                                 &ChordEvidence::root_shift,
                                 &ChordEvidence::rank,
                                 &ChordEvidence::share,
                                 &ChordEvidence::background_share,
                                 &ChordEvidence::background_on_chord,
                                 &ChordEvidence::flatness,
                                 &ChordEvidence::between_grids};
// 20 members, 11 notes, 48 quarters and 16 thirds make the 95 fields. A member missing from the
// list stops the build here, but two swapped ones do not, and they change what each position in a
// written row means.
static_assert(kScalars.size() + kNoteOffsets.size() + kAllQuarterPlaces + kThirdPlaces ==
              kChordEvidenceCount);

// Copies the gains and shape measures as they are and rescales only the notes. The rank and share
// come from the caller, since they compare this root with the other candidates.
ChordEvidence ChordEvidenceOf(const StrumFeatures& f, int rank, double share) {
  ChordEvidence e;
  e.fit = f.fit;
  e.chord_fit = f.chord_fit;
  e.fifth_gain = f.fifth_gain;
  e.root_gain = f.root_gain;
  e.third_gain = f.third_gain;
  e.fourth_gain = f.fourth_gain;
  e.below_gain = f.below_gain;
  e.second_gain = f.second_gain;
  e.lower_root_gain = f.lower_root_gain;
  e.stray_gain = f.stray_gain;
  e.distortion = f.distortion;
  e.third_off_grid = f.third_off_grid;
  e.grid_shift = f.grid_shift;
  e.root_shift = f.root_shift;
  e.rank = rank;
  e.share = share;
  e.background_share = f.background_share;
  e.background_on_chord = f.background_on_chord;
  e.flatness = f.flatness;
  e.between_grids = f.between_grids;
  double all = 0;
  for (double note : f.notes) all += note;
  for (std::size_t k = 0; k < kNoteOffsets.size(); ++k) {
    // The note's place in the transcription, counted from its lowest note. For root 40, the offset
    // 7 gives 40 + 7 - 36 = 11, while -12 gives -8, which lies outside, so that entry keeps its 0.
    // With no weight on any note, all entries stay 0 and nothing is divided by zero.
    const int j = f.root + kNoteOffsets[k] - kLowestNote;
    if (all > 0 && j >= 0 && j < kNoteCount) e.notes[k] = f.notes[j] / all;
  }
  e.quarters = f.quarters;
  e.thirds = f.thirds;
  return e;
}

// The layout is scalars at 0 to 19, notes at 20 to 30, quarters at 31 to 78 and thirds at 79 to
// 94.
std::array<double, kChordEvidenceCount> EvidenceFields(const ChordEvidence& e) {
  std::array<double, kChordEvidenceCount> x{};
  for (std::size_t k = 0; k < kScalars.size(); ++k) x[k] = e.*kScalars[k];
  const auto notes_end = std::copy(e.notes.begin(), e.notes.end(), x.begin() + kScalars.size());
  const auto quarters_end = std::copy(e.quarters.begin(), e.quarters.end(), notes_end);
  std::copy(e.thirds.begin(), e.thirds.end(), quarters_end);
  return x;
}

ChordEvidence FromEvidenceFields(const std::array<double, kChordEvidenceCount>& x) {
  ChordEvidence e;
  for (std::size_t k = 0; k < kScalars.size(); ++k) e.*kScalars[k] = x[k];
  // The same borders as in EvidenceFields, found by size: 20, 31 and 79. The last copy runs to the
  // end of the row, so the thirds must fill exactly what is left, which the assertion on the
  // counts ensures.
  const auto notes_begin = x.begin() + kScalars.size();
  const auto quarters_begin = notes_begin + static_cast<std::ptrdiff_t>(e.notes.size());
  std::copy(notes_begin, quarters_begin, e.notes.begin());
  const auto thirds_begin = quarters_begin + kAllQuarterPlaces;
  std::copy(quarters_begin, thirds_begin, e.quarters.begin());
  std::copy(thirds_begin, x.end(), e.thirds.begin());
  return e;
}

Evidence EvidenceOf(const ChordEvidence& f) {
  const double rank = f.rank;
  const double share = f.share;
  // Own and stray are divisors below, so both are floored. With a fifth of 0.2, a root of 0.3 and
  // a third of 0.05, own is 0.5, the fifth's share 0.4 and the third's number ln(0.1), about -2.3.
  const double own = std::max(f.fifth_gain + f.root_gain, kNone);
  const double stray = std::max(f.stray_gain, kNone);
  Evidence e{};
  e[kChordFit] = Log(f.chord_fit);
  e[kFit] = Log(f.fit);
  e[kOwn] = Log(own);
  e[kFifthShare] = f.fifth_gain / own;
  e[kThirdOfOwn] = Log(f.third_gain / own);
  e[kFourthOfOwn] = Log(f.fourth_gain / own);
  e[kSecondOfOwn] = Log(f.second_gain / own);
  e[kBelowOfOwn] = Log(f.below_gain / own);
  e[kLowerRootOfOwn] = Log(f.lower_root_gain / own);
  e[kDistortionOfOwn] = Log(f.distortion / own);
  e[kThirdOffGridOfOwn] = Log(f.third_off_grid / own);
  e[kStrayOfOwn] = Log(f.stray_gain / own);
  e[kThirdOverStray] = Log(f.third_gain / stray);
  e[kBelowOverStray] = Log(f.below_gain / stray);
  e[kFifthOverStray] = Log(f.fifth_gain / stray);
  e[kFourthOverStray] = Log(f.fourth_gain / stray);
  e[kSecondOverStray] = Log(f.second_gain / stray);
  e[kLowerRootOverStray] = Log(f.lower_root_gain / stray);
  e[kChordOverAll] = Log(f.chord_fit / std::max(f.fit, kNone));
  e[kThirdOverDistortion] = Log(f.third_gain / std::max(f.distortion, kNone));
  e[kThirdOffShare] = Log(f.third_off_grid / std::max(f.third_gain, kNone));
  for (std::size_t k = 0; k < kNoteOffsets.size(); ++k) e[kNotes + k] = Log(f.notes[k]);
  // These limits are fixed here and do not follow overdrive.grid_shift_clip: a shift of 35 cents
  // becomes 20 whatever that parameter says.
  e[kGridShift] = std::clamp(f.grid_shift, -20.0, 20.0);
  e[kRootShift] = std::clamp(f.root_shift, -20.0, 20.0);
  e[kRank] = rank;
  e[kExplainedShare] = share;
  // The highest quarter to 5 times the root: the upper quarters and the thirds are weighed over it
  // too.
  const auto low_quarters_end = f.quarters.begin() + kQuarterPlaces;
  // Dividing by the highest makes the heights independent of loudness. It is taken over the first
  // 20 quarters only, so an upper quarter or a third that stands higher gives a logarithm above 0.
  const double highest = std::max(*std::max_element(f.quarters.begin(), low_quarters_end), kNone);
  double odd = 0, all = 0;
  for (int k = 0; k < kQuarterPlaces; ++k) {
    e[kQuarters + k] = Log(f.quarters[k] / highest);
    // Heights are squared into energies. With 3 at the first quarter, 4 at the fourth and nothing
    // elsewhere, the odd share is 9 / 25 = 0.36.
    const double energy = f.quarters[k] * f.quarters[k];
    all += energy;
    if (k % 2 == 0) odd += energy;  // k + 1 quarters: 1/4, 3/4, 5/4 ...
  }
  e[kOffHalvesShare] = Log(all > 0 ? odd / all : 0.0);
  e[kBackgroundShare] = Log(f.background_share);
  e[kBackgroundOnChord] = Log(f.background_on_chord);
  e[kFlatness] = Log(f.flatness);
  e[kBetweenGrids] = Log(f.between_grids);
  for (int k = 0; k < kUpperQuarterPlaces; ++k)
    e[kUpperQuarters + k] = Log(f.quarters[kQuarterPlaces + k] / highest);
  for (int k = 0; k < kThirdPlaces; ++k) e[kThirds + k] = Log(f.thirds[k] / highest);
  return e;
}

// Walks each tree from its root to a leaf and adds the leaf to what the sums already hold, so the
// caller sets their starting values. It needs nodes_per_tree above 0, at least one sum, and
// features that index into `asked`.
void AddLeaves(std::span<const float> asked, std::span<const TreeNode> nodes, int nodes_per_tree,
               std::span<double> sums) {
  std::size_t sum = 0;
  for (std::size_t tree = 0; tree + nodes_per_tree <= nodes.size(); tree += nodes_per_tree) {
    const TreeNode* node = &nodes[tree];
    while (node->feature >= 0) {
      // Node numbers count from the tree's own root: in a tree starting at 14, a yes of 3 leads to
      // node 17. A number equal to the threshold goes to no.
      node = &nodes[tree + (asked[node->feature] < node->threshold ? node->yes : node->no)];
    }
    sums[sum] += node->value;
    // Wraps round without a division: with three sums, trees 0 to 5 go to 0, 1, 2, 0, 1, 2.
    sum = sum + 1 == sums.size() ? 0 : sum + 1;
  }
}

double PowerChordOdds(const Evidence& evidence, std::span<const TreeNode> nodes, int nodes_per_tree,
                      double bias) {
  // Asked in float, as the trainer's fitter saw the numbers: cast once, not at every question.
  std::array<float, kEvidenceCount> asked{};
  std::transform(evidence.begin(), evidence.end(), asked.begin(),
                 [](double x) { return static_cast<float>(x); });
  double odds = bias;
  // A span of one makes every tree add to the same sum, on top of the bias.
  AddLeaves(asked, nodes, nodes_per_tree, std::span(&odds, 1));
  return odds;
}

double PowerChordOdds(const Evidence& evidence) {
  return PowerChordOdds(evidence, kModelNodes, kModelNodesPerTree, kModelBias);
}

}  // namespace tavik::listen
