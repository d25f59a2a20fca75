// The learned form of the power-chord decision: the evidence the rules weigh, for one candidate
// root, as a few level-free numbers (shares of what the root and the fifth give, logarithms of
// them), and a model fitted on the corpus's tuning half that says from them whether the strum is
// that power chord. The model is a sum of small trees over those numbers: each asks a question or
// two of the evidence (is there more third than the stray level leaves? does the overdriven grid
// hold it?) and adds its share to the odds, as the rules' steps do but with the thresholds and
// their trade-offs fitted together. Beside the notes' evidence it weighs the spectrum's own shape
// around the root (its height at the quarters and thirds of the root, how flat it is, what was
// taken off as the chord still ringing): how a guitar's partials and overdrive's tones lie on the
// root's grid is learned from the corpus, not drawn into the notes' profiles.
#pragma once

#include <array>
#include <span>

namespace tavik::listen {

struct StrumFeatures;

// Semitones from a candidate root: the notes whose share of the transcription is weighed.
inline constexpr std::array kNoteOffsets = {-12, -7, -5, 0, 2, 3, 4, 5, 7, 12, 19};

// The quarters of a candidate root, 1/4 to 5 times it, at which the spectrum's height is weighed.
// Overdrive puts a power chord's sum and difference tones on the halves of its root alone; a
// triad's fall between them too (a major third's at the odd quarters), and the root's fifth
// partial (5 times it) is its string's alone where no overdrive makes it.
inline constexpr int kQuarterPlaces = 20;
// The quarters above those, to 12 times the root, and the thirds of the root that lie on no
// quarter, 1/3 to 23/3 of it (a note a fourth above the root or a fifth below it puts its
// partials there).
inline constexpr int kUpperQuarterPlaces = 28;
inline constexpr int kAllQuarterPlaces = kQuarterPlaces + kUpperQuarterPlaces;
inline constexpr int kThirdPlaces = 16;

// The numbers, in this order; the names say what each is, for the trainer's report.
enum EvidenceIndex {
  kChordFit,    // log of the share of the spectrum the power chord explains
  kFit,         // log of the share all the notes explain
  kOwn,         // log of what the root and the fifth give, a share of what the chord explains
  kFifthShare,  // the fifth's part of that, 0..1
  kThirdOfOwn,  // logs of the note's evidence over the root's and fifth's (own)
  kFourthOfOwn,
  kSecondOfOwn,
  kBelowOfOwn,
  kLowerRootOfOwn,
  kDistortionOfOwn,
  kThirdOffGridOfOwn,
  kStrayOfOwn,
  kThirdOverStray,  // logs of the note's evidence over the stray level
  kBelowOverStray,
  kFifthOverStray,
  kFourthOverStray,
  kSecondOverStray,
  kLowerRootOverStray,
  kChordOverAll,         // log of what the chord explains over what all the notes do
  kThirdOverDistortion,  // log of the third's evidence over overdrive's tones
  kThirdOffShare,        // log of the third's evidence off overdrive's grid over all of it
  kNotes,  // logs of the transcription's shares around the root, kNoteOffsets.size() of them
  kGridShift =
      kNotes +
      static_cast<int>(
          kNoteOffsets.size()),  // cents the third-like peaks lie above overdrive's grid, clipped
  kRootShift,                    // cents the root's odd partials lie above its even ones, clipped
  kRank,            // the candidate's place among the power chords, best explaining first
  kExplainedShare,  // what it explains over what the best one does
  // logs of the spectrum's height at each quarter of the root over the highest of them,
  // kQuarterPlaces of them
  kQuarters,
  kOffHalvesShare = kQuarters + kQuarterPlaces,  // log of the odd quarters' energy over all
  kBackgroundShare,    // log of what was taken off as the background over the strum's energy
  kBackgroundOnChord,  // the same on the root's and the fifth's partials alone
  kFlatness,           // log of the spectrum's flatness from the root to 16 times it
  kBetweenGrids,       // log of the share of energy off the half-root grid and its odd quarters
  // logs of the spectrum's height at the upper quarters and at the thirds, over the highest of the
  // quarters below
  kUpperQuarters,
  kThirds = kUpperQuarters + kUpperQuarterPlaces,
  kEvidenceCount = kThirds + kThirdPlaces
};

using Evidence = std::array<double, kEvidenceCount>;

// The names of the numbers, as the trainer prints them.
extern const std::array<const char*, kEvidenceCount> kEvidenceNames;

// What the analysis weighed for one candidate root, as StrumFeatures holds it (see there), with its
// place among the power chords, best explaining first, and what it explains over what the best
// one does: the corpus writes these for the trainer, which makes the numbers of them as the
// analysis does.
struct ChordEvidence {
  double fit = 0, chord_fit = 0;
  double fifth_gain = 0, root_gain = 0, third_gain = 0, fourth_gain = 0, below_gain = 0;
  double second_gain = 0, lower_root_gain = 0, stray_gain = 0, distortion = 0;
  double third_off_grid = 0, grid_shift = 0, root_shift = 0;
  double rank = 0;
  double share = 1;
  double background_share = 0, background_on_chord = 0, flatness = 0, between_grids = 0;
  // The transcription's weight on the notes around the root (kNoteOffsets semitones from it), as
  // shares of all its weight: where the notes that sound lie, with every note free.
  std::array<double, kNoteOffsets.size()> notes{};
  // The spectrum's height at 1/4, 2/4 ... kAllQuarterPlaces/4 times the root, and at its thirds
  // (StrumFeatures).
  std::array<double, kAllQuarterPlaces> quarters{};
  std::array<double, kThirdPlaces> thirds{};
};
inline constexpr int kChordEvidenceCount =
    20 + static_cast<int>(kNoteOffsets.size()) + kAllQuarterPlaces + kThirdPlaces;

ChordEvidence ChordEvidenceOf(const StrumFeatures& f, int rank, double share);
// Its fields in order, for writing and reading them.
std::array<double, kChordEvidenceCount> EvidenceFields(const ChordEvidence& e);
ChordEvidence FromEvidenceFields(const std::array<double, kChordEvidenceCount>& fields);

Evidence EvidenceOf(const ChordEvidence& f);

// One node of a tree: a leaf when feature < 0 (its value added to the log-odds), else the
// question "evidence[feature] < threshold", both in float, with the node to go to for yes and for
// no.
struct TreeNode {
  int feature;
  float threshold;  // the fitter asks of the numbers in float, and sets its thresholds so
  int yes, no;
  double value;
};

// Each tree's leaf for the numbers `asked` (in float, as the fitter asked of them), tree t's added
// to sums[t % sums.size()]: one sum for the power chord's odds, a sum per class for a model of
// several.
void AddLeaves(std::span<const float> asked, std::span<const TreeNode> nodes, int nodes_per_tree,
               std::span<double> sums);

// The log-odds that the candidate is the power chord played, from a model's trees (each tree's
// nodes in a row, its root first, `nodes_per_tree` nodes apart).
double PowerChordOdds(const Evidence& evidence, std::span<const TreeNode> nodes, int nodes_per_tree,
                      double bias);

// The same with the model the program ships (listen/strum_model.inc), less the odds it was fitted
// to ask for: a power chord from 0 up.
double PowerChordOdds(const Evidence& evidence);

}  // namespace tavik::listen
