/*
 * Turns what was measured about a strum into a reason it is no power chord. WhyEvidenceOf scales
 * the raw measurements, WhyScores sums tree leaves per class, and ChosenWhy weighs the winner
 * against the rules' reason; LearnedWhy runs the three in that order. A second pair of functions
 * flattens a candidate to plain numbers and rebuilds it, and both must agree on the layout.
 */
#include "listen/why_model.h"

#include <algorithm>
#include <cmath>

namespace tavik::listen {
namespace {

#include "listen/why_model.inc"

// A share or a height too small to tell from none: the logarithms stop there.
constexpr double kSmallest = 1e-5;

// Zero gives about -11.5 instead of minus infinity.
double Log(double x) { return std::log(std::max(x, kSmallest)); }

}  // namespace

WhyEvidence WhyEvidenceOf(const WhyCandidate& candidate) {
  WhyEvidence e{};
  const Evidence chord = EvidenceOf(candidate.evidence);
  std::copy(chord.begin(), chord.end(), e.begin());
  e[kWhyJudged] = candidate.judged ? 1 : 0;
  e[kWhyRules] = static_cast<double>(candidate.rules);
  e[kWhyLowestOffset] = std::clamp(candidate.lowest_offset, -24, 24);
  e[kWhyOctaveShare] = Log(candidate.octave_share);
  const auto& partials = candidate.lowest_partials;
  // Partial 1 is the reference, so slot k - 1 holds partial k + 1. Heights 0.5, 0.25, 0.125 give
  // -0.69 and -1.39 over the first, but -0.69 twice as steps. The floor under each divisor keeps a
  // missing partial from dividing by zero.
  for (int k = 1; k < kLowestPartials; ++k) {
    e[kWhyLowestPartials + k - 1] = Log(partials[k] / std::max(partials[0], kSmallest));
    e[kWhyLowestSteps + k - 1] = Log(partials[k] / std::max(partials[k - 1], kSmallest));
  }
  for (std::size_t k = 0; k < kLowestNoteOffsets.size(); ++k) {
    e[kWhyLowestNotes + k] = Log(candidate.lowest_notes[k]);
  }
  const auto& cents = candidate.lowest_cents;
  const auto clip = [](double x) { return std::clamp(x, -30.0, 30.0); };
  for (int k = 1; k < kLowestPartials; ++k) e[kWhyLowestCents + k - 1] = clip(cents[k] - cents[0]);
  const auto& fade = candidate.lowest_fade;
  for (int k = 0; k < kLowestPartials; ++k)
    e[kWhyLowestFade + k] = std::clamp(Log(fade[k]), -5.0, 5.0);
  // Index 1 is partial 2, so the last round takes partial 10 between 9 and 11; partial 12 has no
  // odd neighbour above. Places 0, 8, 2 cents give 8 - 1 = 7.
  for (int i = 0, even = 1; i < kLowestZigzags; ++i, even += 2) {
    e[kWhyLowestZigzag + i] = clip(cents[even] - (cents[even - 1] + cents[even + 1]) / 2);
    // Reads the clamped fade logs already in e, so the fade loop must run first.
    e[kWhyLowestFadeZigzag + i] = e[kWhyLowestFade + even] -
                                  (e[kWhyLowestFade + even - 1] + e[kWhyLowestFade + even + 1]) / 2;
  }
  return e;
}

// Values go out raw, without the logs and clamps of WhyEvidenceOf. The order is the layout
// FromWhyCandidateFields reads: a field added here must be added there at the same place and
// counted in kWhyScalarFields.
std::array<double, kWhyCandidateFields> WhyCandidateFields(const WhyCandidate& candidate) {
  std::array<double, kWhyCandidateFields> x{};
  x[0] = candidate.root;
  x[1] = candidate.judged ? 1 : 0;
  x[2] = static_cast<double>(candidate.rules);
  x[3] = candidate.lowest_offset;
  x[4] = candidate.octave_share;
  auto at =
      std::copy(candidate.lowest_partials.begin(), candidate.lowest_partials.end(), x.begin() + 5);
  at = std::copy(candidate.lowest_notes.begin(), candidate.lowest_notes.end(), at);
  at = std::copy(candidate.lowest_cents.begin(), candidate.lowest_cents.end(), at);
  at = std::copy(candidate.lowest_fade.begin(), candidate.lowest_fade.end(), at);
  const auto fields = EvidenceFields(candidate.evidence);
  std::copy(fields.begin(), fields.end(), at);
  return x;
}

WhyCandidate FromWhyCandidateFields(const std::array<double, kWhyCandidateFields>& x) {
  WhyCandidate candidate;
  candidate.root = static_cast<int>(x[0]);
  candidate.judged = x[1] != 0;
  // A number outside the enum is pulled to its nearest end, so the cast yields a reason below
  // kCount.
  candidate.rules =
      static_cast<Why>(std::clamp(static_cast<int>(x[2]), 0, static_cast<int>(Why::kCount) - 1));
  candidate.lowest_offset = static_cast<int>(x[3]);
  candidate.octave_share = x[4];
  auto at = x.begin() + 5;
  std::copy(at, at + kLowestPartials, candidate.lowest_partials.begin());
  at += kLowestPartials;
  std::copy(at, at + kLowestNoteOffsets.size(), candidate.lowest_notes.begin());
  at += kLowestNoteOffsets.size();
  std::copy(at, at + kLowestPartials, candidate.lowest_cents.begin());
  at += kLowestPartials;
  std::copy(at, at + kLowestPartials, candidate.lowest_fade.begin());
  std::array<double, kChordEvidenceCount> fields{};
  std::copy(x.begin() + kWhyScalarFields, x.end(), fields.begin());
  candidate.evidence = FromEvidenceFields(fields);
  return candidate;
}

std::array<double, kWhyClasses> WhyScores(const WhyEvidence& evidence,
                                          std::span<const TreeNode> nodes, int nodes_per_tree) {
  // Narrowed to float before the trees ask, so values that differ only beyond float precision
  // score alike.
  std::array<float, kWhyEvidenceCount> asked{};
  std::transform(evidence.begin(), evidence.end(), asked.begin(),
                 [](double x) { return static_cast<float>(x); });
  std::array<double, kWhyClasses> scores{};
  AddLeaves(asked, nodes, nodes_per_tree, scores);
  return scores;
}

Why ChosenWhy(const std::array<double, kWhyClasses>& scores, Why rules, double unsure) {
  // On a tie the class earlier in kLearnedWhys wins.
  const auto best = std::max_element(scores.begin(), scores.end());
  const auto* ruled = std::find(kLearnedWhys.begin(), kLearnedWhys.end(), rules);
  // With scores 1.0 for the rules' reason and 1.3 for the best, an unsure of 0.5 keeps the rules'
  // (1.0 > 0.8), while 0.2 does not (1.0 < 1.1). The comparison is strict, so at 0 the scores
  // alone decide. A reason outside kLearnedWhys has no score and cannot be kept.
  if (ruled != kLearnedWhys.end() && scores[ruled - kLearnedWhys.begin()] > *best - unsure) {
    return rules;
  }
  return kLearnedWhys[best - scores.begin()];
}

Why LearnedWhy(const WhyCandidate& candidate, double unsure) {
  // Here the rules' reason passes through unchanged, even one the model has no class for.
  if (kWhyNodes.empty()) return candidate.rules;
  return ChosenWhy(WhyScores(WhyEvidenceOf(candidate), kWhyNodes, kWhyNodesPerTree),
                   candidate.rules, unsure);
}

}  // namespace tavik::listen
