#include "listen/strum_analysis.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <numeric>

namespace tavik::listen {
namespace {

// Only the chord's notes may sound: the notes of a shape on a root.
template <std::size_t N>
NoteMask MaskOf(int root, const std::array<int, N>& intervals) {
  NoteMask mask{};
  for (int interval : intervals) {
    const int j = root + interval - kLowestNote;
    if (j >= 0 && j < kNoteCount) mask[j] = true;
  }
  return mask;
}

// The decision's steps, each a question about the power chord the features were weighed for.
// What the root and the fifth themselves give is the scale the other notes are weighed on.
double Own(const StrumFeatures& f) { return f.fifth_gain + f.root_gain; }

// Does the chord explain enough of the spectrum to be the one played?
bool DoesTheChordExplainIt(const StrumFeatures& f, const EvidenceParameters& e) {
  return f.chord_fit >= e.chord_fit_min;
}

// Do the root and the fifth show partials of their own? A chord whose "root" shows none is a
// fifth and its octave over nothing, one whose fifth shows none is the root's octave over the
// real root (a muted string's low root explains less than its octave): the next chord down the
// list is judged instead.
bool DoTheRootAndFifthSound(const StrumFeatures& f, const EvidenceParameters& e) {
  return !(f.root_gain <= e.root_gain_min || f.fifth_gain <= e.root_gain_min);
}

// Is the fifth there: clearly, or quietly (a muted string's, faded within the window) far above
// the stray level?
bool IsTheFifthThere(const StrumFeatures& f, const EvidenceParameters& e) {
  return f.fifth_gain > e.fifth_gain_min ||
         (f.fifth_gain > e.quiet_fifth_min && f.fifth_gain > e.stray_fifth_ratio * f.stray_gain);
}

// Is this overdrive's grid: its tones at the half-integer multiples of the root are there, and
// the third-like energy lies on them, with next to none of the third's odd partials (off the
// grid) and the peaks on the grid, not 14 cents above it as a tempered major third's?
bool IsOverdrivesGrid(const StrumFeatures& f, const OverdriveParameters& o) {
  const double own = Own(f);
  return f.distortion >= o.overdriven_min * own && f.third_gain < o.on_grid_third_max * own &&
         f.third_off_grid < o.off_grid_third_max * own && f.grid_shift < o.grid_shift_max;
}

// Is a third there: more of it than overdrive's sum tone allows for, more than a guitar's own
// tone leaves on the stray notes, and not on overdrive's grid?
bool IsAThirdThere(const StrumFeatures& f, const Parameters& p) {
  const double own = Own(f);
  const double allowance =
      std::min(p.overdrive.distortion_cap * own, p.overdrive.distortion_allowance * f.distortion);
  const bool none = f.third_gain < p.evidence.third_share_max * own + allowance ||
                    (f.third_gain < p.evidence.stray_third_max * own &&
                     f.third_gain < p.evidence.stray_third_ratio * f.stray_gain) ||
                    IsOverdrivesGrid(f, p.overdrive);
  return !none;
}

// Is the root played on a string of its own? Overdrive makes of a fourth's two notes
// (2 x 4/3 - 1 = 2/3) the root of the power chord on its upper note; a root played on its own
// string gives far more of the evidence.
bool IsTheRootPlayed(const StrumFeatures& f, const OverdriveParameters& o) {
  const double own = Own(f);
  return f.distortion <= o.overdrive_sign * own || f.root_gain >= o.overdriven_root_share_min * own;
}

// Is a fourth there: more of it, in either octave, than a share of the root's and fifth's?
bool IsAFourthThere(const StrumFeatures& f, const EvidenceParameters& e) {
  return !(f.fourth_gain < e.fourth_share_max * Own(f));
}

// Is a second there (a sus2, close or spread): more of it than a share of the root's and fifth's?
bool IsASecondThere(const StrumFeatures& f, const EvidenceParameters& e) {
  return !(f.second_gain < e.second_share_max * Own(f));
}

// Is a lower string ringing: a note below the root with evidence beyond a share of the root's and
// fifth's, or far above the stray level (a fourth's lower note under a power chord's shape)?
bool IsALowerStringRinging(const StrumFeatures& f, const EvidenceParameters& e) {
  const double own = Own(f);
  return !(f.below_gain < e.below_share_max * own) ||
         (f.below_gain > e.stray_below_min * own &&
          f.below_gain > e.stray_below_ratio * f.stray_gain);
}

// Is the root's lower octave played: as much evidence of it, as the root of a power chord of its
// own, as a played string gives? A single note or an octave, the lower string's third partial
// taken for a fifth, is otherwise a power chord an octave up; overdrive's difference tone lies
// there too, but far weaker.
bool IsTheOctaveBelowPlayed(const StrumFeatures& f, const EvidenceParameters& e) {
  return f.lower_root_gain > e.octave_below_max * Own(f);
}

bool IsAPowerChord(const StrumFeatures& f, const Parameters& p) {
  return DoesTheChordExplainIt(f, p.evidence) && IsTheFifthThere(f, p.evidence) &&
         !IsAThirdThere(f, p) && IsTheRootPlayed(f, p.overdrive) &&
         !IsAFourthThere(f, p.evidence) && !IsASecondThere(f, p.evidence) &&
         !IsALowerStringRinging(f, p.evidence) && !IsTheOctaveBelowPlayed(f, p.evidence);
}

// The transcription's lowest note that sounds (ReasonParameters), and its octave's weight over
// its own: none (-1) when no note sounds.
std::pair<int, double> LowestNoteAndOctave(const StrumFeatures& f, const ReasonParameters& r) {
  const double loudest = *std::max_element(f.notes.begin(), f.notes.end());
  if (loudest <= 0) return {-1, 0.0};
  for (int j = 0; j < kNoteCount; ++j) {
    if (f.notes[j] < r.lowest_note_share * loudest) continue;
    return {j, j + kOctave < kNoteCount ? f.notes[j + kOctave] / f.notes[j] : 0.0};
  }
  return {-1, 0.0};
}

// A string and its octave with no fifth, told from a string alone (ReasonParameters).
bool IsTheOctavePlayed(const StrumFeatures& f, const ReasonParameters& r) {
  const auto [lowest, octave_share] = LowestNoteAndOctave(f, r);
  return lowest >= 0 && octave_share >= r.octave_share_min;
}

// Why a strum the decision found no power chord is none, from the step it failed, in the terms a
// learner can change: `weighed` when some chord's root and fifth both sounded, and `f` that
// chord's evidence. None of them sounding is a string, or a root and its octave, with no fifth: so
// is a chord whose fifth is the third partial of its root's lower octave played as a string of its
// own. A third is looked for before that lower octave: a triad's partials pass for it more often
// than a string's fifth partial passes for a third. What names none of these (a fourth, a second,
// too little explained) says nothing.
Why WhyNone(const StrumFeatures& f, const Parameters& p, bool weighed) {
  const auto no_fifth = [&] {
    return IsTheOctavePlayed(f, p.reasons) ? Why::kNoFifth : Why::kSingleNote;
  };
  if (!weighed) return no_fifth();
  const bool third = IsAThirdThere(f, p), lower = IsALowerStringRinging(f, p.evidence);
  // Each passes for the other now and then (a triad's root lies below a chord on its third, an
  // open string's partials fall on the third of some roots): the one with more evidence.
  if (third && (!lower || f.third_gain >= p.reasons.third_over_lower_string * f.below_gain)) {
    return Why::kThirdRinging;
  }
  if (lower) return Why::kLowerString;
  if (IsTheOctaveBelowPlayed(f, p.evidence) || !IsTheFifthThere(f, p.evidence)) return no_fifth();
  return Why::kNone;
}

}  // namespace

double NoteHz(double note, double tuning_cents) {
  return 440.0 * std::exp2((note - 69) / 12 + tuning_cents / 1200);
}

double HannPeak(double delta) {
  delta = std::abs(delta);
  if (delta >= 2) return 0;
  if (delta < 1e-9) return 1;
  if (std::abs(delta - 1) < 1e-9) return 0.5;
  const double x = std::numbers::pi * delta;
  return std::abs(std::sin(x) / x / (1 - delta * delta));
}

SpectrumLayout SpectrumLayout::For(int sample_rate, int window_length,
                                   const TranscriptionParameters& parameters) {
  SpectrumLayout layout;
  layout.sample_rate = sample_rate;
  layout.window_length = window_length;
  layout.fft_size = 1;
  while (layout.fft_size < 2 * window_length) layout.fft_size *= 2;
  layout.first_bin =
      static_cast<int>(std::ceil(parameters.lowest_hz * layout.fft_size / layout.sample_rate));
  layout.last_bin =
      std::min(layout.fft_size / 2,
               static_cast<int>(std::floor(std::min(parameters.highest_hz, sample_rate * 0.45) *
                                           layout.fft_size / layout.sample_rate)));
  return layout;
}

void Whiten(const SpectrumLayout& layout, const TranscriptionParameters& parameters,
            std::vector<double>& magnitude) {
  const std::size_t n = magnitude.size();
  std::vector<double> sums(n + 1, 0.0);
  for (std::size_t k = 0; k < n; ++k) sums[k + 1] = sums[k] + magnitude[k] * magnitude[k];
  const double bins_per_hz = layout.BinsPerHz();
  std::vector<double> level(n);
  double loudest = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const double hz = (layout.first_bin + static_cast<double>(k)) / bins_per_hz;
    const auto half = static_cast<std::size_t>(
        (parameters.whiten_hz + parameters.whiten_share * hz) * bins_per_hz);
    const std::size_t from = k > half ? k - half : 0, to = std::min(n, k + half + 1);
    level[k] = std::sqrt((sums[to] - sums[from]) / static_cast<double>(to - from));
    loudest = std::max(loudest, level[k]);
  }
  for (std::size_t k = 0; k < n; ++k) {
    magnitude[k] /=
        std::pow(std::max(level[k], parameters.whiten_floor * loudest), parameters.whiten);
  }
}

double PartialWeight(const TranscriptionParameters& parameters, int timbre, int h, double hz) {
  const double microphone = hz * hz / (hz * hz + parameters.roll_off_hz * parameters.roll_off_hz);
  return (timbre == 0 ? 1.0 : std::pow(h, -parameters.dark_slope)) * microphone;
}

void BuildModel(const SpectrumLayout& layout, const TranscriptionParameters& parameters,
                const std::vector<double>& magnitude, double tuning_cents, int timbres,
                Model& model) {
  const double bins_per_hz = layout.BinsPerHz();
  const double window_bins = layout.WindowBins();
  const double top_hz = (layout.last_bin + 0.5) / bins_per_hz;
  const int first_bin = layout.first_bin, last_bin = layout.last_bin;
  const int atoms = kNoteCount * timbres;
  model.timbres = timbres;
  model.profiles.assign(atoms, {});
  std::vector<double> dense(magnitude.size(), 0.0);
  for (int a = 0; a < atoms; ++a) {
    const int timbre = a % timbres;
    const int note = kLowestNote + a / timbres;  // a note's timbres lie side by side
    const double f0 = NoteHz(note, tuning_cents);
    int from_all = last_bin + 1, to_all = first_bin - 1;
    for (int h = 1; h <= parameters.max_harmonic && h * f0 < top_hz; ++h) {
      const double hz = h * f0;
      const double weight = PartialWeight(parameters, timbre, h, hz);
      if (weight <= 0) continue;
      const double centre = hz * bins_per_hz;
      const int from = std::max(first_bin, static_cast<int>(std::ceil(centre - 2 * window_bins)));
      const int to = std::min(last_bin, static_cast<int>(std::floor(centre + 2 * window_bins)));
      for (int k = from; k <= to; ++k) {
        dense[k - first_bin] += weight * HannPeak((k - centre) / window_bins);
      }
      from_all = std::min(from_all, from);
      to_all = std::max(to_all, to);
    }
    auto& profile = model.profiles[a];
    double norm = 0;
    for (int k = from_all; k <= to_all; ++k) {
      const double v = dense[k - first_bin];
      if (v > 0) {
        profile.emplace_back(k - first_bin, v);
        norm += v * v;
      }
      dense[k - first_bin] = 0;
    }
    norm = std::sqrt(norm);
    for (auto& entry : profile) entry.second /= norm > 0 ? norm : 1;
  }
  NormalEquations(magnitude, model);
}

void NormalEquations(const std::vector<double>& magnitude, Model& model) {
  const int atoms = static_cast<int>(model.profiles.size());
  std::vector<double> dense(magnitude.size(), 0.0);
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
double Solve(const Model& model, const NoteMask& mask, const TranscriptionParameters& parameters,
             std::array<double, kNoteCount>& notes, std::vector<double>* atom_weights) {
  const int atoms = static_cast<int>(model.projection.size());
  std::vector<int> active;
  for (int a = 0; a < atoms; ++a) {
    if (mask[a / model.timbres] && model.gram[a * atoms + a] > 0) active.push_back(a);
  }
  std::vector<double> weights(atoms, 0.0);
  std::vector<double> gradient = model.projection;  // projection - gram * weights
  for (int sweep = 0; sweep < parameters.solver_sweeps; ++sweep) {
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
    if (largest < parameters.solver_tolerance) break;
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

std::vector<double> Residual(const std::vector<double>& magnitude, const Model& model,
                             const std::vector<double>& atoms) {
  std::vector<double> residual = magnitude;
  for (std::size_t a = 0; a < atoms.size(); ++a) {
    if (atoms[a] <= 0) continue;
    for (const auto& [k, v] : model.profiles[a]) residual[k] -= atoms[a] * v;
  }
  return residual;
}

Profile OwnPartials(const SpectrumLayout& layout, const TranscriptionParameters& parameters,
                    int note, std::span<const int> others, double tuning_cents, int grid_of) {
  const double bins_per_hz = layout.BinsPerHz();
  const double window_bins = layout.WindowBins();
  const double top_hz = (layout.last_bin + 0.5) / bins_per_hz;
  const int first_bin = layout.first_bin, last_bin = layout.last_bin;
  const double f0 = NoteHz(note, tuning_cents);
  std::vector<double> dense(last_bin - first_bin + 1, 0.0);
  for (int h = 1; h <= parameters.max_harmonic && h * f0 < top_hz; ++h) {
    const double hz = h * f0;
    bool shared = false;
    for (int other : others) {
      const double g0 = NoteHz(other, tuning_cents);
      const double k = std::max(1.0, std::round(hz / g0));
      if (std::abs(1200 * std::log2(hz / (k * g0))) < parameters.shared_cents) shared = true;
    }
    if (grid_of >= 0) {
      const double g0 = NoteHz(grid_of, tuning_cents) / 2;
      const double k = std::max(1.0, std::round(hz / g0));
      if (std::abs(1200 * std::log2(hz / (k * g0))) < parameters.grid_cents) shared = true;
    }
    if (shared) continue;
    const double centre = hz * bins_per_hz;
    const int from = std::max(first_bin, static_cast<int>(std::ceil(centre - 2 * window_bins)));
    const int to = std::min(last_bin, static_cast<int>(std::floor(centre + 2 * window_bins)));
    for (int k = from; k <= to; ++k) {
      dense[k - first_bin] +=
          PartialWeight(parameters, 0, h, hz) * HannPeak((k - centre) / window_bins);
    }
  }
  Profile profile;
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

std::optional<Peak> PeakNear(const SpectrumLayout& layout, const std::vector<double>& magnitude,
                             double hz, double search_cents) {
  const double bins_per_hz = layout.BinsPerHz();
  const int first_bin = layout.first_bin;
  const int from =
      std::max(first_bin + 1,
               static_cast<int>(std::ceil(hz * std::exp2(-search_cents / 1200) * bins_per_hz)));
  const int to =
      std::min(layout.last_bin - 1,
               static_cast<int>(std::floor(hz * std::exp2(search_cents / 1200) * bins_per_hz)));
  int best = -1;
  for (int k = from; k <= to; ++k) {
    const double v = magnitude[k - first_bin];
    if ((best < 0 || v > magnitude[best - first_bin]) && v > 0 &&
        v >= magnitude[k - first_bin - 1] && v >= magnitude[k - first_bin + 1]) {
      best = k;
    }
  }
  if (best < 0) return std::nullopt;
  // A parabola through the log magnitudes places the peak between bins.
  const double a = std::log(magnitude[best - first_bin - 1] + 1e-12);
  const double b = std::log(magnitude[best - first_bin] + 1e-12);
  const double c = std::log(magnitude[best - first_bin + 1] + 1e-12);
  const double curve = a - 2 * b + c;
  const double offset = curve < 0 ? 0.5 * (a - c) / curve : 0;
  return Peak{1200 * std::log2((best + offset) / bins_per_hz / hz), magnitude[best - first_bin]};
}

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

StrumAnalyzer::StrumAnalyzer(int sample_rate, const Parameters& parameters)
    : parameters_(parameters),
      window_length_(static_cast<int>(std::lround(parameters.window.length_s * sample_rate))),
      skip_(static_cast<int>(std::lround(parameters.window.skip_s * sample_rate))) {
  // Too low a rate leaves no band to analyse: the bins are laid out as for the lowest usable
  // rate, and Analyze answers without a spectrum.
  layout_ = SpectrumLayout::For(std::max(sample_rate, kMinSampleRate), window_length_,
                                parameters.transcription);
  usable_ = sample_rate >= kMinSampleRate && layout_.Bins() > 0;
  const auto hann = [](int length) {
    std::vector<float> window(std::max(0, length));
    for (int i = 0; i < length; ++i) {
      window[i] =
          static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * (i + 0.5) / length));
    }
    return window;
  };
  window_ = hann(window_length_);
  half_window_ = hann(window_length_ / 2);
  fft_ = std::make_unique<Fft>(layout_.fft_size);
}

StrumAnalyzer::~StrumAnalyzer() = default;

void StrumAnalyzer::Magnitudes(std::span<const float> samples, std::vector<double>& out) {
  Magnitudes(samples, window_, out);
}

void StrumAnalyzer::Magnitudes(std::span<const float> samples, std::span<const float> window,
                               std::vector<double>& out) {
  const std::size_t n = std::min(samples.size(), window.size());
  std::fill(fft_->in, fft_->in + layout_.fft_size, 0.0f);
  for (std::size_t i = 0; i < n; ++i) fft_->in[i] = samples[i] * window[i];
  fftwf_execute(fft_->plan);
  // A sine of amplitude a peaks at a: the Hann window's gain is half its length.
  const double scale = 2.0 / (0.5 * static_cast<double>(window.size()));
  out.resize(layout_.Bins());
  for (int k = layout_.first_bin; k <= layout_.last_bin; ++k) {
    out[k - layout_.first_bin] = scale * std::hypot(fft_->out[k][0], fft_->out[k][1]);
  }
}

void StrumAnalyzer::PredictBackground(std::span<const float> before) {
  Magnitudes(before, before_magnitude_);
  // A hand that damped the old chord just before the strum left nothing of it to take off: the
  // background is then as loud as its latest part, where that lies far under the whole (a chord
  // still ringing fades by far less).
  const WindowParameters& w = parameters_.window;
  const auto latest = std::min(
      before.size(),
      static_cast<std::size_t>(std::lround(w.background_latest_s / w.length_s * window_length_)));
  if (latest > 0) {
    double windowed = 0, weights = 0, latest_power = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
      const double weight = static_cast<double>(window_[i]) * window_[i];
      windowed += weight * before[i] * before[i];
      weights += weight;
    }
    for (std::size_t i = before.size() - latest; i < before.size(); ++i) {
      latest_power += static_cast<double>(before[i]) * before[i];
    }
    const double whole = windowed / weights, now = latest_power / static_cast<double>(latest);
    if (whole > 0 && now < whole * std::pow(10.0, -w.background_damped_db / 10)) {
      for (double& m : before_magnitude_) m *= std::sqrt(now / whole);
    }
  }
  const double decay = w.background_decay;
  if (decay <= 0) return;
  // What still rings from the strum before decays, and what is left of it over the strum's
  // window is less than before the onset: each bin's decay from the first half of the
  // background to its second, carried on over the time between the background's middle and the
  // strum window's. A bin that grew (noise) is taken as standing still.
  const std::size_t half = before.size() / 2;
  Magnitudes(before.first(half), half_window_, first_half_);
  Magnitudes(before.subspan(half, half), half_window_, second_half_);
  const double halves_apart_s = 0.5 * w.length_s;
  const double ahead = decay * (w.background_gap_s + w.skip_s + w.length_s) / halves_apart_s;
  for (std::size_t k = 0; k < before_magnitude_.size(); ++k) {
    const double ratio = first_half_[k] > 0 ? second_half_[k] / first_half_[k] : 1.0;
    before_magnitude_[k] *= std::pow(std::clamp(ratio, 0.0, 1.0), ahead);
  }
}

double StrumAnalyzer::TakeSpectrum(std::span<const float> strum, std::span<const float> before,
                                   StrumFeatures& f) {
  Magnitudes(strum, strum_magnitude_);
  plain_magnitude_ = strum_magnitude_;
  f.background_share = 0;
  if (before.size() >= static_cast<std::size_t>(window_length_)) {
    PredictBackground(before.last(window_length_));
    const double background = std::inner_product(before_magnitude_.begin(), before_magnitude_.end(),
                                                 before_magnitude_.begin(), 0.0);
    const double plain = std::inner_product(plain_magnitude_.begin(), plain_magnitude_.end(),
                                            plain_magnitude_.begin(), 0.0);
    f.background_share = plain > 0 ? std::min(1.0, background / plain) : 0.0;
    for (std::size_t k = 0; k < strum_magnitude_.size(); ++k) {
      strum_magnitude_[k] = std::max(0.0, strum_magnitude_[k] - before_magnitude_[k]);
    }
  }
  Whiten(layout_, parameters_.transcription, strum_magnitude_);
  return std::inner_product(strum_magnitude_.begin(), strum_magnitude_.end(),
                            strum_magnitude_.begin(), 0.0);
}

double StrumAnalyzer::FindTuning() const {
  // In coarse steps, then a fine step either side of the best.
  const TranscriptionParameters& t = parameters_.transcription;
  NoteMask all;
  all.fill(true);
  Model model;
  std::array<double, kNoteCount> notes{};
  double best_explained = -1, best_cents = 0;
  const auto try_tuning = [&](double cents) {
    BuildModel(layout_, t, strum_magnitude_, cents, 1, model);
    const double explained = Solve(model, all, t, notes);
    if (explained > best_explained) {
      best_explained = explained;
      best_cents = cents;
    }
  };
  for (int cents = -t.tuning_range_cents; cents <= t.tuning_range_cents;
       cents += t.tuning_coarse_cents) {
    try_tuning(cents);
  }
  const double coarse = best_cents;
  try_tuning(coarse - t.tuning_fine_cents);
  try_tuning(coarse + t.tuning_fine_cents);
  return best_cents;
}

double StrumAnalyzer::MeasureTuning(const std::array<double, kNoteCount>& notes,
                                    double grid_cents) const {
  std::array<int, kNoteCount> order{};
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return notes[a] > notes[b]; });
  std::vector<Peak> peaks;
  const double top_hz = (layout_.last_bin - 1) / layout_.BinsPerHz();
  const TuningMeasureParameters& m = parameters_.tuning_measure;
  for (int i = 0; i < m.notes; ++i) {
    const int j = order[i];
    if (notes[j] <= 0 || notes[j] < m.note_share * notes[order[0]]) break;
    const double f0 = NoteHz(kLowestNote + j, grid_cents);
    for (int h = 1; h <= m.partials && h * f0 < top_hz; ++h) {
      if (auto peak = PeakNear(layout_, strum_magnitude_, h * f0, m.search_cents)) {
        peaks.push_back(*peak);
      }
    }
  }
  double highest = 0;
  for (const Peak& peak : peaks) highest = std::max(highest, peak.height);
  std::erase_if(peaks, [&](const Peak& peak) { return peak.height < m.peak_share * highest; });
  if (peaks.empty()) return grid_cents;
  // The median by height: a partial another note's lies beside, or a note that is not there,
  // moves it little.
  std::sort(peaks.begin(), peaks.end(),
            [](const Peak& a, const Peak& b) { return a.cents < b.cents; });
  double total = 0;
  for (const Peak& peak : peaks) total += peak.height;
  double below = 0;
  for (const Peak& peak : peaks) {
    below += peak.height;
    if (below >= total / 2) return grid_cents + peak.cents;
  }
  return grid_cents + peaks.back().cents;
}

std::vector<std::pair<double, int>> StrumAnalyzer::RankPowerChords(const Model& model) const {
  std::array<double, kNoteCount> weights{};
  std::vector<std::pair<double, int>> chords;
  for (int root = parameters_.evidence.lowest_root; root <= parameters_.evidence.highest_root;
       ++root) {
    chords.emplace_back(Solve(model, MaskOf(root, kPowerChord), parameters_.transcription, weights),
                        root);
  }
  std::stable_sort(chords.begin(), chords.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  return chords;
}

double StrumAnalyzer::GridShift(int r, double tuning_cents) const {
  // The root's place from the peaks at twice, three and four times it, then how far above that
  // grid the peaks a major third would move lie, the louder peaks counting for more.
  const OverdriveParameters& o = parameters_.overdrive;
  const double f0 = NoteHz(r, tuning_cents);
  std::vector<double> grid;
  for (double multiple : kGridPlaces) {
    if (auto peak = PeakNear(layout_, plain_magnitude_, multiple * f0, o.peak_search_cents)) {
      grid.push_back(peak->cents);
    }
  }
  std::sort(grid.begin(), grid.end());
  const double reference = grid.empty() ? 0 : grid[grid.size() / 2];
  double shift = 0, weight = 0;
  for (double multiple : kMajorThirdPlaces) {
    if (auto peak = PeakNear(layout_, plain_magnitude_, multiple * f0, o.peak_search_cents)) {
      shift +=
          peak->height * std::clamp(peak->cents - reference, -o.grid_shift_clip, o.grid_shift_clip);
      weight += peak->height;
    }
  }
  return weight > 0 ? shift / weight : 0.0;
}

double StrumAnalyzer::RootShift(int r, double tuning_cents) const {
  const OverdriveParameters& o = parameters_.overdrive;
  const double f0 = NoteHz(r, tuning_cents);
  const auto place = [&](std::initializer_list<double> multiples) {
    double cents = 0, weight = 0;
    for (double multiple : multiples) {
      if (auto peak = PeakNear(layout_, plain_magnitude_, multiple * f0, o.peak_search_cents)) {
        cents += peak->height * std::clamp(peak->cents, -o.grid_shift_clip, o.grid_shift_clip);
        weight += peak->height;
      }
    }
    return weight > 0 ? cents / weight : 0.0;
  };
  return place({1.0, 5.0, 7.0}) - place({2.0, 4.0, 8.0});
}

void StrumAnalyzer::HeightsAt(const std::vector<double>& magnitude, int r, double tuning_cents,
                              double step, double reach_roots, std::span<const int> places,
                              std::span<double> heights) const {
  const double root_bins = NoteHz(r, tuning_cents) * layout_.BinsPerHz();
  // At least the nearest bin.
  const double reach = std::max(0.5, reach_roots * root_bins);
  for (std::size_t k = 0; k < places.size(); ++k) {
    const double centre = places[k] * step * root_bins;
    const int from = std::max(layout_.first_bin, static_cast<int>(std::ceil(centre - reach)));
    const int to = std::min(layout_.last_bin, static_cast<int>(std::floor(centre + reach)));
    heights[k] = 0;
    for (int bin = from; bin <= to; ++bin) {
      heights[k] = std::max(heights[k], magnitude[bin - layout_.first_bin]);
    }
  }
}

void StrumAnalyzer::Quarters(int r, double tuning_cents, StrumFeatures& f) const {
  // Within a sixteenth of the root either way: the places lie a quarter apart, and a sixteenth
  // keeps each one's bins its own.
  std::array<int, kAllQuarterPlaces> places{};
  std::iota(places.begin(), places.end(), 1);
  HeightsAt(strum_magnitude_, r, tuning_cents, 0.25, 1.0 / 16, places, f.quarters);
  // The thirds no quarter lies on, within a twenty-fourth of the root: a note a fourth above the
  // root (4/3 of it) or a fifth below it (2/3) has its partials there, a power chord none.
  std::array<int, kThirdPlaces> thirds{};
  for (int k = 1, i = 0; i < kThirdPlaces; ++k) {
    if (k % 3 != 0) thirds[i++] = k;
  }
  HeightsAt(strum_magnitude_, r, tuning_cents, 1.0 / 3, 1.0 / 24, thirds, f.thirds);
}

void StrumAnalyzer::Lowest(std::span<const float> strum, const StrumFeatures& f, int lowest,
                           WhyCandidate& why) {
  if (lowest < 0) return;
  const int note = kLowestNote + lowest;
  std::array<int, kLowestPartials> partials{};
  std::iota(partials.begin(), partials.end(), 1);
  HeightsAt(plain_magnitude_, note, f.tuning_cents, 1.0, 1.0 / 16, partials, why.lowest_partials);
  // The window's halves, each in a window of its own (the background's halves are done with).
  const std::size_t half = std::min<std::size_t>(strum.size(), window_length_) / 2;
  Magnitudes(strum.first(half), half_window_, first_half_);
  Magnitudes(strum.subspan(half, half), half_window_, second_half_);
  std::array<double, kLowestPartials> first{}, second{};
  HeightsAt(first_half_, note, f.tuning_cents, 1.0, 1.0 / 16, partials, first);
  HeightsAt(second_half_, note, f.tuning_cents, 1.0, 1.0 / 16, partials, second);
  const double f0 = NoteHz(note, f.tuning_cents);
  for (int k = 0; k < kLowestPartials; ++k) {
    why.lowest_fade[k] = first[k] > 0 ? second[k] / first[k] : 0.0;
    const auto peak =
        PeakNear(layout_, plain_magnitude_, (k + 1) * f0, parameters_.overdrive.peak_search_cents);
    why.lowest_cents[k] = peak ? peak->cents : 0.0;
  }
  double all = 0;
  for (double note : f.notes) all += note;
  for (std::size_t k = 0; k < kLowestNoteOffsets.size(); ++k) {
    const int j = lowest + kLowestNoteOffsets[k];
    if (all > 0 && j < kNoteCount) why.lowest_notes[k] = f.notes[j] / all;
  }
}

void StrumAnalyzer::Shape(int r, double tuning_cents, StrumFeatures& f) const {
  const double root_bins = NoteHz(r, tuning_cents) * layout_.BinsPerHz();
  const auto bin_range = [&](double from_roots, double to_roots) {
    return std::pair{
        std::max(layout_.first_bin, static_cast<int>(std::ceil(from_roots * root_bins))),
        std::min(layout_.last_bin, static_cast<int>(std::floor(to_roots * root_bins)))};
  };
  const auto at = [&](const std::vector<double>& magnitude, int bin) {
    const double m = magnitude[bin - layout_.first_bin];
    return m * m;
  };

  double log_sum = 0, sum = 0;
  int count = 0;
  for (auto [bin, to] = bin_range(1, 16); bin <= to; ++bin) {
    const double p = at(plain_magnitude_, bin);
    log_sum += std::log(p + 1e-30);
    sum += p;
    ++count;
  }
  f.flatness = count > 0 && sum > 0 ? std::exp(log_sum / count) / (sum / count) : 0.0;

  // Off both grids: more than a sixteenth of the root from every quarter of it.
  double between = 0, all = 0;
  for (auto [bin, to] = bin_range(0.5, 12); bin <= to; ++bin) {
    const double quarters = 4 * bin / root_bins;
    const double p = at(strum_magnitude_, bin);
    all += p;
    if (std::abs(quarters - std::round(quarters)) > 0.25) between += p;
  }
  f.between_grids = all > 0 ? between / all : 0.0;

  f.background_on_chord = 0;
  // No background, or one of silence, gives the chord's partials nothing.
  if (f.background_share <= 0) return;
  // Within a sixteenth of the root of each partial of the root and the fifth, up to 8 times the
  // root.
  double background = 0, strum = 0;
  for (double multiple : {1.0, 1.5, 2.0, 3.0, 4.0, 4.5, 5.0, 6.0, 7.0, 7.5, 8.0}) {
    for (auto [bin, to] = bin_range(multiple - 0.0625, multiple + 0.0625); bin <= to; ++bin) {
      background += at(before_magnitude_, bin);
      strum += at(plain_magnitude_, bin);
    }
  }
  f.background_on_chord = strum > 0 ? std::min(1.0, background / strum) : 0.0;
}

void StrumAnalyzer::Weigh(const Model& model, int r, double explained, double energy,
                          StrumFeatures& f) const {
  const TranscriptionParameters& t = parameters_.transcription;
  f.root = r;
  f.chord_fit = explained / energy;
  // Evidence for a note: the energy its own partials (those no harmonic of the given notes comes
  // near) take from what the chord leaves unexplained, as a share of what it explains.
  const auto evidence = [&](const std::vector<double>& residual, int note,
                            std::span<const int> others, int grid_of = -1) {
    double dot = 0;
    for (const auto& [k, v] : OwnPartials(layout_, t, note, others, f.tuning_cents, grid_of)) {
      dot += v * residual[k];
    }
    return dot > 0 ? dot * dot / explained : 0.0;
  };
  std::array<double, kNoteCount> weights{};
  std::vector<double> atoms;
  Solve(model, MaskOf(r, kPowerChord), t, weights, &atoms);
  const std::vector<double> chord_residual = Residual(strum_magnitude_, model, atoms);
  Solve(model, MaskOf(r, kPowerChordLessFifth), t, weights, &atoms);
  f.fifth_gain =
      evidence(Residual(strum_magnitude_, model, atoms), r + kFifth, NotesOn(r, kRootAlone));
  Solve(model, MaskOf(r, kPowerChordLessRoot), t, weights, &atoms);
  f.root_gain = evidence(Residual(strum_magnitude_, model, atoms), r, NotesOn(r, kFifthAndOctave));
  // The same for the root's lower octave, as the root of a power chord of its own.
  if (const int low = r + kDifferenceTone; low >= kLowestNote) {
    Solve(model, MaskOf(low, kPowerChordLessRoot), t, weights, &atoms);
    f.lower_root_gain =
        evidence(Residual(strum_magnitude_, model, atoms), low, NotesOn(low, kFifthAndOctave));
  }
  // A note's evidence in either octave, against the root and the fifth.
  const auto root_and_fifth = NotesOn(r, kRootAndFifth);
  const auto in_both_octaves = [&](int interval, int grid_of = -1) {
    return evidence(chord_residual, r + interval, root_and_fifth, grid_of) +
           evidence(chord_residual, r + interval + kOctave, root_and_fifth, grid_of);
  };
  f.third_gain = std::max(in_both_octaves(kMajorThird), in_both_octaves(kMinorThird));
  f.fourth_gain = in_both_octaves(kFourth);
  f.second_gain = in_both_octaves(kMajorSecond);
  std::array<double, kStrayNotes.size()> strays{};
  auto stray = strays.begin();
  for (int interval : kStrayNotes) *stray++ = in_both_octaves(interval);
  const auto median = strays.begin() + strays.size() / 2;
  std::nth_element(strays.begin(), median, strays.end());
  f.stray_gain = *median;
  f.third_off_grid = std::max(in_both_octaves(kMajorThird, r), in_both_octaves(kMinorThird, r));
  f.grid_shift = GridShift(r, f.tuning_cents);
  f.root_shift = RootShift(r, f.tuning_cents);
  Quarters(r, f.tuning_cents, f);
  Shape(r, f.tuning_cents, f);
  f.distortion = evidence(chord_residual, r + kDifferenceTone, NotesOn(r, kRootFifthAndThirds));
  // Off overdrive's grid, where its sum and difference tones do not pass for a lower string; the
  // octave below, all of whose partials lie on that grid, is the difference tone's above.
  f.below_gain = 0;
  for (int note = kLowestNote; note < r; ++note) {
    if (note == r + kDifferenceTone) continue;
    f.below_gain = std::max(f.below_gain, evidence(chord_residual, note, root_and_fifth, r));
  }
}

Heard StrumAnalyzer::Analyze(std::span<const float> strum, std::span<const float> before,
                             StrumFeatures* features, bool reason) {
  StrumFeatures local;
  StrumFeatures& f = features ? *features : local;
  f = StrumFeatures{};

  double power = 0;
  const std::size_t n = std::min<std::size_t>(strum.size(), window_length_);
  for (std::size_t i = 0; i < n; ++i) power += static_cast<double>(strum[i]) * strum[i];
  f.level_dbfs = 10 * std::log10(power / window_length_ + 1e-20);
  if (f.level_dbfs < parameters_.evidence.silent_dbfs) return Heard{};

  Heard other{HeardKind::kOther, -1};
  if (!usable_) return other;
  // Nothing beyond what sounded before it, or so little of it that notes explain that a burst of
  // noise would explain as much: no pitch.
  other.pitched = false;
  const double energy = TakeSpectrum(strum, before, f);
  if (energy <= 0) return other;

  // The notes at the tuning that fits best, in every timbre: not noise when they explain enough.
  f.tuning_cents = FindTuning();
  Model model;
  BuildModel(layout_, parameters_.transcription, strum_magnitude_, f.tuning_cents,
             parameters_.transcription.timbres, model);
  NoteMask all;
  all.fill(true);
  f.fit = Solve(model, all, parameters_.transcription, f.notes) / energy;
  other.pitched = f.fit >= parameters_.evidence.pitched_fit_min;
  if (other.pitched) {
    // Within half a semitone: a guitar 60 cents low of its notes is 40 cents high of the notes
    // a semitone down, which a grid at its edge can take it for.
    const double cents = MeasureTuning(f.notes, f.tuning_cents);
    other.tuning_cents = cents - 100 * std::round(cents / 100);
  }
  if (f.fit < parameters_.evidence.fit_min) return other;

  // The power chords on the low roots, best explaining first, weighed until one whose root and
  // fifth sound; what notes a power chord lacks would explain beyond it tells whether it is one.
  // The model judges that one, the rules where it is unsure (or the rules alone).
  const std::vector<std::pair<double, int>> chords = RankPowerChords(model);
  const DecisionParameters& d = parameters_.decision;
  const auto tried =
      std::min<std::size_t>(std::max(0, parameters_.evidence.roots_tried), chords.size());
  const auto power_chord = [&other](int root) {
    Heard chord{HeardKind::kPowerChord, root % 12};
    chord.tuning_cents = other.tuning_cents;
    return chord;
  };
  // The reason is weighed on the chord judged, or else on the one that explains the most.
  std::optional<WhyCandidate> best_explaining;
  for (std::size_t i = 0; i < tried; ++i) {
    const auto [explained, r] = chords[i];
    if (explained <= 0) break;
    Weigh(model, r, explained, energy, f);
    if (i == 0 && reason) {
      best_explaining.emplace();
      best_explaining->root = r;
      best_explaining->evidence = ChordEvidenceOf(f, 0, 1.0);
    }
    if (!DoTheRootAndFifthSound(f, parameters_.evidence)) continue;
    if (d.learned != 0) {
      const ChordEvidence evidence =
          ChordEvidenceOf(f, static_cast<int>(i), explained / chords[0].first);
      double odds = PowerChordOdds(EvidenceOf(evidence)) - d.odds_min;
      // Where the model is unsure, the rules decide: their answer at the edge of the band.
      if (std::abs(odds) < d.unsure_odds) {
        odds = IsAPowerChord(f, parameters_) ? d.unsure_odds : -d.unsure_odds;
      }
      f.judged = StrumFeatures::Candidate{r, evidence, odds};
      if (odds >= 0) return power_chord(r);
    } else if (IsAPowerChord(f, parameters_)) {
      return power_chord(r);
    }
    break;
  }
  if (tried == 0 || !reason) return other;
  // Why it is none: from the step of the rules the chord weighed last failed, or from what the
  // reasons' model makes of that and the evidence.
  const Why rules = WhyNone(f, parameters_, DoTheRootAndFifthSound(f, parameters_.evidence));
  other.why = rules;
  if (f.judged) {
    best_explaining.emplace();
    best_explaining->root = f.judged->root;
    best_explaining->evidence = f.judged->evidence;
    best_explaining->judged = true;
  }
  if (best_explaining) {
    WhyCandidate& why = *best_explaining;
    why.rules = rules;
    const auto [lowest, octave_share] = LowestNoteAndOctave(f, parameters_.reasons);
    why.lowest_offset = lowest >= 0 ? kLowestNote + lowest - why.root : 0;
    why.octave_share = octave_share;
    Lowest(strum, f, lowest, why);
    if (parameters_.reasons.learned != 0) other.why = LearnedWhy(why, parameters_.reasons.unsure);
    f.why_weighed = why;
  }
  return other;
}

}  // namespace tavik::listen
