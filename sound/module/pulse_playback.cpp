#include "sound/module/pulse_playback.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "sound/module/library_setup.h"

namespace tavik::sound {
namespace {

constexpr std::size_t kAudioChannels = 2;
constexpr std::size_t kFrameBytes = kAudioChannels * sizeof(float);
// 512 frames is 11.6 ms at 44.1 kHz, asked for in halves: a note is heard as the key is pressed,
// and a busy machine still keeps ahead of the server.
constexpr std::uint32_t kTargetFrames = 512;
constexpr std::uint32_t kRequestFrames = 256;
// A running stream holds on average this much ahead of what is heard. A resumed one starts
// empty, so its first sound leads by as much silence: the note-on is heard as late after its
// message as the note-off after its own, and the chord lasts as long as it was held.
constexpr std::size_t kLeadFrames = kTargetFrames - kRequestFrames / 2;

class MainloopLock {
 public:
  explicit MainloopLock(pa_threaded_mainloop* mainloop) : mainloop_(mainloop) {
    pa_threaded_mainloop_lock(mainloop_);
  }
  ~MainloopLock() { pa_threaded_mainloop_unlock(mainloop_); }
  MainloopLock(const MainloopLock&) = delete;
  MainloopLock& operator=(const MainloopLock&) = delete;

 private:
  pa_threaded_mainloop* mainloop_;
};

void Unref(pa_operation* operation) {
  if (operation != nullptr) pa_operation_unref(operation);
}

std::string ServerName() {
  const char* server = std::getenv("PULSE_SERVER");
  return server != nullptr && *server != '\0' ? std::string("the sound server ") + server
                                              : std::string("the sound server");
}

std::string ContextError(pa_context* context) { return pa_strerror(pa_context_errno(context)); }

bool Settled(pa_context_state_t state) {
  return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
}

bool Settled(pa_stream_state_t state) {
  return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
}

}  // namespace

Result<std::unique_ptr<PulsePlayback>> PulsePlayback::Open(Render render,
                                                           const PulsePlaybackOptions& options) {
  PrepareAudioLibraries();
  std::unique_ptr<PulsePlayback> playback(new PulsePlayback(std::move(render), options));
  Connected connected = playback->Connect();
  if (!connected) {
    return Result<std::unique_ptr<PulsePlayback>>::Failure(connected.reason(),
                                                           connected.try_no_other());
  }
  return playback;
}

PulsePlayback::PulsePlayback(Render render, const PulsePlaybackOptions& options)
    : render_(std::move(render)),
      options_(options),
      quiet_tail_frames_(static_cast<std::size_t>(std::ceil(
          options.sample_rate * static_cast<double>(options.quiet_tail.count()) / 1000))) {}

PulsePlayback::Connected PulsePlayback::Connect() {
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
  // Starting a server is the desktop's business, not a drill's.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return no_answer();
  }
  if (pa_threaded_mainloop_start(mainloop_) < 0) return no_client();

  MainloopLock lock(mainloop_);
  // A server that took the connection may still never answer; past the bound it counts as not
  // there, and the next way to sound is tried.
  const auto bound = static_cast<pa_usec_t>(options_.answer_bound.count()) * PA_USEC_PER_MSEC;
  pa_time_event* deadline = pa_context_rttime_new(
      context_, pa_rtclock_now() + bound,
      [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
        auto* self = static_cast<PulsePlayback*>(data);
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
                                  std::to_string(options_.answer_bound.count()) + " ms",
                              /*try_no_other=*/true);
  };

  while (!timed_out_ && !Settled(pa_context_get_state(context_))) {
    pa_threaded_mainloop_wait(mainloop_);
  }
  if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
    if (timed_out_) return stalled();
    stop_deadline();
    return no_answer();
  }

  // A server that is there but will not play (no output device: its only sink removed) is the
  // one ALSA's default device and SDL would reach too; SDL's PulseAudio backend even crashes on
  // a server without a sink. So nothing else is tried.
  const auto refused = [&] {
    stop_deadline();
    return Connected::Failure("the sound server refused a stream (" + ContextError(context_) +
                                  "): it may have no output device",
                              /*try_no_other=*/true);
  };
  const pa_sample_spec format{PA_SAMPLE_FLOAT32NE,
                              static_cast<std::uint32_t>(std::lround(options_.sample_rate)),
                              static_cast<std::uint8_t>(kAudioChannels)};
  stream_ = pa_stream_new(context_, "Chords", &format, nullptr);
  if (stream_ == nullptr) return refused();
  pa_stream_set_state_callback(stream_, OnStreamState, this);
  pa_stream_set_write_callback(stream_, OnWrite, this);
  pa_buffer_attr attributes{};
  attributes.maxlength = static_cast<std::uint32_t>(-1);
  attributes.tlength = kTargetFrames * kFrameBytes;
  attributes.prebuf = static_cast<std::uint32_t>(-1);
  attributes.minreq = kRequestFrames * kFrameBytes;
  attributes.fragsize = static_cast<std::uint32_t>(-1);
  // Paused until the first message: nothing is rendered for a drill that has not begun.
  const auto flags =
      static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
  if (pa_stream_connect_playback(stream_, nullptr, &attributes, flags, nullptr, nullptr) < 0) {
    return refused();
  }
  while (!timed_out_ && !Settled(pa_stream_get_state(stream_))) {
    pa_threaded_mainloop_wait(mainloop_);
  }
  if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
    return timed_out_ ? stalled() : refused();
  }
  stop_deadline();
  DebugNote("sound server stream open at " + std::to_string(format.rate) + " Hz");
  return std::monostate{};
}

PulsePlayback::~PulsePlayback() {
  if (mainloop_ == nullptr) return;
  {
    MainloopLock lock(mainloop_);
    // Disconnecting only sends a message; a stalled or vanished server cannot hold us here.
    if (stream_ != nullptr) {
      pa_stream_set_write_callback(stream_, nullptr, nullptr);
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
    }
    if (context_ != nullptr) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
    }
  }
  pa_threaded_mainloop_stop(mainloop_);
  if (stream_ != nullptr) pa_stream_unref(stream_);
  if (context_ != nullptr) pa_context_unref(context_);
  pa_threaded_mainloop_free(mainloop_);
}

bool PulsePlayback::Wake() {
  if (lost_.load()) return false;
  MainloopLock lock(mainloop_);
  quiet_frames_ = 0;
  if (paused_.load() && pa_stream_get_state(stream_) == PA_STREAM_READY) {
    // What the server still holds is the silence before the pause; dropped, the new sound
    // starts at once instead of behind it.
    Unref(pa_stream_flush(stream_, nullptr, nullptr));
    Unref(pa_stream_cork(stream_, 0, nullptr, nullptr));
    lead_frames_ = kLeadFrames;
    paused_.store(false);
  }
  return !lost_.load();
}

std::string PulsePlayback::WhyLost() const {
  std::lock_guard lock(why_mutex_);
  return why_lost_;
}

void PulsePlayback::MarkLost(const std::string& why) {
  {
    std::lock_guard lock(why_mutex_);
    if (lost_.load()) return;
    why_lost_ = why;
  }
  lost_.store(true);
  DebugNote(why);
}

void PulsePlayback::Fill(std::size_t bytes) {
  while (bytes >= kFrameBytes) {
    void* data = nullptr;
    std::size_t size = bytes;
    if (pa_stream_begin_write(stream_, &data, &size) < 0 || data == nullptr) return;
    const std::size_t frames = std::min(size, bytes) / kFrameBytes;
    if (frames == 0) {
      pa_stream_cancel_write(stream_);
      return;
    }
    const std::size_t lead = std::min(frames, lead_frames_);
    std::fill_n(static_cast<float*>(data), lead * kAudioChannels, 0.0f);
    lead_frames_ -= lead;
    const bool audible = render_(std::span(static_cast<float*>(data) + lead * kAudioChannels,
                                           (frames - lead) * kAudioChannels)) ||
                         lead > 0;
    pa_stream_write(stream_, data, frames * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE);
    bytes -= frames * kFrameBytes;
    quiet_frames_ = audible ? 0 : quiet_frames_ + frames;
  }
  if (!paused_.load() && quiet_frames_ >= quiet_tail_frames_) {
    // Paused, the server stops asking and our side sleeps; the synthesizer's time stands still
    // with it, so the next note starts from its very beginning.
    Unref(pa_stream_cork(stream_, 1, nullptr, nullptr));
    paused_.store(true);
  }
}

void PulsePlayback::OnContextState(pa_context* context, void* data) {
  auto* self = static_cast<PulsePlayback*>(data);
  const pa_context_state_t state = pa_context_get_state(context);
  if (!PA_CONTEXT_IS_GOOD(state)) {
    self->MarkLost("the sound server went away (" + ContextError(context) + "); restart it");
  }
  pa_threaded_mainloop_signal(self->mainloop_, 0);
}

void PulsePlayback::OnStreamState(pa_stream* stream, void* data) {
  auto* self = static_cast<PulsePlayback*>(data);
  if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
    self->MarkLost("the sound server ended the stream (" +
                   ContextError(pa_stream_get_context(stream)) + "); restart the sound server");
  }
  pa_threaded_mainloop_signal(self->mainloop_, 0);
}

void PulsePlayback::OnWrite(pa_stream* /*stream*/, std::size_t bytes, void* data) {
  static_cast<PulsePlayback*>(data)->Fill(bytes);
}

}  // namespace tavik::sound
