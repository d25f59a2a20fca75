#include "listen/strum_listener.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "listen/onset_detector.h"
#include "listen/strum_analysis.h"

namespace tavik::listen {
namespace {

constexpr double kLevelS = 0.05;  // the level meter's

}  // namespace

StrumListener::StrumListener(int sample_rate, const Parameters& parameters)
    : sample_rate_(std::max(1, sample_rate)),
      window_(parameters.window),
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
  last_onset_ = -1;
}

std::optional<Heard> StrumListener::Feed(std::span<const float> samples) {
  std::optional<Heard> decision;
  const std::int64_t needed = analyzer_->SkipSamples() + analyzer_->WindowSamples();
  for (float sample : samples) {
    sample = std::clamp(std::isfinite(sample) ? sample : 0.0f, -1.0f, 1.0f);
    history_[fed_ % history_size_] = sample;
    ++fed_;
    const std::optional<std::int64_t> onset = onsets_->Push(sample);
    // A strum being heard out is not cut short by the next; its decision comes first.
    if (onset && pending_onset_ < 0) pending_onset_ = *onset;
    if (pending_onset_ >= 0 && fed_ >= pending_onset_ + needed) decision = DecidePending(fed_);
  }
  return decision;
}

std::optional<Heard> StrumListener::Finish() {
  if (pending_onset_ < 0) return std::nullopt;
  return DecidePending(fed_);
}

std::optional<Heard> StrumListener::DecidePending(std::int64_t end) {
  const std::int64_t onset = pending_onset_;
  pending_onset_ = -1;
  last_onset_ = onset;
  const std::int64_t oldest = std::max<std::int64_t>(0, fed_ - history_size_);
  const auto copy = [&](std::int64_t from, std::int64_t to) {
    std::vector<float> out;
    from = std::max(from, oldest);
    to = std::min(to, end);
    for (std::int64_t i = from; i < to; ++i) out.push_back(history_[i % history_size_]);
    return out;
  };
  const std::int64_t strum_from = onset + analyzer_->SkipSamples();
  const std::vector<float> strum = copy(strum_from, strum_from + analyzer_->WindowSamples());
  const std::int64_t before_to =
      onset - static_cast<std::int64_t>(std::lround(window_.background_gap_s * sample_rate_));
  const std::vector<float> before = before_to - analyzer_->WindowSamples() >= oldest
                                        ? copy(before_to - analyzer_->WindowSamples(), before_to)
                                        : std::vector<float>{};
  return analyzer_->Analyze(strum, before);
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
    : sample_rate_(std::max(1, sample_rate)),
      listener_(sample_rate_, parameters),
      hold_(static_cast<std::int64_t>(std::lround(kLeadFromS * sample_rate_))),
      longest_(static_cast<std::int64_t>(std::lround(kHeardS * sample_rate_))) {
  held_.reserve(static_cast<std::size_t>(hold_));
}

RecordingListener::~RecordingListener() = default;

bool RecordingListener::Feed(std::span<const float> samples) {
  while (!samples.empty() && !decision_ && heard_ < longest_) {
    if (started_) {
      const auto n = static_cast<std::size_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(samples.size()), longest_ - heard_));
      Listen(samples.first(n));
      samples = samples.subspan(n);
      continue;
    }
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(samples.size()),
                               hold_ - static_cast<std::int64_t>(held_.size())));
    held_.insert(held_.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(n));
    samples = samples.subspan(n);
    if (static_cast<std::int64_t>(held_.size()) == hold_) Start();
  }
  return decision_.has_value() || heard_ >= longest_;
}

Heard RecordingListener::Finish() {
  if (!started_) Start();
  if (!decision_) decision_ = listener_.Finish();
  return decision_.value_or(Heard{});
}

void RecordingListener::Start() {
  started_ = true;
  // A recording may begin right on its strum. 100 ms of the recording's own quietest level in
  // front (its room noise, or the tail of its chord) lets a first strum rise as it would from the
  // room, and leaves a recording of the room alone flat.
  const auto hop = static_cast<std::size_t>(std::max(1, sample_rate_ / 100));
  double quietest = held_.size() >= hop ? 1e9 : 0;
  for (std::size_t from = 0; from + hop <= held_.size(); from += hop) {
    double power = 0;
    for (std::size_t i = from; i < from + hop; ++i) power += double{held_[i]} * held_[i];
    quietest = std::min(quietest, power / static_cast<double>(hop));
  }
  const double amplitude = std::sqrt(3 * quietest);  // uniform noise in +-a has a power of a²/3
  std::vector<float> lead(10 * hop);
  std::uint32_t noise = 12345;
  for (float& x : lead) {
    noise = noise * 1664525u + 1013904223u;
    x = static_cast<float>(amplitude * (noise / 2147483648.0 - 1));
  }
  decision_ = listener_.Feed(lead);
  std::vector<float> held;  // freed once heard
  held.swap(held_);
  if (!decision_) {
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(held.size()), longest_));
    Listen(std::span<const float>(held).first(n));
  }
}

void RecordingListener::Listen(std::span<const float> samples) {
  // In the blocks of a capture, so that a decision is taken where the window would take it.
  constexpr std::size_t kBlock = 1024;
  for (std::size_t from = 0; from < samples.size() && !decision_; from += kBlock) {
    const std::size_t n = std::min(kBlock, samples.size() - from);
    decision_ = listener_.Feed(samples.subspan(from, n));
    heard_ += static_cast<std::int64_t>(n);
  }
}

Heard HearFirstStrum(std::span<const float> samples, int sample_rate,
                     const Parameters& parameters) {
  RecordingListener listener(sample_rate, parameters);
  listener.Feed(samples);
  return listener.Finish();
}

}  // namespace tavik::listen
