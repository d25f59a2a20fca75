#include "sound/module/pulse_capture.h"

#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <atomic>
#include <utility>
#include <vector>

#include "sound/module/library_setup.h"
#include "sound/module/pulse_connection.h"

namespace tavik::sound {
namespace {

// 50 ms fragments: the server hands over what it has this often. Smaller ones cost a wake-up of
// this process each (at 10 ms, some 2,000 context switches a second in quiet); 50 ms more on the
// way from a strum to its answer leaves it well within the listener's few hundred.
constexpr std::uint32_t kFragmentFrames = kCaptureRate / 20;

class PulseCapture final : public AudioCapture {
 public:
  PulseCapture(CaptureBlock block, CaptureLost lost)
      : block_(std::move(block)),
        lost_(std::move(lost)),
        connection_([this](const std::string& error) {
          Lose("the sound server went away (" + error + ")");
        }) {}

  Result<std::monostate> Connect(std::chrono::milliseconds answer_bound) {
    return connection_.Connect(answer_bound, [this] { return Record(); });
  }

 private:
  using Connected = PulseConnection::Connected;
  Connected Record();
  void Lose(const std::string& why) {
    if (connected_ && !lost_once_.exchange(true)) lost_(why, /*for_good=*/false);
  }
  static void OnStreamState(pa_stream* stream, void* data);
  static void OnRead(pa_stream* stream, std::size_t bytes, void* data);

  CaptureBlock block_;
  CaptureLost lost_;
  bool connected_ = false;  // under the mainloop's lock: losses count only after the open
  std::atomic<bool> lost_once_{false};
  std::vector<float> arrived_;  // what one read callback hands over, in one block
  // Last, so that it is closed first: its callbacks reach the members above.
  PulseConnection connection_;
};

PulseCapture::Connected PulseCapture::Record() {
  const auto refused = [this] {
    return Connected::Failure("the sound server refused to record (" +
                              ContextError(connection_.context()) + ")");
  };
  const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(kCaptureRate), 1};
  pa_stream* stream = connection_.NewStream("Listening", format);
  if (stream == nullptr) return refused();
  pa_stream_set_state_callback(stream, OnStreamState, this);
  pa_stream_set_read_callback(stream, OnRead, this);
  pa_buffer_attr attributes{};
  attributes.maxlength = static_cast<std::uint32_t>(-1);
  attributes.tlength = static_cast<std::uint32_t>(-1);
  attributes.prebuf = static_cast<std::uint32_t>(-1);
  attributes.minreq = static_cast<std::uint32_t>(-1);
  attributes.fragsize = kFragmentFrames * sizeof(float);
  if (pa_stream_connect_record(stream, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
    return refused();
  }
  Connected ready = connection_.AwaitStream(refused);
  if (!ready) return ready;
  connected_ = true;
  const char* source = pa_stream_get_device_name(stream);
  DebugNote(std::string("recording from ") + (source != nullptr ? source : "?"));
  return std::monostate{};
}

void PulseCapture::OnStreamState(pa_stream* stream, void* data) {
  auto* self = static_cast<PulseCapture*>(data);
  if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
    self->Lose("the sound server ended the recording (" +
               ContextError(pa_stream_get_context(stream)) + ")");
  }
  pa_threaded_mainloop_signal(self->connection_.mainloop(), 0);
}

void PulseCapture::OnRead(pa_stream* stream, std::size_t /*bytes*/, void* data) {
  auto* self = static_cast<PulseCapture*>(data);
  // Everything the server has handed over, in one block: one call into the listener per wake-up.
  self->arrived_.clear();
  const void* samples = nullptr;
  std::size_t size = 0;
  while (pa_stream_readable_size(stream) > 0) {
    if (pa_stream_peek(stream, &samples, &size) < 0 || size == 0) break;
    const std::size_t count = size / sizeof(float);
    if (samples != nullptr) {
      const auto* first = static_cast<const float*>(samples);
      self->arrived_.insert(self->arrived_.end(), first, first + count);
    } else {
      // A hole (the source was suspended, say): heard as silence of its length.
      self->arrived_.resize(self->arrived_.size() + count, 0.0f);
    }
    pa_stream_drop(stream);
  }
  if (!self->arrived_.empty()) self->block_(std::span<const float>(self->arrived_));
}

}  // namespace

OpenedCapture OpenPulseCapture(CaptureBlock block, CaptureLost lost,
                               std::chrono::milliseconds answer_bound) {
  PrepareAudioLibraries();
  auto capture = std::make_unique<PulseCapture>(std::move(block), std::move(lost));
  Result<std::monostate> connected = capture->Connect(answer_bound);
  if (!connected) return OpenedCapture::Failure(connected.reason(), connected.try_no_other());
  return std::unique_ptr<AudioCapture>(std::move(capture));
}

}  // namespace tavik::sound
