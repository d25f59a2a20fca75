// The analysis's inner steps, apart from the analyzer so that tests can reach them with spectra
// made by hand: the bins a spectrum is laid out in, note profiles and the non-negative solve over
// them, whitening, a note's own partials, the peak near a frequency; and the chord shapes the
// decision tests. Not for the program: it knows only the listener.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "listen/strum_parameters.h"

namespace tavik::listen {

// Chord shapes and the notes they are tested on, in semitones above the chord's root.
inline constexpr int kMajorSecond = 2;
inline constexpr int kMinorThird = 3;
inline constexpr int kMajorThird = 4;
inline constexpr int kFourth = 5;
inline constexpr int kFifth = 7;
inline constexpr int kOctave = 12;
// The power chord as the transcription fits it: root, fifth, octave, the fifth's octave and the
// root's second octave.
inline constexpr std::array kPowerChord = {0, 7, 12, 19, 24};
// The same less the fifth, and less the root: each of the two is looked for in what the rest
// leaves unexplained.
inline constexpr std::array kPowerChordLessFifth = {0, 12, 19, 24};
inline constexpr std::array kPowerChordLessRoot = {7, 12, 19, 24};
// The notes whose harmonics a note's own partials keep clear of: for the fifth the root's, for
// the root the fifth's and the octave's (its even partials may be the octave's), for any other
// note the root's and the fifth's.
inline constexpr std::array kRootAlone = {0};
inline constexpr std::array kFifthAndOctave = {7, 12};
inline constexpr std::array kRootAndFifth = {0, 7};
// The notes no power chord, third or fourth has (a second, a tritone, a sixth, a seventh): what
// a guitar's own tone leaves on them is the stray level.
inline constexpr std::array kStrayNotes = {1, 2, 6, 8, 9, 10, 11};
// Overdrive's difference tone of a root and its fifth, half the root, lies on the root's lower
// octave; its evidence is kept clear of the root's, the fifth's and both thirds' in either octave.
inline constexpr int kDifferenceTone = -12;
inline constexpr std::array kRootFifthAndThirds = {0, 7, 3, 4, 15, 16};
// Multiples of the root where its own partials place the half-root grid (a fifth's partials fall
// on the last two), and where a major third's partials fall and none of the fifth's. At 7.5 times
// the root the fifth's own fifth partial would hold the peak in place.
inline constexpr std::array kGridPlaces = {2.0, 3.0, 4.0};
inline constexpr std::array kMajorThirdPlaces = {2.5, 5.0, 10.0, 12.5};

// The notes of a shape on a root, in the shape's order.
template <std::size_t N>
constexpr std::array<int, N> NotesOn(int root, const std::array<int, N>& intervals) {
  std::array<int, N> notes{};
  for (std::size_t i = 0; i < N; ++i) notes[i] = root + intervals[i];
  return notes;
}

double NoteHz(double note, double tuning_cents);

// The Hann window's spectral peak, |delta| in window bins; zero outside the main lobe.
double HannPeak(double delta);

// The bins a spectrum is laid out in: the FFT zero-padded to twice the window at least (so that
// peaks are drawn finely enough to place), and the band analysed.
struct SpectrumLayout {
  int sample_rate = 0;  // Hz, at least kMinSampleRate
  int window_length = 0;
  int fft_size = 0;
  int first_bin = 0, last_bin = -1;  // the band analysed, both included

  static SpectrumLayout For(int sample_rate, int window_length,
                            const TranscriptionParameters& parameters);
  int Bins() const { return last_bin - first_bin + 1; }
  double BinsPerHz() const { return static_cast<double>(fft_size) / sample_rate; }
  double WindowBins() const { return static_cast<double>(fft_size) / window_length; }
};

// Divides the spectrum (the band's bins) by its local level, so that a quiet string's partials
// count as a loud one's do: the loudest strings would otherwise be all the least squares look at.
void Whiten(const SpectrumLayout& layout, const TranscriptionParameters& parameters,
            std::vector<double>& magnitude);

// A partial's weight in each timbre's profile; the first timbre alone serves to find the tuning.
double PartialWeight(const TranscriptionParameters& parameters, int timbre, int h, double hz);

using Profile = std::vector<std::pair<int, double>>;  // (bin in the band, value), unit norm

// The note profiles at one tuning, and the normal equations of the spectrum in them. A note has a
// profile for each of a few timbres (a strong fundamental, a bright string, a fundamental lost to
// the microphone), so that a guitar's own timbre does not pass for further notes. Profile a is
// note a / timbres's.
struct Model {
  int timbres = 1;
  std::vector<Profile> profiles;
  std::vector<double> gram;  // profiles x profiles
  std::vector<double> projection;
};
using NoteMask = std::array<bool, kNoteCount>;

void BuildModel(const SpectrumLayout& layout, const TranscriptionParameters& parameters,
                const std::vector<double>& magnitude, double tuning_cents, int timbres,
                Model& model);
// The gram matrix and the projection of the spectrum for the model's profiles.
void NormalEquations(const std::vector<double>& magnitude, Model& model);
// Non-negative weights of the notes the mask allows; returns the energy they explain.
double Solve(const Model& model, const NoteMask& mask, const TranscriptionParameters& parameters,
             std::array<double, kNoteCount>& notes, std::vector<double>* atoms = nullptr);
// The spectrum less what the profiles, at these weights, explain.
std::vector<double> Residual(const std::vector<double>& magnitude, const Model& model,
                             const std::vector<double>& atoms);

// The partials of a note that no harmonic of the other notes comes near: where only that note can
// put energy. Unit norm; empty when every partial is shared. grid_of: a note whose half-frequency
// multiples are also left out (-1: none).
Profile OwnPartials(const SpectrumLayout& layout, const TranscriptionParameters& parameters,
                    int note, std::span<const int> others, double tuning_cents, int grid_of = -1);

// The highest peak of the spectrum within search_cents of hz: where it lies, in cents from hz, and
// its height; nullopt when the spectrum has no peak there.
struct Peak {
  double cents = 0;
  double height = 0;
};
std::optional<Peak> PeakNear(const SpectrumLayout& layout, const std::vector<double>& magnitude,
                             double hz, double search_cents);

}  // namespace tavik::listen
