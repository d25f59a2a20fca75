#include "listen/strum_model.h"

#include <algorithm>
#include <cmath>

#include "listen/strum_analysis.h"

namespace tavik::listen {
namespace {

#include "listen/strum_model.inc"

// A share too small to tell from none: the logarithms stop there.
constexpr double kNone = 1e-5;

double Log(double x) { return std::log(std::max(x, kNone)); }

}  // namespace

const std::array<const char*, kEvidenceCount> kEvidenceNames = {
    "chord_fit",   "fit",         "own",         "fifth_share", "third",     "fourth",
    "second",      "below",       "lower_root",  "distortion",  "third_off", "stray",
    "third/stray", "below/stray", "fifth/stray", "grid_shift",  "rank",      "explained_share"};

Evidence EvidenceOf(const StrumFeatures& f, int rank, double share) {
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
  e[kGridShift] = std::clamp(f.grid_shift, -20.0, 20.0);
  e[kRank] = rank;
  e[kExplainedShare] = share;
  return e;
}

double PowerChordOdds(const Evidence& evidence, std::span<const TreeNode> nodes, int nodes_per_tree,
                      double bias) {
  double odds = bias;
  for (std::size_t tree = 0; tree + nodes_per_tree <= nodes.size(); tree += nodes_per_tree) {
    const TreeNode* node = &nodes[tree];
    while (node->feature >= 0) {
      node = &nodes[tree + (evidence[node->feature] < node->threshold ? node->yes : node->no)];
    }
    odds += node->value;
  }
  return odds;
}

double PowerChordOdds(const Evidence& evidence) {
  return PowerChordOdds(evidence, kModelNodes, kModelNodesPerTree, kModelBias);
}

}  // namespace tavik::listen
