// The listening's corpus: strummed chords rendered from a seed, the same on every machine that has
// the same SoundFont. Power chords at guitar pitch and the near misses a learner plays, from
// the General MIDI guitars of the installed SoundFont and from plucked-string synthesis, through
// a model of a cheap microphone in a room. No audio is kept: a case is its seed.
#pragma once

#include <fluidsynth.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/corpus/effects.h"
#include "listen/strum_listener.h"

namespace tavik::corpus {

enum class Shape {
  kPower,   // root and fifth
  kPower3,  // root, fifth and octave
  kMajor,   // a barre shape or a triad
  kMinor,
  kSingle,   // one string
  kFourth,   // root and the fourth above
  kNoise,    // a burst of noise: a hand slapping muted strings
  kSilence,  // the room alone
  // The wide corpus's shapes besides those above:
  kPower4,      // root, fifth, octave and the fifth above
  kOctave,      // root and octave
  kSus,         // root, second or fourth, fifth
  kFretOff,     // a power-chord shape with one finger a fret off
  kRecorded,    // a recorded guitar that is no power chord
  kLowerString  // a power chord with an open string below its root ringing
};

// What comes between the strings and the microphone.
enum class Chain { kNone, kOwnHighGain, kLv2 };

// The dimensions of a case's kinds that are the learner's set-up rather than the strum: the
// sample set, the amp chain (and guitarix's plugins in it), the room and the level.
inline constexpr std::string_view kSampleSetKind = "sample set";
inline constexpr std::string_view kChainKind = "chain";
inline constexpr std::string_view kGuitarixChainKind = "guitarix chain";
inline constexpr std::string_view kRoomKind = "room";
inline constexpr std::string_view kLevelKind = "level";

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
  double onset_s = 0.3;  // the first string, from the start of the recording (below 0: the
                         // recording begins after the strum, in the ringing chord)
  double length_s = 1.2;
  // Each string's note stopped this long after the recording's start (the next strum strikes
  // that string again); missing or below 0: it rings on.
  std::vector<double> stop_s;

  // The wide corpus only: left as they are, the case renders as MakeCase made it.
  std::string soundfont;           // a SoundFont of its own, in place of the renderer's
  std::string patch;               // a GUS patch file played in place of a SoundFont
  std::string recording;           // a sound file played in place of the notes,
  double recording_semitones = 0;  // shifted by this much
  std::vector<int> previous;       // a chord struck before this one, still ringing under it,
  double previous_s = 0;           // this long before the onset,
  double previous_db = 0;          // and this far below the strum over its first 300 ms
  Chain chain = Chain::kNone;
  HighGain high_gain;              // for Chain::kOwnHighGain
  std::vector<Lv2Plugin> lv2;      // for Chain::kLv2, in order, then the cabinet
  Cabinet cabinet;                 // after the plugins
  double rt60_s = 0;               // a reverberant room; 0: the few reflections alone
  double direct_to_reverb_db = 0;  // and its direct sound over the reverberation
  double peak_dbfs = 0;            // the recording's peak set to this; 0: the level alone
  double clip_db = 0;              // driven this far over full scale and clipped; 0: not
  double blip_dbfs = 0;            // a click this loud before the strum; 0: none
  double blip_s = 0;               // this long before the onset
  // The wide corpus only: the string its lowest note is on (6 the lowest), its notes one a string
  // from there up; 0 for a recording, whose strings are not known.
  int lowest_string = 0;
  // The wide corpus only: the open strings below the root's, as MIDI notes, nearest first, for
  // WithLowerString; set from the position alone, so that no case renders otherwise.
  std::vector<int> open_below;
  // What kind of playing the case is, by dimension (position, tuning, chain, ...): the wide
  // corpus's table is by these.
  std::vector<std::pair<std::string, std::string>> kinds;

  listen::Heard Expected() const;
  std::string Describe() const;
  // Half the cases tune the decision; the other half, never looked at while tuning, measure it.
  bool TuneHalf() const { return seed % 2 == 0; }
};

class Dice;

// The pick's stroke over the case's notes: each string's force and error, the strum's length
// and its direction, rolled in this order.
void RollStroke(Dice& dice, Case& c);

// The microphone and the room of a case: its level, the room's noise, hum and reflections, the
// microphone's band, the rate and the onset, rolled in this order (every seed's case depends on
// it).
void RollMicrophoneAndRoom(Dice& dice, Case& c);

// A case with every random choice made from its seed.
Case MakeCase(int seed);
// The wide corpus (wide.cpp), apart from MakeCase's seeds: power chords rooted C2 to D4 on the
// 6th, 5th and 4th strings in five tunings, their near misses at the same places, high-gain
// chains, reverberant rooms, quiet and clipped input, strums from the recording's first sample
// or after a click or a knock, a previous chord ringing under the strum, and more sample sets.
// Each case names its kinds.
Case MakeWideCase(int seed);
// A wide power chord on the 5th or 4th string with the open string below it ringing too (a
// stroke that began a string too low), each choice from the case's seed in a stream of its own;
// none when the case is another shape, on the 6th string, through guitarix (lv2file's cache
// holds the cases as MakeWideCase makes them), or when that string is the root's octave (then it
// is still the power chord) or a third or sixth from it (then it makes a full chord).
std::optional<Case> WithLowerString(const Case& c);
// Wide seeds from here on are fresh: no round of tuning looks at them.
inline constexpr int kFreshSeeds = 1000000;

// The detuned corpus, apart from the others' seeds: a guitar a seed, of one sample set and tuned
// as a whole up to kDetunedMostCents off A = 440 either way, each of its kDetunedStrums strums a
// power chord or a near miss at a position of its own, in a room of its own.
inline constexpr int kDetunedStrums = 3;
inline constexpr double kDetunedMostCents = 45;
Case MakeDetunedCase(int seed, int strum);

// A plain case for tests: the notes on one guitar program, moderate room, everything else fixed.
Case PlainCase(Shape shape, std::vector<int> notes, int program = 30, bool plucked = false);

std::string ShapeName(Shape shape);

class Renderer {
 public:
  // soundfont: a General MIDI SoundFont file; empty: only plucked cases can be rendered.
  // cache: where lv2file's results are kept between runs.
  explicit Renderer(std::string soundfont, std::string cache = {});
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Mono samples at the case's rate; empty when the SoundFont cannot be loaded, or a source or
  // lv2file fails: Error() says what.
  std::vector<float> Render(const Case& c);
  const std::string& Error() const { return error_; }

 private:
  struct Synth;
  Synth* SynthFor(const std::string& soundfont, int sample_rate);
  std::vector<float> Guitar(const Case& c);
  // The strings from the case's onset on, also when it falls before the recording's start.
  std::vector<float> Struck(const Case& c);
  // The previous chord added under the strum at its level.
  bool AddPrevious(const Case& c, std::vector<float>& s);
  bool ApplyChain(const Case& c, std::vector<float>& s);

  std::string soundfont_;
  std::string cache_;
  std::string error_;
  std::map<std::pair<std::string, int>, std::unique_ptr<Synth>> synths_;
  std::map<std::string, Patch> patches_;
  std::map<std::string, std::pair<std::vector<float>, int>> recordings_;
};

// The installed General MIDI SoundFont, or empty.
std::string InstalledSoundFont();

// The RMS of s from `from` to `to` (cut at its end); 0 where that holds no sample.
double Rms(const std::vector<float>& s, std::size_t from, std::size_t to);

}  // namespace tavik::corpus
