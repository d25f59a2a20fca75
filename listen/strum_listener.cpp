#include "listen/strum_listener.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "listen/onset_detector.h"
#include "listen/strum_analysis.h"

namespace tavik::listen {
namespace {

constexpr double kLevelS = 0.05;  // the level meter's

double Power(std::span<const float> samples) {
  double sum = 0;
  for (const float x : samples) sum += static_cast<double>(x) * x;
  return samples.empty() ? 0.0 : sum / static_cast<double>(samples.size());
}

}  // namespace

StrumListener::StrumListener(int sample_rate, const Parameters& parameters)
    : sample_rate_(std::max(1, sample_rate)),
      window_(parameters.window),
      rise_(parameters.onset.rise),
      unsure_odds_(parameters.decision.unsure_odds),
      analyzer_(std::make_unique<StrumAnalyzer>(sample_rate_, parameters)),
      onsets_(std::make_unique<OnsetDetector>(sample_rate_, parameters.onset)),
      history_size_(
          std::max<std::int64_t>(1, std::lround(parameters.window.history_s * sample_rate_))) {
  history_ = std::make_unique<float[]>(history_size_);
  Reset();
}

StrumListener::~StrumListener() = default;

void StrumListener::Reset() {
  std::fill(history_.get(), history_.get() + history_size_, 0.0f);
  onsets_->Reset();
  fed_ = 0;
  pending_onset_ = -1;
  pending_from_silence_ = false;
  pending_at_start_ = false;
  pending_weak_ = false;
  strum_rings_ = false;
  analyses_ = 0;
  last_told_root_ = -1;
  last_onset_ = -1;
  second_look_from_ = -1;
}

std::optional<Heard> StrumListener::Feed(std::span<const float> samples) {
  std::optional<Heard> decision;
  for (float sample : samples) {
    sample = std::clamp(std::isfinite(sample) ? sample : 0.0f, -1.0f, 1.0f);
    history_[fed_ % history_size_] = sample;
    ++fed_;
    if (const std::optional<Onset> onset = onsets_->Push(sample)) Heed(*onset);
    if (pending_onset_ >= 0 && fed_ >= pending_due_) {
      if (std::optional<Heard> d = DecidePending(fed_)) decision = d;
    }
    if (second_look_from_ >= 0 && fed_ >= second_look_from_ + analyzer_->WindowSamples()) {
      if (std::optional<Heard> d = LookAgain()) decision = d;
    }
  }
  return decision;
}

void StrumListener::Heed(const Onset& onset) {
  // A strum being heard out is not cut short by the next; its decision comes first. What rose
  // out of silence may have been the room beginning, or a chord ringing when the input opened,
  // and what rose far less than what follows it a fan, a door, a room's noise swelling: a strum
  // after it is the one to decide.
  if (onset.weak ? StrumPending() || !strum_rings_
                 : pending_onset_ >= 0 && !pending_from_silence_ && !pending_weak_ &&
                       onset.power < rise_ * pending_power_) {
    return;
  }
  // The new strum decides: the last one is not looked at again.
  second_look_from_ = -1;
  pending_onset_ = onset.sample;
  pending_power_ = onset.power;
  pending_from_silence_ = onset.from_silence;
  pending_weak_ = onset.weak;
  pending_at_start_ = onset.from_silence && onset.sample == 0;
  pending_due_ = onset.sample + analyzer_->SkipSamples() + analyzer_->WindowSamples();
  if (pending_at_start_) {
    pending_due_ =
        std::max<std::int64_t>(pending_due_, std::lround(window_.start_wait_s * sample_rate_));
  }
}

std::optional<Heard> StrumListener::Finish() {
  if (pending_onset_ < 0) return std::nullopt;
  return DecidePending(fed_);
}

std::vector<float> StrumListener::Copy(std::int64_t from, std::int64_t to, std::int64_t end) const {
  std::vector<float> out;
  from = std::max(from, std::max<std::int64_t>(0, fed_ - history_size_));
  to = std::min(to, end);
  for (std::int64_t i = from; i < to; ++i) out.push_back(history_[i % history_size_]);
  return out;
}

std::optional<Heard> StrumListener::DecidePending(std::int64_t end) {
  const std::int64_t onset = pending_onset_;
  const bool weak = pending_weak_;
  pending_onset_ = -1;
  pending_weak_ = false;
  const std::int64_t oldest = std::max<std::int64_t>(0, fed_ - history_size_);
  const auto copy = [&](std::int64_t from, std::int64_t to) { return Copy(from, to, end); };
  const std::int64_t strum_from = onset + analyzer_->SkipSamples();
  std::vector<float> strum = copy(strum_from, strum_from + analyzer_->WindowSamples());
  if (pending_at_start_) {
    // What sounded from the input's opening rings on and fades. Where its latest part held its
    // level, a strum came in meanwhile, too softly over it to be found: that strum decides.
    // There is nothing before either to take off.
    const std::int64_t latest_from = std::max<std::int64_t>(0, end - analyzer_->WindowSamples());
    std::vector<float> latest = copy(latest_from, end);
    if (10 * std::log10((Power(latest) + 1e-20) / (Power(strum) + 1e-20)) >=
        window_.start_held_db) {
      strum.swap(latest);
    }
  }
  const std::int64_t before_to =
      onset - static_cast<std::int64_t>(std::lround(window_.background_gap_s * sample_rate_));
  const std::vector<float> before =
      !pending_at_start_ && before_to - analyzer_->WindowSamples() >= oldest
          ? copy(before_to - analyzer_->WindowSamples(), before_to)
          : std::vector<float>{};
  StrumFeatures features;
  // A weak rise tells a power chord or nothing: why another strum is none is not weighed.
  Heard heard = analyzer_->Analyze(strum, before, &features, !weak);
  ++analyses_;
  // Even when a soft strum may have come in: a distorted chord's sustain holds its level too.
  heard.from_opening = pending_at_start_;
  // A weak rise that brings no power chord, or the one the last strum was judged on (a near miss
  // whose third fades first), was the ring's own swell: nothing is told of it.
  if (weak && (heard.kind != HeardKind::kPowerChord || heard.root == last_told_root_)) {
    return std::nullopt;
  }
  if (kept_features_ != nullptr) *kept_features_ = features;
  // Not a power chord at first: looked at again on its sustain, once what sounded before it has
  // stopped. Sound from the opening has no before, and its latest part was looked at already.
  if (heard.kind != HeardKind::kPowerChord && !pending_at_start_ && window_.second_look_s > 0) {
    const double before_db = 10 * std::log10((Power(before) + 1e-20) / (Power(strum) + 1e-20));
    // A third is looked at again only over a chord still ringing, whose third it may have been.
    const bool third_may_be_before =
        window_.second_look_third_ring_db >= 0 && before_db >= -window_.second_look_third_ring_db;
    // The rules' third, as this was tuned on: the reason told may be the reasons' model's.
    const Why rules = features.why_weighed ? features.why_weighed->rules : heard.why;
    if (rules != Why::kThirdRinging || third_may_be_before) {
      second_look_onset_ = onset;
      // What stood still under the strum (a room) still stands; a chord before it has stopped.
      const bool room_only = before_db <= -window_.second_look_room_db;
      second_look_before_ = room_only ? before : std::vector<float>{};
      second_look_from_ = onset + std::lround(window_.second_look_s * sample_rate_);
      first_look_root_ = features.judged ? features.judged->root : -1;
      first_look_odds_ = features.judged ? features.judged->odds : 0;
    }
  }
  // A rise that leaves silence was a click, not a strum; one out of silence into a sound that
  // holds its level, with little that notes explain, was the room beginning. Either way the
  // listening goes on.
  strum_rings_ = false;
  if (heard.kind == HeardKind::kSilent) return std::nullopt;
  if (pending_from_silence_ && features.fit < window_.start_fit_min) {
    const std::span<const float> all(strum);
    const std::span<const float> first = all.first(all.size() / 2);
    const double fade =
        10 * std::log10((Power(first) + 1e-20) / (Power(all.subspan(first.size())) + 1e-20));
    if (fade < window_.room_fade_db) return std::nullopt;
  }
  last_onset_ = onset;
  strum_rings_ = heard.pitched;
  last_told_root_ = heard.kind == HeardKind::kPowerChord ? heard.root
                    : features.judged                    ? features.judged->root % 12
                                                         : -1;
  return heard;
}

std::optional<Heard> StrumListener::LookAgain() {
  const std::vector<float> strum =
      Copy(second_look_from_, second_look_from_ + analyzer_->WindowSamples(), fed_);
  second_look_from_ = -1;
  StrumFeatures features;
  Heard heard = analyzer_->Analyze(strum, second_look_before_, &features);
  ++analyses_;
  // Only news is told: a strum still not a power chord was said to be so already. It is told
  // only when both looks together are surer than the first look's bar: a second chance is a
  // lower bar otherwise. A first look that judged another root, or none, said no as the rules do.
  if (heard.kind != HeardKind::kPowerChord || !features.judged) return std::nullopt;
  const double first_odds =
      features.judged->root == first_look_root_ ? first_look_odds_ : -unsure_odds_;
  if (features.judged->odds + window_.second_look_first_weight * first_odds <
      window_.second_look_odds) {
    return std::nullopt;
  }
  heard.second_look = true;
  last_onset_ = second_look_onset_;
  last_told_root_ = heard.root;
  return heard;
}

double StrumListener::LevelDbfs() const {
  const std::int64_t count =
      std::min({fed_, history_size_, static_cast<std::int64_t>(kLevelS * sample_rate_)});
  if (count <= 0) return -200;
  double power = 0;
  for (std::int64_t i = fed_ - count; i < fed_; ++i) {
    const double x = history_[i % history_size_];
    power += x * x;
  }
  return std::max(-200.0, 10 * std::log10(power / static_cast<double>(count) + 1e-20));
}

RecordingListener::RecordingListener(int sample_rate, const Parameters& parameters)
    : listener_(std::max(1, sample_rate), parameters),
      longest_(static_cast<std::int64_t>(std::lround(kHeardS * std::max(1, sample_rate)))) {}

RecordingListener::~RecordingListener() = default;

bool RecordingListener::Feed(std::span<const float> samples) {
  // In the blocks of a capture, so that a decision is taken where the window would take it.
  constexpr std::int64_t kBlock = 1024;
  // A first strum not named a power chord is heard out to its second look, as the window does.
  while (!samples.empty() && !first_.settled() && heard_ < longest_) {
    const auto n = static_cast<std::size_t>(std::min(
        {static_cast<std::int64_t>(samples.size()), kBlock - heard_ % kBlock, longest_ - heard_}));
    first_.Take(listener_.Feed(samples.first(n)), listener_);
    heard_ += static_cast<std::int64_t>(n);
    samples = samples.subspan(n);
  }
  return first_.settled() || heard_ >= longest_;
}

Heard RecordingListener::Finish() {
  first_.TakeLast(listener_);
  return first_.heard().value_or(Heard{});
}

Heard HearFirstStrum(std::span<const float> samples, int sample_rate,
                     const Parameters& parameters) {
  RecordingListener listener(sample_rate, parameters);
  listener.Feed(samples);
  return listener.Finish();
}

}  // namespace tavik::listen
