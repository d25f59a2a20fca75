// What the listening heard in a strum, and its name. Apart from the analysis, so that the window
// can name a chord without linking the analysis and FFTW.
#pragma once

#include <string>

namespace tavik::listen {

enum class HeardKind { kSilent, kPowerChord, kOther };

struct Heard {
  HeardKind kind = HeardKind::kSilent;
  int root = -1;  // pitch class 0=C..11=B when kPowerChord

  bool operator==(const Heard&) const = default;
};

// "C5" "C#5" ... "B5" (sharps), "other", "silent".
std::string HeardName(Heard heard);

}  // namespace tavik::listen
