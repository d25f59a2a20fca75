#include "listen/onset_detector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavik::listen {

OnsetDetector::OnsetDetector(int sample_rate, const OnsetParameters& parameters)
    : parameters_(parameters),
      kept_(static_cast<std::size_t>(parameters.now_hops + parameters.gap_hops +
                                     parameters.before_hops)),
      hop_(std::max(1, static_cast<int>(std::lround(sample_rate * parameters.hop_s)))),
      quiet_until_(0) {
  hops_.assign(kept_, 0.0);
  // Bilinear-transform Butterworth high-pass.
  const double k = std::tan(std::numbers::pi * parameters.high_pass_hz / sample_rate);
  const double q = std::numbers::sqrt2 / 2;
  const double norm = 1 / (1 + k / q + k * k);
  b0_ = norm;
  b1_ = -2 * norm;
  b2_ = norm;
  a1_ = 2 * (k * k - 1) * norm;
  a2_ = (1 - k / q + k * k) * norm;
}

void OnsetDetector::Reset() {
  x1_ = x2_ = y1_ = y2_ = 0;
  index_ = 0;
  hop_energy_ = 0;
  hops_.assign(kept_, 0.0);
  quiet_until_ = 0;
}

std::optional<Onset> OnsetDetector::Push(float sample) {
  const double x = sample;
  // The filter starts as if the first sample had always been there: an input's offset from zero
  // is no rise.
  if (index_ == 0) x1_ = x2_ = x;
  const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
  x2_ = x1_;
  x1_ = x;
  y2_ = y1_;
  y1_ = y;
  hop_energy_ += y * y;
  ++index_;
  if (index_ % hop_ != 0) return std::nullopt;

  hops_.push_back(hop_energy_ / hop_);
  hop_energy_ = 0;
  hops_.pop_front();
  if (index_ < quiet_until_) return std::nullopt;

  const OnsetParameters& p = parameters_;
  double before = 0;
  for (int i = 0; i < p.before_hops; ++i) before += hops_[i];
  before /= p.before_hops;
  double now = 0;
  for (std::size_t i = kept_ - p.now_hops; i < kept_; ++i) now += hops_[i];
  now /= p.now_hops;
  if (now < p.floor_power || now < p.rise * before) return std::nullopt;

  // The strum began at the first hop of the rise, not where the rise was noticed.
  std::size_t first = p.before_hops;
  while (first < kept_ - 1 && hops_[first] < p.start_rise * before + p.floor_power / 4) ++first;
  const std::int64_t onset = index_ - static_cast<std::int64_t>(kept_ - first) * hop_;
  quiet_until_ = index_ + static_cast<std::int64_t>(std::lround(p.refractory_s / p.hop_s)) * hop_;
  return Onset{std::max<std::int64_t>(0, onset), before < p.silence_power, now};
}

}  // namespace tavik::listen
