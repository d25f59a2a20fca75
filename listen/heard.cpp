#include "listen/heard.h"

#include <array>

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

}  // namespace tavik::listen
