// The desktop's sound input as the window's listening sees it: started while a question waits,
// stopped at the verdict. Opening and closing happen on the microphone's own thread, so neither
// ever holds up the caller.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "sound/audio_capture.h"
#include "sound/module_loader.h"

namespace tavik::sound {

// How long an open input may deliver nothing before the microphone says so: a strum is answered
// within a few hundred milliseconds, so two seconds of nothing is no pause of the server.
inline constexpr std::chrono::milliseconds kNothingArrivesAfter{2000};

class Microphone {
 public:
  // Captured samples at kCaptureRate, on the capture's thread.
  using Block = std::function<void(std::span<const float> samples)>;
  // Why there is no sound input (none opened, or the stream died), in words for the user; never
  // on the caller's thread.
  using Failed = std::function<void(const std::string& why)>;
  // A change in the input besides its blocks, never on the caller's thread.
  using Notice = std::function<void()>;

  // What one Start is told. Any of them may be empty. In time order for one Start:
  //   failed ("マイクが使えません" and why), at most once while no stream is open;
  //   nothing_arrives, once the open stream has delivered no block for kNothingArrivesAfter (a
  //     suspended source, a device that went quiet): the input delivers nothing, though it
  //     opened; said once until blocks come again;
  //   back, just before the first block after `failed` or `nothing_arrives`: the input works
  //     again, whatever was said about it is over.
  // A stream that dies (its sound server restarted, say) is reported through `failed` and opened
  // again by itself, a second apart for a while (MicrophoneTiming); `back` says when it is.
  struct Events {
    Block block;
    Failed failed;
    Notice nothing_arrives;
    Notice back;
  };

  virtual ~Microphone() = default;
  // Returns at once; the stream opens in the background (bounded by the sound server's answer,
  // about 2 s). Restarts if already started.
  virtual void Start(Events events) = 0;
  // Only blocks and failures.
  void Start(Block block, Failed failed) {
    Start(Events{std::move(block), std::move(failed), nullptr, nullptr});
  }
  // Once it returns, no block or event of the last Start is delivered any more; the stream is
  // closed in the background a moment later.
  virtual void Stop() = 0;
};

// How a stream that died is opened again, and when silence counts.
struct MicrophoneTiming {
  std::chrono::milliseconds nothing_arrives_after = kNothingArrivesAfter;
  std::chrono::milliseconds reopen_delay{1000};
  int reopen_tries = 15;  // about the time a sound server takes to restart, and more
};

// Opens through these openers, asked in turn on the microphone's thread. Destroying it waits
// for that thread a moment at most: one still held in an open or a close by a stuck server or
// device is left to end on its own, so the program can end.
std::unique_ptr<Microphone> MicrophoneFrom(std::function<std::vector<CaptureOpener>()> openers,
                                           MicrophoneTiming timing = {});

// The captures of the sound module at `sound_module`: the sound server's default input, then
// ALSA's default capture device.
std::unique_ptr<Microphone> InstalledMicrophone(ModulePlace sound_module);

}  // namespace tavik::sound
