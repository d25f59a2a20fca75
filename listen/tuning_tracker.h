// Whether the guitar is out of tune, and by how much, from the tuning of the last strums heard:
// what the listening line says about it. Apart from the analysis, as the heard chord is, so that
// the window keeps the rule without linking the analysis.
#pragma once

#include <array>
#include <optional>

#include "listen/heard.h"

namespace tavik::listen {

// The median of the last three strums with pitch: one strum measured off (a bent string, a chord
// the transcription half explains) moves it little, and a guitar tuned again is followed within
// two strums.
inline constexpr int kTuningStrums = 3;
// Cents against A = 440 Hz. Said when the median is further off than this...
inline constexpr double kTuningSayOver = 20;
// ...and no longer once it is back within this: a guitar that hovers round 20 cents is not said
// and unsaid strum by strum.
inline constexpr double kTuningUnsayWithin = 15;
// A strum this close to A = 440 is in tune: nothing is said after it, whatever came before (the
// learner has just tuned the guitar).
inline constexpr double kTuningInTune = 10;
// The amount is said in steps of 5 cents, and said again only when the median has moved a step
// away from it: a screen reader speaks each new amount.
inline constexpr int kTuningStepCents = 5;

class TuningTracker {
 public:
  // A strum heard; strums without a tuning (silence, a knock) leave everything as it was.
  // Returns whether what is said changed.
  bool Add(const Heard& heard);
  // How far off the guitar is, in cents rounded to steps (negative: low); none while nothing is
  // to be said.
  std::optional<int> Said() const { return said_; }

 private:
  std::array<double, kTuningStrums> recent_{};
  int count_ = 0;  // strums with a tuning so far
  std::optional<int> said_;
};

}  // namespace tavik::listen
