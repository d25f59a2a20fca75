// ALSA's default capture device, for desktops without a PulseAudio service: read on a thread of
// its own in 50 ms periods. Its open and its close are bounded as the sound server's are: ALSA's
// default may itself lead to a sound server (the pulse plugin), and one that stopped answering
// would hold either for ever.
#pragma once

#include <chrono>

#include "sound/audio_capture.h"
#include "sound/module/pulse_connection.h"

namespace tavik::sound {

// A device still opening after `answer_bound` is given up on (it is closed when it opens). A
// device that delivers faster than real time is no microphone (a null device, say): it is lost
// for good, with why.
OpenedCapture OpenAlsaCapture(CaptureBlock block, CaptureLost lost,
                              std::chrono::milliseconds answer_bound = kSoundServerAnswerBound);

}  // namespace tavik::sound
