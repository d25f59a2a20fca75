// The sound as the window sees it: the port opened at start-up, chords, the port closed at unload.
#pragma once

#include "drill/chord_player.h"

namespace tavik::sound {

class ChordSound : public drill::ChordPlayer {
 public:
  virtual void OpenMidiOut() = 0;   // once, at start-up
  virtual void CloseMidiOut() = 0;  // once, at unload
};

}  // namespace tavik::sound
