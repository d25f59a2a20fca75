#include "bench/corpus/tuning_figures.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>

#include "bench/corpus/corpus.h"
#include "listen/tuning_tracker.h"

namespace tavik::corpus {
namespace {

// The line's thresholds, against the tuning played.
constexpr double kOff = 20, kInTune = 10, kWithin = 5;
// Played further off than this, a strum lies nearer the tuning of the semitone beside it, which
// it may be heard at (a guitar 55 cents high is 45 cents low of the next semitone): left out.
constexpr double kBeyond = 45;
// A guitar in tune with itself: its strings, and each string's partials, within this many cents
// of each other. One whose strings disagree by more (or a sample whose partials do: a muted
// string's thump) has no one tuning to be heard at.
constexpr double kAgree = 10;

constexpr int kOwnPartials = 4;  // a note's partials its own tuning is placed from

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

// |DTFT| of the windowed samples at hz.
double MagnitudeAt(const std::vector<double>& x, int rate, double hz) {
  const std::complex<double> step = std::polar(1.0, -2 * std::numbers::pi * hz / rate);
  std::complex<double> turn = 1, sum = 0;
  for (std::size_t n = 0; n < x.size(); ++n) {
    sum += x[n] * turn;
    turn *= step;
    if (n % 1024 == 1023) turn /= std::abs(turn);  // keeps the rotation on the unit circle
  }
  return std::abs(sum);
}

}  // namespace

std::optional<PlayedTuning::Played> PlayedTuning::Of(const Case& c) {
  if (!c.recording.empty() || c.notes.empty() || c.shape == Shape::kNoise ||
      c.shape == Shape::kSilence) {
    return std::nullopt;
  }
  double sum = 0, lowest = 1e9, highest = -1e9, partials_apart = 0;
  for (std::size_t i = 0; i < c.notes.size(); ++i) {
    const std::optional<Played> own =
        Own(c, c.notes[i], i < c.velocities.size() ? c.velocities[i] : 100);
    if (!own) return std::nullopt;
    partials_apart = std::max(partials_apart, own->spread);
    const double string = own->cents + (i < c.string_cents.size() ? c.string_cents[i] : 0);
    sum += string;
    lowest = std::min(lowest, string);
    highest = std::max(highest, string);
  }
  return Played{c.detune_cents + sum / static_cast<double>(c.notes.size()),
                std::max(highest - lowest, partials_apart)};
}

std::optional<PlayedTuning::Played> PlayedTuning::Own(const Case& c, int note, int velocity) {
  // A SoundFont plays another sample for another velocity, and each has its own tuning.
  const auto key = std::make_tuple(c.soundfont, c.patch, c.plucked, c.program, note, velocity);
  if (const auto known = own_.find(key); known != own_.end()) return known->second;
  Case alone = PlainCase(Shape::kSingle, {note}, c.program, c.plucked);
  alone.velocities = {velocity};
  alone.soundfont = c.soundfont;
  alone.patch = c.patch;
  alone.echo_s.clear();
  alone.echo_gain.clear();
  alone.snr_db = alone.hum_db = 150;
  alone.high_pass_hz = 20;
  alone.low_pass_hz = 20000;
  alone.onset_s = 0.05;
  alone.length_s = 1.3;
  const std::vector<float> s = renderer_.Render(alone);
  std::optional<Played>& own = own_[key];
  const int rate = alone.sample_rate;
  // Where the listening hears a strum: from 20 ms after the onset, a quarter of a second (a
  // sampled string's pitch glides as it rings).
  const auto from = static_cast<std::size_t>(0.07 * rate);
  const auto length = static_cast<std::size_t>(0.245 * rate);
  if (s.size() < from + length) return own;
  std::vector<double> x(length);
  for (std::size_t n = 0; n < length; ++n) {
    const double phase = (static_cast<double>(n) + 0.5) / static_cast<double>(length);
    x[n] = s[from + n] * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * phase));
  }
  // Each of its lowest partials' peaks within 60 cents of where the note puts it, in 1-cent
  // steps, then a parabola through the log magnitudes either side of the highest; the note's
  // tuning is their median (a sampled string's fundamental can lie apart from its series).
  const double f0 = 440 * std::exp2((note - 69) / 12.0);
  std::vector<double> partials;
  for (int h = 1; h <= kOwnPartials && h * f0 < 0.45 * rate; ++h) {
    std::vector<double> level;
    for (int cents = -60; cents <= 60; ++cents) {
      level.push_back(std::log(MagnitudeAt(x, rate, h * f0 * std::exp2(cents / 1200.0)) + 1e-30));
    }
    const auto top =
        static_cast<std::size_t>(std::max_element(level.begin(), level.end()) - level.begin());
    if (top == 0 || top + 1 == level.size()) continue;
    const double a = level[top - 1], b = level[top], d = level[top + 1];
    const double curve = a - 2 * b + d;
    partials.push_back(static_cast<double>(top) - 60 + (curve < 0 ? 0.5 * (a - d) / curve : 0));
  }
  if (!partials.empty()) {
    const auto [lowest, highest] = std::minmax_element(partials.begin(), partials.end());
    own = Played{Median(partials), *highest - *lowest};
  }
  return own;
}

void TuningFigures::AddStrum(const std::string& source, const PlayedTuning::Played& played,
                             const listen::Heard& heard) {
  const double detune = played.cents;
  if (heard.kind == listen::HeardKind::kSilent) return;
  if (std::abs(detune) > kBeyond) {
    ++beyond_;
    return;
  }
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
    const bool right = heard.tuning_cents && (*heard.tuning_cents < 0) == (detune < 0) &&
                       std::abs(*heard.tuning_cents - detune) <= kWithin;
    ++off_;
    off_right_ += right;
    if (played.spread <= kAgree) {
      ++off_true_;
      off_true_right_ += right;
    }
  } else if (std::abs(detune) <= kInTune) {
    ++in_tune_;
    in_tune_said_ += said.has_value();
    if (played.spread <= kAgree) {
      ++in_tune_true_;
      in_tune_true_said_ += said.has_value();
    }
  } else {
    ++between_;
    between_said_ += said.has_value();
  }
}

void TuningFigures::AddGuitar(const PlayedTuning::Played& played,
                              const std::vector<std::optional<int>>& said) {
  const double detune = played.cents;
  const bool agree = played.spread <= kAgree;
  const bool ever =
      std::any_of(said.begin(), said.end(), [](const auto& s) { return s.has_value(); });
  const int last_said = said.empty() ? 0 : said.back().value_or(0);  // 0: nothing said
  if (std::abs(detune) > kBeyond) {
    ++beyond_;
    return;
  }
  if (std::abs(detune) > kOff) {
    const bool right = last_said != 0 && (last_said < 0) == (detune < 0) &&
                       std::abs(last_said - detune) <= kWithin;
    ++guitars_off_;
    guitars_off_said_ += last_said != 0;
    guitars_off_right_ += right;
    guitars_off_true_ += agree;
    guitars_off_true_right_ += agree && right;
  } else if (std::abs(detune) <= kInTune) {
    ++guitars_in_tune_;
    guitars_in_tune_said_ += ever;
    guitars_in_tune_true_ += agree;
    guitars_in_tune_true_said_ += agree && ever;
  } else {
    ++guitars_between_;
    guitars_between_said_ += last_said != 0;
  }
}

void TuningFigures::Print() const {
  std::printf(
      "tuning heard against the tuning played (cents: the detune, each string's own error and "
      "each note's own in the sample set), strums:\n");
  std::printf("  %-24s %6s %9s %8s %8s %8s\n", "source", "strums", "measured", "median", "|e| 50%",
              "|e| 95%");
  const auto row = [](const std::string& name, const Strums& s) {
    std::printf("  %-24s %6d %8.1f%% %+8.1f %8.1f %8.1f\n", name.c_str(), s.cases,
                Pct(s.measured, s.cases), Median(s.errors), AbsPercentile(s.errors, 0.5),
                AbsPercentile(s.errors, 0.95));
  };
  for (const auto& [name, s] : by_source_) row(name, s);
  row("all", all_);
  std::printf("  strums over 20 cents off heard on their side within 5 cents: %.1f%% (%d of %d)\n",
              Pct(off_right_, off_), off_right_, off_);
  std::printf(
      "    of them those whose strings and partials agree within %.0f cents: %.1f%% (%d of %d)   "
      "target: all\n",
      kAgree, Pct(off_true_right_, off_true_), off_true_right_, off_true_);
  std::printf("  the line said on a strum within 10 cents (strummed %d times): %.2f%% (%d of %d)\n",
              listen::kTuningStrums, Pct(in_tune_said_, in_tune_), in_tune_said_, in_tune_);
  std::printf(
      "    of them those whose strings and partials agree within %.0f cents: %.2f%% (%d of %d)   "
      "target: never\n",
      kAgree, Pct(in_tune_true_said_, in_tune_true_), in_tune_true_said_, in_tune_true_);
  std::printf(
      "  the line said on a strum 10..20 cents off (strummed %d times): %.1f%% (%d of %d)\n",
      listen::kTuningStrums, Pct(between_said_, between_), between_said_, between_);
  std::printf("  strums and guitars played over %.1f cents off, left out: %d\n", kBeyond, beyond_);
  if (guitars_off_ + guitars_in_tune_ + guitars_between_ == 0) return;
  std::printf("guitars strummed %d times, the line after the last strum:\n", kDetunedStrums);
  std::printf("  over 20 cents off: said %.1f%%, on its side within 5 cents %.1f%% (%d of %d)\n",
              Pct(guitars_off_said_, guitars_off_), Pct(guitars_off_right_, guitars_off_),
              guitars_off_right_, guitars_off_);
  std::printf("    of them those whose strings and partials agree: %.1f%% (%d of %d)\n",
              Pct(guitars_off_true_right_, guitars_off_true_), guitars_off_true_right_,
              guitars_off_true_);
  std::printf("  10..20 cents off: said %.1f%% (%d of %d)\n",
              Pct(guitars_between_said_, guitars_between_), guitars_between_said_,
              guitars_between_);
  std::printf("  within 10 cents: said after any strum %.2f%% (%d of %d)\n",
              Pct(guitars_in_tune_said_, guitars_in_tune_), guitars_in_tune_said_,
              guitars_in_tune_);
  std::printf(
      "    of them those whose strings and partials agree: %.2f%% (%d of %d)   target: never\n",
      Pct(guitars_in_tune_true_said_, guitars_in_tune_true_), guitars_in_tune_true_said_,
      guitars_in_tune_true_);
}

}  // namespace tavik::corpus
