// Finds, after each click, the chord in a monitor recording made by monitor_recorder: how long
// after the click it was heard, how long it was held, how long it stayed audible, and whether
// it broke off anywhere.
//
// Onset: the first sample above a threshold well over the noise before the click (silence may
// carry dither), then back to the end of the last 2 ms that were all at the noise level, so that
// the threshold does not delay the onset by the attack's rise.
// Release: the envelope (RMS over 5 ms, every 1 ms) is flat while the key is held and falls
// steeply, about 0.35 dB per ms, once it is let go. The first fall of 8 dB within 30 ms that
// stays down for 30 ms more marks the release; a hinge (flat, then a straight fall) fitted
// around it gives the moment it began. A line fitted to the whole fall would not do: the fall
// starts softly, and the line put the release some 5 ms early.
// Times come from the recorder's stamps: a sample's play-out time is the median of what the
// stamps within 100 ms of it say, so the sink's slight drift against the clock does not count.
//
// Usage: chord_analysis REC.raw REC.raw.stamps CLICK_NS...
// Prints a line per click:
//   latency_ms hold_ms audible_ms level_dbfs timebase_ms gaps longest_gap_ms status
// timebase_ms: half the spread of the stamps that dated the onset; gaps: silences of 1 ms or
// more while the chord was held; status: ok, silent (no sound after the click), unreleased (sound
// without a release) or outside (the click is not in the recording). A figure that could not
// be taken is "-".
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using Stamp = std::pair<std::int64_t, std::int64_t>;  // sample index, played-out ns

// Play-out times of a recording's samples.
class TimeBase {
 public:
  TimeBase(double rate, std::vector<Stamp> stamps) : rate_(rate), stamps_(std::move(stamps)) {}

  // The time of sample n, and half the spread of what the stamps say of it.
  std::pair<double, double> TimeOf(std::int64_t n) const {
    const auto reach = static_cast<std::int64_t>(rate_ / 10);
    auto first = std::lower_bound(stamps_.begin(), stamps_.end(), n - reach, BySample);
    auto last = std::lower_bound(stamps_.begin(), stamps_.end(), n + reach, BySample);
    // Too few near it, at the recording's ends: the nearest twenty.
    if (last - first < 5) {
      first = std::lower_bound(stamps_.begin(), stamps_.end(), n, BySample);
      last = first;
      for (int i = 0; i < 10 && first != stamps_.begin(); ++i) --first;
      for (int i = 0; i < 10 && last != stamps_.end(); ++i) ++last;
    }
    std::vector<double> says;
    for (auto it = first; it != last; ++it) {
      says.push_back(static_cast<double>(it->second) +
                     static_cast<double>(n - it->first) * 1e9 / rate_);
    }
    std::sort(says.begin(), says.end());
    return {says[says.size() / 2], (says.back() - says.front()) / 2.0};
  }

  // The sample played out at ns.
  std::int64_t SampleAt(std::int64_t ns) const {
    const auto& [n0, t0] = stamps_.front();
    auto n = n0 + static_cast<std::int64_t>(static_cast<double>(ns - t0) * rate_ / 1e9);
    for (int i = 0; i < 3; ++i) {
      n += static_cast<std::int64_t>(
          std::llround((static_cast<double>(ns) - TimeOf(n).first) * rate_ / 1e9));
    }
    return n;
  }

 private:
  static bool BySample(const Stamp& stamp, std::int64_t n) { return stamp.first < n; }

  double rate_;
  std::vector<Stamp> stamps_;
};

struct Result {
  double latency_ms = NAN;
  double hold_ms = NAN;
  double audible_ms = NAN;
  double level_dbfs = NAN;
  double timebase_ms = NAN;
  int gaps = 0;
  double longest_gap_ms = 0;
  const char* status = "silent";
};

constexpr double kFullScale = 32768.0;
constexpr double kLowestThreshold = 100.0;  // -50 dBFS
constexpr double kReleaseDropDb = 8.0;
constexpr double kReleaseSpanMs = 30.0;
constexpr double kAudibleRangeDb = 40.0;

double Db(double rms) { return 20.0 * std::log10(std::max(rms, 1e-3) / kFullScale); }

class Analysis {
 public:
  Analysis(std::vector<std::int16_t> samples, double rate, TimeBase base)
      : x_(std::move(samples)), rate_(rate), base_(std::move(base)) {}

  std::int64_t SampleAt(std::int64_t ns) const { return base_.SampleAt(ns); }
  std::int64_t size() const { return static_cast<std::int64_t>(x_.size()); }

  // The click's sound: sought from the click up to `end` (the next click or the recording's end).
  Result Measure(std::int64_t click_ns, std::int64_t end) const {
    Result result;
    const std::int64_t click = SampleAt(click_ns);
    if (click < 0 || click >= size()) {
      result.status = "outside";
      return result;
    }
    end = std::min(end, size());

    int noise = 0;
    for (std::int64_t i = std::max<std::int64_t>(0, click - Samples(100)); i < click; ++i) {
      noise = std::max(noise, Magnitude(i));
    }
    const double high = std::max(kLowestThreshold, 4.0 * noise + 8.0);
    const int quiet = noise + 2;

    std::int64_t loud = -1;
    for (std::int64_t i = click; i < end; ++i) {
      if (Magnitude(i) > high) {
        loud = i;
        break;
      }
    }
    if (loud < 0) return result;

    std::int64_t onset = loud;
    const std::int64_t quiet_run = Samples(2);
    std::int64_t run = 0;
    for (std::int64_t i = loud; i >= std::max<std::int64_t>(0, loud - Samples(20)); --i) {
      if (Magnitude(i) <= quiet) {
        if (++run == quiet_run) {
          onset = i + quiet_run;
          break;
        }
      } else {
        run = 0;
      }
    }
    const auto [heard_ns, spread_ns] = base_.TimeOf(onset);
    result.latency_ms = (heard_ns - static_cast<double>(click_ns)) / 1e6;
    result.timebase_ms = spread_ns / 1e6;

    // Envelope from the onset: env[t] is the level over the 5 ms from t ms after it.
    const std::int64_t window = Samples(5);
    const std::int64_t hop = Samples(1);
    std::vector<double> env;
    for (std::int64_t start = onset; start + window <= end; start += hop) {
      double sum = 0;
      for (std::int64_t i = start; i < start + window; ++i) {
        sum += static_cast<double>(x_[i]) * x_[i];
      }
      env.push_back(Db(std::sqrt(sum / static_cast<double>(window))));
    }
    const auto span = static_cast<std::size_t>(kReleaseSpanMs);
    // The fall must last: a dropout (the synthesizer late with its audio) is a short silence in
    // the middle of the chord, which would otherwise pass for the release.
    const auto stays_down = [&](std::size_t t) {
      for (std::size_t u = t + span; u <= t + 2 * span; ++u) {
        if (env[u] > env[t] - kReleaseDropDb) return false;
      }
      return true;
    };
    std::size_t drop = 0;
    for (std::size_t t = 50; t + 2 * span < env.size(); ++t) {
      if (stays_down(t)) {
        drop = t;
        break;
      }
    }
    if (drop == 0) {
      CountGaps(onset, end, quiet, result);
      result.status = "unreleased";
      return result;
    }
    // The held level: the median over the 200 ms before the fall.
    std::vector<double> held(env.begin() + static_cast<std::ptrdiff_t>(std::max<std::size_t>(
                                               20, drop > 200 ? drop - 200 : 0)),
                             env.begin() + static_cast<std::ptrdiff_t>(drop) + 1);
    std::nth_element(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(held.size() / 2),
                     held.end());
    const double hold_level = held[held.size() / 2];
    result.level_dbfs = hold_level;

    // A hinge fitted to the envelope: the held level, then a straight fall in dB from the knee,
    // over the first 10 dB of the fall, where it is still straight. The knee is sought in 0.1 ms
    // steps; for each, the fall's slope is the least-squares one.
    std::size_t ten_down = drop;
    while (ten_down + 1 < env.size() && env[ten_down] > hold_level - 10.0) ++ten_down;
    const std::size_t from = drop > 50 ? drop - 50 : 0;
    double release = static_cast<double>(drop);
    double best_error = INFINITY;
    for (double knee = static_cast<double>(drop) - 30.0; knee < static_cast<double>(ten_down);
         knee += 0.1) {
      double along = 0, squares = 0;
      for (std::size_t t = from; t <= ten_down; ++t) {
        const double after = static_cast<double>(t) - knee;
        if (after <= 0) continue;
        along += (hold_level - env[t]) * after;
        squares += after * after;
      }
      const double slope = squares > 0 ? along / squares : 0.0;
      double error = 0;
      for (std::size_t t = from; t <= ten_down; ++t) {
        const double after = std::max(0.0, static_cast<double>(t) - knee);
        const double miss = env[t] - (hold_level - slope * after);
        error += miss * miss;
      }
      if (error < best_error) {
        best_error = error;
        release = knee;
      }
    }
    // Each envelope value stands for the 5 ms after its start: its middle is 2.5 ms later.
    const double middle = static_cast<double>(window) * 1000.0 / rate_ / 2.0;
    result.hold_ms = release + middle;

    // The end of the tail, as for the release, must last: a dropout in the tail is no end.
    const auto stays_quiet = [&](std::size_t t) {
      for (std::size_t u = t; u < std::min(env.size(), t + span); ++u) {
        if (env[u] >= hold_level - kAudibleRangeDb) return false;
      }
      return true;
    };
    for (std::size_t u = drop; u < env.size(); ++u) {
      if (stays_quiet(u)) {
        result.audible_ms = static_cast<double>(u) + middle;
        break;
      }
    }
    CountGaps(onset, onset + Samples(release), quiet, result);
    result.status = "ok";
    return result;
  }

 private:
  std::int64_t Samples(double ms) const {
    return static_cast<std::int64_t>(std::llround(ms * rate_ / 1000.0));
  }
  int Magnitude(std::int64_t i) const { return std::abs(static_cast<int>(x_[i])); }

  // Silences of 1 ms or more while the chord is held. Its waveform is near zero only for a few
  // samples at a time, so these are audio the server did not get in time (an underrun).
  void CountGaps(std::int64_t from, std::int64_t to, int quiet, Result& result) const {
    result.gaps = 0;
    result.longest_gap_ms = 0;
    std::int64_t run = 0;
    for (std::int64_t i = from; i <= to; ++i) {
      if (i < to && Magnitude(i) <= quiet) {
        ++run;
        continue;
      }
      if (run >= Samples(1)) {
        ++result.gaps;
        result.longest_gap_ms =
            std::max(result.longest_gap_ms, static_cast<double>(run) * 1000.0 / rate_);
      }
      run = 0;
    }
  }

  std::vector<std::int16_t> x_;
  double rate_;
  TimeBase base_;
};

void PrintFigure(double value) {
  if (std::isnan(value)) {
    std::printf(" -");
  } else {
    std::printf(" %.3f", value);
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s REC.raw REC.raw.stamps CLICK_NS...\n", argv[0]);
    return 2;
  }
  std::ifstream raw(argv[1], std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(raw)),
                                std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                           (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }

  const std::string stamps_path = argv[2];
  std::ifstream time_file(stamps_path.substr(0, stamps_path.rfind('.')) + ".time");
  double rate = 0;
  if (!(time_file >> rate) || rate <= 0) {
    std::fprintf(stderr, "chord_analysis: no sample rate beside %s\n", argv[2]);
    return 1;
  }
  std::ifstream stamp_file(stamps_path);
  std::vector<Stamp> stamps;
  long long index = 0;
  long long played_ns = 0;
  while (stamp_file >> index >> played_ns) stamps.emplace_back(index, played_ns);
  if (stamps.empty()) {
    std::fprintf(stderr, "chord_analysis: no stamps in %s\n", argv[2]);
    return 1;
  }

  std::vector<std::int64_t> clicks;
  for (int i = 3; i < argc; ++i) clicks.push_back(std::strtoll(argv[i], nullptr, 10));
  const Analysis analysis(std::move(samples), rate, TimeBase(rate, std::move(stamps)));
  for (std::size_t i = 0; i < clicks.size(); ++i) {
    const std::int64_t end =
        i + 1 < clicks.size() ? analysis.SampleAt(clicks[i + 1]) : analysis.size();
    const Result result = analysis.Measure(clicks[i], end);
    PrintFigure(result.latency_ms);
    PrintFigure(result.hold_ms);
    PrintFigure(result.audible_ms);
    PrintFigure(result.level_dbfs);
    PrintFigure(result.timebase_ms);
    std::printf(" %d", result.gaps);
    PrintFigure(result.longest_gap_ms);
    std::printf(" %s\n", result.status);
  }
  return 0;
}
