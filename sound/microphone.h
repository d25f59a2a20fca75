// The desktop's sound input as the window's listening sees it: started while a question waits,
// stopped at the verdict. Opening and closing happen on the microphone's own thread, so neither
// ever holds up the caller.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sound/audio_capture.h"
#include "sound/module_loader.h"

namespace tavik::sound {

class Microphone {
 public:
  // Captured samples at kCaptureRate, on the capture's thread.
  using Block = std::function<void(std::span<const float> samples)>;
  // Why there is no sound input (none opened, or the stream died), in words for the user; at
  // most once per Start, never on the caller's thread.
  using Failed = std::function<void(const std::string& why)>;

  virtual ~Microphone() = default;
  // Returns at once; the stream opens in the background (bounded by the sound server's answer,
  // about 2 s). Restarts if already started.
  virtual void Start(Block block, Failed failed) = 0;
  // Once it returns, no block or failure of the last Start is delivered any more; the stream is
  // closed in the background a moment later.
  virtual void Stop() = 0;
};

// Opens through these openers, asked in turn on the microphone's thread.
std::unique_ptr<Microphone> MicrophoneFrom(std::function<std::vector<CaptureOpener>()> openers);

// The captures of the sound module at `sound_module`: the sound server's default input, then
// ALSA's default capture device.
std::unique_ptr<Microphone> InstalledMicrophone(ModulePlace sound_module);

}  // namespace tavik::sound
