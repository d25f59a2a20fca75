// What a way of capturing the desktop's sound input hands over: an open stream that delivers
// blocks of samples on its own thread until it is destroyed.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "sound/result.h"

namespace tavik::sound {

// Captured sound is mono float in [-1, 1] at this rate; the server or ALSA's plug converts.
inline constexpr int kCaptureRate = 48000;

// Blocks of captured samples, on the capture's own thread, each what arrived since the last
// (about every 50 ms).
using CaptureBlock = std::function<void(std::span<const float> samples)>;
// The capture died, at most once, on the capture's thread. `for_good`: opening it again would
// meet the same fault (a device that is no microphone); otherwise its server or device went away
// and may come back.
using CaptureLost = std::function<void(const std::string& why, bool for_good)>;

// One open capture stream. Destroying it closes the stream: no block arrives after the
// destructor has returned, and a desktop's microphone-in-use mark goes off. It returns within a
// bound whatever the server or device does; a close still under way then ends on its own.
class AudioCapture {
 public:
  virtual ~AudioCapture() = default;
};

// An opener's answer: a stream, or why none opened in words for the user. Openers are asked
// through FirstThatOpens (sound/first_that_opens.h).
using OpenedCapture = Result<std::unique_ptr<AudioCapture>>;
using CaptureOpener = std::function<OpenedCapture(CaptureBlock block, CaptureLost lost)>;

}  // namespace tavik::sound
