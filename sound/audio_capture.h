// What a way of capturing the desktop's sound input hands over: an open stream that delivers
// blocks of samples on its own thread until it is destroyed.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sound/result.h"

namespace tavik::sound {

// Captured sound is mono float in [-1, 1] at this rate; the server or ALSA's plug converts.
inline constexpr int kCaptureRate = 48000;

// Blocks of captured samples, on the capture's own thread, about every 10 ms.
using CaptureBlock = std::function<void(std::span<const float> samples)>;
// The capture died (its server or device went away), at most once, on the capture's thread.
using CaptureLost = std::function<void(const std::string& why)>;

// One open capture stream. Destroying it closes the stream: no block arrives after the
// destructor has returned, and a desktop's microphone-in-use mark goes off.
class AudioCapture {
 public:
  virtual ~AudioCapture() = default;
};

// An opener's answer: a stream, or why none opened in words for the user.
using OpenedCapture = Result<std::unique_ptr<AudioCapture>>;
using CaptureOpener = std::function<OpenedCapture(CaptureBlock block, CaptureLost lost)>;

// Asks the openers in turn and keeps the first stream; without one, the first reason given. A
// failure with try_no_other() ends the search there.
OpenedCapture FirstCaptureThatOpens(const std::vector<CaptureOpener>& openers,
                                    const CaptureBlock& block, const CaptureLost& lost);

}  // namespace tavik::sound
