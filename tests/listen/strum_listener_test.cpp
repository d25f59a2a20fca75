// The decision on strums rendered as the corpus renders them: the installed SoundFont's guitars
// and plucked-string synthesis, through the microphone model.
#include "listen/strum_listener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <optional>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bench/corpus/corpus.h"

namespace tavik::listen {
namespace {

using corpus::Shape;

constexpr int kDistortion = 30;  // General MIDI programs, from 0
constexpr int kCleanElectric = 27;

struct Row {
  const char* what;
  Shape shape;
  std::vector<int> notes;
  int program;
  bool plucked;
  const char* heard;
  double drive = 0;  // an amplifier's overdrive after the guitar
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.what; }

class Decision : public ::testing::TestWithParam<Row> {};

TEST_P(Decision, NamesWhatWasPlayed) {
  const Row& row = GetParam();
  const std::string soundfont = corpus::InstalledSoundFont();
  if (soundfont.empty() && !row.plucked) {
    GTEST_SKIP() << "no General MIDI SoundFont installed (Debian package fluid-soundfont-gm)";
  }
  corpus::Renderer renderer(soundfont);
  corpus::Case c = corpus::PlainCase(row.shape, row.notes, row.program, row.plucked);
  c.drive = row.drive;
  const std::vector<float> samples = renderer.Render(c);
  ASSERT_FALSE(samples.empty());
  EXPECT_EQ(HeardName(HearFirstStrum(samples, c.sample_rate)), row.heard) << c.Describe();
}

INSTANTIATE_TEST_SUITE_P(
    Strums, Decision,
    ::testing::Values(
        Row{"A5", Shape::kPower, {45, 52}, kDistortion, false, "A5"},
        Row{"A5 a fret up", Shape::kPower, {46, 53}, kDistortion, false, "A#5"},
        Row{"E5 with the octave", Shape::kPower3, {40, 47, 52}, kCleanElectric, false, "E5"},
        Row{"G5 plucked", Shape::kPower3, {43, 50, 55}, 0, true, "G5"},
        Row{"A major barre", Shape::kMajor, {45, 52, 57, 61, 64}, kCleanElectric, false, "other"},
        Row{"E minor barre", Shape::kMinor, {40, 47, 52, 55, 59, 64}, kDistortion, false, "other"},
        // Overdrive's sum tone of root and fifth lies 14 cents under a major third's octave, and
        // of a fourth's two notes it makes the root of the power chord on the upper one.
        Row{"G5 overdriven", Shape::kPower, {43, 50}, kCleanElectric, false, "G5", 6},
        Row{"A5 overdriven", Shape::kPower3, {45, 52, 57}, 0, true, "A5", 6},
        Row{"C major overdriven",
            Shape::kMajor,
            {48, 55, 60, 64, 67},
            kCleanElectric,
            false,
            "other",
            6},
        Row{"a fourth overdriven", Shape::kFourth, {49, 54}, kCleanElectric, false, "other", 6},
        Row{"a single A", Shape::kSingle, {45}, kDistortion, false, "other"},
        Row{"a single E plucked", Shape::kSingle, {40}, 0, true, "other"},
        Row{"the room alone", Shape::kSilence, {}, 0, true, "silent"}),
    [](const ::testing::TestParamInfo<Row>& info) {
      std::string name;
      for (const char ch : std::string(info.param.what)) {
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      }
      return name;
    });

// Corpus cases (tuning seeds) that a plain strum does not show: the room, the level, the
// guitar's own sample and the strum as the corpus draws them.
struct SeededRow {
  const char* what;
  int seed;
  const char* heard;
};

void PrintTo(const SeededRow& row, std::ostream* out) { *out << row.what; }

class SeededDecision : public ::testing::TestWithParam<SeededRow> {};

TEST_P(SeededDecision, NamesWhatWasPlayed) {
  const SeededRow& row = GetParam();
  const std::string soundfont = corpus::InstalledSoundFont();
  if (soundfont.empty()) {
    GTEST_SKIP() << "no General MIDI SoundFont installed (Debian package fluid-soundfont-gm)";
  }
  corpus::Renderer renderer(soundfont);
  const corpus::Case c = corpus::MakeCase(row.seed);
  const std::vector<float> samples = renderer.Render(c);
  ASSERT_FALSE(samples.empty());
  EXPECT_EQ(HeardName(HearFirstStrum(samples, c.sample_rate)), row.heard) << c.Describe();
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, SeededDecision,
    ::testing::Values(
        // Overdrive's difference tone on the root's lower octave, the loudest note of all, as a
        // single string there would be: the power chord all the same.
        SeededRow{"C5 overdriven on the nylon guitar", 1074, "C5"},
        // The overdriven guitar's own tone leaves as much on a third as on any stray note.
        SeededRow{"F#5 with the octave on the overdriven guitar", 2454, "F#5"},
        // The muted guitar's fifth fades within the window, far above the stray level still.
        SeededRow{"C5 muted", 2614, "C5"},
        // A power chord's shape over the fifth's lower octave: a fourth, not a power chord.
        SeededRow{"D5 over an A on the steel guitar", 2976, "other"}),
    [](const ::testing::TestParamInfo<SeededRow>& info) {
      return "seed_" + std::to_string(info.param.seed);
    });

// How a recording or a capture begins and what rings before its strum: the strum is named all the
// same, and the room alone is silent. In the window, what sounds from the capture's first sample
// is marked as sounding from before the question.
struct OpeningRow {
  const char* what;
  std::function<void(corpus::Case&)> set;
  double silence_before_s, silence_after_s;  // digital silence round the recording (an edit)
  const char* heard;
  bool from_opening = false;
};

void PrintTo(const OpeningRow& row, std::ostream* out) { *out << row.what; }

class Opening : public ::testing::TestWithParam<OpeningRow> {};

TEST_P(Opening, NamesTheStrum) {
  const OpeningRow& row = GetParam();
  corpus::Renderer renderer("");
  corpus::Case c = corpus::PlainCase(Shape::kPower, {45, 52}, 0, true);
  row.set(c);
  const std::vector<float> rendered = renderer.Render(c);
  ASSERT_FALSE(rendered.empty());
  std::vector<float> samples(static_cast<std::size_t>(row.silence_before_s * c.sample_rate));
  samples.insert(samples.end(), rendered.begin(), rendered.end());
  samples.resize(samples.size() + static_cast<std::size_t>(row.silence_after_s * c.sample_rate));
  EXPECT_EQ(HeardName(HearFirstStrum(samples, c.sample_rate)), row.heard) << c.Describe();
  // A capture in the window's 10 ms blocks, from the question's first sample.
  StrumListener window(c.sample_rate);
  std::optional<Heard> heard;
  const std::span<const float> all(samples);
  const auto block = static_cast<std::size_t>(c.sample_rate / 100);
  for (std::size_t from = 0; from < all.size() && (!heard || IsNoStrum(*heard)); from += block) {
    // What is no strum leaves the line as it was.
    if (auto d = window.Feed(all.subspan(from, std::min(block, all.size() - from)))) heard = d;
  }
  if (!heard) heard = window.Finish();
  EXPECT_EQ(HeardName(heard.value_or(Heard{})), row.heard) << "in the window: " << c.Describe();
  EXPECT_EQ(heard.value_or(Heard{}).from_opening, row.from_opening) << c.Describe();
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, Opening,
    ::testing::Values(
        OpeningRow{"on the first sample", [](corpus::Case& c) { c.onset_s = 0; }, 0, 0, "A5", true},
        OpeningRow{"on the first sample in a quiet room",
                   [](corpus::Case& c) {
                     c.onset_s = 0;
                     c.snr_db = c.hum_db = 60;
                   },
                   0, 0, "A5", true},
        // The strum was before the recording: a steady chord, loud, from its first sample.
        OpeningRow{"ringing from the first sample",
                   [](corpus::Case& c) {
                     c.onset_s = -0.3;
                     c.level_dbfs = -6;
                   },
                   0, 0, "A5", true},
        OpeningRow{"after a -60 dBFS click",
                   [](corpus::Case& c) {
                     c.blip_dbfs = -60;
                     c.blip_s = 0.2;
                   },
                   0, 0, "A5"},
        OpeningRow{"after a -60 dBFS click in digital silence",
                   [](corpus::Case& c) {
                     c.blip_dbfs = -60;
                     c.blip_s = 0.2;
                     c.snr_db = c.hum_db = 90;
                   },
                   0, 0, "A5"},
        // A knock in the room is no strum, on the window's line or in a file: the strum after it
        // is the first.
        OpeningRow{"a second after a knock",
                   [](corpus::Case& c) {
                     c.blip_dbfs = -12;
                     c.blip_s = 1.0;
                     c.onset_s = 1.3;
                     c.length_s = 2.5;
                   },
                   0, 0, "A5"},
        OpeningRow{"digital silence before the room", [](corpus::Case&) {}, 0.3, 0, "A5"},
        OpeningRow{"digital silence after the strum", [](corpus::Case&) {}, 0, 0.3, "A5"},
        OpeningRow{"digital silence round the room alone",
                   [](corpus::Case& c) { c.shape = Shape::kSilence; }, 0.3, 0.3, "silent"},
        // The chord before, of another root, still rings 10 dB under the new one.
        OpeningRow{"over the chord before still ringing",
                   [](corpus::Case& c) {
                     c.previous = {40, 47, 52};
                     c.previous_s = 0.8;
                     c.previous_db = 10;
                   },
                   0, 0, "A5"},
        OpeningRow{"over the chord before, ringing from the first sample",
                   [](corpus::Case& c) {
                     c.previous = {43, 50};
                     c.previous_s = 0.5;
                     c.previous_db = 8;
                   },
                   0, 0, "A5"},
        // Through a pedal that holds the old chord's level the new strum rises by little over
        // it: the new strum decides, not the old chord from the opening.
        OpeningRow{"over the chord before ringing from the first sample, through a pedal",
                   [](corpus::Case& c) {
                     c.previous = {43, 50, 55};
                     c.previous_s = 0.9;
                     c.previous_db = 10;
                     c.onset_s = 0.45;
                     c.drive = 8;
                   },
                   0, 0, "A5"}),
    [](const ::testing::TestParamInfo<OpeningRow>& info) {
      std::string name;
      for (const char ch : std::string(info.param.what)) {
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      }
      return name;
    });

// A recording read a block at a time is decided as a whole one is, and read no further than
// the decision: a strum, or the strum again and again for a minute, is read up to its decision
// only, and endless silence for a minute.
TEST(RecordingListener, DecidesInBlocksAndStopsReading) {
  corpus::Renderer renderer("");
  const corpus::Case c = corpus::PlainCase(Shape::kPower, {45, 52}, 0, true);
  const std::vector<float> strum = renderer.Render(c);
  ASSERT_EQ(HeardName(HearFirstStrum(strum, c.sample_rate)), "A5");
  std::vector<float> strums;
  while (strums.size() < std::size_t{60} * c.sample_rate)
    strums.insert(strums.end(), strum.begin(), strum.end());
  const std::vector<float> silence(c.sample_rate, 0.0f);  // a second of it

  const auto read = [&](std::span<const float> recording, RecordingListener& listener) {
    constexpr std::size_t kBlock = 777;  // no divisor of anything the listener counts in
    std::size_t from = 0;
    while (from < recording.size()) {
      const std::size_t n = std::min(kBlock, recording.size() - from);
      from += n;
      if (listener.Feed(recording.subspan(from - n, n))) break;
    }
    return from;
  };
  // Decided within 300 ms of the strum, as the window decides it.
  const auto decided_by = static_cast<std::size_t>((c.onset_s + 0.3) * c.sample_rate) + 777;
  RecordingListener once(c.sample_rate);
  EXPECT_LE(read(strum, once), decided_by);
  EXPECT_EQ(HeardName(once.Finish()), "A5");
  RecordingListener repeated(c.sample_rate);
  EXPECT_LE(read(strums, repeated), decided_by);
  EXPECT_EQ(HeardName(repeated.Finish()), "A5");

  RecordingListener quiet(c.sample_rate);
  int seconds = 0;
  while (!quiet.Feed(silence) && seconds < 1000) ++seconds;
  EXPECT_EQ(seconds + 1, static_cast<int>(RecordingListener::kHeardS));
  EXPECT_EQ(HeardName(quiet.Finish()), "silent");
}

TEST(HeardName, SpellsEveryRootWithSharps) {
  const std::vector<std::string> names = {"C5",  "C#5", "D5",  "D#5", "E5",  "F5",
                                          "F#5", "G5",  "G#5", "A5",  "A#5", "B5"};
  for (int root = 0; root < 12; ++root) {
    EXPECT_EQ(HeardName({HeardKind::kPowerChord, root}), names[root]);
  }
  EXPECT_EQ(HeardName({HeardKind::kOther, -1}), "other");
  EXPECT_EQ(HeardName({}), "silent");
}

// The listener as the window uses it: small blocks, one decision a strum, and Reset between
// questions so that a strum heard before does not answer the next question.
TEST(StrumListener, DecidesOnceAStrumInSmallBlocksAndForgetsOnReset) {
  corpus::Renderer renderer("");
  const corpus::Case c = corpus::PlainCase(Shape::kPower, {45, 52}, 0, true);
  const std::vector<float> samples = renderer.Render(c);
  StrumListener listener(c.sample_rate);
  std::vector<Heard> decisions;
  const std::size_t block = 256;
  for (std::size_t from = 0; from < samples.size(); from += block) {
    const auto n = std::min(block, samples.size() - from);
    if (auto d = listener.Feed(std::span<const float>(samples).subspan(from, n))) {
      decisions.push_back(*d);
    }
  }
  ASSERT_EQ(decisions.size(), 1u);
  EXPECT_EQ(HeardName(decisions[0]), "A5");
  EXPECT_GT(listener.LevelDbfs(), -60);
  listener.Reset();
  EXPECT_LE(listener.LevelDbfs(), -190);
  EXPECT_FALSE(listener.Finish());
}

// What a listener decides as the window feeds it, in blocks of 256, each decision with the
// onset it was made from.
std::vector<std::pair<Heard, std::int64_t>> DecisionsAndOnsets(std::span<const float> s, int rate,
                                                               const Parameters& parameters = {}) {
  StrumListener listener(rate, parameters);
  std::vector<std::pair<Heard, std::int64_t>> decisions;
  for (std::size_t from = 0; from < s.size(); from += 256) {
    if (auto d = listener.Feed(s.subspan(from, std::min<std::size_t>(256, s.size() - from)))) {
      decisions.emplace_back(*d, listener.LastOnset());
    }
  }
  return decisions;
}

// A strum not named a power chord at first is looked at again on its sustain: an A5 whose stray
// open low E the hand mutes 0.2 s in is "a lower string" at first, then the A5 it holds, told as a
// second look of the same strum, unless the first look's no weighs more; left ringing, it is one
// decision, "other". A third is not looked at again, muted or not: a full chord's sustain fades
// its third first. A file is decided as the window settles it.
TEST(StrumListener, LooksAgainOnTheSustainOfAStrumNotNamedAPowerChord) {
  corpus::Renderer renderer("");
  const corpus::Case power = corpus::PlainCase(Shape::kPower, {45, 52}, 0, true);
  const std::vector<float> chord = renderer.Render(power);
  ASSERT_FALSE(chord.empty());
  const int rate = power.sample_rate;
  const auto with_stray = [&](int note, double muted_after_s) {
    const std::vector<float> stray =
        renderer.Render(corpus::PlainCase(Shape::kSingle, {note}, 0, true));
    std::vector<float> s = chord;
    const auto muted = static_cast<std::size_t>((power.onset_s + muted_after_s) * rate);
    const std::size_t fade = static_cast<std::size_t>(rate) / 30;
    for (std::size_t i = 0; i < s.size() && i < stray.size(); ++i) {
      const double left = i < muted ? 1.0
                          : i < muted + fade
                              ? 1.0 - static_cast<double>(i - muted) / static_cast<double>(fade)
                              : 0.0;
      s[i] += static_cast<float>(left * stray[i]);
    }
    return s;
  };
  struct StrayRow {
    const char* what;
    int note;
    double muted_after_s;
    Why first_why;
    const char* second;  // nullptr: no second look told
  };
  const StrayRow rows[] = {
      {"the open low E muted", 40, 0.2, Why::kLowerString, "A5"},
      {"the open low E ringing", 40, 10, Why::kLowerString, nullptr},
      {"a C muted", 48, 0.2, Why::kThirdRinging, nullptr},
      {"a C ringing", 48, 10, Why::kThirdRinging, nullptr},
  };
  for (const StrayRow& row : rows) {
    SCOPED_TRACE(row.what);
    const std::vector<float> s = with_stray(row.note, row.muted_after_s);
    const std::vector<std::pair<Heard, std::int64_t>> decisions = DecisionsAndOnsets(s, rate);
    ASSERT_EQ(decisions.size(), row.second ? 2u : 1u);
    EXPECT_EQ(HeardName(decisions[0].first), "other");
    EXPECT_EQ(decisions[0].first.why, row.first_why);
    EXPECT_FALSE(decisions[0].first.second_look);
    if (row.second) {
      EXPECT_EQ(HeardName(decisions[1].first), row.second);
      EXPECT_TRUE(decisions[1].first.second_look);
      EXPECT_EQ(decisions[1].second, decisions[0].second);
    }
    EXPECT_EQ(HeardName(HearFirstStrum(s, rate)), row.second ? row.second : "other");
    // The first look's no is weighed into the second: weighed heavily enough, it holds.
    Parameters doubting;
    doubting.window.second_look_first_weight = 100;
    EXPECT_EQ(DecisionsAndOnsets(s, rate, doubting).size(), 1u);
  }
}

// A third heard over the last chord still ringing may be that chord's: an overdriven C major
// ringing at its level when an A5 comes in a second later is "a third" at first; where the hand
// lets the C go 0.3 s in, the sustain is looked at again and names the A5, on the A5's onset.
// Left ringing, it stays one decision.
TEST(StrumListener, LooksAgainAtAThirdHeardOverTheLastChordStillRinging) {
  const std::string soundfont = corpus::InstalledSoundFont();
  if (soundfont.empty()) {
    GTEST_SKIP() << "no General MIDI SoundFont installed (Debian package fluid-soundfont-gm)";
  }
  corpus::Renderer renderer(soundfont);
  corpus::Case last = corpus::PlainCase(Shape::kMajor, {48, 52, 55}, 29);
  last.length_s = 3.0;
  corpus::Case power = corpus::PlainCase(Shape::kPower, {45, 52}, 29);
  power.length_s = 2.0;
  const std::vector<float> ring = renderer.Render(last), chord = renderer.Render(power);
  ASSERT_FALSE(ring.empty() || chord.empty()) << renderer.Error();
  const int rate = power.sample_rate;
  const double strum_s = last.onset_s + 1.0;
  struct RingRow {
    const char* what;
    double let_go_after_s;
    const char* second;  // nullptr: no second look told
  };
  const RingRow rows[] = {{"let go 0.3 s in", 0.3, "A5"}, {"left ringing", 10, nullptr}};
  for (const RingRow& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<float> s(ring.size() + chord.size(), 0.0f);
    const auto let_go = static_cast<std::size_t>((strum_s + row.let_go_after_s) * rate);
    const std::size_t fade = static_cast<std::size_t>(rate) / 30;
    for (std::size_t i = 0; i < ring.size(); ++i) {
      const double left = i < let_go ? 1.0
                          : i < let_go + fade
                              ? 1.0 - static_cast<double>(i - let_go) / static_cast<double>(fade)
                              : 0.0;
      s[i] += static_cast<float>(left * ring[i]);
    }
    const auto strum_at = static_cast<std::size_t>((strum_s - power.onset_s) * rate);
    for (std::size_t i = 0; i < chord.size(); ++i) s[strum_at + i] += chord[i];

    const std::vector<std::pair<Heard, std::int64_t>> decisions = DecisionsAndOnsets(s, rate);
    // The C major, then the A5 over it.
    ASSERT_EQ(decisions.size(), row.second ? 3u : 2u);
    EXPECT_EQ(decisions[1].first.why, Why::kThirdRinging);
    EXPECT_NEAR(static_cast<double>(decisions[1].second) / rate, strum_s, 0.06);
    if (row.second) {
      EXPECT_EQ(HeardName(decisions[2].first), row.second);
      EXPECT_TRUE(decisions[2].first.second_look);
      EXPECT_EQ(decisions[2].second, decisions[1].second);
    }
  }
}

// A question waiting in the quiet costs next to nothing: the room's floor fading in as the input
// opens (a stream's volume ramp) is one analysis at most, and its noise, which swells across the
// bands all the time, is no ring a weak rise is looked at over.
TEST(StrumListener, TheRoomFadingInIsAnalysedOnceAtMost) {
  constexpr int kRate = 44100;
  std::mt19937 dice(7);
  std::normal_distribution<double> noise(0, 1);
  std::vector<float> room(std::size_t{5} * kRate);
  for (std::size_t i = 0; i < room.size(); ++i) {
    const double gain = 0.0003 + 0.0027 * std::min(1.0, static_cast<double>(i) / (0.3 * kRate));
    room[i] = static_cast<float>(gain * noise(dice));
  }
  StrumListener listener(kRate);
  const std::span<const float> all(room);
  for (std::size_t from = 0; from < all.size(); from += kRate / 100) {
    listener.Feed(all.subspan(from, std::min<std::size_t>(kRate / 100, all.size() - from)));
  }
  EXPECT_LE(listener.Analyses(), 1);
}

TEST(StrumListener, LevelIsTheRmsOfTheLatestInput) {
  constexpr int kRate = 16000;
  StrumListener listener(kRate);
  std::vector<float> sine(kRate / 2);
  for (std::size_t i = 0; i < sine.size(); ++i) {
    sine[i] = static_cast<float>(
        0.1 * std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(i) / kRate));
  }
  listener.Feed(sine);
  EXPECT_NEAR(listener.LevelDbfs(), -23.0, 0.2);  // 0.1 peak: RMS 0.0707
}

// A power chord struck while the last one still rings over it, on strings it leaves, raises the
// energy and the bands by less than a strum does: the weaker rise finds it. A chord ringing on
// alone swells and beats as much, and nothing more is told of it.
TEST(StrumListener, FindsAPowerChordStruckUnderTheLastStillRinging) {
  const std::string soundfont = corpus::InstalledSoundFont();
  if (soundfont.empty()) {
    GTEST_SKIP() << "no General MIDI SoundFont installed (Debian package fluid-soundfont-gm)";
  }
  corpus::Renderer renderer(soundfont);
  Parameters weak_rise_off;
  weak_rise_off.onset.weak_flux_db = 0;
  struct UnderRow {
    const char* what;
    int program;
    double drive;
    double ring_over_db;  // the G5's level over the A5's, their first third of a second
  };
  const UnderRow rows[] = {{"steel strings, 7 dB under", 25, 0, 7},
                           {"a clean electric, 4 dB under", kCleanElectric, 0, 4},
                           {"a clean electric through a pedal, 5 dB under", kCleanElectric, 8, 5}};
  for (const UnderRow& row : rows) {
    SCOPED_TRACE(row.what);
    corpus::Case last = corpus::PlainCase(Shape::kPower, {43, 50, 55}, row.program);
    last.length_s = 4.0;
    last.drive = row.drive;
    corpus::Case power = corpus::PlainCase(Shape::kPower, {45, 52}, row.program);
    power.length_s = 2.0;
    power.drive = row.drive;
    const std::vector<float> ring = renderer.Render(last), chord = renderer.Render(power);
    ASSERT_FALSE(ring.empty() || chord.empty()) << renderer.Error();
    const int rate = power.sample_rate;
    const double strum_s = last.onset_s + 1.5;
    const auto power_of = [rate](const std::vector<float>& x, double from_s) {
      double sum = 0;
      const auto from = static_cast<std::size_t>(from_s * rate);
      for (std::size_t i = from; i < from + static_cast<std::size_t>(rate / 3); ++i) {
        sum += static_cast<double>(x[i]) * x[i];
      }
      return sum;
    };
    const double gain = std::sqrt(power_of(ring, strum_s) / power_of(chord, power.onset_s)) *
                        std::pow(10, -row.ring_over_db / 20);
    std::vector<float> s(ring.size() + chord.size(), 0.0f);
    std::copy(ring.begin(), ring.end(), s.begin());
    const auto strum_at = static_cast<std::size_t>((strum_s - power.onset_s) * rate);
    for (std::size_t i = 0; i < chord.size(); ++i) {
      s[strum_at + i] += static_cast<float>(gain * chord[i]);
    }

    const std::vector<std::pair<Heard, std::int64_t>> decisions = DecisionsAndOnsets(s, rate);
    // The G5's decision, then the A5's.
    ASSERT_EQ(decisions.size(), 2u);
    EXPECT_EQ(HeardName(decisions[1].first), "A5");
    EXPECT_NEAR(static_cast<double>(decisions[1].second) / rate, strum_s, 0.06);
    EXPECT_EQ(DecisionsAndOnsets(s, rate, weak_rise_off).size(), 1u) << "found without it";
  }

  const std::vector<int> alone[] = {
      {43, 50, 55}, {48, 52, 55, 60}, {45, 52, 57, 60}, {40, 47, 52, 56, 59, 64}};
  for (const std::vector<int>& notes : alone) {
    for (const int program : {25, kCleanElectric, 29, kDistortion}) {
      for (const double drive : {0.0, 8.0}) {
        corpus::Case c = corpus::PlainCase(Shape::kMajor, notes, program);
        c.length_s = 5.0;
        c.drive = drive;
        const std::vector<float> ring = renderer.Render(c);
        ASSERT_FALSE(ring.empty()) << renderer.Error();
        EXPECT_EQ(DecisionsAndOnsets(ring, c.sample_rate).size(), 1u) << c.Describe();
      }
    }
  }
}

}  // namespace
}  // namespace tavik::listen
