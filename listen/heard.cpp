/*
 * Names what was heard in a strum, says why it was not the chord asked, and decides how it counts
 * for the drill. Roots are compared as pitch classes, so an asked root may be a full note number.
 * The count builds on the tests for the chord, for no strum and for the level to blame. Only
 * StrumCounter keeps state between strums: whether the last one was counted.
 */
#include "listen/heard.h"

#include <array>

#include "listen/level_zone.h"

namespace tavik::listen {

std::string HeardName(Heard heard) {
  static constexpr std::array<const char*, 12> kNames = {"C5",  "C#5", "D5",  "D#5", "E5",  "F5",
                                                         "F#5", "G5",  "G#5", "A5",  "A#5", "B5"};
  switch (heard.kind) {
    case HeardKind::kSilent:
      return "silent";
    case HeardKind::kOther:
      return "other";
    case HeardKind::kPowerChord:
      if (heard.root >= 0 && heard.root < 12) return kNames[heard.root];
      return "other";
  }
  return "other";
}

const char* WhyName(Why why) {
  const auto place = static_cast<std::size_t>(why);
  return place < kWhyWords.size() ? kWhyWords[place].name : "-";
}

// The analysis's own reason wins; the interval is tried only for a power chord without one.
Why WhyNotAsked(const Heard& heard, int asked_root) {
  if (heard.kind == HeardKind::kSilent) return Why::kNone;
  if (heard.why != Why::kNone) return heard.why;
  if (heard.kind != HeardKind::kPowerChord || heard.root < 0 || heard.root >= 12) return Why::kNone;
  // The interval from the root asked up to the one heard.
  switch ((heard.root - asked_root % 12 + 12) % 12) {
    // Asked B (11) and heard C (0) gives 1; asked C and heard B gives 11.
    case 1:
    case 11:
      return Why::kFretOff;
    // Asked A (9) and heard D (2) gives (2 - 9 + 12) % 12 = 5.
    case 5:  // the shape a string higher, at the same fret
    case 7:  // a string lower
      return Why::kWrongString;
    default:
      return Why::kNone;
  }
}

bool IsNoStrum(const Heard& heard) {
  return heard.kind == HeardKind::kSilent || (heard.kind == HeardKind::kOther && !heard.pitched);
}

bool IsPowerChordOn(const Heard& heard, int root) {
  return heard.kind == HeardKind::kPowerChord && heard.root == root % 12;
}

// The chord asked is never blamed on its level, so it counts however quiet it was.
std::optional<LevelZone> LevelToBlame(const Heard& heard, int asked_root, double peak_dbfs) {
  if (heard.kind == HeardKind::kSilent || IsPowerChordOn(heard, asked_root)) return std::nullopt;
  const LevelZone zone = ZoneOf(peak_dbfs);
  if (zone == LevelZone::kQuiet || zone == LevelZone::kClipping) return zone;
  return std::nullopt;
}

StrumCount StrumCounter::Count(const Heard& heard, int asked_root, double peak_dbfs) {
  const bool asked = IsPowerChordOn(heard, asked_root);
  const bool no_strum =
      IsNoStrum(heard) || LevelToBlame(heard, asked_root, peak_dbfs) == LevelZone::kQuiet;
  // A second look that found another chord is the same strum again, counted when first heard.
  const bool counted_already = heard.second_look && last_counted_;
  // A second look keeps the first look's answer, since both are of one strum.
  if (!heard.second_look) last_counted_ = !no_strum;
  // The chord asked still passes on a second look, even after the first look counted as another
  // strum.
  if (no_strum || (counted_already && !asked)) return StrumCount::kNone;
  last_counted_ = true;
  if (asked) return StrumCount::kAsked;
  return heard.from_opening ? StrumCount::kOtherFromBefore : StrumCount::kOther;
}

}  // namespace tavik::listen
