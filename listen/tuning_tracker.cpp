/*
 * Decides when a detuned guitar is announced and with what amount, from a ring of the latest
 * usable readings. An amount appears, moves or goes only as the median crosses thresholds, so one
 * stray strum seldom changes it.
 */
#include "listen/tuning_tracker.h"

#include <algorithm>
#include <cmath>

namespace tavik::listen {
namespace {

// Nearest step, halves away from zero: 23 gives 25, -22.5 gives -25.
int Rounded(double cents) {
  return kTuningStepCents * static_cast<int>(std::lround(cents / kTuningStepCents));
}

}  // namespace

bool TuningTracker::Add(const Heard& heard) {
  if (!heard.tuning_cents || !std::isfinite(*heard.tuning_cents)) return false;
  const double latest = *heard.tuning_cents;
  recent_[count_ % kTuningStrums] = latest;
  ++count_;
  const std::optional<int> before = said_;
  if (std::abs(latest) <= kTuningInTune) {
    // Only the amount is cleared; the ring keeps its older readings, so after 30, 30, 30, 5 a
    // strum of 28 has median 28 and says 30 again.
    said_.reset();
  } else if (count_ >= kTuningStrums) {
    std::array<double, kTuningStrums> sorted = recent_;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[kTuningStrums / 2];
    // The latest strum on the same side: a guitar tuned past A = 440 is said again as it is now.
    const bool same_side = (median < 0) == (latest < 0);
    if (!said_) {
      if (same_side && std::abs(median) > kTuningSayOver) said_ = Rounded(median);
    } else if (!same_side || std::abs(median) <= kTuningUnsayWithin ||
               (median < 0) != (*said_ < 0)) {
      said_.reset();
    } else if (std::abs(median - *said_) >= kTuningStepCents) {
      said_ = Rounded(median);
    }
  }
  return said_ != before;
}

}  // namespace tavik::listen
