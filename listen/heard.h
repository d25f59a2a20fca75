// What the listening heard in a strum, and its name. Apart from the analysis, so that the window
// can name a chord without linking the analysis and FFTW.
#pragma once

#include <string>

namespace tavik::listen {

enum class HeardKind { kSilent, kPowerChord, kOther };

struct Heard {
  HeardKind kind = HeardKind::kSilent;
  int root = -1;  // pitch class 0=C..11=B when kPowerChord
  // False for an "other" no notes explain: a knock, a cough, a burst of noise, which is no strum
  // at all. It says only why the sound is "other": two answers are the same when they name the
  // same thing.
  bool pitched = true;

  bool operator==(const Heard& other) const { return kind == other.kind && root == other.root; }
};

// "C5" "C#5" ... "B5" (sharps), "other" (pitched or not), "silent".
std::string HeardName(Heard heard);

}  // namespace tavik::listen
