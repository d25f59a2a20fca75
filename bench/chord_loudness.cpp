// The loudness of each chord in a stereo monitor recording made by monitor_recorder: EBU R128
// integrated loudness over what sounds after each click (the gates leave out the silence around
// it) and the true peak, with libebur128.
//
// Usage: chord_loudness REC.raw REC.raw.stamps SECONDS CLICK_NS...
// Measures SECONDS from each click; prints a line per click:
//   integrated_lufs true_peak_dbtp sample_peak_dbfs status
// status: ok, silent (nothing above the gates) or outside (the click is not in the recording).
#include <ebur128.h>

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

constexpr unsigned kChannels = 2;

struct Stamp {
  std::int64_t frame;
  std::int64_t played_ns;
};

// The frame played out at `ns`, from the stamp nearest in time.
std::int64_t FrameAt(const std::vector<Stamp>& stamps, double rate, std::int64_t ns) {
  const auto nearest = std::min_element(stamps.begin(), stamps.end(), [ns](auto a, auto b) {
    return std::llabs(a.played_ns - ns) < std::llabs(b.played_ns - ns);
  });
  return nearest->frame + std::llround(static_cast<double>(ns - nearest->played_ns) * rate / 1e9);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s REC.raw REC.raw.stamps SECONDS CLICK_NS...\n", argv[0]);
    return 2;
  }
  const std::string raw_path = argv[1];
  std::ifstream raw(raw_path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(raw), std::istreambuf_iterator<char>()};
  std::vector<std::int16_t> samples(bytes.size() / sizeof(std::int16_t));
  std::copy_n(bytes.data(), samples.size() * sizeof(std::int16_t),
              reinterpret_cast<char*>(samples.data()));
  const auto frames = static_cast<std::int64_t>(samples.size() / kChannels);

  double rate = 48000;
  std::ifstream time(raw_path + ".time");
  time >> rate;
  std::vector<Stamp> stamps;
  std::ifstream stamp_file(argv[2]);
  for (Stamp s{}; stamp_file >> s.frame >> s.played_ns;) stamps.push_back(s);
  if (stamps.empty() || rate <= 0) {
    std::fprintf(stderr, "chord_loudness: no stamps or rate for %s\n", raw_path.c_str());
    return 1;
  }
  const double seconds = std::strtod(argv[3], nullptr);

  for (int i = 4; i < argc; ++i) {
    const std::int64_t begin = FrameAt(stamps, rate, std::strtoll(argv[i], nullptr, 10));
    const std::int64_t end = begin + std::llround(seconds * rate);
    if (begin < 0 || end > frames) {
      std::printf("- - - outside\n");
      continue;
    }
    ebur128_state* meter = ebur128_init(kChannels, static_cast<unsigned long>(rate),
                                        EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    ebur128_add_frames_short(meter, samples.data() + begin * kChannels,
                             static_cast<std::size_t>(end - begin));
    double lufs = -HUGE_VAL;
    ebur128_loudness_global(meter, &lufs);
    double true_peak = 0;
    for (unsigned channel = 0; channel < kChannels; ++channel) {
      double peak = 0;
      ebur128_true_peak(meter, channel, &peak);
      true_peak = std::max(true_peak, peak);
    }
    ebur128_destroy(&meter);
    int sample_peak = 0;
    for (auto k = begin * kChannels; k < end * kChannels; ++k) {
      sample_peak = std::max(sample_peak, std::abs(static_cast<int>(samples[k])));
    }
    if (!std::isfinite(lufs)) {
      std::printf("- - - silent\n");
      continue;
    }
    std::printf("%.2f %.2f %.2f ok\n", lufs, 20 * std::log10(true_peak),
                20 * std::log10(std::max(sample_peak, 1) / 32768.0));
  }
  return 0;
}
