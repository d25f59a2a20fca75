// The learned form of why a strum is no power chord: the evidence the power chord's decision
// weighed for the chord judged (or, where none was, for the one that explains the most), the
// rules' own reason, the lowest note's partials, and a model fitted on the corpus's tuning half
// that names the reason from them. The rules weigh one number per reason (the octave's share of
// the transcription tells a root and its octave from a string alone); the model weighs them all
// together, the spectrum's height at the root's quarters among them.
#pragma once

#include <array>
#include <span>

#include "listen/heard.h"
#include "listen/strum_model.h"

namespace tavik::listen {

inline constexpr int kLowestPartials = 12;
// The even partials with an odd one either side: 2, 4 ... 10.
inline constexpr int kLowestZigzags = (kLowestPartials - 1) / 2;
inline constexpr std::array kLowestNoteOffsets = {0, 12, 19, 24};

// What a reason is weighed on, beside the candidate's evidence.
struct WhyCandidate {
  int root = -1;  // the candidate's MIDI note
  ChordEvidence evidence;
  // It was the chord judged (its root and fifth sound). Its odds are not weighed: on the seeds
  // the power chord's model was fitted on they are surer than on others, and the reasons' model
  // learns from those seeds too.
  bool judged = false;
  Why rules = Why::kNone;
  // The transcription's lowest note that sounds, in semitones from the candidate's root, and its
  // octave's weight over its own (the rules' test of a root and its octave).
  int lowest_offset = 0;
  double octave_share = 0;
  // The lowest note's own partials, 1 to kLowestPartials times it, in the spectrum as it came (the
  // highest bin within a sixteenth of the note): a string and a string with its octave differ in
  // the even partials alone. And the transcription's weight, as a share of all of it, on the
  // lowest note, its octave, the octave's fifth and the second octave.
  std::array<double, kLowestPartials> lowest_partials{};
  std::array<double, kLowestNoteOffsets.size()> lowest_notes{};
  // Where those partials' peaks lie, in cents from the note's multiples (0 where none is): an
  // octave played on a string of its own moves the even ones by that string's own tuning, where a
  // string's own partials move together, smoothly.
  std::array<double, kLowestPartials> lowest_cents{};
  // How each of those partials fades from the strum window's first half to its second, as the
  // ratio of its heights there: an octave's string fades as its own.
  std::array<double, kLowestPartials> lowest_fade{};
};

// The reasons the model chooses among, in its classes' order.
inline constexpr std::array kLearnedWhys = {Why::kNone, Why::kThirdRinging, Why::kLowerString,
                                            Why::kNoFifth, Why::kSingleNote};
inline constexpr int kWhyClasses = static_cast<int>(kLearnedWhys.size());

// The numbers the model asks about: the power chord's (EvidenceIndex), then these.
enum WhyEvidenceIndex {
  kWhyJudged = kEvidenceCount,  // 1 when the candidate was judged
  kWhyRules,                    // the rules' reason, as its place in Why
  kWhyLowestOffset,             // semitones, clipped to two octaves either way
  kWhyOctaveShare,              // log of the octave's share
  // logs of the lowest note's partials 2 to kLowestPartials over its first, then of each over
  // the one below it
  kWhyLowestPartials,
  kWhyLowestSteps = kWhyLowestPartials + kLowestPartials - 1,
  kWhyLowestNotes = kWhyLowestSteps + kLowestPartials - 1,  // logs of the transcription's shares
  // cents the partials 2 to kLowestPartials lie above the first's place, clipped; then how far
  // each even one (kLowestZigzags of them) lies above the middle of the odd ones beside it
  kWhyLowestCents = kWhyLowestNotes + static_cast<int>(kLowestNoteOffsets.size()),
  kWhyLowestZigzag = kWhyLowestCents + kLowestPartials - 1,
  // logs of each partial's fade, then each even one's over the middle of the odd ones' beside it
  kWhyLowestFade = kWhyLowestZigzag + kLowestZigzags,
  kWhyLowestFadeZigzag = kWhyLowestFade + kLowestPartials,
  kWhyEvidenceCount = kWhyLowestFadeZigzag + kLowestZigzags
};
using WhyEvidence = std::array<double, kWhyEvidenceCount>;

WhyEvidence WhyEvidenceOf(const WhyCandidate& candidate);

// The fields a WhyCandidate is written as, for the trainer: root, judged, rules, lowest offset,
// octave share, the lowest note's partials, notes, partials' places and fades, then the
// evidence's fields.
inline constexpr int kWhyScalarFields = 5 + 3 * kLowestPartials + kLowestNoteOffsets.size();
inline constexpr int kWhyCandidateFields = kWhyScalarFields + kChordEvidenceCount;
std::array<double, kWhyCandidateFields> WhyCandidateFields(const WhyCandidate& candidate);
WhyCandidate FromWhyCandidateFields(const std::array<double, kWhyCandidateFields>& fields);

// Each class's score from a multi-class model's trees (tree t adds to class t % kWhyClasses).
std::array<double, kWhyClasses> WhyScores(const WhyEvidence& evidence,
                                          std::span<const TreeNode> nodes, int nodes_per_tree);
// The reason that scores highest; but where the rules' reason scores within `unsure` of it, the
// model is unsure between the two, and the rules' reason is given.
Why ChosenWhy(const std::array<double, kWhyClasses>& scores, Why rules = Why::kNone,
              double unsure = 0);

// The reason the shipped model (listen/why_model.inc) gives, unsure as ChosenWhy; the rules' where
// none is shipped.
Why LearnedWhy(const WhyCandidate& candidate, double unsure);

}  // namespace tavik::listen
