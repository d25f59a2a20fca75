// Hearing the learner's guitar while a question waits, as the drill asks for it. Optional: the
// drill runs the same without it.
#pragma once

#include <functional>

#include "drill/chord_set.h"

namespace tavik::drill {

// One strum heard while a question waits, as the drill counts it: the chord asked, or anything
// else with a pitch (another chord, a full chord, a single note); or anything but the chord asked
// that was already sounding when the question came (the last chord still ringing).
enum class StrumHeard { kAsked, kOther, kOtherFromBefore };

class Listening {
 public:
  // Called on the drill's thread, and only between Listen and StopListening.
  using StrumHeardCallback = std::function<void(StrumHeard)>;

  virtual ~Listening() = default;
  // A question on `chord` now waits for its verdict: listen for it.
  virtual void Listen(ChordIndex chord) = 0;
  // A verdict was given; called before the chord sounds, so its own chord is never heard.
  virtual void StopListening() = 0;
  // Where each strum heard on the question waiting is told from now on. Silence and sounds
  // without a pitch are not strums and are never told.
  virtual void TellStrums(StrumHeardCallback heard) = 0;
};

}  // namespace tavik::drill
