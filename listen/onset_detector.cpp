#include "listen/onset_detector.h"

#include <cmath>
#include <numbers>

namespace tavik::listen {
namespace {

constexpr double kHopS = 0.005;
constexpr double kHighPassHz = 100;
// The latest 10 ms against 20..60 ms before them: a strum raises the energy by far more than
// this even over a chord still ringing; room noise and hum do not.
constexpr int kNowHops = 2;
constexpr int kGapHops = 2;
constexpr int kBeforeHops = 8;
constexpr double kRise = 6.0;           // about 8 dB
constexpr double kFloorPower = 1.0e-7;  // -70 dBFS: below it nothing is played
constexpr double kStartRise = 2.0;      // the onset is the first hop 3 dB over what came before
constexpr double kRefractoryS = 0.15;

}  // namespace

OnsetDetector::OnsetDetector(int sample_rate)
    : hop_(std::max(1, static_cast<int>(std::lround(sample_rate * kHopS)))), quiet_until_(0) {
  // Bilinear-transform Butterworth high-pass.
  const double k = std::tan(std::numbers::pi * kHighPassHz / sample_rate);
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
  hops_.clear();
  quiet_until_ = 0;
}

std::optional<std::int64_t> OnsetDetector::Push(float sample) {
  const double x = sample;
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
  constexpr std::size_t kKept = kNowHops + kGapHops + kBeforeHops;
  if (hops_.size() > kKept) hops_.pop_front();
  // The filter settles and the first hops fill before anything is judged.
  if (hops_.size() < kKept || index_ < quiet_until_) return std::nullopt;

  double before = 0;
  for (int i = 0; i < kBeforeHops; ++i) before += hops_[i];
  before /= kBeforeHops;
  double now = 0;
  for (std::size_t i = kKept - kNowHops; i < kKept; ++i) now += hops_[i];
  now /= kNowHops;
  if (now < kFloorPower || now < kRise * before) return std::nullopt;

  // The strum began at the first hop of the rise, not where the rise was noticed.
  std::size_t first = kBeforeHops;
  while (first < kKept - 1 && hops_[first] < kStartRise * before + kFloorPower / 4) ++first;
  const std::int64_t onset = index_ - static_cast<std::int64_t>(kKept - first) * hop_;
  quiet_until_ = index_ + static_cast<std::int64_t>(std::lround(kRefractoryS / kHopS)) * hop_;
  return onset;
}

}  // namespace tavik::listen
