// The decision about one strum, from its first quarter of a second.
//
// The spectrum (FFTW) of the sound just after the onset, less the spectrum of what sounded before
// it (mains hum, a fan), whitened so that a quiet string counts as a loud one does, is explained
// as a non-negative sum of guitar-note profiles (NNLS), two timbres a semitone from E2 up, each a
// harmonic series drawn with the analysis window's own peak shape at the tuning that fits best.
// The power chord (root, fifth, their octaves) on the low root that explains the most is then
// tested note by note, each on its own partials only: those no harmonic of the chord's other
// notes comes near. That is what keeps harmonics from passing for notes: the fifth's partials
// that fall on the root's, the root's third harmonic (a fifth above the octave), the fifth's third
// harmonic (a ninth), and a laptop microphone's missing low fundamental. A power chord needs
// evidence of its fifth and of its root (the lowest note: a fifth's inversion is a fourth), and
// next to none of a third, a fourth or a lower note. "Next to none" is also measured against the
// stray level, the evidence a guitar's own tone leaves on notes none of these chords has: a
// little third no stronger than that is none, a quiet fifth or a lower note far above it sounds.
//
// Overdrive makes every sum and difference tone of a root f and its fifth 1.5 f a multiple of
// f/2, and one of them (2.5 f) lies 14 cents under a tempered major third's octave. An overdriven
// chord whose third-like energy lies only on that grid (none on the third's odd partials, off it)
// and whose peaks there sit on the grid, not above it, is a power chord. Overdrive also makes of
// a fourth's two notes the root an octave under the upper one, so an overdriven power chord's
// root must bring a share of the evidence of its own.
//
// Roots lie from C2 to D4, and the name is the pitch class alone. A single string's third partial
// lies where a fifth's would above its octave, so a power chord an octave above a note that sounds
// as a root of its own (a single note, an octave) is none; a note below the root is looked for off
// overdrive's grid, where its difference tones do not pass for one. A sound the notes explain too
// little of is "other" with no pitch: a knock or a cough, no strum at all.
//
// The last step, whether the chord so weighed is a power chord, is taken by a model fitted to that
// same evidence on the corpus's tuning half (listen/strum_model.h), or by the rules above when
// decision.learned is 0, and where the model is unsure of it. Why a pitched strum is none is named
// the same way (listen/why_model.h), from that evidence, the rules' own reason and the lowest
// note's partials; the rules' reason where that model is unsure, or reasons.learned is 0.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "listen/heard.h"
#include "listen/strum_model.h"
#include "listen/strum_parameters.h"
#include "listen/strum_solver.h"
#include "listen/why_model.h"

namespace tavik::listen {

// What the decision was made from, for the corpus's tuning.
struct StrumFeatures {
  double level_dbfs = -200;  // RMS of the analysed window
  double tuning_cents = 0;   // the tuning found, against A = 440 Hz
  double fit = 0;            // share of the spectrum's energy all the notes explain
  int root = -1;             // MIDI note of the best power chord's root, -1 when none
  double chord_fit = 0;      // share of the spectrum's energy that power chord explains
  // Evidence of notes, each from its own partials in what the rest leaves unexplained, as shares
  // of what the power chord explains: its fifth (against the root and its octaves alone), its
  // root (against fifth and octave alone), then against the whole power chord a third (major or
  // minor, in either octave), a fourth, the strongest note below the root.
  double fifth_gain = 0, root_gain = 0, third_gain = 0, fourth_gain = 0, below_gain = 0;
  // A sus2's second, in either octave, against the whole power chord.
  double second_gain = 0;
  // The root's lower octave's evidence as the root of a power chord of its own (against its fifth
  // and octave alone): a string played an octave under the root.
  double lower_root_gain = 0;
  // The same evidence for the notes no power chord, third or fourth has (a second, a tritone, a
  // sixth, a seventh), the median of them: what a guitar's own tone leaves on any note.
  double stray_gain = 0;
  // Energy where an overdriven root and fifth put their sum and difference tones and no chord
  // note has a partial: the half-integer multiples of the root.
  double distortion = 0;
  // The third's evidence from its partials off the half-root grid alone (its odd harmonics),
  // where an overdriven root and fifth put none of their sum and difference tones.
  double third_off_grid = 0;
  // How far the peaks where a major third's partials and none of the fifth's fall (2.5, 5, 10 and
  // 12.5 times the root) lie above the half-root grid the root's own partials place, in cents,
  // averaged by the peaks' heights: an overdriven power chord's tones sit on the grid, a tempered
  // major third 14 cents above it.
  double grid_shift = 0;
  // How far the root's odd partials its fifth has none of (1, 5 and 7 times the root) lie above
  // its even ones (2, 4 and 8 times), in cents, by the peaks' heights: a root played lies on its
  // own partials; overdrive makes of a fourth's two notes a "root" whose odd partials (its
  // difference tone's) lie 6 cents above the upper note's.
  double root_shift = 0;
  // What was taken off as the background (the chord still ringing, the room), as a share of the
  // strum's energy as it came: over the whole band, and on the candidate's root and fifth alone
  // (their partials), where a chord struck again over its own ring has most of it.
  double background_share = 0, background_on_chord = 0;
  // How flat the strum's spectrum (as it came) is from the root to 16 times it: the geometric
  // over the arithmetic mean of its power. High gain fills the spectrum; clean strings leave
  // gaps between their partials.
  double flatness = 0;
  // The share of the weighed spectrum's energy from half the root to 12 times it that lies off
  // both the half-root grid and its odd quarters: a minor third's, a fourth's or a second's
  // partials and their tones, where neither a power chord nor overdrive puts any.
  double between_grids = 0;
  std::array<double, kNoteCount> notes{};  // the transcription
  // The spectrum's height (as it is weighed, less the background, whitened) at 1/4, 2/4 ...
  // kAllQuarterPlaces/4 (12) times the root: the highest bin within a sixteenth of the root, 0
  // outside the band analysed; and the same at the thirds of the root no quarter lies on, below 8
  // times it (ChordEvidence).
  std::array<double, kAllQuarterPlaces> quarters{};
  std::array<double, kThirdPlaces> thirds{};
  // The power chord the learned decision judged, as it weighed it: the first whose root and fifth
  // sound (none when none does, and none when the rules alone decide). What the trainer learns
  // from (listen_corpus --evidence).
  struct Candidate {
    int root;
    ChordEvidence evidence;
    // The model's log-odds that it is the power chord played, over the bar (0 and up: a power
    // chord); where it is unsure, the rules' answer as the edge of the band.
    double odds;
  };
  std::optional<Candidate> judged;
  // What the reason a pitched strum that is no power chord was weighed on (listen/why_model.h):
  // the power chord judged, or where none was, the one that explains the most. What the reasons'
  // trainer learns from (listen_corpus --why-evidence).
  std::optional<WhyCandidate> why_weighed;
};

class StrumAnalyzer {
 public:
  explicit StrumAnalyzer(int sample_rate, const Parameters& parameters = {});
  ~StrumAnalyzer();
  StrumAnalyzer(const StrumAnalyzer&) = delete;
  StrumAnalyzer& operator=(const StrumAnalyzer&) = delete;

  int WindowSamples() const { return window_length_; }
  int SkipSamples() const { return skip_; }

  // strum: WindowSamples() samples from SkipSamples() after the onset; before: as many ending
  // window.background_gap_s before the onset, or fewer (then no background is taken off): what
  // sounded there, a chord still ringing as it decays, is taken off. Shorter input is
  // zero-padded.
  // Without `reason`, a strum that is no power chord is not asked why (Heard::why is none): a
  // caller that keeps power chords alone need not weigh it.
  Heard Analyze(std::span<const float> strum, std::span<const float> before,
                StrumFeatures* features = nullptr, bool reason = true);

 private:
  // The steps of Analyze. The strum's spectrum less the background's, whitened: returns its
  // energy, and writes what was taken off as the background (StrumFeatures::background_share).
  double TakeSpectrum(std::span<const float> strum, std::span<const float> before,
                      StrumFeatures& f);
  // The tuning at which the notes explain the spectrum best, in cents against A = 440 Hz.
  double FindTuning() const;
  // The tuning in cents against A = 440 Hz, finer than the grid's `grid_cents`, from the peaks of
  // the partials of the transcription's strongest notes.
  double MeasureTuning(const std::array<double, kNoteCount>& notes, double grid_cents) const;
  // The power chords on the low roots with the energy each explains, best explaining first.
  std::vector<std::pair<double, int>> RankPowerChords(const Model& model) const;
  // The evidence of the notes around the power chord on root r, into the features.
  void Weigh(const Model& model, int r, double explained, double energy, StrumFeatures& f) const;
  // How far above the half-root grid the peaks a major third would move lie, in cents.
  double GridShift(int r, double tuning_cents) const;
  // How far above the root's even partials its odd ones lie, in cents.
  double RootShift(int r, double tuning_cents) const;
  // The spectrum's height at each quarter of the root, and at its thirds, into the features.
  void Quarters(int r, double tuning_cents, StrumFeatures& f) const;
  // The highest bin of `magnitude` within reach_roots of the root of each of places (in steps of
  // the root).
  void HeightsAt(const std::vector<double>& magnitude, int r, double tuning_cents, double step,
                 double reach_roots, std::span<const int> places, std::span<double> heights) const;
  // The lowest note's partials in the strum and the transcription around it, for the reasons'
  // model.
  void Lowest(std::span<const float> strum, const StrumFeatures& f, int lowest, WhyCandidate& why);
  // The spectrum's shape around root r: flatness, what lies between the grids, and the
  // background's share on the chord's partials (StrumFeatures).
  void Shape(int r, double tuning_cents, StrumFeatures& f) const;
  // The background over the strum's window, from the window's length of samples before the
  // onset: into before_magnitude_.
  void PredictBackground(std::span<const float> before);
  void Magnitudes(std::span<const float> samples, std::vector<double>& out);
  void Magnitudes(std::span<const float> samples, std::span<const float> window,
                  std::vector<double>& out);

  Parameters parameters_;
  bool usable_ = true;
  int window_length_;
  int skip_;
  SpectrumLayout layout_;
  std::vector<float> window_, half_window_;
  struct Fft;
  std::unique_ptr<Fft> fft_;
  std::vector<double> strum_magnitude_, before_magnitude_, first_half_, second_half_;
  // The strum's spectrum as it came, before the background is taken off and it is whitened: the
  // peaks are placed and weighed on it.
  std::vector<double> plain_magnitude_;
};

}  // namespace tavik::listen
