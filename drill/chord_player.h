#pragma once

#include "drill/chord_set.h"

namespace tavik::drill {

// Sounds a power chord; returns when it has been sounded and released (about one second).
class ChordPlayer {
 public:
  virtual ~ChordPlayer() = default;
  virtual void PlayPowerChord(ChordIndex chord) = 0;
};

}  // namespace tavik::drill
