// The wide corpus: the playing that the first corpus leaves out. Every case is drawn from its
// seed alone; which sources it plays (SoundFonts, patches, recordings) are Debian's packages.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "bench/corpus/corpus.h"
#include "bench/corpus/dice.h"

namespace tavik::corpus {
namespace {

// The open strings a power chord is rooted on (6th, 5th, 4th) in each tuning, as MIDI notes.
struct Tuning {
  const char* name;
  std::array<int, 3> open;
};
constexpr std::array<Tuning, 5> kTunings = {{
    {"standard", {40, 45, 50}},         // E2 A2 D3
    {"half step down", {39, 44, 49}},   // Eb2 Ab2 Db3
    {"whole step down", {38, 43, 48}},  // D2 G2 C3
    {"drop D", {38, 45, 50}},           // D2 A2 D3
    {"drop C", {36, 43, 48}},           // C2 G2 C3
}};
constexpr int kHighestFret = 12;

// Where the case's notes come from.
struct SampleSet {
  const char* name;
  const char* soundfont;  // a SoundFont file, or
  const char* patches;    // a folder of GUS patches named by program ("024_Nylon_Guitar.pat")
  double weight;
};
constexpr const char* kPlucked = "plucked string";
constexpr const char* kRecordings = "sonic-pi recordings";
// (fluid-soundfont-gs is left out: its FluidR3_GS.sf2 holds only the GS sound effects, no
// guitar.)
constexpr std::array<SampleSet, 7> kSampleSets = {{
    {"FluidR3 GM", "/usr/share/sounds/sf2/FluidR3_GM.sf2", nullptr, 0.22},
    {"TimGM6mb", "/usr/share/sounds/sf2/TimGM6mb.sf2", nullptr, 0.14},
    {"MuseScore General Lite", "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3", nullptr, 0.14},
    {"OPL-3 FM", "/usr/share/sounds/sf2/OPL-3_FM_128M.sf2", nullptr, 0.10},
    {"freepats", nullptr, "/usr/share/midi/freepats/Tone_000", 0.14},
    {kPlucked, nullptr, nullptr, 0.16},
    {kRecordings, nullptr, nullptr, 0.10},
}};
// freepats' guitars, by General MIDI program from 24 (nylon) to 30 (distortion).
constexpr std::array<const char*, 7> kFreepatsGuitars = {
    "024_Nylon_Guitar.pat",          "025_Steel_Guitar.pat",          "026_Jazz_Guitar.pat",
    "027_Clean_Electric_Guitar.pat", "028_Muted_Electric_Guitar.pat", "029_Overdriven_Guitar.pat",
    "030_Distortion_Guitar.pat"};
// sonic-pi-samples' guitar recordings; none is a power chord: E3 B3 with F#4 above it loudest
// (a sus2), an Em9, harmonics a fourth apart (B4 E5), a slide on single notes.
constexpr std::array<const char*, 4> kRecordingFiles = {
    "/usr/share/sonic-pi/samples/guit_e_fifths.flac", "/usr/share/sonic-pi/samples/guit_em9.flac",
    "/usr/share/sonic-pi/samples/guit_harmonics.flac",
    "/usr/share/sonic-pi/samples/guit_e_slide.flac"};

// guitarix's plugins that run under lv2file (gx_amp and gx_cabinet crash in it), with the
// ranges of their controls taken from their .ttl files, set towards high gain. (At their default
// pre-gain the metal amps barely clip a guitar's level: a 110 Hz sine at half of full scale
// comes out with its 3rd harmonic 20 dB down; the JCM800 preamp clips it hard.)
const std::string kGuitarix = "http://guitarix.sourceforge.net/plugins/";
Lv2Plugin Pedal(Dice& dice, std::string& name) {
  switch (dice.Int(0, 3)) {
    case 0:
      name = "DS-1";
      return {kGuitarix + "gx_bossds1_#_bossds1_",
              {{"DRIVE", dice.Uniform(0.6, 1)}, {"TONE", dice.Uniform(0.3, 0.7)}}};
    case 1:
      name = "MXR distortion";
      return {kGuitarix + "gx_mxrdist_#_mxrdist_", {{"DRIVE", dice.Uniform(0.6, 1)}}};
    case 2:
      name = "TS9";
      return {kGuitarix + "gxts9#ts9sim", {{"fslider2_", dice.Uniform(0.6, 1)}, {"fslider0_", -6}}};
    default:
      name = "scream";
      return {kGuitarix + "gx_scream_#_scream_", {{"SCREAM", dice.Uniform(0.5, 1)}}};
  }
}
Lv2Plugin Amp(Dice& dice, std::string& name) {
  switch (dice.Int(0, 2)) {
    case 0:
      name = "metal head";
      return {kGuitarix + "gxmetal_head#metal_head",
              {{"HIGHGAIN", dice.Uniform(0.5, 1)},
               {"DRIVE", dice.Uniform(0.4, 0.9)},
               {"PREGAIN", dice.Uniform(10, 20)}}};
    case 1:
      name = "metal amp";
      return {kGuitarix + "gxmetal_amp#metal_amp",
              {{"HIGHGAIN", dice.Uniform(0.5, 1)},
               {"DRIVE", dice.Uniform(0.4, 0.9)},
               {"PREGAIN", dice.Uniform(10, 20)}}};
    default:
      name = "JCM800 preamp";
      return {kGuitarix + "gx_jcm800pre_#_jcm800pre_", {{"P6v", dice.Uniform(0.6, 1)}}};
  }
}

Cabinet MakeCabinet(Dice& dice) {
  Cabinet cab;
  cab.high_pass_hz = dice.Uniform(70, 100);
  cab.resonance_hz = dice.Uniform(90, 130);
  cab.resonance_db = dice.Uniform(2, 6);
  cab.presence_hz = dice.Uniform(1800, 3200);
  cab.presence_db = dice.Uniform(0, 5);
  cab.low_pass_hz = dice.Uniform(4000, 5500);
  return cab;
}

// What the case is about beyond its position: one thing a case, the rest as in a plain room.
enum class Focus {
  kPlain,
  kPrevious,
  kLv2,
  kOwnHighGain,
  kRoom,
  kQuiet,
  kClipped,
  kFirstSample,
  kMidChord,
  kBlip
};
struct FocusWeight {
  Focus focus;
  double weight;
};
constexpr std::array<FocusWeight, 10> kFocus = {{
    {Focus::kPlain, 0.30},
    {Focus::kPrevious, 0.12},
    {Focus::kLv2, 0.10},
    {Focus::kOwnHighGain, 0.10},
    {Focus::kRoom, 0.10},
    {Focus::kQuiet, 0.06},
    {Focus::kClipped, 0.06},
    {Focus::kFirstSample, 0.04},
    {Focus::kMidChord, 0.04},
    {Focus::kBlip, 0.08},
}};

template <typename T, std::size_t N>
const T& Weighted(const std::array<T, N>& table, double pick) {
  for (const T& entry : table) {
    pick -= entry.weight;
    if (pick < 0) return entry;
  }
  return table.back();
}

// The power chord, or its near miss, rooted at root.
void DrawShape(Dice& dice, Case& c, int root) {
  const double pick = dice.Uniform(0, 1);
  const auto set = [&](Shape shape, const std::vector<int>& intervals) {
    c.shape = shape;
    c.notes.clear();
    for (int i : intervals) c.notes.push_back(root + i);
  };
  // Power chords: 55 %, in two, three and four notes.
  if (pick < 0.20) return set(Shape::kPower, {0, 7});
  if (pick < 0.40) return set(Shape::kPower3, {0, 7, 12});
  if (pick < 0.55) return set(Shape::kPower4, {0, 7, 12, 19});
  // The near misses at the same place.
  if (pick < 0.71) {
    const bool major = pick < 0.63;
    const int third = major ? 4 : 3;
    const double form = dice.Uniform(0, 1);
    const Shape shape = major ? Shape::kMajor : Shape::kMinor;
    if (form < 0.4) return set(shape, {0, third, 7});           // close triad
    if (form < 0.7) return set(shape, {0, 7, 12, 12 + third});  // power chord, third on top
    return set(shape, {0, 7, 12, 12 + third, 19});              // barre
  }
  if (pick < 0.76) return set(Shape::kSingle, {dice.Chance(0.5) ? 0 : 7});
  if (pick < 0.81) {
    return set(Shape::kFourth, dice.Chance(0.6) ? std::vector{0, 5} : std::vector{0, 5, 12});
  }
  if (pick < 0.86) return set(Shape::kOctave, {0, 12});
  if (pick < 0.93) {  // one finger a fret off: the fifth, or the octave
    const int off = dice.Chance(0.5) ? 1 : -1;
    if (dice.Chance(0.6)) {
      return set(Shape::kFretOff,
                 dice.Chance(0.5) ? std::vector{0, 7 + off} : std::vector{0, 7 + off, 12});
    }
    return set(Shape::kFretOff, {0, 7, 12 + off});
  }
  switch (dice.Int(0, 3)) {  // sus2 and sus4, close and spread
    case 0:
      return set(Shape::kSus, {0, 2, 7});
    case 1:
      return set(Shape::kSus, {0, 5, 7});
    case 2:
      return set(Shape::kSus, {0, 7, 14});
    default:
      return set(Shape::kSus, {0, 7, 12, 17});
  }
}

}  // namespace

Case MakeWideCase(int seed) {
  // Its own stream, apart from MakeCase's.
  Dice dice(static_cast<std::uint32_t>(seed) * 2246822519u + 0x9e3779b9u);
  Case c;
  c.seed = seed;
  const Focus focus = Weighted(kFocus, dice.Uniform(0, 1)).focus;
  const SampleSet& set = Weighted(kSampleSets, dice.Uniform(0, 1));

  // The position: a tuning, a string and a fret.
  const Tuning& tuning = kTunings[dice.Int(0, static_cast<int>(kTunings.size()) - 1)];
  const int string = dice.Int(0, 2);  // 0: the 6th
  const int fret = dice.Int(0, kHighestFret);
  const int root = tuning.open[string] + fret;
  const std::string recording = kRecordingFiles[dice.Int(0, kRecordingFiles.size() - 1)];
  if (std::string_view(set.name) == kRecordings) {
    c.shape = Shape::kRecorded;
    c.recording = recording;
    c.recording_semitones = dice.Int(-3, 3);
    c.notes = {root};  // for the strum's timing only
  } else {
    DrawShape(dice, c, root);
    c.lowest_string = 6 - string;
    for (int below = string - 1; below >= 0; --below) {
      c.open_below.push_back(tuning.open[below]);
    }
    c.kinds.emplace_back("position", std::to_string(6 - string) + "th string, " +
                                         (fret < 5 ? "frets 0-4" : "frets 5-12"));
    c.kinds.emplace_back("root", root < 40    ? "C2-D#2 (below E2)"
                                 : root <= 52 ? "E2-E3"
                                              : "F3-D4 (above E3)");
    c.kinds.emplace_back("tuning", tuning.name);
  }
  c.kinds.emplace_back("shape", ShapeName(c.shape));
  c.kinds.emplace_back(kSampleSetKind, set.name);

  c.program = dice.Int(24, 30);  // General MIDI 25..31: nylon to distortion guitar
  c.plucked = std::string_view(set.name) == kPlucked;
  if (set.soundfont) c.soundfont = set.soundfont;
  if (set.patches) {
    c.patch = std::string(set.patches) + "/" + kFreepatsGuitars[c.program - 24];
  }
  c.detune_cents = dice.Uniform(-25, 25);
  RollStroke(dice, c);
  RollMicrophoneAndRoom(dice, c);
  // The drive pedal of the first corpus, on a fifth of the cases that have no other chain.
  const double pedal = dice.Chance(0.2) ? dice.Uniform(2, 10) : 0;

  std::string chain = pedal > 0 ? "one pedal" : "clean";
  std::string room = "small (reflections)", level = "normal (-30..-6 dBFS RMS)";
  std::string previous = "none", onset = "after room sound";
  switch (focus) {
    case Focus::kPlain:
      c.drive = pedal;
      break;
    case Focus::kPrevious: {
      // A power chord elsewhere on the neck, of another root, struck a beat or two before.
      c.drive = pedal;
      int other = root;
      while (other % 12 == root % 12) {
        other = tuning.open[dice.Int(0, 2)] + dice.Int(0, kHighestFret);
      }
      c.previous = dice.Chance(0.5) ? std::vector{other, other + 7}
                                    : std::vector{other, other + 7, other + 12};
      // Struck before the recording starts (the onset is at most 0.5 s in): the recording holds
      // the new strum alone, over the old chord's ring.
      c.previous_s = dice.Uniform(0.55, 1.5);
      c.previous_db = dice.Uniform(7, 14);
      previous = "ringing 7-14 dB below";
      c.kinds.emplace_back("previous chord (new chord)", ShapeName(c.shape));
      break;
    }
    case Focus::kLv2: {
      std::string pedal_name, amp_name;
      c.chain = Chain::kLv2;
      c.lv2 = {Pedal(dice, pedal_name), Amp(dice, amp_name)};
      c.cabinet = MakeCabinet(dice);
      chain = "high gain (guitarix)";
      c.kinds.emplace_back(kGuitarixChainKind, pedal_name + " > " + amp_name);
      break;
    }
    case Focus::kOwnHighGain:
      c.chain = Chain::kOwnHighGain;
      c.high_gain.pedal_drive = dice.Uniform(2, 8);
      c.high_gain.preamp_db = dice.Uniform(24, 40);
      c.high_gain.bias = dice.Uniform(0.2, 0.5);
      c.high_gain.bass_db = dice.Uniform(0, 4);
      c.high_gain.mid_db = dice.Uniform(-8, 0);
      c.high_gain.treble_db = dice.Uniform(0, 5);
      c.high_gain.cabinet = MakeCabinet(dice);
      chain = "high gain (own model)";
      break;
    case Focus::kRoom:
      c.drive = pedal;
      c.rt60_s = dice.Uniform(0.4, 1.2);
      c.direct_to_reverb_db = dice.Uniform(-3, 6);
      c.length_s = 1.6;  // room for the tail
      room = c.rt60_s < 0.8 ? "reverberant, RT60 0.4-0.8 s" : "reverberant, RT60 0.8-1.2 s";
      break;
    case Focus::kQuiet:
      c.drive = pedal;
      c.peak_dbfs = -45;
      level = "quiet (-45 dBFS peak)";
      break;
    case Focus::kClipped:
      c.drive = pedal;
      c.clip_db = 6;
      level = "clipped by 6 dB";
      break;
    case Focus::kFirstSample:
      c.drive = pedal;
      c.onset_s = 0;
      onset = "at the first sample";
      break;
    case Focus::kMidChord:
      // The recording starts in the ringing chord, its strum already past: a steady chord.
      c.drive = pedal;
      c.onset_s = -dice.Uniform(0.05, 0.5);
      onset = "in the ringing chord from the first sample";
      break;
    case Focus::kBlip:
      c.drive = pedal;
      if (dice.Chance(0.5)) {
        // A knock on the guitar's body a moment before the strum, far louder than the click
        // below: a sound with no pitch, which is no strum.
        c.blip_dbfs = dice.Uniform(-30, -12);
        c.blip_s = dice.Uniform(0.5, 1.5);
        c.onset_s = c.blip_s + dice.Uniform(0.3, 0.6);
        c.length_s = c.onset_s + 0.9;
        onset = "after a knock (-30..-12 dBFS) 0.5-1.5 s before";
        break;
      }
      c.blip_dbfs = -60;
      c.blip_s = dice.Uniform(0.05, 0.25);
      c.onset_s = dice.Uniform(0.3, 0.6);
      if (dice.Chance(0.5)) {  // digital silence round the click: an edited file
        c.snr_db = 90;
        c.hum_db = 90;
      }
      onset = "after a -60 dBFS click";
      break;
  }
  c.kinds.emplace_back(kChainKind, chain);
  c.kinds.emplace_back(kRoomKind, room);
  c.kinds.emplace_back(kLevelKind, level);
  c.kinds.emplace_back("previous chord", previous);
  c.kinds.emplace_back("onset", onset);
  // Each kind of playing apart from the roots: the cases rooted E2 to E3, by what they are about.
  if (c.shape != Shape::kRecorded && root >= 40 && root <= 52) {
    static constexpr std::array<const char*, 10> kFocusNames = {"plain",
                                                                "previous chord ringing",
                                                                "high gain (guitarix)",
                                                                "high gain (own model)",
                                                                "reverberant room",
                                                                "quiet",
                                                                "clipped",
                                                                "at the first sample",
                                                                "in the ringing chord",
                                                                "after a click or a knock"};
    c.kinds.emplace_back("roots E2-E3 only, by what the case is about",
                         kFocusNames[static_cast<std::size_t>(focus)]);
  }
  if (focus == Focus::kPlain && c.shape != Shape::kRecorded) {
    c.kinds.emplace_back("position, plain cases", c.kinds.front().second);
    c.kinds.emplace_back("tuning, plain cases", tuning.name);
  }
  return c;
}

std::optional<Case> WithLowerString(const Case& c) {
  const bool power =
      c.shape == Shape::kPower || c.shape == Shape::kPower3 || c.shape == Shape::kPower4;
  if (!power || c.open_below.empty() || c.chain == Chain::kLv2) return std::nullopt;
  Dice dice(static_cast<std::uint32_t>(c.seed) * 3266489917u + 0x85ebca6bu);
  // The string next below, or on the 4th string now and then the two below it.
  const std::size_t strings = c.open_below.size() > 1 && dice.Chance(0.3) ? 2 : 1;
  Case lower = c;
  for (std::size_t i = 0; i < strings; ++i) {
    // The root's octave below is still the power chord; a string a third from the root (or a
    // sixth, the third's inversion) makes a full chord with it (C/E, Am7), which is a third
    // ringing.
    const int open = c.open_below[i];
    const int interval = ((open - c.notes.front()) % 12 + 12) % 12;
    if (interval == 0 || interval == 3 || interval == 4 || interval == 8 || interval == 9) {
      return std::nullopt;
    }
    lower.notes.insert(lower.notes.begin(), open);
    ++lower.lowest_string;  // its lowest note now on the string below
    lower.string_cents.insert(lower.string_cents.begin(), dice.Uniform(-4, 4));
    // Struck by the same stroke, if anything a little softer: the pick catches it on the way.
    lower.velocities.insert(
        lower.velocities.begin(),
        std::clamp(static_cast<int>(std::lround(c.velocities.front() * dice.Uniform(0.6, 1.0))), 1,
                   127));
  }
  lower.shape = Shape::kLowerString;
  for (auto& [dimension, value] : lower.kinds) {
    if (dimension == "shape") value = ShapeName(lower.shape);
  }
  return lower;
}

}  // namespace tavik::corpus

namespace tavik::corpus {

Case MakeDetunedCase(int seed, int strum) {
  // The guitar: its sample set (no recording: its notes are not played at a tuning) and its
  // tuning, the same for all its strums; its own streams, apart from the other corpora's.
  Dice guitar(static_cast<std::uint32_t>(seed) * 3266489917u + 0x85ebca6bu);
  const SampleSet* set = nullptr;
  while (!set || std::string_view(set->name) == kRecordings) {
    set = &Weighted(kSampleSets, guitar.Uniform(0, 1));
  }
  const int program = guitar.Int(24, 30);
  const double detune = guitar.Uniform(0, kDetunedMostCents) * (guitar.Chance(0.5) ? 1 : -1);

  Dice dice(static_cast<std::uint32_t>(seed * kDetunedStrums + strum) * 668265263u + 0x27d4eb2fu);
  Case c;
  c.seed = seed;
  const Tuning& tuning = kTunings[dice.Int(0, static_cast<int>(kTunings.size()) - 1)];
  DrawShape(dice, c, tuning.open[dice.Int(0, 2)] + dice.Int(0, kHighestFret));
  c.program = program;
  c.plucked = std::string_view(set->name) == kPlucked;
  if (set->soundfont) c.soundfont = set->soundfont;
  if (set->patches) c.patch = std::string(set->patches) + "/" + kFreepatsGuitars[c.program - 24];
  c.detune_cents = detune;
  RollStroke(dice, c);
  RollMicrophoneAndRoom(dice, c);
  c.drive = dice.Chance(0.2) ? dice.Uniform(2, 10) : 0;
  c.kinds.emplace_back("shape", ShapeName(c.shape));
  c.kinds.emplace_back(kSampleSetKind, set->name);
  return c;
}

}  // namespace tavik::corpus
