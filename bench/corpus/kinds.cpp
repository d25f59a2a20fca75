/*
 * Scores what was heard in each wide-corpus case against what was played, and prints the
 * percentages beside fixed targets. Every case goes once into the overall tally and once under
 * each kind it carries, so the case counts of different dimensions overlap and must not be summed.
 * Only raw counts are kept; percentages and verdicts are worked out at printing, which changes
 * nothing.
 */
#include "bench/corpus/kinds.h"

#include <algorithm>
#include <cstdio>

namespace tavik::corpus {
namespace {

// The targets for the wide corpus's held-out half.
constexpr double kRightTarget = 97;       // % right overall
constexpr double kFalsePowerTarget = 1;   // % of non-power-chords named a power chord
constexpr double kWrongRootTarget = 0.5;  // % of power chords named with another root
constexpr double kKindTarget = 90;        // % right in every kind

// An empty group gives 0, not a division by zero. With no cases at all, the "at most" targets
// therefore read as met and the overall one as not met.
double Pct(int part, int whole) { return whole ? 100.0 * part / whole : 0.0; }

}  // namespace

void KindTable::Tally::Add(bool is_right, bool is_power, const listen::Heard& heard, int root) {
  ++cases;
  right += is_right;
  if (is_power) {
    ++power;
    // A power chord heard as something else lowers the right figure but is no wrong root, so this
    // needs both tests.
    wrong_root += heard.kind == listen::HeardKind::kPowerChord && heard.root != root;
  } else {
    ++non_power;
    as_power += heard.kind == listen::HeardKind::kPowerChord;
  }
}

void KindTable::Add(const Case& c, const listen::Heard& heard) {
  const listen::Heard expected = c.Expected();
  const bool right = heard == expected;
  const bool is_power = expected.kind == listen::HeardKind::kPowerChord;
  all_.Add(right, is_power, heard, expected.root);
  for (const auto& [dimension, value] : c.kinds) {
    // The map would sort dimensions by name; this list keeps the order in which they first appear.
    if (std::find(dimensions_.begin(), dimensions_.end(), dimension) == dimensions_.end()) {
      dimensions_.push_back(dimension);
    }
    by_kind_[dimension][value].Add(right, is_power, heard, expected.root);
  }
}

void KindTable::Print() const {
  std::printf(
      "\nby kind: right (target >= %.0f%% in every kind), non-power-chords named a power "
      "chord, power chords named with a wrong root\n",
      kKindTarget);
  int below = 0;  // kinds short of the target
  for (const std::string& dimension : dimensions_) {
    std::printf("%s\n", dimension.c_str());
    // The lookup cannot fail, since adding a case enters a dimension in the list and the map
    // together.
    for (const auto& [value, t] : by_kind_.at(dimension)) {
      const double right = Pct(t.right, t.cases);
      // Compared before rounding: 2249 right of 2500 is 89.96%, which prints as 90.0% yet is
      // marked and counted as short.
      const bool short_of = right < kKindTarget;
      below += short_of;
      std::printf("  %-44s %5d %6.1f%%%s", value.c_str(), t.cases, right, short_of ? " <" : "  ");
      if (t.non_power > 0) {
        std::printf("  false power %5.1f%% (%d of %d)", Pct(t.as_power, t.non_power), t.as_power,
                    t.non_power);
      }
      if (t.power > 0) {
        std::printf("  wrong root %4.1f%% (%d of %d)", Pct(t.wrong_root, t.power), t.wrong_root,
                    t.power);
      }
      std::printf("\n");
    }
  }
  const auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
  const double right = Pct(all_.right, all_.cases);
  const double false_power = Pct(all_.as_power, all_.non_power);
  const double wrong_root = Pct(all_.wrong_root, all_.power);
  std::printf("\nwide corpus, against the targets:\n");
  std::printf(
      "  right overall                          %5.1f%% (%d of %d)   target >= %.0f%%  %s\n", right,
      all_.right, all_.cases, kRightTarget, verdict(right >= kRightTarget));
  std::printf(
      "  non-power-chords named a power chord   %5.1f%% (%d of %d)   target <= %.0f%%  %s\n",
      false_power, all_.as_power, all_.non_power, kFalsePowerTarget,
      verdict(false_power <= kFalsePowerTarget));
  std::printf(
      "  power chords named with a wrong root   %5.1f%% (%d of %d)   target <= %.1f%%  %s\n",
      wrong_root, all_.wrong_root, all_.power, kWrongRootTarget,
      verdict(wrong_root <= kWrongRootTarget));
  std::printf("  kinds below %.0f%% right: %d%s\n", kKindTarget, below,
              below == 0 ? "   met" : "   NOT met (marked <)");
}

}  // namespace tavik::corpus
