// ALSA's default capture device, for desktops without a PulseAudio service: read on a thread of
// its own in 10 ms periods.
#pragma once

#include "sound/audio_capture.h"

namespace tavik::sound {

OpenedCapture OpenAlsaCapture(CaptureBlock block, CaptureLost lost);

}  // namespace tavik::sound
