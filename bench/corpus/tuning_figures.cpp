#include "bench/corpus/tuning_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bench/corpus/corpus.h"
#include "listen/tuning_tracker.h"

namespace tavik::corpus {
namespace {

// The line's thresholds, against the tuning played.
constexpr double kOff = 20, kInTune = 10, kWithin = 5;

double Pct(int part, int whole) { return whole ? 100.0 * part / whole : 0.0; }

double AbsPercentile(std::vector<double> v, double p) {
  if (v.empty()) return NAN;
  for (double& x : v) x = std::abs(x);
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(std::lround(p * static_cast<double>(v.size() - 1)))];
}

double Median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

void TuningFigures::AddStrum(const std::string& source, double detune,
                             const listen::Heard& heard) {
  if (heard.kind == listen::HeardKind::kSilent) return;
  for (Strums* s : {&all_, &by_source_[source]}) {
    ++s->cases;
    if (heard.tuning_cents) {
      ++s->measured;
      s->errors.push_back(*heard.tuning_cents - detune);
    }
  }
  // The line on this strum alone: the same guitar strummed the same way, over and over.
  listen::TuningTracker tracker;
  for (int i = 0; i < listen::kTuningStrums; ++i) tracker.Add(heard);
  const std::optional<int> said = tracker.Said();
  if (std::abs(detune) > kOff) {
    ++off_;
    off_right_ += heard.tuning_cents && (*heard.tuning_cents < 0) == (detune < 0) &&
                  std::abs(*heard.tuning_cents - detune) <= kWithin;
  } else if (std::abs(detune) <= kInTune) {
    ++in_tune_;
    in_tune_said_ += said.has_value();
  } else {
    ++between_;
    between_said_ += said.has_value();
  }
}

void TuningFigures::AddGuitar(double detune, const std::vector<std::optional<int>>& said) {
  const bool ever = std::any_of(said.begin(), said.end(), [](const auto& s) { return s.has_value(); });
  const std::optional<int> last = said.empty() ? std::nullopt : said.back();
  if (std::abs(detune) > kOff) {
    ++guitars_off_;
    guitars_off_said_ += last.has_value();
    guitars_off_right_ += last && (*last < 0) == (detune < 0) && std::abs(*last - detune) <= kWithin;
  } else if (std::abs(detune) <= kInTune) {
    ++guitars_in_tune_;
    guitars_in_tune_said_ += ever;
  } else {
    ++guitars_between_;
    guitars_between_said_ += last.has_value();
  }
}

void TuningFigures::Print() const {
  std::printf("tuning heard against the tuning played (cents), strums with pitch:\n");
  std::printf("  %-24s %6s %9s %8s %8s %8s\n", "source", "strums", "measured", "median",
              "|e| 50%", "|e| 95%");
  const auto row = [](const std::string& name, const Strums& s) {
    std::printf("  %-24s %6d %8.1f%% %+8.1f %8.1f %8.1f\n", name.c_str(), s.cases,
                Pct(s.measured, s.cases), Median(s.errors), AbsPercentile(s.errors, 0.5),
                AbsPercentile(s.errors, 0.95));
  };
  for (const auto& [name, s] : by_source_) row(name, s);
  row("all", all_);
  std::printf(
      "  strums over 20 cents off heard on their side within 5 cents: %.1f%% (%d of %d)   "
      "target: all\n",
      Pct(off_right_, off_), off_right_, off_);
  std::printf(
      "  the line said on a strum within 10 cents (strummed %d times): %.2f%% (%d of %d)   "
      "target: never\n",
      listen::kTuningStrums, Pct(in_tune_said_, in_tune_), in_tune_said_, in_tune_);
  std::printf("  the line said on a strum 10..20 cents off (strummed %d times): %.1f%% (%d of %d)\n",
              listen::kTuningStrums, Pct(between_said_, between_), between_said_, between_);
  if (guitars_off_ + guitars_in_tune_ + guitars_between_ == 0) return;
  std::printf("guitars strummed %d times, the line after the last strum:\n", kDetunedStrums);
  std::printf("  over 20 cents off: said %.1f%%, on its side within 5 cents %.1f%% (%d of %d)\n",
              Pct(guitars_off_said_, guitars_off_), Pct(guitars_off_right_, guitars_off_),
              guitars_off_right_, guitars_off_);
  std::printf("  10..20 cents off: said %.1f%% (%d of %d)\n",
              Pct(guitars_between_said_, guitars_between_), guitars_between_said_,
              guitars_between_);
  std::printf("  within 10 cents: said after any strum %.2f%% (%d of %d)   target: never\n",
              Pct(guitars_in_tune_said_, guitars_in_tune_), guitars_in_tune_said_,
              guitars_in_tune_);
}

}  // namespace tavik::corpus
