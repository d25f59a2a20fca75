#include "sound/module/pulse_capture.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <atomic>
#include <cstdlib>
#include <utility>
#include <vector>

#include "sound/module/library_setup.h"

namespace tavik::sound {
namespace {

// 10 ms fragments: the server hands over what it has this often, and no more waits in it.
constexpr std::uint32_t kFragmentFrames = kCaptureRate / 100;

std::string ServerName() {
  const char* server = std::getenv("PULSE_SERVER");
  return server != nullptr && *server != '\0' ? std::string("the sound server ") + server
                                              : std::string("the sound server");
}

std::string ContextError(pa_context* context) { return pa_strerror(pa_context_errno(context)); }

class PulseCapture final : public AudioCapture {
 public:
  PulseCapture(CaptureBlock block, CaptureLost lost)
      : block_(std::move(block)), lost_(std::move(lost)) {}

  ~PulseCapture() override {
    if (mainloop_ == nullptr) return;
    pa_threaded_mainloop_lock(mainloop_);
    // Disconnecting only sends a message; a stalled or vanished server cannot hold us here.
    if (stream_ != nullptr) {
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
    }
    if (context_ != nullptr) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
    }
    pa_threaded_mainloop_unlock(mainloop_);
    pa_threaded_mainloop_stop(mainloop_);
    if (stream_ != nullptr) pa_stream_unref(stream_);
    if (context_ != nullptr) pa_context_unref(context_);
    pa_threaded_mainloop_free(mainloop_);
  }

  PulseCapture(const PulseCapture&) = delete;
  PulseCapture& operator=(const PulseCapture&) = delete;

  Result<std::monostate> Connect(std::chrono::milliseconds answer_bound);

 private:
  void Lose(const std::string& why) {
    if (connected_ && !lost_once_.exchange(true)) lost_(why);
  }
  static void OnContextState(pa_context* context, void* data);
  static void OnStreamState(pa_stream* stream, void* data);
  static void OnRead(pa_stream* stream, std::size_t bytes, void* data);

  CaptureBlock block_;
  CaptureLost lost_;
  pa_threaded_mainloop* mainloop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  bool timed_out_ = false;  // under the mainloop's lock
  bool connected_ = false;  // under the mainloop's lock: losses count only after the open
  std::atomic<bool> lost_once_{false};
  std::vector<float> silence_;  // for the holes the server reports
};

Result<std::monostate> PulseCapture::Connect(std::chrono::milliseconds answer_bound) {
  using Connected = Result<std::monostate>;
  const auto no_client = [] { return Connected::Failure("the PulseAudio client could not start"); };
  const auto no_answer = [this] {
    return Connected::Failure("no answer from " + ServerName() + " (" + ContextError(context_) +
                              ")");
  };
  mainloop_ = pa_threaded_mainloop_new();
  if (mainloop_ == nullptr) return no_client();
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Guitar Tavik");
  pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "org.guitartavik.drill");
  pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "org.guitartavik.drill");
  context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop_), "Guitar Tavik",
                                          properties);
  pa_proplist_free(properties);
  if (context_ == nullptr) return no_client();
  pa_context_set_state_callback(context_, OnContextState, this);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return no_answer();
  }
  if (pa_threaded_mainloop_start(mainloop_) < 0) return no_client();

  pa_threaded_mainloop_lock(mainloop_);
  struct Unlock {
    pa_threaded_mainloop* mainloop;
    ~Unlock() { pa_threaded_mainloop_unlock(mainloop); }
  } unlock{mainloop_};
  const auto bound = static_cast<pa_usec_t>(answer_bound.count()) * PA_USEC_PER_MSEC;
  pa_time_event* deadline = pa_context_rttime_new(
      context_, pa_rtclock_now() + bound,
      [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
        auto* self = static_cast<PulseCapture*>(data);
        self->timed_out_ = true;
        pa_threaded_mainloop_signal(self->mainloop_, 0);
      },
      this);
  const auto stop_deadline = [&] {
    if (deadline != nullptr) pa_threaded_mainloop_get_api(mainloop_)->time_free(deadline);
    deadline = nullptr;
  };
  const auto stalled = [&] {
    stop_deadline();
    return Connected::Failure(ServerName() + " took the connection but did not answer within " +
                                  std::to_string(answer_bound.count()) + " ms",
                              /*try_no_other=*/true);
  };

  const auto context_settled = [this] {
    const pa_context_state_t state = pa_context_get_state(context_);
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
  };
  while (!timed_out_ && !context_settled()) pa_threaded_mainloop_wait(mainloop_);
  if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
    if (timed_out_) return stalled();
    stop_deadline();
    return no_answer();
  }

  const auto refused = [&] {
    stop_deadline();
    return Connected::Failure("the sound server refused to record (" + ContextError(context_) +
                              ")");
  };
  const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(kCaptureRate), 1};
  stream_ = pa_stream_new(context_, "Listening", &format, nullptr);
  if (stream_ == nullptr) return refused();
  pa_stream_set_state_callback(stream_, OnStreamState, this);
  pa_stream_set_read_callback(stream_, OnRead, this);
  pa_buffer_attr attributes{};
  attributes.maxlength = static_cast<std::uint32_t>(-1);
  attributes.tlength = static_cast<std::uint32_t>(-1);
  attributes.prebuf = static_cast<std::uint32_t>(-1);
  attributes.minreq = static_cast<std::uint32_t>(-1);
  attributes.fragsize = kFragmentFrames * sizeof(float);
  if (pa_stream_connect_record(stream_, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
    return refused();
  }
  const auto stream_settled = [this] {
    const pa_stream_state_t state = pa_stream_get_state(stream_);
    return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
  };
  while (!timed_out_ && !stream_settled()) pa_threaded_mainloop_wait(mainloop_);
  if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
    return timed_out_ ? stalled() : refused();
  }
  stop_deadline();
  connected_ = true;
  const char* source = pa_stream_get_device_name(stream_);
  DebugNote(std::string("recording from ") + (source != nullptr ? source : "?"));
  return std::monostate{};
}

void PulseCapture::OnContextState(pa_context* context, void* data) {
  auto* self = static_cast<PulseCapture*>(data);
  if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
    self->Lose("the sound server went away (" + ContextError(context) + ")");
  }
  pa_threaded_mainloop_signal(self->mainloop_, 0);
}

void PulseCapture::OnStreamState(pa_stream* stream, void* data) {
  auto* self = static_cast<PulseCapture*>(data);
  if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
    self->Lose("the sound server ended the recording (" +
               ContextError(pa_stream_get_context(stream)) + ")");
  }
  pa_threaded_mainloop_signal(self->mainloop_, 0);
}

void PulseCapture::OnRead(pa_stream* stream, std::size_t /*bytes*/, void* data) {
  auto* self = static_cast<PulseCapture*>(data);
  const void* samples = nullptr;
  std::size_t size = 0;
  while (pa_stream_readable_size(stream) > 0) {
    if (pa_stream_peek(stream, &samples, &size) < 0 || size == 0) return;
    const std::size_t count = size / sizeof(float);
    if (samples != nullptr) {
      self->block_(std::span(static_cast<const float*>(samples), count));
    } else {
      // A hole (the source was suspended, say): heard as silence of its length.
      self->silence_.assign(count, 0.0f);
      self->block_(std::span<const float>(self->silence_));
    }
    pa_stream_drop(stream);
  }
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
