// The listening's corpus: strummed chords rendered from a seed, the same on every machine that has
// the same SoundFont. Power chords at guitar pitch and the near misses a learner plays, from
// the General MIDI guitars of the installed SoundFont and from plucked-string synthesis, through
// a model of a cheap microphone in a room. No audio is kept: a case is its seed.
#pragma once

#include <fluidsynth.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "listen/strum_listener.h"

namespace tavik::corpus {

enum class Shape {
  kPower,   // root and fifth
  kPower3,  // root, fifth and octave
  kMajor,   // a barre shape or a triad
  kMinor,
  kSingle,  // one string
  kFourth,  // root and the fourth above
  kNoise,   // a burst of noise: a hand slapping muted strings
  kSilence  // the room alone
};

struct Case {
  int seed = 0;
  Shape shape = Shape::kPower;
  std::vector<int> notes;            // MIDI notes from the lowest string up
  bool plucked = false;              // Karplus-Strong rather than the SoundFont
  int program = 30;                  // General MIDI program, counted from 0 (30: distortion guitar)
  double detune_cents = 0;           // the whole guitar
  std::vector<double> string_cents;  // each string's own error, beside it
  double strum_s = 0.015;            // from the first string to the last
  bool up_strum = false;
  std::vector<int> velocities;
  double drive = 0;         // distortion after the guitar, 0 for none
  double level_dbfs = -18;  // RMS of the first 300 ms of the strum
  double snr_db = 30;       // room noise below the strum
  double hum_db = 30;       // mains hum below the strum
  int hum_hz = 50;
  double high_pass_hz = 120;  // the microphone's band
  double low_pass_hz = 7000;
  std::vector<double> echo_s, echo_gain;  // room reflections
  int sample_rate = 48000;
  double onset_s = 0.3;  // the first string, from the start of the recording
  double length_s = 1.2;

  listen::Heard Expected() const;
  std::string Describe() const;
  // Half the cases tune the decision; the other half, never looked at while tuning, measure it.
  bool TuneHalf() const { return seed % 2 == 0; }
};

// A case with every random choice made from its seed.
Case MakeCase(int seed);
// A plain case for tests: the notes on one guitar program, moderate room, everything else fixed.
Case PlainCase(Shape shape, std::vector<int> notes, int program = 30, bool plucked = false);

std::string ShapeName(Shape shape);

class Renderer {
 public:
  // soundfont: a General MIDI SoundFont file; empty: only plucked cases can be rendered.
  explicit Renderer(std::string soundfont);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Mono samples at the case's rate; empty when the SoundFont cannot be loaded.
  std::vector<float> Render(const Case& c);

 private:
  struct Synth;
  Synth* SynthFor(int sample_rate);
  std::vector<float> Guitar(const Case& c);

  std::string soundfont_;
  std::map<int, std::unique_ptr<Synth>> synths_;
};

// The installed General MIDI SoundFont, or empty.
std::string InstalledSoundFont();

}  // namespace tavik::corpus
