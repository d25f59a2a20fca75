#include "bench/corpus/effects.h"

#include <fcntl.h>
#include <fftw3.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "bench/corpus/dice.h"

extern char** environ;

namespace tavik::corpus {
namespace {

double DbToGain(double db) { return std::pow(10.0, db / 20); }

// FNV-1a over bytes: names a cached file after what made it.
std::uint64_t Hash(std::uint64_t h, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  return h;
}

bool WriteWav(const std::string& path, const std::vector<float>& s, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  const auto written = sf_writef_float(f, s.data(), static_cast<sf_count_t>(s.size()));
  sf_close(f);
  return written == static_cast<sf_count_t>(s.size());
}

// Runs lv2file on one plugin; false when it fails or crashes (some of guitarix's plugins do
// under lv2file). Its chatter goes to /dev/null.
bool RunLv2File(const std::string& in, const std::string& out, const Lv2Plugin& plugin) {
  std::vector<std::string> args = {"lv2file", "-i", in, "-o", out, "--ignore-clipping"};
  for (const auto& [port, value] : plugin.controls) {
    args.push_back("-p");
    args.push_back(port + ":" + std::to_string(value));
  }
  args.push_back(plugin.uri);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "lv2file", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

Eq Eq::Make(Type type, double hz, double rate, double q, double gain_db) {
  const double w = 2 * std::numbers::pi * std::min(hz, rate * 0.45) / rate;
  const double cw = std::cos(w), alpha = std::sin(w) / (2 * q);
  const double a = DbToGain(gain_db / 2);  // the shelves' and the peak's amplitude
  double b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
  switch (type) {
    case Type::kLowPass:
      b0 = b2 = (1 - cw) / 2;
      b1 = 1 - cw;
      a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
      break;
    case Type::kHighPass:
      b0 = b2 = (1 + cw) / 2;
      b1 = -(1 + cw);
      a0 = 1 + alpha, a1 = -2 * cw, a2 = 1 - alpha;
      break;
    case Type::kPeak:
      b0 = 1 + alpha * a, b1 = -2 * cw, b2 = 1 - alpha * a;
      a0 = 1 + alpha / a, a1 = -2 * cw, a2 = 1 - alpha / a;
      break;
    case Type::kLowShelf:
    case Type::kHighShelf: {
      const double s = type == Type::kLowShelf ? 1 : -1;
      const double root = 2 * std::sqrt(a) * alpha;
      b0 = a * ((a + 1) - s * (a - 1) * cw + root);
      b1 = s * 2 * a * ((a - 1) - s * (a + 1) * cw);
      b2 = a * ((a + 1) - s * (a - 1) * cw - root);
      a0 = (a + 1) + s * (a - 1) * cw + root;
      a1 = -s * 2 * ((a - 1) + s * (a + 1) * cw);
      a2 = (a + 1) + s * (a - 1) * cw - root;
      break;
    }
  }
  Eq f;
  f.b0 = b0 / a0, f.b1 = b1 / a0, f.b2 = b2 / a0, f.a1 = a1 / a0, f.a2 = a2 / a0;
  return f;
}

double Peak(const std::vector<float>& s) {
  double peak = 0;
  for (float x : s) peak = std::max(peak, static_cast<double>(std::abs(x)));
  return peak;
}

void ApplyCabinet(std::vector<float>& s, const Cabinet& cabinet, int rate) {
  using Type = Eq::Type;
  constexpr double kButterworth = std::numbers::sqrt2 / 2;
  // 4th-order Butterworth low-pass: the two sections' Q.
  constexpr double kQ4a = 0.5412, kQ4b = 1.3066;
  std::vector<Eq> chain = {
      Eq::Make(Type::kHighPass, cabinet.high_pass_hz, rate, kButterworth),
      Eq::Make(Type::kPeak, cabinet.resonance_hz, rate, 1.5, cabinet.resonance_db),
      Eq::Make(Type::kPeak, cabinet.presence_hz, rate, 1.0, cabinet.presence_db),
      Eq::Make(Type::kLowPass, cabinet.low_pass_hz, rate, kQ4a),
      Eq::Make(Type::kLowPass, cabinet.low_pass_hz, rate, kQ4b),
  };
  for (float& x : s) {
    double v = x;
    for (Eq& f : chain) v = f(v);
    x = static_cast<float>(v);
  }
}

double Rise(double x, double from, double to) {
  if (x <= from) return 0;
  if (x >= to) return 1;
  return 0.5 - 0.5 * std::cos(std::numbers::pi * (x - from) / (to - from));
}

std::vector<float> Decimate(const std::vector<float>& s, int factor) {
  if (factor <= 1) return s;
  // 127 taps under a Blackman window: flat to 0.8 of the new half rate (-0.1 dB), 6 dB down at
  // 0.9, and 80 dB down or more from 1.06 of it on, where a tone would fold back into the band.
  constexpr int kHalf = 63;
  const double cutoff = 0.9 / factor;  // of the old half rate
  std::vector<float> impulse(2 * kHalf + 1);
  double sum = 0;
  for (int k = -kHalf; k <= kHalf; ++k) {
    const double x = std::numbers::pi * cutoff * k;
    const double sinc = k == 0 ? 1 : std::sin(x) / x;
    const double w = 0.42 + 0.5 * std::cos(std::numbers::pi * k / (kHalf + 1)) +
                     0.08 * std::cos(2 * std::numbers::pi * k / (kHalf + 1));
    impulse[static_cast<std::size_t>(k + kHalf)] = static_cast<float>(sinc * w);
    sum += sinc * w;
  }
  for (float& tap : impulse) tap = static_cast<float>(tap / sum);
  // The filter delays by half its length: the tail that the delay pushes out is kept, and each
  // sample kept is read that much later.
  std::vector<float> filtered = s;
  filtered.resize(s.size() + kHalf, 0.0f);
  Convolve(filtered, impulse);
  std::vector<float> out;
  out.reserve(s.size() / static_cast<std::size_t>(factor) + 1);
  for (std::size_t n = 0; n < s.size(); n += static_cast<std::size_t>(factor)) {
    out.push_back(filtered[n + kHalf]);
  }
  return out;
}

void ApplyOverdrive(std::vector<float>& s, double drive) {
  const double peak = std::max(1e-9, Peak(s));
  const double bias = 0.15;
  for (float& x : s) {
    x = static_cast<float>(std::tanh(drive * x / peak + bias) - std::tanh(bias));
  }
}

void ApplyHighGain(std::vector<float>& s, const HighGain& amp, int rate) {
  using Type = Eq::Type;
  const double peak = std::max(1e-9, Peak(s));
  // The pedal: its tight low end (a drive pedal cuts below ~700 Hz before it clips: the mid
  // hump), a soft clipper, a little of the low end back after it.
  Eq pedal_in = Eq::Make(Type::kHighPass, 700, rate, 0.7);
  Eq pedal_out = Eq::Make(Type::kLowShelf, 300, rate, 0.7, 6);
  // The preamp: the two halves clip at different levels, so even harmonics and the difference
  // tones come in; a coupling high-pass takes off the offset.
  Eq coupling = Eq::Make(Type::kHighPass, 30, rate, 0.7);
  const double preamp = DbToGain(amp.preamp_db);
  std::vector<Eq> stack = {
      Eq::Make(Type::kLowShelf, 150, rate, 0.7, amp.bass_db),
      Eq::Make(Type::kPeak, 700, rate, 0.8, amp.mid_db),
      Eq::Make(Type::kHighShelf, 2500, rate, 0.7, amp.treble_db),
  };
  for (float& x : s) {
    const double in = x / peak;
    const double pedal = pedal_out(std::tanh(amp.pedal_drive * (0.4 * in + pedal_in(in))));
    const double v = preamp * 0.1 * pedal;
    // Positive half: hard-ish clipping from 1 - bias; negative half: softer, at 1.
    const double clipped = v > 0 ? (1 - amp.bias) * std::tanh(v / (1 - amp.bias)) : std::tanh(v);
    double y = coupling(clipped);
    for (Eq& f : stack) y = f(y);
    x = static_cast<float>(y);
  }
  ApplyCabinet(s, amp.cabinet, rate);
}

std::vector<float> ApplyLv2(const std::vector<float>& s, int rate,
                            const std::vector<Lv2Plugin>& chain, const std::string& folder,
                            int seed, std::string& error) {
  std::uint64_t h = 14695981039346656037ull;
  h = Hash(h, s.data(), s.size() * sizeof(float));
  h = Hash(h, &rate, sizeof rate);
  for (const Lv2Plugin& p : chain) {
    h = Hash(h, p.uri.data(), p.uri.size());
    for (const auto& [port, value] : p.controls) {
      h = Hash(h, port.data(), port.size());
      h = Hash(h, &value, sizeof value);
    }
  }
  char name[64];
  std::snprintf(name, sizeof name, "lv2-%d-%016llx.wav", seed, static_cast<unsigned long long>(h));
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string cached = (std::filesystem::path(folder) / name).string();
  int cached_rate = 0;
  std::vector<float> out = ReadSound(cached, cached_rate);
  if (!out.empty() && cached_rate == rate) return out;

  // Each process's own working files: two corpus runs rendering the same case at once (one cache
  // folder) would otherwise run lv2file on each other's half-written input. The cached file comes
  // whole, by a rename.
  const std::string working = cached + "." + std::to_string(getpid());
  const std::string in_path = working + ".in.wav", out_path = working + ".out.wav";
  if (!WriteWav(in_path, s, rate)) {
    error = "cannot write " + in_path + " (is the cache folder writable?)";
    return {};
  }
  for (const Lv2Plugin& p : chain) {
    if (!RunLv2File(in_path, out_path, p)) {
      error = "lv2file failed on " + p.uri + " (install lv2file and guitarix-lv2)";
      std::filesystem::remove(in_path, ec);
      std::filesystem::remove(out_path, ec);
      return {};
    }
    std::filesystem::rename(out_path, in_path, ec);
  }
  out = ReadSound(in_path, cached_rate);
  out.resize(s.size(), 0.0f);  // lv2file keeps the length; this only guards
  std::filesystem::rename(in_path, cached, ec);
  return out;
}

std::vector<float> RoomImpulse(double rt60_s, double direct_to_reverb_db, int rate,
                               std::uint32_t seed) {
  Dice dice(seed);
  const auto length = static_cast<std::size_t>(rt60_s * rate);
  std::vector<float> ir(length, 0.0f);
  // The tail, from the first reflection on (a room of a few metres: 3-8 ms).
  const double first_s = dice.Uniform(0.003, 0.008);
  const double ln1000 = std::log(1000.0);  // 60 dB of amplitude
  double lp = 0, tail_energy = 0;
  for (std::size_t n = static_cast<std::size_t>(first_s * rate); n < length; ++n) {
    const double t = static_cast<double>(n) / rate;
    // Duller as it goes: the one-pole's coefficient falls from 0.9 to 0.3 over the decay.
    const double brightness = 0.9 - 0.6 * std::min(1.0, t / rt60_s);
    lp += brightness * (dice.Uniform(-1, 1) - lp);
    const double build_up = std::min(1.0, (t - first_s) / 0.01);  // 10 ms to grow dense
    const double v = lp * std::exp(-ln1000 * t / rt60_s) * build_up;
    ir[n] = static_cast<float>(v);
    tail_energy += v * v;
  }
  // Early reflections: the walls, floor and ceiling, 5 to 40 ms, each weaker than the direct.
  const int reflections = 6;
  for (int i = 0; i < reflections; ++i) {
    const auto at = static_cast<std::size_t>(dice.Uniform(0.005, 0.04) * rate);
    if (at < length)
      ir[at] += static_cast<float>(dice.Uniform(0.2, 0.6) * (dice.Chance(0.5) ? 1 : -1));
  }
  // The direct sound, and the rest scaled to the direct-to-reverberant ratio asked for.
  const double tail_gain =
      tail_energy > 0 ? std::sqrt(DbToGain(-direct_to_reverb_db) / tail_energy) : 0;
  for (std::size_t n = 1; n < length; ++n) ir[n] = static_cast<float>(ir[n] * tail_gain);
  if (!ir.empty()) ir[0] = 1;
  return ir;
}

void Convolve(std::vector<float>& s, const std::vector<float>& impulse) {
  if (s.empty() || impulse.empty()) return;
  std::size_t size = 1;
  while (size < s.size() + impulse.size()) size *= 2;
  const std::size_t bins = size / 2 + 1;
  std::vector<float> a(size, 0.0f), b(size, 0.0f);
  std::copy(s.begin(), s.end(), a.begin());
  std::copy(impulse.begin(), impulse.end(), b.begin());
  auto* fa = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * bins));
  auto* fb = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * bins));
  const int n = static_cast<int>(size);
  fftwf_plan pa = fftwf_plan_dft_r2c_1d(n, a.data(), fa, FFTW_ESTIMATE);
  fftwf_plan pb = fftwf_plan_dft_r2c_1d(n, b.data(), fb, FFTW_ESTIMATE);
  fftwf_execute(pa);
  fftwf_execute(pb);
  for (std::size_t k = 0; k < bins; ++k) {
    const float re = fa[k][0] * fb[k][0] - fa[k][1] * fb[k][1];
    const float im = fa[k][0] * fb[k][1] + fa[k][1] * fb[k][0];
    fa[k][0] = re;
    fa[k][1] = im;
  }
  fftwf_plan back = fftwf_plan_dft_c2r_1d(n, fa, a.data(), FFTW_ESTIMATE);
  fftwf_execute(back);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = a[i] / static_cast<float>(size);
  fftwf_destroy_plan(back);
  fftwf_destroy_plan(pb);
  fftwf_destroy_plan(pa);
  fftwf_free(fb);
  fftwf_free(fa);
}

Patch ReadPatch(const std::string& path) {
  // The GF1 patch layout: a 239-byte header (file 129, instrument 63, layer 47) whose byte 198
  // is the number of waves; each wave a 96-byte header and its data.
  constexpr std::size_t kHeader = 239, kWaveCount = 198, kWaveHeader = 96;
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
  Patch patch;
  if (bytes.size() < kHeader || std::string(bytes.begin(), bytes.begin() + 8) != "GF1PATCH") {
    return patch;
  }
  const auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                      bytes[at + 3] << 24);
  };
  std::size_t at = kHeader;
  for (int w = 0; w < bytes[kWaveCount] && at + kWaveHeader <= bytes.size(); ++w) {
    // Offsets in the wave's header: 8 data size, 12 loop start, 16 loop end (bytes), 20 rate,
    // 22 low, 26 high and 30 root frequency (mHz), 55 mode bits (1: 16-bit, 2: unsigned,
    // 4: loops).
    const std::uint32_t size = u32(at + 8);
    const int mode = bytes[at + 55];
    const int width = (mode & 1) ? 2 : 1;
    Patch::Wave wave;
    wave.rate = bytes[at + 20] | bytes[at + 21] << 8;
    wave.low_hz = u32(at + 22) / 1000.0;
    wave.high_hz = u32(at + 26) / 1000.0;
    wave.root_hz = u32(at + 30) / 1000.0;
    wave.loops = (mode & 4) != 0;
    wave.loop_start = u32(at + 12) / width;
    wave.loop_end = u32(at + 16) / width;
    at += kWaveHeader;
    if (at + size > bytes.size()) break;
    for (std::size_t i = 0; i + width <= size; i += width) {
      double v = width == 2
                     ? static_cast<std::int16_t>(bytes[at + i] | bytes[at + i + 1] << 8) / 32768.0
                     : static_cast<std::int8_t>(bytes[at + i]) / 128.0;
      if (mode & 2) v += v < 0 ? 1 : -1;  // unsigned: the sign bit flipped
      wave.data.push_back(static_cast<float>(v));
    }
    at += size;
    wave.loop_end = std::min(wave.loop_end, wave.data.size());
    if (wave.loop_end <= wave.loop_start + 1) wave.loops = false;
    if (!wave.data.empty() && wave.root_hz > 0) patch.waves.push_back(std::move(wave));
  }
  return patch;
}

void PlayPatch(const Patch& patch, std::vector<float>& out, std::size_t start, double hz,
               double gain, double decay_s, int rate) {
  if (patch.waves.empty()) return;
  const Patch::Wave* best = &patch.waves.front();
  for (const Patch::Wave& w : patch.waves) {
    if (hz >= w.low_hz && hz <= w.high_hz) {
      best = &w;
      break;
    }
    if (std::abs(std::log(hz / w.root_hz)) < std::abs(std::log(hz / best->root_hz))) best = &w;
  }
  const double step = hz / best->root_hz * best->rate / rate;
  double pos = 0;
  for (std::size_t n = start; n < out.size(); ++n) {
    if (best->loops && pos >= static_cast<double>(best->loop_end)) {
      pos -= static_cast<double>(best->loop_end - best->loop_start);
    }
    const auto i = static_cast<std::size_t>(pos);
    if (i + 1 >= best->data.size()) break;
    const double frac = pos - static_cast<double>(i);
    const double v = best->data[i] * (1 - frac) + best->data[i + 1] * frac;
    const double t = static_cast<double>(n - start) / rate;
    out[n] += static_cast<float>(gain * v * std::exp(-t / decay_s));
    pos += step;
  }
}

std::vector<float> ReadSound(const std::string& path, int& rate) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return {};
  std::vector<float> frames(static_cast<std::size_t>(info.frames) * info.channels);
  const sf_count_t got = sf_readf_float(f, frames.data(), info.frames);
  sf_close(f);
  std::vector<float> mono(static_cast<std::size_t>(std::max<sf_count_t>(got, 0)));
  for (std::size_t i = 0; i < mono.size(); ++i) {
    double sum = 0;
    for (int c = 0; c < info.channels; ++c) sum += frames[i * info.channels + c];
    mono[i] = static_cast<float>(sum / info.channels);
  }
  rate = info.samplerate;
  return mono;
}

std::vector<float> Resample(const std::vector<float>& s, int from_rate, int rate,
                            double semitones) {
  const double step = std::exp2(semitones / 12) * from_rate / rate;
  std::vector<float> out;
  for (double pos = 0; pos + 1 < static_cast<double>(s.size()); pos += step) {
    const auto i = static_cast<std::size_t>(pos);
    const double frac = pos - static_cast<double>(i);
    out.push_back(static_cast<float>(s[i] * (1 - frac) + s[i + 1] * frac));
  }
  return out;
}

}  // namespace tavik::corpus
