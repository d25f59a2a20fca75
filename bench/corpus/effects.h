// What the wide corpus puts between the strings and the microphone, and the sources it plays
// besides the SoundFont: a high-gain chain of our own and guitarix's (through lv2file), a
// cabinet, a reverberant room, GUS patches and recorded guitars.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "listen/biquad.h"

namespace tavik::corpus {

// A second-order section from the RBJ audio-EQ cookbook.
struct Eq : listen::Biquad {
  enum class Type { kLowPass, kHighPass, kPeak, kLowShelf, kHighShelf };
  static Eq Make(Type type, double hz, double rate, double q, double gain_db = 0);
};

// A guitar cabinet: the speaker's low end and its resonance, its presence peak, and its steep
// fall above a few kHz (a 12-inch speaker gives next to nothing above 5-6 kHz).
struct Cabinet {
  double high_pass_hz = 80;
  double resonance_hz = 110, resonance_db = 4;
  double presence_hz = 2500, presence_db = 3;
  double low_pass_hz = 4800;
};
void ApplyCabinet(std::vector<float>& s, const Cabinet& cabinet, int rate);

// The loudest sample's size, whatever its sign.
double Peak(const std::vector<float>& s);

// An amplifier's overdrive, slightly asymmetric (sum and difference tones, and even harmonics):
// the strum's loudest sample is driven `drive` times into a soft clipper.
void ApplyOverdrive(std::vector<float>& s, double drive);

// Our own high-gain amplifier: a drive pedal, a preamp gain stage that clips its two halves
// differently (a tube's grid conducts on one side), the tone stack, the cabinet.
struct HighGain {
  double pedal_drive = 4;  // the pedal's gain into its symmetric soft clipper
  double preamp_db = 30;   // the gain stage's gain
  double bias = 0.3;       // the asymmetry: the positive half clips this much sooner
  double bass_db = 2, mid_db = -6, treble_db = 3;  // the tone stack ("scooped" mids)
  Cabinet cabinet;
};
void ApplyHighGain(std::vector<float>& s, const HighGain& amp, int rate);

// A plugin that lv2file runs, with its control ports' values.
struct Lv2Plugin {
  std::string uri;
  std::vector<std::pair<std::string, double>> controls;
};
// The signal through the plugins one after the other, each by its own lv2file process (dry to a
// WAV file, processed, read back). The result is cached in folder under a name made of the seed
// and a hash of the input and the chain, so that a second run does not start lv2file at all.
// Empty, with error set, when lv2file fails.
std::vector<float> ApplyLv2(const std::vector<float>& s, int rate,
                            const std::vector<Lv2Plugin>& chain, const std::string& folder,
                            int seed, std::string& error);

// s at a rate `factor` times lower: low-passed below the new rate's half (a windowed sinc), then
// every factor-th sample kept.
std::vector<float> Decimate(const std::vector<float>& s, int factor);

// A raised-cosine step from 0 at `from` to 1 at `to`: a fade's shape.
double Rise(double x, double from, double to);

// A reverberant room's impulse response: the direct sound, a few early reflections, and a tail
// of noise decaying by 60 dB over rt60_s, duller as it goes (the air and the walls take the
// highs first). direct_to_reverb_db: the direct sound's energy over the rest's.
std::vector<float> RoomImpulse(double rt60_s, double direct_to_reverb_db, int rate,
                               std::uint32_t seed);
// s convolved with the impulse response (by FFT), at s's length.
void Convolve(std::vector<float>& s, const std::vector<float>& impulse);

// A GUS patch file (freepats): its samples, each for a range of pitches.
struct Patch {
  struct Wave {
    std::vector<float> data;
    int rate = 44100;
    double low_hz = 0, high_hz = 0, root_hz = 0;
    bool loops = false;
    std::size_t loop_start = 0, loop_end = 0;
  };
  std::vector<Wave> waves;
};
// Empty (no waves) when the file cannot be read as a patch.
Patch ReadPatch(const std::string& path);
// One note from the patch, added to out from start on: the wave nearest the pitch, resampled,
// looped and dying away over decay_s.
void PlayPatch(const Patch& patch, std::vector<float>& out, std::size_t start, double hz,
               double gain, double decay_s, int rate);

// A sound file, mixed to mono at its own rate; empty when it cannot be read.
std::vector<float> ReadSound(const std::string& path, int& rate);
// s from its rate to rate, every pitch raised by semitones (linear interpolation).
std::vector<float> Resample(const std::vector<float>& s, int from_rate, int rate, double semitones);

}  // namespace tavik::corpus
