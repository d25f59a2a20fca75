#include "sound/module/alsa_capture.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "sound/join_within.h"
#include "sound/module/library_setup.h"

namespace tavik::sound {
namespace {

using Clock = std::chrono::steady_clock;

// Read in 50 ms periods: the listener answers within a few hundred milliseconds anyway, and
// each period is one wake-up of the reader.
constexpr snd_pcm_uframes_t kPeriodFrames = kCaptureRate / 20;
// The whole buffer the device keeps: a few periods, so a busy moment loses nothing.
constexpr unsigned kBufferMicroseconds = 200000;
// How long one wait for the device may last before the reader looks at its stop flag again.
constexpr int kWaitMilliseconds = 100;
// A real device delivers at the rate of the clock; one this far ahead of it is no microphone.
constexpr auto kAheadOfTheClock = std::chrono::milliseconds(500);
// How long the close waits for the reader; past that it is left to end on its own.
constexpr std::chrono::milliseconds kCloseBound{500};

std::string Words(int error) { return snd_strerror(error); }

// What the reader thread shares with the stream. The thread keeps it, and the device, when the
// close did not wait for it.
struct Reading {
  Reading(snd_pcm_t* device, CaptureBlock on_block, CaptureLost on_lost)
      : pcm(device), block(std::move(on_block)), lost(std::move(on_lost)) {}

  snd_pcm_t* const pcm;
  const CaptureBlock block;
  const CaptureLost lost;
  std::mutex delivery_mutex;  // held while a block or the loss is delivered
  bool stop = false;          // under delivery_mutex
  std::mutex mutex;
  std::condition_variable ended_changed;
  bool ended = false;  // under mutex
};

void Read(const std::shared_ptr<Reading>& shared) {
  Reading& reading = *shared;
  const auto lose = [&](const std::string& why, bool for_good) {
    std::lock_guard delivery(reading.delivery_mutex);
    if (!reading.stop) reading.lost(why, for_good);
  };
  std::vector<float> samples(kPeriodFrames);
  const Clock::time_point start = Clock::now();
  std::int64_t frames_read = 0;
  while (true) {
    {
      std::lock_guard delivery(reading.delivery_mutex);
      if (reading.stop) break;
    }
    // Never a blocking read: a device (or the server behind the pulse plugin) that stops
    // answering must not keep the reader from its stop flag.
    int ready = snd_pcm_wait(reading.pcm, kWaitMilliseconds);
    if (ready == 0) continue;
    snd_pcm_sframes_t frames =
        ready < 0 ? ready : snd_pcm_readi(reading.pcm, samples.data(), kPeriodFrames);
    if (frames == -EAGAIN) continue;
    if (frames < 0) {
      const int error = snd_pcm_recover(reading.pcm, static_cast<int>(frames), /*silent=*/1);
      if (error < 0) {
        lose("the capture device stopped (" + Words(error) + ")", false);
        break;
      }
      continue;
    }
    frames_read += frames;
    const auto heard =
        std::chrono::duration<double>(static_cast<double>(frames_read) / kCaptureRate);
    if (heard > Clock::now() - start + kAheadOfTheClock) {
      lose(
          "ALSA's default capture device delivers sound faster than real time, as no microphone "
          "does (a null device?); make a sound input ALSA's default",
          true);
      break;
    }
    std::lock_guard delivery(reading.delivery_mutex);
    if (reading.stop) break;
    if (frames > 0) {
      reading.block(std::span<const float>(samples.data(), static_cast<std::size_t>(frames)));
    }
  }
  snd_pcm_close(reading.pcm);
  std::lock_guard lock(reading.mutex);
  reading.ended = true;
  reading.ended_changed.notify_all();
}

class AlsaCapture final : public AudioCapture {
 public:
  AlsaCapture(snd_pcm_t* pcm, CaptureBlock block, CaptureLost lost)
      : reading_(std::make_shared<Reading>(pcm, std::move(block), std::move(lost))),
        reader_([reading = reading_] { Read(reading); }) {}

  ~AlsaCapture() override {
    {
      std::lock_guard delivery(reading_->delivery_mutex);
      reading_->stop = true;
    }
    JoinWithin(
        reader_, reading_->mutex, reading_->ended_changed, kCloseBound,
        [this] { return reading_->ended; },
        "ALSA's capture device did not close in time; it is left to close on its own");
  }

  AlsaCapture(const AlsaCapture&) = delete;
  AlsaCapture& operator=(const AlsaCapture&) = delete;

 private:
  std::shared_ptr<Reading> reading_;
  std::thread reader_;  // last: started once the reading exists
};

// The open, on a thread of its own so that the caller can stop waiting for it.
struct Opening {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;       // under mutex
  bool abandoned = false;  // under mutex: the caller gave up; the thread closes what it opened
  snd_pcm_t* pcm = nullptr;
  std::string failure;
};

void OpenDevice(Opening& opening) {
  const auto failure = [](const char* step, int error) {
    return std::string("ALSA's default capture device ") + step + " (" + Words(error) + ")";
  };
  snd_pcm_t* pcm = nullptr;
  std::string why;
  // Non-blocking: a device held by another program fails at once instead of waiting, and the
  // reader waits with a time limit of its own.
  int error = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
  if (error < 0) {
    why = failure("could not be opened", error);
    pcm = nullptr;
  } else {
    error = snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                               static_cast<unsigned>(kCaptureRate), /*soft_resample=*/1,
                               kBufferMicroseconds);
    if (error >= 0) error = snd_pcm_start(pcm);
    if (error < 0) {
      snd_pcm_close(pcm);
      pcm = nullptr;
      why = failure("refused to record mono float samples", error);
    }
  }
  std::lock_guard lock(opening.mutex);
  opening.done = true;
  if (opening.abandoned) {
    if (pcm != nullptr) snd_pcm_close(pcm);
    return;
  }
  opening.pcm = pcm;
  opening.failure = std::move(why);
  opening.finished.notify_all();
}

}  // namespace

OpenedCapture OpenAlsaCapture(CaptureBlock block, CaptureLost lost,
                              std::chrono::milliseconds answer_bound) {
  PrepareAudioLibraries();
  auto opening = std::make_shared<Opening>();
  std::thread([opening] { OpenDevice(*opening); }).detach();
  std::unique_lock lock(opening->mutex);
  if (!opening->finished.wait_for(lock, answer_bound, [&] { return opening->done; })) {
    opening->abandoned = true;
    DebugNote("ALSA's default capture device did not open in time; it is left to end on its own");
    return OpenedCapture::Failure("ALSA's default capture device did not answer within " +
                                  std::to_string(answer_bound.count()) +
                                  " ms (is the sound server behind it stuck?)");
  }
  if (opening->pcm == nullptr) return OpenedCapture::Failure(opening->failure);
  DebugNote("recording from ALSA's default capture device");
  return std::unique_ptr<AudioCapture>(
      std::make_unique<AlsaCapture>(opening->pcm, std::move(block), std::move(lost)));
}

}  // namespace tavik::sound
