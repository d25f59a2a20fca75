// What the listening heard in a strum, and its name. Apart from the analysis, so that the window
// can name a chord without linking the analysis and FFTW.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "listen/level_zone.h"

namespace tavik::listen {

enum class HeardKind { kSilent, kPowerChord, kOther };

// Why a strum was not the chord asked, in the terms a learner can change: the shape a fret off,
// its root on the wrong string (the chord a fourth or fifth away), a third ringing (an extra
// string, a full chord), a string below the root ringing, the fifth not sounding, a single note.
enum class Why {
  kNone,
  kFretOff,
  kWrongString,
  kThirdRinging,
  kLowerString,
  kNoFifth,
  kSingleNote,
  kCount  // not a reason: how many there are, for the tables of them
};

// Whether `rows` holds a row for each reason, in the order of Why (each row's `why` its own
// place): a table of the reasons that lacks one does not compile.
template <typename Row, std::size_t N>
constexpr bool IsARowForEachWhy(const std::array<Row, N>& rows) {
  if (N != static_cast<std::size_t>(Why::kCount)) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (static_cast<std::size_t>(rows[i].why) != i) return false;
  }
  return true;
}

// Each reason's word for a tool's output. The window's texts for them are its own, in a table
// beside them (window/listen_line.cpp).
struct WhyWord {
  Why why;
  const char* name;
};
inline constexpr std::array kWhyWords = {
    WhyWord{Why::kNone, "-"},
    WhyWord{Why::kFretOff, "fret-off"},
    WhyWord{Why::kWrongString, "wrong-string"},
    WhyWord{Why::kThirdRinging, "third"},
    WhyWord{Why::kLowerString, "lower-string"},
    WhyWord{Why::kNoFifth, "no-fifth"},
    WhyWord{Why::kSingleNote, "single-note"},
};
static_assert(IsARowForEachWhy(kWhyWords), "a word for each reason, in the order of Why");

struct Heard {
  HeardKind kind = HeardKind::kSilent;
  int root = -1;         // pitch class 0=C..11=B when kPowerChord
  Why why = Why::kNone;  // what the analysis found wrong in the strum itself
  // False for an "other" no notes explain: a knock, a cough, a burst of noise, which is no strum
  // at all. It and `why` say only why the sound is "other": two answers are the same when they
  // name the same thing.
  bool pitched = true;
  // The guitar's tuning this strum was played at, in cents against A = 440 Hz, from the peaks of
  // its strongest notes' partials; none for silence and a sound with no pitch. Not compared: the
  // same chord heard on a guitar tuned a little off is the same chord.
  std::optional<double> tuning_cents = std::nullopt;
  // It sounded from the input's opening on: struck before the question was asked, or still
  // ringing from the last one, rather than a strum heard beginning.
  bool from_opening = false;
  // A second look at the strum decided last, on its sustain alone, that heard what the first look
  // did not: the same strum, heard better, not another.
  bool second_look = false;

  bool operator==(const Heard& other) const { return kind == other.kind && root == other.root; }
};

// "C5" "C#5" ... "B5" (sharps), "other" (pitched or not), "silent".
std::string HeardName(Heard heard);

// The reason as one ASCII word, for a tool's output (kWhyWords): "fret-off", "wrong-string",
// "third", "lower-string", "no-fifth", "single-note", and "-" for none.
const char* WhyName(Why why);

// Why `heard` is not the power chord on `asked_root` (a pitch class): what the analysis found,
// or else what follows from the two roots, a fret off or the root a string over; kNone when it
// is that chord or nothing tells why.
Why WhyNotAsked(const Heard& heard, int asked_root);

// Silence, or a sound no notes explain (a knock, a cough): no strum at all.
bool IsNoStrum(const Heard& heard);

// Whether `heard` names the power chord on `root` (a note; only its pitch class counts).
bool IsPowerChordOn(const Heard& heard, int root);

// The level to blame (level_zone.h) for a strum that is not the chord on `asked_root`: kQuiet or
// kClipping where it peaked there since the strum before, and nullopt elsewhere. The line says
// so; the drill counts a strum too quiet to hear as no strum.
std::optional<LevelZone> LevelToBlame(const Heard& heard, int asked_root, double peak_dbfs);

// How each strum heard on a question counts as the drill is told it: not at all (no strum, a
// strum too quiet to hear that is not the chord asked, or a second look that found another chord
// in a strum counted already), as the chord asked (its root note), as another strum, or as
// another that sounded from before the question.
enum class StrumCount { kNone, kAsked, kOther, kOtherFromBefore };
class StrumCounter {
 public:
  // `peak_dbfs`: the input's loudest since the strum before. In the quiet zone (level_zone.h) the
  // line says a strum that is not the chord asked was too quiet to hear: no wrong answer.
  StrumCount Count(const Heard& heard, int asked_root, double peak_dbfs);
  void Reset() { last_counted_ = false; }  // a new question

 private:
  bool last_counted_ = false;  // the strum heard last was counted
};

}  // namespace tavik::listen
