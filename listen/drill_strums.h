// What the drill is told of each strum heard while a question waits: whether it is the chord
// asked, and how it counts. The window's listening line and the corpus's judge run tell it alike.
#pragma once

#include <optional>

#include "drill/chord_set.h"
#include "drill/listening.h"
#include "listen/heard.h"

namespace tavik::listen {

inline bool IsChordAsked(const Heard& heard, drill::ChordIndex asked) {
  return IsPowerChordOn(heard, drill::RootNoteOf(asked));
}

// How the drill counts a strum the counter counted; none for StrumCount::kNone.
inline std::optional<drill::StrumHeard> DrillCount(StrumCount count) {
  switch (count) {
    case StrumCount::kAsked:
      return drill::StrumHeard::kAsked;
    case StrumCount::kOther:
      return drill::StrumHeard::kOther;
    case StrumCount::kOtherFromBefore:
      return drill::StrumHeard::kOtherFromBefore;
    case StrumCount::kNone:
      break;
  }
  return std::nullopt;
}

}  // namespace tavik::listen
