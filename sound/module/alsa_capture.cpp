#include "sound/module/alsa_capture.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "sound/module/library_setup.h"

namespace tavik::sound {
namespace {

constexpr snd_pcm_uframes_t kPeriodFrames = kCaptureRate / 100;
// The whole buffer the device keeps: a few periods, so a busy moment loses nothing.
constexpr unsigned kBufferMicroseconds = 40000;

class AlsaCapture final : public AudioCapture {
 public:
  AlsaCapture(snd_pcm_t* pcm, CaptureBlock block, CaptureLost lost)
      : pcm_(pcm), block_(std::move(block)), lost_(std::move(lost)), reader_([this] { Read(); }) {}

  ~AlsaCapture() override {
    stop_.store(true);
    // A read waits at most one period; the thread then sees the flag.
    reader_.join();
    snd_pcm_close(pcm_);
  }

  AlsaCapture(const AlsaCapture&) = delete;
  AlsaCapture& operator=(const AlsaCapture&) = delete;

 private:
  void Read() {
    std::vector<float> samples(kPeriodFrames);
    while (!stop_.load()) {
      snd_pcm_sframes_t frames = snd_pcm_readi(pcm_, samples.data(), kPeriodFrames);
      if (frames < 0) frames = snd_pcm_recover(pcm_, static_cast<int>(frames), /*silent=*/1);
      if (frames < 0) {
        if (!stop_.load()) {
          lost_("the capture device stopped (" +
                std::string(snd_strerror(static_cast<int>(frames))) + ")");
        }
        return;
      }
      if (frames > 0) {
        block_(std::span<const float>(samples.data(), static_cast<std::size_t>(frames)));
      }
    }
  }

  snd_pcm_t* pcm_;
  CaptureBlock block_;
  CaptureLost lost_;
  std::atomic<bool> stop_{false};
  std::thread reader_;  // last: started once everything above exists
};

}  // namespace

OpenedCapture OpenAlsaCapture(CaptureBlock block, CaptureLost lost) {
  PrepareAudioLibraries();
  const auto failure = [](const char* step, int error) {
    return OpenedCapture::Failure(std::string("ALSA's default capture device ") + step + " (" +
                                  snd_strerror(error) + ")");
  };
  snd_pcm_t* pcm = nullptr;
  // Non-blocking to open: a device held by another program fails at once instead of waiting.
  int error = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
  if (error < 0) return failure("could not be opened", error);
  error = snd_pcm_nonblock(pcm, 0);
  if (error >= 0) {
    error = snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                               static_cast<unsigned>(kCaptureRate), /*soft_resample=*/1,
                               kBufferMicroseconds);
  }
  if (error >= 0) error = snd_pcm_start(pcm);
  if (error < 0) {
    snd_pcm_close(pcm);
    return failure("refused to record mono float samples", error);
  }
  DebugNote("recording from ALSA's default capture device");
  return std::unique_ptr<AudioCapture>(
      std::make_unique<AlsaCapture>(pcm, std::move(block), std::move(lost)));
}

}  // namespace tavik::sound
