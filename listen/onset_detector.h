// Finds where strums begin: a jump of the energy above what came just before it. Before the first
// sample the input is taken for silence, so that sound from the first sample on is a rise too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "listen/strum_parameters.h"

namespace tavik::listen {

struct Onset {
  std::int64_t sample = 0;  // index of the first sample of the rise
  // The energy rose out of digital silence: a file's padding, or what came before the input.
  // Such a rise may be the room's sound beginning rather than a strum.
  bool from_silence = false;
  double power = 0;  // mean square of the latest 10 ms when it was found
};

class OnsetDetector {
 public:
  explicit OnsetDetector(int sample_rate, const OnsetParameters& parameters = {});

  // One sample in; where a strum began, once, when one is found.
  std::optional<Onset> Push(float sample);
  void Reset();

 private:
  OnsetParameters parameters_;
  std::size_t kept_;  // hops judged at once: now, gap and before
  // A second-order high-pass keeps mains hum and rumble out of the energy.
  double b0_, b1_, b2_, a1_, a2_;
  double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
  int hop_;                   // samples per energy value
  std::int64_t index_ = 0;    // samples pushed
  double hop_energy_ = 0;     // sum of squares in the hop being filled
  std::deque<double> hops_;   // mean squares of the latest hops, oldest first (silence before)
  std::int64_t quiet_until_;  // no new onset before this sample: one strum, one onset
};

}  // namespace tavik::listen
