// Hearing the learner's guitar while a question waits, as the drill asks for it. Optional: the
// drill runs the same without it.
#pragma once

#include "drill/chord_set.h"

namespace tavik::drill {

class Listening {
 public:
  virtual ~Listening() = default;
  // A question on `chord` now waits for its verdict: listen for it.
  virtual void Listen(ChordIndex chord) = 0;
  // A verdict was given; called before the chord sounds, so its own chord is never heard.
  virtual void StopListening() = 0;
};

}  // namespace tavik::drill
