#include "bench/corpus/judge_run.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bench/corpus/dice.h"
#include "bench/corpus/effects.h"
#include "drill/auto_judge.h"
#include "drill/drill.h"
#include "listen/drill_strums.h"
#include "listen/level_zone.h"
#include "listen/strum_listener.h"

namespace tavik::corpus {
namespace {

using drill::Clock;
using listen::Heard;
using listen::HeardKind;

constexpr double kWrongAcceptedTarget = 0.5;  // % of wrong strums accepted as the chord asked
constexpr double kRightMissedTarget = 3;      // % of right strums not accepted

// What a learner does on a question, as shares of the questions: the chord asked at once, after
// one or two wrong strums, or never (three wrong ones; or one or two, then waiting).
constexpr double kAtOnce = 0.40, kAfterOne = 0.25, kAfterTwo = 0.15, kThreeWrong = 0.12;
// Of the wrong strums, power chords of another root; the rest are near misses, most of them at
// the root asked (the shape a fret off, a third ringing, a single note...).
constexpr double kOtherRootShare = 0.45;
constexpr double kNearMissAtRootShare = 0.6;
// From the question to the first strum, and from a strum to the next, in s.
constexpr double kReactionFrom = 1.0, kReactionTo = 3.0;
constexpr double kSpacingFrom = 1.2, kSpacingTo = 3.0;
// Half the time the last chord rings on under the next strum until this long after it (past the
// new strum's decision), on the strings the next strum leaves: one it strikes again sounds its new
// note alone. Else the hand damps it just before.
constexpr double kRingsOnShare = 0.5;
constexpr double kRingsOnS = 0.6, kRingsOnFadeS = 0.15;
constexpr double kDampFadeS = 0.08, kDampLeadFromS = 0.05, kDampLeadToS = 0.2;
// The strums of a question are as loud as its first, within this many dB.
constexpr double kLevelSpreadDb = 4;
// The first questions' chords are printed: the drill's order, its rounds and its repeats.
constexpr int kOrderShown = 21;
// The last strum rings this long before the learner stops.
constexpr double kLastRingS = 3.0;

// The drill's clock, moved by the sound: its alarm rings when the time passes it.
class SoundClock final : public Clock {
 public:
  Duration Now() const override { return now_; }
  void SetAlarm(Duration after, std::function<void()> due) override {
    alarm_at_ = now_ + after;
    due_ = std::move(due);
  }
  void CancelAlarm() override { due_ = nullptr; }

  bool AlarmSet() const { return due_ != nullptr; }
  Duration AlarmAt() const { return alarm_at_; }
  // To `to`, ringing each alarm due on the way at its own time.
  void AdvanceTo(Duration to) {
    while (due_ && alarm_at_ <= to) {
      now_ = std::max(now_, alarm_at_);
      auto due = std::move(due_);
      due_ = nullptr;
      due();
    }
    now_ = std::max(now_, to);
  }

 private:
  Duration now_{0};
  Duration alarm_at_{0};
  std::function<void()> due_;
};

// The judge's listening: which question waits, and where its strums are told.
class SoundListening final : public drill::Listening {
 public:
  void Listen(drill::ChordIndex chord) override {
    asked = chord;
    open = true;
    told_other = 0;
  }
  void StopListening() override { open = false; }
  void TellStrums(StrumHeardCallback heard) override { tell = std::move(heard); }

  drill::ChordIndex asked = 0;
  bool open = false;
  int told_other = 0;  // strums told on the question that were not its chord
  StrumHeardCallback tell;
};

class NoDisplay final : public drill::Display {
 public:
  void SetPromptText(std::string_view /*text*/) override {}
  void SetStatusText(std::string_view /*text*/) override {}
  void SetCommand1Caption(std::string_view /*text*/) override {}
  void SetCommand2Caption(std::string_view /*text*/) override {}
  void ShowPicture(std::string_view /*relative_path*/) override {}
  void RefreshPicture() override {}
  void ShowMessageBox(std::string_view /*text*/) override {}
  void CloseWindow() override {}
};

class NoPlayer final : public drill::ChordPlayer {
 public:
  void PlayPowerChord(drill::ChordIndex /*chord*/) override {}
};

using listen::IsChordAsked;

int RootOf(const Case& c) { return c.shape == Shape::kRecorded ? -1 : c.notes.front() % 12; }

double Pct(int part, int whole) { return whole ? 100.0 * part / whole : 0.0; }

// How loud the strum before rings on under one, against it: as loud or louder, within 7 dB
// under it (closer than the wide corpus's rings), 7-14 dB (as close as those), further.
constexpr const char* kRingBins[] = {"at or over", "0-7 dB under", "7-14 dB under",
                                     "over 14 dB under"};
int RingBin(double ring_db) {
  if (ring_db >= 0) return 0;
  if (ring_db >= -7) return 1;
  return ring_db >= -14 ? 2 : 3;
}

// The strings a case's notes sound on (6 the lowest), as the wide corpus places its shapes; none
// known for a recording.
std::vector<int> StringsOf(const Case& c) {
  std::vector<int> strings;
  if (c.lowest_string == 0) return strings;
  for (std::size_t i = 0; i < c.notes.size(); ++i) {
    strings.push_back(c.lowest_string - static_cast<int>(i));
  }
  return strings;
}

// The corpus's cases a learner's strums are drawn from.
struct Pools {
  std::array<std::vector<Case>, drill::kChordCount> right;  // power chords, by the chord asked
  std::map<int, std::vector<Case>> power;                   // every power chord, by rate
  std::map<int, std::vector<Case>> near;                    // near misses, by rate
};

Pools MakePools(const JudgeRunOptions& options) {
  Pools pools;
  for (int seed = options.first; seed < options.first + options.count; ++seed) {
    Case c = MakeWideCase(seed);
    if ((options.half == "tune" && !c.TuneHalf()) || (options.half == "held-out" && c.TuneHalf())) {
      continue;
    }
    // The drill's input opens at the question, before the learner strums: no strum from its
    // first sample or before it, and no edited file's digital silence. The chord ringing under
    // a strum is the learner's own strum before it, not one the case adds.
    if (c.onset_s <= 0 || c.snr_db >= 90 || !c.previous.empty()) continue;
    if (c.shape == Shape::kNoise || c.shape == Shape::kSilence) continue;
    const Heard expected = c.Expected();
    if (expected.kind == HeardKind::kPowerChord) {
      for (drill::ChordIndex chord = 0; chord < drill::kChordCount; ++chord) {
        if (drill::RootNoteOf(chord) % 12 == expected.root) pools.right[chord].push_back(c);
      }
      pools.power[c.sample_rate].push_back(std::move(c));
    } else {
      pools.near[c.sample_rate].push_back(std::move(c));
    }
  }
  return pools;
}

// A wrong strum on `asked` at `rate`: a power chord of another root or a near miss.
const Case* DrawWrong(Dice& dice, const Pools& pools, drill::ChordIndex asked, int rate) {
  const int root = drill::RootNoteOf(asked) % 12;
  const auto draw = [&](const std::map<int, std::vector<Case>>& by_rate,
                        const std::function<bool(const Case&)>& fits) -> const Case* {
    const auto found = by_rate.find(rate);
    if (found == by_rate.end() || found->second.empty()) return nullptr;
    const std::vector<Case>& pool = found->second;
    for (int attempt = 0; attempt < 400; ++attempt) {
      const Case& c =
          pool[static_cast<std::size_t>(dice.Int(0, static_cast<int>(pool.size()) - 1))];
      if (fits(c)) return &c;
    }
    return nullptr;
  };
  const Case* picked = nullptr;
  if (dice.Chance(kOtherRootShare)) {
    picked = draw(pools.power, [&](const Case& c) { return RootOf(c) != root; });
  } else if (dice.Chance(kNearMissAtRootShare)) {
    picked = draw(pools.near, [&](const Case& c) { return RootOf(c) == root; });
  }
  if (!picked) picked = draw(pools.near, [](const Case& /*c*/) { return true; });
  return picked;
}

// The strum `played` (its notes, its stroke, its own recording) as it sounds on the learner's
// `guitar`: one guitar, amp, microphone and room for every strum of a question, as a drill hears
// one learner. A recording's own instrument stays with it; on a recording's set-up a played
// chord keeps the instrument it came with.
Case PlayedOn(const Case& played, const Case& guitar) {
  Case c = guitar;
  c.seed = played.seed;
  c.shape = played.shape;
  c.notes = played.notes;
  c.string_cents = played.string_cents;
  c.strum_s = played.strum_s;
  c.up_strum = played.up_strum;
  c.velocities = played.velocities;
  c.onset_s = played.onset_s;
  c.blip_dbfs = played.blip_dbfs;
  c.blip_s = played.blip_s;
  c.open_below = played.open_below;
  c.lowest_string = played.lowest_string;
  c.recording = played.recording;
  c.recording_semitones = played.recording_semitones;
  const bool own_instrument = !played.recording.empty() || !guitar.recording.empty();
  if (own_instrument) {
    c.plucked = played.plucked;
    c.program = played.program;
    c.soundfont = played.soundfont;
    c.patch = played.patch;
  }
  // Its kinds as it sounds: the set-up's dimensions from the guitar, the rest from the strum.
  const auto of_set_up = [&](const std::string& dimension) {
    return dimension == kChainKind || dimension == kGuitarixChainKind || dimension == kRoomKind ||
           dimension == kLevelKind || (dimension == kSampleSetKind && !own_instrument);
  };
  c.kinds.clear();
  for (const auto& kind : played.kinds) {
    if (!of_set_up(kind.first)) c.kinds.push_back(kind);
  }
  for (const auto& kind : guitar.kinds) {
    if (of_set_up(kind.first)) c.kinds.push_back(kind);
  }
  return c;
}

struct Strum {
  Case c;
  bool right = false;
  std::int64_t onset = 0;      // in the question's stream
  bool after_ringing = false;  // the strum before it rings on under it
  double ring_db = 0;          // and how loud it rings there against this strum, first 300 ms
  std::vector<Heard> heard;    // the decisions made from it, in order
};

enum class Verdict { kNone, kPlayed, kMissedThree, kMissedTen, kByLearner };

struct Tallies {
  int questions = 0, strums = 0;
  int wrong = 0, wrong_accepted = 0, right = 0, right_missed = 0;
  // Right strums over a ring, by how loud it rang against them: missed, and played.
  std::map<int, std::pair<int, int>> over_ring_by_db;
  int ok = 0, ok_on_wrong = 0, ok_before_strum = 0, ng_three = 0, ng_ten = 0, by_learner = 0;
  int cut_short = 0;          // NG before the planned right strum, fewer than three wrong played
  int told_before_strum = 0;  // strums told from the room before the first strum
  // Of those, the cases the corpus decides wrongly alone: the listening's own misses, apart from
  // what playing them in order adds.
  int right_missed_alone = 0, wrong_accepted_alone = 0;
  std::map<std::string, int> right_missed_as;  // what the right strums not accepted were heard as
  std::map<std::string, int> wrong_accepted_as;
  std::vector<double> times_s;  // question to chord, OK on the right strum
  std::string order;            // the chords of the first questions, as the drill asked them
};

// The case as the corpus decides it alone: rendered as it is, heard from its first sample.
std::optional<Heard> DecidedAlone(Renderer& renderer, const listen::Parameters& parameters,
                                  const Case& c) {
  const std::vector<float> s = renderer.Render(c);
  if (s.empty()) return std::nullopt;
  return listen::HearFirstStrum(s, c.sample_rate, parameters);
}

std::string HeardList(const std::vector<Heard>& heard) {
  if (heard.empty()) return "nothing decided";
  std::string text;
  for (const Heard& h : heard) {
    if (!text.empty()) text += ", ";
    text += listen::IsNoStrum(h) ? (h.kind == HeardKind::kSilent ? "silent" : "no pitch")
                                 : listen::HeardName(h);
  }
  return text;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(std::lround(p * static_cast<double>(v.size() - 1)))];
}

}  // namespace

int RunJudge(Renderer& renderer, const listen::Parameters& parameters,
             const JudgeRunOptions& options) {
  const Pools pools = MakePools(options);
  // Every draw from one stream, from the run's seeds alone.
  Dice dice(static_cast<std::uint32_t>(options.first) * 2654435761u +
            static_cast<std::uint32_t>(options.count) * 40503u +
            (options.half == "tune" ? 1u : 0u) + 0x5eedu);
  std::array<std::vector<const Case*>, drill::kChordCount> right_order;
  for (std::size_t chord = 0; chord < right_order.size(); ++chord) {
    for (const Case& c : pools.right[chord]) right_order[chord].push_back(&c);
    // Fisher-Yates with the corpus's own dice: the same order with every standard library.
    for (std::size_t i = right_order[chord].size(); i > 1; --i) {
      std::swap(right_order[chord][i - 1],
                right_order[chord][static_cast<std::size_t>(dice.Int(0, static_cast<int>(i) - 1))]);
    }
  }
  std::array<std::size_t, drill::kChordCount> right_next{};

  SoundClock clock;
  SoundListening listening;
  NoDisplay display;
  NoPlayer player;
  drill::Drill* drill_of_judge = nullptr;
  Verdict verdict = Verdict::kNone;
  // The judge's presses, and what each was.
  drill::AutoJudge judge(listening, clock,
                         {[&] {
                            const bool open = listening.open;
                            drill_of_judge->PressCommand1();
                            if (open) verdict = Verdict::kPlayed;
                            return true;
                          },
                          [&] {
                            const bool open = listening.open;
                            drill_of_judge->PressCommand2();
                            if (open) {
                              verdict = listening.told_other >= drill::kWrongStrumsForMissed
                                            ? Verdict::kMissedThree
                                            : Verdict::kMissedTen;
                            }
                            return true;
                          }});
  drill::Drill drill(display, player, &judge);
  drill_of_judge = &drill;

  std::map<int, std::unique_ptr<listen::StrumListener>> listeners;
  Tallies t;
  judge.Begin();
  clock.AdvanceTo(clock.Now() + drill::kFirstQuestionAfter);
  for (;;) {
    if (!listening.open) {
      if (clock.AlarmSet()) {
        clock.AdvanceTo(clock.AlarmAt());
      } else {  // the learner gave the last verdict, and asks the next question
        clock.AdvanceTo(clock.Now() + Clock::Duration(2000));
        drill.PressCommand1();
      }
      continue;
    }
    const drill::ChordIndex asked = listening.asked;
    const auto chord = static_cast<std::size_t>(asked);
    if (right_next[chord] >= right_order[chord].size()) break;  // its power chords are used up
    if (t.questions < kOrderShown) {
      if (!t.order.empty()) t.order += ' ';
      t.order += drill::ChordAt(asked).name;
    }
    const Case* right_case = right_order[chord][right_next[chord]++];
    const int rate = right_case->sample_rate;

    // What the learner plays on this question.
    const double plan = dice.Uniform(0, 1);
    int wrong_count = 0;
    bool plays_right = true;
    if (plan < kAtOnce) {
      wrong_count = 0;
    } else if (plan < kAtOnce + kAfterOne) {
      wrong_count = 1;
    } else if (plan < kAtOnce + kAfterOne + kAfterTwo) {
      wrong_count = 2;
    } else if (plan < kAtOnce + kAfterOne + kAfterTwo + kThreeWrong) {
      wrong_count = 3;
      plays_right = false;
    } else {
      wrong_count = dice.Int(1, 2);
      plays_right = false;
    }
    std::vector<Strum> strums;
    for (int i = 0; i < wrong_count; ++i) {
      Strum strum;
      const Case* wrong = DrawWrong(dice, pools, asked, rate);
      if (!wrong) continue;
      strum.c = PlayedOn(*wrong, *right_case);
      strums.push_back(std::move(strum));
    }
    // With no wrong strum at this rate, the chord asked all the same.
    if (plays_right || strums.empty()) {
      Strum strum;
      strum.c = *right_case;
      strum.right = true;
      strums.push_back(std::move(strum));
    }

    // One stream: each strum's case rendered with the room before it and its ring after it,
    // placed at its onset, the one before it damped or ringing on under it.
    std::vector<float> stream;
    double level = 0;
    double next_onset_s = dice.Uniform(kReactionFrom, kReactionTo);
    bool before_rings_on = false;
    for (std::size_t k = 0; k < strums.size(); ++k) {
      Strum& strum = strums[k];
      const bool last = k + 1 == strums.size();
      const double spacing_s = dice.Uniform(kSpacingFrom, kSpacingTo);
      const bool rings_on = dice.Chance(kRingsOnShare);
      const double damp_lead_s = dice.Uniform(kDampLeadFromS, kDampLeadToS);
      const double level_db = dice.Uniform(-kLevelSpreadDb, kLevelSpreadDb);
      Case c = strum.c;
      // The first strum's room runs from the question; a later one's lead-in lies over the ring.
      if (k == 0) c.onset_s = next_onset_s;
      c.length_s = c.onset_s + (last ? kLastRingS : spacing_s + kRingsOnS);
      // Ringing on, it rings on only where the next strum leaves it: a string struck again
      // sounds its new note alone.
      if (rings_on && !last) {
        const std::vector<int> strings = StringsOf(c), next = StringsOf(strums[k + 1].c);
        if (!strings.empty() && !next.empty()) {
          c.stop_s.assign(c.notes.size(), -1);
          for (std::size_t i = 0; i < strings.size(); ++i) {
            if (std::find(next.begin(), next.end(), strings[i]) != next.end()) {
              c.stop_s[i] = c.onset_s + spacing_s;
            }
          }
        }
      }
      std::vector<float> s = renderer.Render(c);
      if (s.empty()) {
        std::fprintf(stderr, "listen_corpus: %s\n", renderer.Error().c_str());
        return 1;
      }
      const auto onset_in_case = static_cast<std::size_t>(std::lround(c.onset_s * rate));
      strum.onset = std::lround(next_onset_s * rate);
      const std::int64_t start = strum.onset - static_cast<std::int64_t>(onset_in_case);
      const double strum_rms = Rms(s, onset_in_case, onset_in_case + rate * 3 / 10);
      double gain = 1;
      if (k == 0) {
        level = strum_rms;
      } else if (strum_rms > 0) {
        gain = level * std::pow(10.0, level_db / 20) / strum_rms;
      }
      strum.after_ringing = before_rings_on;
      if (before_rings_on && strum_rms > 0) {
        const auto from = static_cast<std::size_t>(strum.onset);
        const double ring_rms = Rms(stream, from, from + rate * 3 / 10);
        strum.ring_db = 20 * std::log10((ring_rms + 1e-12) / (gain * strum_rms));
      }
      const double fade_in_s = std::min(0.2, c.onset_s / 2);
      // Samples of the case, from its start: where it fades in, and where it fades out.
      const double in_to = k == 0 ? 0 : fade_in_s * rate;
      double out_from = static_cast<double>(s.size()), out_to = out_from + 1;
      if (!last) {
        const double next_in_case = (spacing_s + c.onset_s) * rate;
        if (rings_on) {
          out_from = next_in_case + (kRingsOnS - kRingsOnFadeS) * rate;
          out_to = next_in_case + kRingsOnS * rate;
        } else {
          out_to = next_in_case - damp_lead_s * rate;
          out_from = out_to - kDampFadeS * rate;
        }
      }
      const auto end =
          static_cast<std::size_t>(std::min<double>(out_to, static_cast<double>(s.size())));
      if (stream.size() < static_cast<std::size_t>(start) + end) {
        stream.resize(static_cast<std::size_t>(start) + end, 0.0f);
      }
      for (std::size_t n = 0; n < end; ++n) {
        const auto x = static_cast<double>(n);
        const double envelope = (k == 0 ? 1 : Rise(x, 0, in_to)) * (1 - Rise(x, out_from, out_to));
        float& y = stream[static_cast<std::size_t>(start) + n];
        y = static_cast<float>(std::clamp(y + gain * envelope * s[n], -1.0, 1.0));
      }
      before_rings_on = !last && rings_on;
      next_onset_s += spacing_s;
    }

    // Heard as the window hears it: the hearing reset at the question, 10 ms blocks.
    auto& listener = listeners[rate];
    if (!listener) listener = std::make_unique<listen::StrumListener>(rate, parameters);
    listener->Reset();
    verdict = Verdict::kNone;
    const Clock::Duration asked_at = clock.Now();
    std::int64_t verdict_at = static_cast<std::int64_t>(stream.size()) + 1;
    int accepted = -2;  // the strum the verdict OK was given on; -1 the room before the first
    std::vector<std::pair<std::int64_t, Heard>> decisions;  // and the onset each was made from
    listen::StrumCounter counter;
    // The loudest sample since the last decision, as the window's meter saw it.
    float peak_since = 0;
    const auto time_of = [&](std::int64_t sample) {
      return asked_at + Clock::Duration(sample * 1000 / rate);
    };
    const auto tell = [&](const Heard& heard) {
      const std::int64_t onset = listener->LastOnset();
      decisions.emplace_back(onset, heard);
      // It belongs to the strum heard at the middle of the window it was made on: the last one
      // struck by then. An onset can be found well before its strum (a lead-in that swells, a
      // high-gain amp's noise), and the window after it is then still mostly that strum's.
      const listen::WindowParameters& w = parameters.window;
      const std::int64_t middle =
          onset +
          std::lround(((heard.second_look ? w.second_look_s : w.skip_s) + w.length_s / 2) * rate);
      int k = -1;
      for (std::size_t i = 0; i < strums.size(); ++i) {
        if (strums[i].onset <= middle) k = static_cast<int>(i);
      }
      if (k >= 0) strums[static_cast<std::size_t>(k)].heard.push_back(heard);
      // As the window tells it.
      const double peak_dbfs = listen::Dbfs(peak_since);
      peak_since = 0;
      const auto count =
          listen::DrillCount(counter.Count(heard, drill::RootNoteOf(asked), peak_dbfs));
      if (!count || !listening.tell) return;
      if (k < 0) ++t.told_before_strum;
      if (*count != drill::StrumHeard::kAsked) ++listening.told_other;
      listening.tell(*count);
      if (verdict == Verdict::kPlayed) accepted = k;
    };
    const std::size_t block = static_cast<std::size_t>(rate) / 100;
    for (std::size_t from = 0; from < stream.size(); from += block) {
      const std::size_t n = std::min(block, stream.size() - from);
      for (std::size_t i = from; i < from + n; ++i) {
        peak_since = std::max(peak_since, std::fabs(stream[i]));
      }
      const auto heard = listener->Feed(std::span<const float>(stream).subspan(from, n));
      const auto at = static_cast<std::int64_t>(from + n);
      clock.AdvanceTo(time_of(at));
      if (listening.open && heard) tell(*heard);
      if (!listening.open) {
        verdict_at = at;
        break;
      }
    }
    if (listening.open) {
      if (const auto heard = listener->Finish()) tell(*heard);
      if (!listening.open) verdict_at = static_cast<std::int64_t>(stream.size());
    }
    // The learner waits: the judge's time runs out, or, when nothing was heard, the learner
    // gives the verdict.
    while (listening.open && clock.AlarmSet()) clock.AdvanceTo(clock.AlarmAt());
    if (listening.open) {
      drill.PressCommand2();
      verdict = Verdict::kByLearner;
    }

    // The question's strums as played, then as heard: what rang under it, what was found.
    const auto print_question = [&] {
      std::string played = "  played:", heard = "  decided at:";
      for (const Strum& other : strums) {
        char line[96];
        std::snprintf(line, sizeof line, " %.2f s %s (lowest note %d)",
                      static_cast<double>(other.onset) / rate, ShapeName(other.c.shape).c_str(),
                      other.c.notes.empty() ? -1 : other.c.notes.front());
        played += line;
      }
      for (const auto& [onset, h] : decisions) {
        char line[64];
        std::snprintf(line, sizeof line, " %.2f s %s", static_cast<double>(onset) / rate,
                      HeardList({h}).c_str());
        heard += line;
      }
      std::printf("%s\n%s\n", played.c_str(), heard.c_str());
    };
    ++t.questions;
    int wrong_played = 0;
    bool right_played = false;
    for (std::size_t k = 0; k < strums.size(); ++k) {
      const Strum& strum = strums[k];
      if (strum.onset >= verdict_at) break;
      ++t.strums;
      const bool is_accepted = accepted == static_cast<int>(k);
      std::optional<Heard> alone;
      if (strum.right != is_accepted) {
        alone = DecidedAlone(renderer, parameters, strum.c);
        if (!alone) {
          std::fprintf(stderr, "listen_corpus: %s\n", renderer.Error().c_str());
          return 1;
        }
      }
      if (strum.right) {
        right_played = true;
        ++t.right;
        if (strum.after_ringing) {
          auto& [missed, played] = t.over_ring_by_db[RingBin(strum.ring_db)];
          ++played;
          missed += !is_accepted;
        }
        if (!is_accepted) {
          ++t.right_missed;
          t.right_missed_alone += !IsChordAsked(*alone, asked);
          ++t.right_missed_as[HeardList(strum.heard)];
        }
      } else {
        ++wrong_played;
        ++t.wrong;
        if (is_accepted) {
          ++t.wrong_accepted;
          t.wrong_accepted_alone += IsChordAsked(*alone, asked);
          ++t.wrong_accepted_as[ShapeName(strum.c.shape) + " heard " + HeardList(strum.heard)];
        }
      }
      if (options.wrong && strum.right != is_accepted) {
        char ring[48] = "";
        if (strum.after_ringing) {
          std::snprintf(ring, sizeof ring, " (over a ring, %+.1f dB)", strum.ring_db);
        }
        std::printf("judge %s: strum %zu of %zu on %.*s, heard %s%s, alone %s: %s\n",
                    strum.right ? "missed the chord asked" : "accepted a wrong strum", k + 1,
                    strums.size(), static_cast<int>(drill::ChordAt(asked).name.size()),
                    drill::ChordAt(asked).name.data(), HeardList(strum.heard).c_str(), ring,
                    listen::HeardName(*alone).c_str(), strum.c.Describe().c_str());
        print_question();
      }
    }
    switch (verdict) {
      case Verdict::kPlayed:
        ++t.ok;
        if (accepted == -1) ++t.ok_before_strum;
        if (accepted >= 0 && !strums[static_cast<std::size_t>(accepted)].right) ++t.ok_on_wrong;
        if (accepted >= 0 && strums[static_cast<std::size_t>(accepted)].right && judge.LastTime()) {
          t.times_s.push_back(static_cast<double>(judge.LastTime()->count()) / 1000);
        }
        break;
      case Verdict::kMissedThree:
        ++t.ng_three;
        break;
      case Verdict::kMissedTen:
        ++t.ng_ten;
        break;
      case Verdict::kByLearner:
      case Verdict::kNone:
        ++t.by_learner;
        break;
    }
    const bool right_planned = strums.back().right;
    if (right_planned && !right_played && verdict != Verdict::kPlayed &&
        wrong_played < drill::kWrongStrumsForMissed) {
      ++t.cut_short;
      if (options.wrong) {
        std::printf(
            "judge gave NG before the right strum, %d wrong played: on %.*s, the right one %s\n",
            wrong_played, static_cast<int>(drill::ChordAt(asked).name.size()),
            drill::ChordAt(asked).name.data(), strums.back().c.Describe().c_str());
        print_question();
      }
    }
  }
  judge.End();

  std::size_t right_cases = 0;
  for (const auto& pool : pools.right) right_cases += pool.size();
  std::printf(
      "judge mode, %s half of the wide corpus (seeds %d..%d): %d questions asked in the "
      "drill's order, until one chord's power chords (%zu in all) were used up\n",
      options.half.c_str(), options.first, options.first + options.count - 1, t.questions,
      right_cases);
  std::printf("the first questions: %s ...\n", t.order.c_str());
  std::printf("strums played: %d (%d wrong, %d right)\n", t.strums, t.wrong, t.right);
  std::printf("wrong strums accepted as the chord asked: %.2f%% (%d of %d)   target <= %.1f%%\n",
              Pct(t.wrong_accepted, t.wrong), t.wrong_accepted, t.wrong, kWrongAcceptedTarget);
  std::printf("  of them named the chord asked by the corpus alone: %d\n", t.wrong_accepted_alone);
  for (const auto& [as, n] : t.wrong_accepted_as) std::printf("  %4d %s\n", n, as.c_str());
  std::printf("right strums not accepted: %.2f%% (%d of %d)   target <= %.0f%%\n",
              Pct(t.right_missed, t.right), t.right_missed, t.right, kRightMissedTarget);
  std::printf("  of them decided wrongly by the corpus alone: %d\n", t.right_missed_alone);
  int missed_over_ring = 0, over_ring = 0;
  for (const auto& [bin, counts] : t.over_ring_by_db) {
    missed_over_ring += counts.first;
    over_ring += counts.second;
  }
  std::printf("  over the chord before ringing on: %.2f%% (%d of %d); else %.2f%% (%d of %d)\n",
              Pct(missed_over_ring, over_ring), missed_over_ring, over_ring,
              Pct(t.right_missed - missed_over_ring, t.right - over_ring),
              t.right_missed - missed_over_ring, t.right - over_ring);
  for (const auto& [bin, counts] : t.over_ring_by_db) {
    std::printf("    the ring %s the strum: %.2f%% (%d of %d)\n", kRingBins[bin],
                Pct(counts.first, counts.second), counts.first, counts.second);
  }
  for (const auto& [as, n] : t.right_missed_as) std::printf("  %4d heard: %s\n", n, as.c_str());
  std::printf(
      "verdicts: OK by the judge %d (on a wrong strum %d, before any strum %d); NG by "
      "three strums %d; NG by ten seconds %d; left to the learner (nothing heard, or only too "
      "quiet) %d\n",
      t.ok, t.ok_on_wrong, t.ok_before_strum, t.ng_three, t.ng_ten, t.by_learner);
  std::printf(
      "NG before the right chord was played, with fewer than three wrong strums played: "
      "%d\n",
      t.cut_short);
  std::printf("strums told from the room before the first strum: %d\n", t.told_before_strum);
  std::printf("time from the question to the chord heard: median %.1f s, 95th percentile %.1f s\n",
              Percentile(t.times_s, 0.5), Percentile(t.times_s, 0.95));
  return 0;
}

}  // namespace tavik::corpus
