#include "listen/strum_analysis.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace tavik::listen {
namespace {

constexpr double kLowestHz = 70;     // below it a microphone gives little but hum
constexpr double kHighestHz = 2200;  // the partials above say little more about the notes
constexpr int kMaxHarmonic = 12;
constexpr int kSolverSweeps = 100;
constexpr double kSilentDbfs = -80;
// Power-chord roots looked for: the guitar's low strings, up to a fifth above the open A.
constexpr int kLowestRoot = 40;
constexpr int kHighestRoot = 52;

// A partial's weight in a note profile: flat (the spectrum is whitened), or falling as
// h^-0.8 for a string whose fundamental dominates; both less where microphones lose the lowest
// notes.
constexpr int kTimbres = 2;
constexpr double kDarkSlope = 0.8;
constexpr double kRollOffHz = 100;
// Whitening: the spectrum divided by the square root of its level over 20 Hz + 10 % around
// each bin, floored 40 dB under the loudest.
constexpr double kWhiten = 0.5;
constexpr double kWhitenHz = 20;
constexpr double kWhitenShare = 0.1;
constexpr double kWhitenFloor = 0.01;
// A partial within this of a chord note's harmonic is that harmonic's, not evidence of its own.
constexpr double kSharedCents = 40;
// A partial within this of a multiple of half the root may be an overdriven power chord's sum or
// difference tone.
constexpr double kGridCents = 25;

// Decision thresholds, set on the corpus's tuning half: even seeds 0..2998, and 0..29998 for the
// quiet fifth and the note below. Gains are shares of what the power chord explains; the third,
// fourth and below are weighed against the evidence the root and fifth themselves give, which a
// quiet or a loud strum scales alike.
constexpr double kFitMin = 0.3;       // all notes together must explain this much: not noise
constexpr double kChordFitMin = 0.3;  // and the power chord alone this much
constexpr double kFifthGainMin = 0.02;
constexpr double kRootGainMin = 0.005;  // else that root or fifth does not sound: see kRootsTried
constexpr double kThirdShareMax = 0.03;
// An overdriven power chord puts its sum tone (2.5 times the root) on the major third's place;
// the tones at the other half-integer multiples, which no chord note has, show how much.
constexpr double kDistortionAllowance = 15;
constexpr double kDistortionCap = 0.08;  // of the root's and fifth's own evidence
constexpr double kOnGridThirdMax = 0.4;
constexpr double kOffGridThirdMax = 0.04;
constexpr double kGridShiftMax = 3;    // cents
constexpr double kGridShiftClip = 20;  // cents: a peak further off belongs to something else
// Overdrive's tones at the half-integer multiples of the root, of the root's and fifth's own
// evidence: enough to judge the third by the grid, and enough to ask the root for a share of
// its own.
constexpr double kOverdrivenMin = 0.005;
constexpr double kOverdriveSign = 0.002;
constexpr double kOverdrivenRootShareMin = 0.07;
// A guitar's own tone (an overdriven one's above all) leaves evidence on every note a power chord
// lacks: a little third no stronger than that on the stray notes is none.
constexpr double kStrayThirdRatio = 3;
constexpr double kStrayThirdMax = 0.1;
constexpr double kFourthShareMax = 0.2;
constexpr double kBelowShareMax = 0.1;
// Measured against that same stray level, a quiet fifth (a muted string's, faded within the
// window) that stands far above it sounds, and so does a note below the root (a fourth's lower
// note under a power chord's shape) that stands far above it.
constexpr double kQuietFifthMin = 0.01;
constexpr double kStrayFifthRatio = 20;
constexpr double kStrayBelowMin = 0.04;
constexpr double kStrayBelowRatio = 20;
// Power chords judged, best explaining first, until one whose root and fifth sound.
constexpr std::size_t kRootsTried = 3;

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
  // Too low a rate leaves no band to analyse: the bins are laid out as for the lowest usable
  // rate, and Analyze answers without a spectrum.
  usable_ = sample_rate >= kMinSampleRate;
  sample_rate_ = std::max(sample_rate, kMinSampleRate);
  // Zero-padded to twice the window at least, so that peaks are drawn finely enough to place.
  fft_size_ = 1;
  while (fft_size_ < 2 * window_length_) fft_size_ *= 2;
  first_bin_ = static_cast<int>(std::ceil(kLowestHz * fft_size_ / sample_rate_));
  last_bin_ = std::min(fft_size_ / 2,
                       static_cast<int>(std::floor(std::min(kHighestHz, sample_rate_ * 0.45) *
                                                   fft_size_ / sample_rate_)));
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

// Divides the spectrum by its local level, so that a quiet string's partials count as a loud
// one's do: the loudest strings would otherwise be all the least squares look at.
void StrumAnalyzer::Whiten(std::vector<double>& magnitude) const {
  const std::size_t n = magnitude.size();
  std::vector<double> sums(n + 1, 0.0);
  for (std::size_t k = 0; k < n; ++k) sums[k + 1] = sums[k] + magnitude[k] * magnitude[k];
  const double bins_per_hz = static_cast<double>(fft_size_) / sample_rate_;
  std::vector<double> level(n);
  double loudest = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const double hz = (first_bin_ + static_cast<double>(k)) / bins_per_hz;
    const auto half = static_cast<std::size_t>((kWhitenHz + kWhitenShare * hz) * bins_per_hz);
    const std::size_t from = k > half ? k - half : 0, to = std::min(n, k + half + 1);
    level[k] = std::sqrt((sums[to] - sums[from]) / static_cast<double>(to - from));
    loudest = std::max(loudest, level[k]);
  }
  for (std::size_t k = 0; k < n; ++k) {
    magnitude[k] /= std::pow(std::max(level[k], kWhitenFloor * loudest), kWhiten);
  }
}

// A partial's weight in each timbre's profile; the first timbre alone serves to find the tuning.
double PartialWeight(int timbre, int h, double hz) {
  const double microphone = hz * hz / (hz * hz + kRollOffHz * kRollOffHz);
  return (timbre == 0 ? 1.0 : std::pow(h, -kDarkSlope)) * microphone;
}

void StrumAnalyzer::BuildModel(const std::vector<double>& magnitude, double tuning_cents,
                               int timbres, Model& model) const {
  const double bins_per_hz = static_cast<double>(fft_size_) / sample_rate_;
  const double window_bins = static_cast<double>(fft_size_) / window_length_;
  const double top_hz = (last_bin_ + 0.5) / bins_per_hz;
  const int atoms = kNoteCount * timbres;
  model.timbres = timbres;
  model.profiles.assign(atoms, {});
  std::vector<double> dense(magnitude.size(), 0.0);
  for (int a = 0; a < atoms; ++a) {
    const int timbre = a % timbres;
    const int note = kLowestNote + a / timbres;  // a note's timbres lie side by side
    const double f0 = NoteHz(note, tuning_cents);
    int from_all = last_bin_ + 1, to_all = first_bin_ - 1;
    for (int h = 1; h <= kMaxHarmonic && h * f0 < top_hz; ++h) {
      const double hz = h * f0;
      const double weight = PartialWeight(timbre, h, hz);
      if (weight <= 0) continue;
      const double centre = hz * bins_per_hz;
      const int from = std::max(first_bin_, static_cast<int>(std::ceil(centre - 2 * window_bins)));
      const int to = std::min(last_bin_, static_cast<int>(std::floor(centre + 2 * window_bins)));
      for (int k = from; k <= to; ++k) {
        dense[k - first_bin_] += weight * HannPeak((k - centre) / window_bins);
      }
      from_all = std::min(from_all, from);
      to_all = std::max(to_all, to);
    }
    auto& profile = model.profiles[a];
    double norm = 0;
    for (int k = from_all; k <= to_all; ++k) {
      const double v = dense[k - first_bin_];
      if (v > 0) {
        profile.emplace_back(k - first_bin_, v);
        norm += v * v;
      }
      dense[k - first_bin_] = 0;
    }
    norm = std::sqrt(norm);
    for (auto& entry : profile) entry.second /= norm > 0 ? norm : 1;
  }
  model.gram.assign(static_cast<std::size_t>(atoms) * atoms, 0.0);
  model.projection.assign(atoms, 0.0);
  for (int i = 0; i < atoms; ++i) {
    for (const auto& [k, v] : model.profiles[i]) dense[k] = v;
    double projection = 0;
    for (const auto& [k, v] : model.profiles[i]) projection += v * magnitude[k];
    model.projection[i] = projection;
    for (int j = i; j < atoms; ++j) {
      double dot = 0;
      for (const auto& [k, v] : model.profiles[j]) dot += v * dense[k];
      model.gram[i * atoms + j] = model.gram[j * atoms + i] = dot;
    }
    for (const auto& [k, v] : model.profiles[i]) dense[k] = 0;
  }
}

// Non-negative least squares by coordinate descent on the normal equations: small (a few dozen
// notes), and every step keeps the weights non-negative.
double StrumAnalyzer::Solve(const Model& model, const NoteMask& mask,
                            std::array<double, kNoteCount>& notes,
                            std::vector<double>* atom_weights) {
  const int atoms = static_cast<int>(model.projection.size());
  std::vector<int> active;
  for (int a = 0; a < atoms; ++a) {
    if (mask[a / model.timbres] && model.gram[a * atoms + a] > 0) active.push_back(a);
  }
  std::vector<double> weights(atoms, 0.0);
  std::vector<double> gradient = model.projection;  // projection - gram * weights
  for (int sweep = 0; sweep < kSolverSweeps; ++sweep) {
    double largest = 0;
    for (int a : active) {
      const double* column = &model.gram[static_cast<std::size_t>(a) * atoms];
      const double updated = std::max(0.0, weights[a] + gradient[a] / column[a]);
      const double change = updated - weights[a];
      if (change == 0) continue;
      largest = std::max(largest, std::abs(change));
      weights[a] = updated;
      for (int i : active) gradient[i] -= column[i] * change;
    }
    if (largest < 1e-9) break;
  }
  notes.fill(0);
  double explained = 0;
  for (int a : active) {
    notes[a / model.timbres] += weights[a];
    explained += weights[a] * (model.projection[a] + gradient[a]);
  }
  if (atom_weights) *atom_weights = std::move(weights);
  return explained;
}

std::vector<double> StrumAnalyzer::Residual(const std::vector<double>& magnitude,
                                            const Model& model, const std::vector<double>& atoms) {
  std::vector<double> residual = magnitude;
  for (std::size_t a = 0; a < atoms.size(); ++a) {
    if (atoms[a] <= 0) continue;
    for (const auto& [k, v] : model.profiles[a]) residual[k] -= atoms[a] * v;
  }
  return residual;
}

std::vector<std::pair<int, double>> StrumAnalyzer::OwnPartials(int note,
                                                               std::initializer_list<int> others,
                                                               double tuning_cents,
                                                               int grid_of) const {
  const double bins_per_hz = static_cast<double>(fft_size_) / sample_rate_;
  const double window_bins = static_cast<double>(fft_size_) / window_length_;
  const double top_hz = (last_bin_ + 0.5) / bins_per_hz;
  const double f0 = NoteHz(note, tuning_cents);
  std::vector<double> dense(last_bin_ - first_bin_ + 1, 0.0);
  for (int h = 1; h <= kMaxHarmonic && h * f0 < top_hz; ++h) {
    const double hz = h * f0;
    bool shared = false;
    for (int other : others) {
      const double g0 = NoteHz(other, tuning_cents);
      const double k = std::max(1.0, std::round(hz / g0));
      if (std::abs(1200 * std::log2(hz / (k * g0))) < kSharedCents) shared = true;
    }
    if (grid_of >= 0) {
      const double g0 = NoteHz(grid_of, tuning_cents) / 2;
      const double k = std::max(1.0, std::round(hz / g0));
      if (std::abs(1200 * std::log2(hz / (k * g0))) < kGridCents) shared = true;
    }
    if (shared) continue;
    const double centre = hz * bins_per_hz;
    const int from = std::max(first_bin_, static_cast<int>(std::ceil(centre - 2 * window_bins)));
    const int to = std::min(last_bin_, static_cast<int>(std::floor(centre + 2 * window_bins)));
    for (int k = from; k <= to; ++k) {
      dense[k - first_bin_] += PartialWeight(0, h, hz) * HannPeak((k - centre) / window_bins);
    }
  }
  std::vector<std::pair<int, double>> profile;
  double norm = 0;
  for (std::size_t k = 0; k < dense.size(); ++k) {
    if (dense[k] > 0) {
      profile.emplace_back(static_cast<int>(k), dense[k]);
      norm += dense[k] * dense[k];
    }
  }
  norm = std::sqrt(norm);
  for (auto& entry : profile) entry.second /= norm > 0 ? norm : 1;
  return profile;
}

std::optional<StrumAnalyzer::Peak> StrumAnalyzer::PeakNear(const std::vector<double>& magnitude,
                                                           double hz) const {
  constexpr double kSearchCents = 35;
  const double bins_per_hz = static_cast<double>(fft_size_) / sample_rate_;
  const int from =
      std::max(first_bin_ + 1,
               static_cast<int>(std::ceil(hz * std::exp2(-kSearchCents / 1200) * bins_per_hz)));
  const int to =
      std::min(last_bin_ - 1,
               static_cast<int>(std::floor(hz * std::exp2(kSearchCents / 1200) * bins_per_hz)));
  int best = -1;
  for (int k = from; k <= to; ++k) {
    const double v = magnitude[k - first_bin_];
    if ((best < 0 || v > magnitude[best - first_bin_]) && v > 0 &&
        v >= magnitude[k - first_bin_ - 1] && v >= magnitude[k - first_bin_ + 1]) {
      best = k;
    }
  }
  if (best < 0) return std::nullopt;
  // A parabola through the log magnitudes places the peak between bins.
  const double a = std::log(magnitude[best - first_bin_ - 1] + 1e-12);
  const double b = std::log(magnitude[best - first_bin_] + 1e-12);
  const double c = std::log(magnitude[best - first_bin_ + 1] + 1e-12);
  const double curve = a - 2 * b + c;
  const double offset = curve < 0 ? 0.5 * (a - c) / curve : 0;
  return Peak{1200 * std::log2((best + offset) / bins_per_hz / hz), magnitude[best - first_bin_]};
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

  const Heard other{HeardKind::kOther, -1};
  if (!usable_) return other;
  Magnitudes(strum, strum_magnitude_);
  plain_magnitude_ = strum_magnitude_;
  if (before.size() >= static_cast<std::size_t>(window_length_)) {
    Magnitudes(before.last(window_length_), before_magnitude_);
    for (std::size_t k = 0; k < strum_magnitude_.size(); ++k) {
      strum_magnitude_[k] = std::max(0.0, strum_magnitude_[k] - before_magnitude_[k]);
    }
  }
  Whiten(strum_magnitude_);
  const double energy = std::inner_product(strum_magnitude_.begin(), strum_magnitude_.end(),
                                           strum_magnitude_.begin(), 0.0);
  if (energy <= 0) return other;

  // The tuning: the one at which the notes explain the spectrum best, in 10 cents, then in 5.
  NoteMask all;
  all.fill(true);
  Model model;
  double best_explained = -1;
  const auto try_tuning = [&](double cents) {
    BuildModel(strum_magnitude_, cents, 1, model);
    std::array<double, kNoteCount> notes{};
    const double explained = Solve(model, all, notes);
    if (explained > best_explained) {
      best_explained = explained;
      f.tuning_cents = cents;
    }
  };
  for (int cents = -45; cents <= 45; cents += 10) try_tuning(cents);
  const double coarse = f.tuning_cents;
  try_tuning(coarse - 5);
  try_tuning(coarse + 5);
  BuildModel(strum_magnitude_, f.tuning_cents, kTimbres, model);
  best_explained = Solve(model, all, f.notes);
  f.fit = best_explained / energy;
  if (f.fit < kFitMin) return other;

  // The power chord on the low root that explains the spectrum best; then what notes that a
  // power chord lacks would explain beyond it.
  const auto mask_of = [](int root, std::initializer_list<int> intervals, bool below = false) {
    NoteMask mask{};
    for (int interval : intervals) {
      const int j = root + interval - kLowestNote;
      if (j >= 0 && j < kNoteCount) mask[j] = true;
    }
    for (int note = kLowestNote; below && note < root; ++note) mask[note - kLowestNote] = true;
    return mask;
  };
  // The power chords on the low roots, best explaining first.
  std::array<double, kNoteCount> weights{};
  std::vector<std::pair<double, int>> chords;
  for (int root = kLowestRoot; root <= kHighestRoot; ++root) {
    chords.emplace_back(Solve(model, mask_of(root, {0, 7, 12, 19, 24}), weights), root);
  }
  std::stable_sort(chords.begin(), chords.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });

  // The root's place from the peaks at twice, three and four times it (a fifth's partials fall on
  // the last two), then how far above that grid the peaks a major third would move lie, the
  // louder peaks counting for more. At 7.5 times the root the fifth's own fifth partial would
  // hold the peak in place.
  const auto grid_shift = [&](int r) {
    const double f0 = NoteHz(r, f.tuning_cents);
    std::vector<double> grid;
    for (double multiple : {2.0, 3.0, 4.0}) {
      if (auto peak = PeakNear(plain_magnitude_, multiple * f0)) grid.push_back(peak->cents);
    }
    std::sort(grid.begin(), grid.end());
    const double reference = grid.empty() ? 0 : grid[grid.size() / 2];
    double shift = 0, weight = 0;
    for (double multiple : {2.5, 5.0, 10.0, 12.5}) {
      if (auto peak = PeakNear(plain_magnitude_, multiple * f0)) {
        shift +=
            peak->height * std::clamp(peak->cents - reference, -kGridShiftClip, kGridShiftClip);
        weight += peak->height;
      }
    }
    return weight > 0 ? shift / weight : 0.0;
  };
  // Judges the power chord on root r, filling in the features.
  const auto judge = [&](int r, double explained) {
    f.root = r;
    f.chord_fit = explained / energy;
    // Evidence for a note: the energy its own partials (those no harmonic of the chord's notes
    // comes near) take from what the chord leaves unexplained, as a share of what it explains.
    const auto evidence = [&](const std::vector<double>& residual, int note,
                              std::initializer_list<int> chord, int grid_of = -1) {
      double dot = 0;
      for (const auto& [k, v] : OwnPartials(note, chord, f.tuning_cents, grid_of)) {
        dot += v * residual[k];
      }
      return dot > 0 ? dot * dot / explained : 0.0;
    };
    std::vector<double> atoms;
    Solve(model, mask_of(r, {0, 7, 12, 19, 24}), weights, &atoms);
    const std::vector<double> chord_residual = Residual(strum_magnitude_, model, atoms);
    Solve(model, mask_of(r, {0, 12, 19, 24}), weights, &atoms);
    f.fifth_gain = evidence(Residual(strum_magnitude_, model, atoms), r + 7, {r});
    Solve(model, mask_of(r, {7, 12, 19, 24}), weights, &atoms);
    f.root_gain = evidence(Residual(strum_magnitude_, model, atoms), r, {r + 7, r + 12});
    const auto pair = [&](int a, int b) {
      return evidence(chord_residual, r + a, {r, r + 7}) +
             evidence(chord_residual, r + b, {r, r + 7});
    };
    f.third_gain = std::max(pair(4, 16), pair(3, 15));
    f.fourth_gain = pair(5, 17);
    std::array<double, 7> strays{};
    auto stray = strays.begin();
    for (int interval : {1, 2, 6, 8, 9, 10, 11}) *stray++ = pair(interval, interval + 12);
    const auto median = strays.begin() + strays.size() / 2;
    std::nth_element(strays.begin(), median, strays.end());
    f.stray_gain = *median;
    const auto off_grid = [&](int a, int b) {
      return evidence(chord_residual, r + a, {r, r + 7}, r) +
             evidence(chord_residual, r + b, {r, r + 7}, r);
    };
    f.third_off_grid = std::max(off_grid(4, 16), off_grid(3, 15));
    f.grid_shift = grid_shift(r);
    f.distortion = evidence(chord_residual, r - 12, {r, r + 7, r + 3, r + 4, r + 15, r + 16});
    f.below_gain = 0;
    for (int note = kLowestNote; note < r; ++note) {
      f.below_gain = std::max(f.below_gain, evidence(chord_residual, note, {r, r + 7}));
    }
    const double own = f.fifth_gain + f.root_gain;
    const double allowance = std::min(kDistortionCap * own, kDistortionAllowance * f.distortion);
    // An overdriven chord's tones where a third's partials fall are told from a third by where
    // they lie: with next to none of the third's odd partials (off the grid) and the peaks on
    // the grid.
    const bool third_absent =
        f.third_gain < kThirdShareMax * own + allowance ||
        (f.third_gain < kStrayThirdMax * own && f.third_gain < kStrayThirdRatio * f.stray_gain) ||
        (f.distortion >= kOverdrivenMin * own && f.third_gain < kOnGridThirdMax * own &&
         f.third_off_grid < kOffGridThirdMax * own && f.grid_shift < kGridShiftMax);
    // Overdrive makes of a fourth's two notes (2 x 4/3 - 1 = 2/3) the root of the power chord
    // on its upper note; a root played on its own string gives far more of the evidence.
    const bool root_played =
        f.distortion <= kOverdriveSign * own || f.root_gain >= kOverdrivenRootShareMin * own;
    const bool fifth_sounds =
        f.fifth_gain > kFifthGainMin ||
        (f.fifth_gain > kQuietFifthMin && f.fifth_gain > kStrayFifthRatio * f.stray_gain);
    const bool nothing_below =
        f.below_gain < kBelowShareMax * own &&
        !(f.below_gain > kStrayBelowMin * own && f.below_gain > kStrayBelowRatio * f.stray_gain);
    return f.chord_fit >= kChordFitMin && fifth_sounds && third_absent && root_played &&
           f.fourth_gain < kFourthShareMax * own && nothing_below;
  };
  // The root and the fifth must sound: a chord whose "root" shows no partial of its own is a
  // fifth and its octave over nothing, one whose fifth shows none is the root's octave over the
  // real root (a muted string's low root explains less than its octave); the next chord down
  // the list is heard instead.
  for (std::size_t i = 0; i < std::min<std::size_t>(kRootsTried, chords.size()); ++i) {
    const auto [explained, r] = chords[i];
    if (explained <= 0) break;
    const bool power = judge(r, explained);
    if (f.root_gain <= kRootGainMin || f.fifth_gain <= kRootGainMin) continue;
    return power ? Heard{HeardKind::kPowerChord, r % 12} : other;
  }
  return other;
}

}  // namespace tavik::listen
