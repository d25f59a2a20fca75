#include "listen/onset_detector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavik::listen {
namespace {

constexpr double kLowestBandHz = 200;  // the flux's first band's centre; each next an octave up

}  // namespace

OnsetDetector::OnsetDetector(int sample_rate, const OnsetParameters& parameters)
    : parameters_(parameters),
      kept_(static_cast<std::size_t>(parameters.now_hops + parameters.gap_hops +
                                     parameters.before_hops)),
      hop_(std::max(1, static_cast<int>(std::lround(sample_rate * parameters.hop_s)))),
      flux_wait_(std::lround(parameters.flux_wait_s * sample_rate)),
      start_wait_(std::lround(parameters.start_flux_wait_s * sample_rate)),
      quiet_until_(0) {
  high_pass_ =
      Biquad::Pass(/*high=*/true, parameters.high_pass_hz, sample_rate, std::numbers::sqrt2 / 2);
  // Band-passes of an octave (Q 1.4), as far up as the rate allows.
  double centre = kLowestBandHz;
  for (Biquad& band : bands_) {
    if (centre > 0.4 * sample_rate) break;
    band = Biquad::Band(centre, sample_rate, std::numbers::sqrt2);
    ++band_count_;
    centre *= 2;
  }
  Reset();
}

void OnsetDetector::Reset() {
  high_pass_.Clear();
  for (Biquad& band : bands_) band.Clear();
  index_ = 0;
  filling_ = Hop{};
  hops_.assign(kept_, Hop{});
  quiet_until_ = 0;
  flux_from_ = 0;
  weak_quiet_until_ = 0;
  over_strum_ = false;
  last_power_ = 0;
}

double OnsetDetector::Flux(const Hop& before, const Hop& now) const {
  if (band_count_ == 0) return 0;
  // A band far under the whole sound (room noise, partials long gone) swings freely from hop to
  // hop: it counts only as it rises toward the whole.
  const double floor = parameters_.flux_floor * before.all + parameters_.floor_power * 1e-3;
  double sum = 0;
  for (std::size_t b = 0; b < band_count_; ++b) {
    sum += std::max(0.0, std::log10((now.band[b] + floor) / (before.band[b] + floor)));
  }
  return 10 * sum / static_cast<double>(band_count_);
}

std::optional<Onset> OnsetDetector::Push(float sample) {
  const double x = sample;
  // The filters start as if the first sample had always been there: an input's offset from zero
  // is no rise.
  if (index_ == 0) {
    high_pass_.x1 = high_pass_.x2 = x;
    for (Biquad& band : bands_) band.x1 = band.x2 = x;
  }
  const double y = high_pass_(x);
  filling_.all += y * y;
  // The bands are needed only once a strum has been heard: while a question waits in the room's
  // quiet the listening costs what it did before them.
  if (last_power_ > 0) {
    for (std::size_t b = 0; b < band_count_; ++b) {
      const double v = bands_[b](x);
      filling_.band[b] += v * v;
    }
  }
  ++index_;
  if (index_ % hop_ != 0) return std::nullopt;

  Hop done = filling_;
  done.all /= hop_;
  for (double& e : done.band) e /= hop_;
  hops_.push_back(done);
  filling_ = Hop{};
  hops_.pop_front();
  if (index_ < quiet_until_) return std::nullopt;

  const OnsetParameters& p = parameters_;
  const auto mean = [&](std::size_t from, std::size_t to) {
    Hop m;
    for (std::size_t i = from; i < to; ++i) {
      m.all += hops_[i].all;
      for (std::size_t b = 0; b < band_count_; ++b) m.band[b] += hops_[i].band[b];
    }
    const auto n = static_cast<double>(to - from);
    m.all /= n;
    for (double& e : m.band) e /= n;
    return m;
  };
  const Hop before = mean(0, static_cast<std::size_t>(p.before_hops));
  const Hop now = mean(kept_ - static_cast<std::size_t>(p.now_hops), kept_);
  if (now.all < p.floor_power) return std::nullopt;
  const bool louder = now.all >= p.rise * before.all;
  // Over a chord still ringing the energy rises by little, but the pick's attack brings back
  // what the ring lost in the upper bands. Only over a ring: after an onset, once the strum's
  // own swells and beats in its bands are past, and near the last onset's level (not in the
  // room's noise where the ring has died away).
  const bool new_sound = p.flux_db > 0 && last_power_ > 0 && index_ >= flux_from_ &&
                         now.all >= p.flux_level * last_power_ &&
                         now.all >= p.flux_rise * before.all && Flux(before, now) >= p.flux_db;
  // The weaker rise over a strum's ring: reported as weak, and it holds back no other onset.
  const bool weak = !louder && !new_sound && p.weak_flux_db > 0 && over_strum_ &&
                    index_ >= flux_from_ && index_ >= weak_quiet_until_ &&
                    now.all >= p.flux_level * last_power_ && now.all >= before.all &&
                    Flux(before, now) >= p.weak_flux_db;
  if (!louder && !new_sound && !weak) return std::nullopt;

  // The strum began at the first hop of the rise, not where the rise was noticed.
  std::size_t first = static_cast<std::size_t>(p.before_hops);
  const double flux_db = weak ? p.weak_flux_db : p.flux_db;
  const auto risen = [&](const Hop& h) {
    return louder ? h.all >= p.start_rise * before.all + p.floor_power / 4
                  : Flux(before, h) >= flux_db / 2;
  };
  while (first < kept_ - 1 && !risen(hops_[first])) ++first;
  const std::int64_t onset = index_ - static_cast<std::int64_t>(kept_ - first) * hop_;
  if (weak) {
    weak_quiet_until_ = index_ + std::lround(p.weak_refractory_s / p.hop_s) * hop_;
    return Onset{onset, false, now.all, true};
  }
  quiet_until_ = index_ + static_cast<std::int64_t>(std::lround(p.refractory_s / p.hop_s)) * hop_;
  // What sounded from the first sample (a room, or a chord struck before) is no strum of its own
  // whose swells and beats the flux must wait out: a strum over that ring (through a pedal that
  // holds the ring's level, it rises by too little for the energy) is the flux's after a moment.
  const bool at_start = onset <= 0 && before.all < p.silence_power;
  flux_from_ = index_ + flux_wait_;
  over_strum_ = before.all >= p.silence_power;
  if (!at_start) {
    last_power_ = now.all;
  } else if (p.start_flux_wait_s >= 0) {
    last_power_ = now.all;
    flux_from_ = index_ + start_wait_;
  }
  return Onset{std::max<std::int64_t>(0, onset), before.all < p.silence_power, now.all};
}

}  // namespace tavik::listen
