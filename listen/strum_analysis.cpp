#include "listen/strum_analysis.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace tavik::listen {
namespace {

constexpr double kLowestHz = 70;        // below it a microphone gives little but hum
constexpr double kHighestHz = 2200;     // the partials above say little more about the notes
constexpr double kHarmonicSlope = 0.8;  // a partial's weight in a note profile: h^-slope
constexpr double kRollOffHz = 100;      // microphones lose the lowest fundamentals
constexpr int kSolverSweeps = 200;
constexpr double kSilentDbfs = -80;

// Decision thresholds, set on the corpus's tuning half.
constexpr double kBassShare = 0.25;  // of the strongest low note, to count as the bass
constexpr double kFifthMin = 0.15;   // of the root's weight
constexpr double kThirdMax = 0.15;
constexpr double kFourthMax = 0.15;
constexpr double kStrayMax = 0.35;
constexpr double kFitMin = 0.3;

double NoteHz(double note, double tuning_cents) {
  return 440.0 * std::exp2((note - 69) / 12 + tuning_cents / 1200);
}

// The Hann window's spectral peak, |delta| in window bins; zero outside the main lobe.
double HannPeak(double delta) {
  delta = std::abs(delta);
  if (delta >= 2) return 0;
  if (delta < 1e-9) return 1;
  if (std::abs(delta - 1) < 1e-9) return 0.5;
  const double x = std::numbers::pi * delta;
  return std::abs(std::sin(x) / x / (1 - delta * delta));
}

}  // namespace

struct StrumAnalyzer::Fft {
  explicit Fft(int size)
      : in(fftwf_alloc_real(size)),
        out(fftwf_alloc_complex(size / 2 + 1)),
        plan(fftwf_plan_dft_r2c_1d(size, in, out, FFTW_ESTIMATE)) {}
  ~Fft() {
    fftwf_destroy_plan(plan);
    fftwf_free(out);
    fftwf_free(in);
  }
  Fft(const Fft&) = delete;
  Fft& operator=(const Fft&) = delete;

  float* in;
  fftwf_complex* out;
  fftwf_plan plan;
};

StrumAnalyzer::StrumAnalyzer(int sample_rate)
    : sample_rate_(sample_rate),
      window_length_(static_cast<int>(std::lround(kWindowS * sample_rate))),
      skip_(static_cast<int>(std::lround(kSkipS * sample_rate))) {
  // Zero-padded to twice the window at least, so that peaks are drawn finely enough to place.
  fft_size_ = 1;
  while (fft_size_ < 2 * window_length_) fft_size_ *= 2;
  first_bin_ = static_cast<int>(std::ceil(kLowestHz * fft_size_ / sample_rate));
  last_bin_ =
      std::min(fft_size_ / 2, static_cast<int>(std::floor(std::min(kHighestHz, sample_rate * 0.45) *
                                                          fft_size_ / sample_rate)));
  window_.resize(window_length_);
  for (int i = 0; i < window_length_; ++i) {
    window_[i] =
        static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * (i + 0.5) / window_length_));
  }
  fft_ = std::make_unique<Fft>(fft_size_);
}

StrumAnalyzer::~StrumAnalyzer() = default;

void StrumAnalyzer::Magnitudes(std::span<const float> samples, std::vector<double>& out) {
  const std::size_t n = std::min<std::size_t>(samples.size(), window_length_);
  std::fill(fft_->in, fft_->in + fft_size_, 0.0f);
  for (std::size_t i = 0; i < n; ++i) fft_->in[i] = samples[i] * window_[i];
  fftwf_execute(fft_->plan);
  // A sine of amplitude a peaks at a: the Hann window's gain is half its length.
  const double scale = 2.0 / (0.5 * window_length_);
  out.resize(last_bin_ - first_bin_ + 1);
  for (int k = first_bin_; k <= last_bin_; ++k) {
    out[k - first_bin_] = scale * std::hypot(fft_->out[k][0], fft_->out[k][1]);
  }
}

// The guitar's tuning against equal temperament at A = 440 Hz, from where the strong peaks sit
// between the semitones: a circular mean, since -50 and +50 cents are the same place.
double StrumAnalyzer::EstimateTuning(const std::vector<double>& magnitude) const {
  const double top = *std::max_element(magnitude.begin(), magnitude.end());
  if (top <= 0) return 0;
  double sum_cos = 0, sum_sin = 0;
  for (std::size_t i = 1; i + 1 < magnitude.size(); ++i) {
    const double m = magnitude[i];
    if (m < 0.05 * top || m < magnitude[i - 1] || m <= magnitude[i + 1]) continue;
    const double l = std::log(magnitude[i - 1] + 1e-12), c = std::log(m + 1e-12),
                 r = std::log(magnitude[i + 1] + 1e-12);
    const double denominator = l - 2 * c + r;
    const double offset = denominator < 0 ? 0.5 * (l - r) / denominator : 0;
    const double hz = (first_bin_ + i + offset) * sample_rate_ / fft_size_;
    if (hz < 90 || hz > 1500) continue;
    const double cents = 1200 * std::log2(hz / 440);
    const double angle = 2 * std::numbers::pi * cents / 100;
    sum_cos += m * m * std::cos(angle);
    sum_sin += m * m * std::sin(angle);
  }
  if (sum_cos == 0 && sum_sin == 0) return 0;
  return std::atan2(sum_sin, sum_cos) / (2 * std::numbers::pi) * 100;
}

// Non-negative least squares over the note profiles, by coordinate descent on the normal
// equations: small (a few dozen notes), and every step keeps the weights non-negative.
void StrumAnalyzer::Transcribe(const std::vector<double>& magnitude, double tuning_cents,
                               std::array<double, kNoteCount>& notes, double& fit) const {
  const std::size_t bins = magnitude.size();
  std::vector<double> profiles(kNoteCount * bins, 0.0);
  const double bins_per_hz = static_cast<double>(fft_size_) / sample_rate_;
  const double window_bins = static_cast<double>(fft_size_) / window_length_;
  const double top_hz = (last_bin_ + 0.5) / bins_per_hz;
  for (int j = 0; j < kNoteCount; ++j) {
    double* profile = &profiles[j * bins];
    const double f0 = NoteHz(kLowestNote + j, tuning_cents);
    for (int h = 1; h * f0 < top_hz; ++h) {
      const double hz = h * f0;
      const double weight =
          std::pow(h, -kHarmonicSlope) * (hz * hz / (hz * hz + kRollOffHz * kRollOffHz));
      const double centre = hz * bins_per_hz;
      const int from = std::max(first_bin_, static_cast<int>(std::ceil(centre - 2 * window_bins)));
      const int to = std::min(last_bin_, static_cast<int>(std::floor(centre + 2 * window_bins)));
      for (int k = from; k <= to; ++k) {
        profile[k - first_bin_] += weight * HannPeak((k - centre) / window_bins);
      }
    }
    double norm = 0;
    for (std::size_t k = 0; k < bins; ++k) norm += profile[k] * profile[k];
    norm = std::sqrt(norm);
    if (norm > 0) {
      for (std::size_t k = 0; k < bins; ++k) profile[k] /= norm;
    }
  }
  std::array<std::array<double, kNoteCount>, kNoteCount> gram{};
  std::array<double, kNoteCount> projection{};
  for (int i = 0; i < kNoteCount; ++i) {
    const double* a = &profiles[i * bins];
    projection[i] = std::inner_product(a, a + bins, magnitude.begin(), 0.0);
    for (int j = i; j < kNoteCount; ++j) {
      const double* b = &profiles[j * bins];
      gram[i][j] = gram[j][i] = std::inner_product(a, a + bins, b, 0.0);
    }
  }
  notes.fill(0);
  std::array<double, kNoteCount> gradient = projection;  // projection - gram * notes
  for (int sweep = 0; sweep < kSolverSweeps; ++sweep) {
    for (int j = 0; j < kNoteCount; ++j) {
      if (gram[j][j] <= 0) continue;
      const double updated = std::max(0.0, notes[j] + gradient[j] / gram[j][j]);
      const double change = updated - notes[j];
      if (change == 0) continue;
      notes[j] = updated;
      for (int i = 0; i < kNoteCount; ++i) gradient[i] -= gram[i][j] * change;
    }
  }
  const double energy =
      std::inner_product(magnitude.begin(), magnitude.end(), magnitude.begin(), 0.0);
  double explained = 0;
  for (int j = 0; j < kNoteCount; ++j) explained += notes[j] * (projection[j] + gradient[j]);
  fit = energy > 0 ? explained / energy : 0;
}

Heard StrumAnalyzer::Analyze(std::span<const float> strum, std::span<const float> before,
                             StrumFeatures* features) {
  StrumFeatures local;
  StrumFeatures& f = features ? *features : local;
  f = StrumFeatures{};

  double power = 0;
  const std::size_t n = std::min<std::size_t>(strum.size(), window_length_);
  for (std::size_t i = 0; i < n; ++i) power += static_cast<double>(strum[i]) * strum[i];
  f.level_dbfs = 10 * std::log10(power / window_length_ + 1e-20);
  if (f.level_dbfs < kSilentDbfs) return Heard{};

  Magnitudes(strum, strum_magnitude_);
  if (before.size() >= static_cast<std::size_t>(window_length_)) {
    Magnitudes(before.last(window_length_), before_magnitude_);
    for (std::size_t k = 0; k < strum_magnitude_.size(); ++k) {
      strum_magnitude_[k] = std::max(0.0, strum_magnitude_[k] - before_magnitude_[k]);
    }
  }
  f.tuning_cents = EstimateTuning(strum_magnitude_);
  Transcribe(strum_magnitude_, f.tuning_cents, f.notes, f.fit);

  const auto weight = [&](int note) {
    const int j = note - kLowestNote;
    return j >= 0 && j < kNoteCount ? f.notes[j] : 0.0;
  };
  // The bass: the lowest note near the strongest of the guitar's low notes.
  constexpr int kBassTop = 64;
  double low_top = 0;
  for (int note = kLowestNote; note <= kBassTop; ++note) low_top = std::max(low_top, weight(note));
  double total = std::accumulate(f.notes.begin(), f.notes.end(), 0.0);
  const Heard other{HeardKind::kOther, -1};
  if (low_top <= 0 || total <= 0) return other;
  int bass = kLowestNote;
  while (weight(bass) < kBassShare * low_top) ++bass;
  f.bass = bass;

  const double root = weight(bass) + weight(bass + 12);
  f.fifth = weight(bass + 7) / root;
  f.third =
      std::max({weight(bass + 3), weight(bass + 4), weight(bass + 15), weight(bass + 16)}) / root;
  f.fourth = std::max(weight(bass + 5), weight(bass + 17)) / root;
  double chord = 0;
  for (int note = bass; note <= kHighestNote; ++note) {
    const int interval = (note - bass) % 12;
    if (interval == 0 || interval == 7) chord += weight(note);
  }
  f.stray = 1 - chord / total;

  if (f.fit >= kFitMin && f.fifth >= kFifthMin && f.third < kThirdMax && f.fourth < kFourthMax &&
      f.stray < kStrayMax) {
    return Heard{HeardKind::kPowerChord, bass % 12};
  }
  return other;
}

}  // namespace tavik::listen
