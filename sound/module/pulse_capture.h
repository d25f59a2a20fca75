// The desktop's default sound input through the PulseAudio sound server (or PipeWire's
// PulseAudio service): a record stream in 50 ms fragments, so a strum reaches the listener
// within a few tens of milliseconds and a quiet wait costs next to nothing.
#pragma once

#include <chrono>

#include "sound/audio_capture.h"
#include "sound/module/pulse_connection.h"

namespace tavik::sound {

// Connects and opens a record stream on the default source within `answer_bound`. A server that
// took the connection and then did not answer fails with try_no_other().
OpenedCapture OpenPulseCapture(CaptureBlock block, CaptureLost lost,
                               std::chrono::milliseconds answer_bound = kSoundServerAnswerBound);

}  // namespace tavik::sound
