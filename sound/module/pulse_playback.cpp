#include "sound/module/pulse_playback.h"

#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <algorithm>
#include <cmath>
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

void Unref(pa_operation* operation) {
  if (operation != nullptr) pa_operation_unref(operation);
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
      quiet_tail_frames_(static_cast<std::size_t>(
          std::ceil(options.sample_rate * static_cast<double>(options.quiet_tail.count()) / 1000))),
      connection_([this](const std::string& error) {
        MarkLost("the sound server went away (" + error + "); restart it");
      }) {}

PulsePlayback::Connected PulsePlayback::Connect() {
  return connection_.Connect(options_.answer_bound, [this] { return Play(); });
}

PulsePlayback::Connected PulsePlayback::Play() {
  // A server that is there but will not play (no output device: its only sink removed) is the
  // one ALSA's default device and SDL would reach too; SDL's PulseAudio backend even crashes on
  // a server without a sink. So nothing else is tried.
  const auto refused = [this] {
    return Connected::Failure("the sound server refused a stream (" +
                                  ContextError(connection_.context()) +
                                  "): it may have no output device",
                              /*try_no_other=*/true);
  };
  const pa_sample_spec format{PA_SAMPLE_FLOAT32NE,
                              static_cast<std::uint32_t>(std::lround(options_.sample_rate)),
                              static_cast<std::uint8_t>(kAudioChannels)};
  pa_stream* stream = connection_.NewStream("Chords", format);
  if (stream == nullptr) return refused();
  pa_stream_set_state_callback(stream, OnStreamState, this);
  pa_stream_set_write_callback(stream, OnWrite, this);
  pa_buffer_attr attributes{};
  attributes.maxlength = static_cast<std::uint32_t>(-1);
  attributes.tlength = kTargetFrames * kFrameBytes;
  attributes.prebuf = static_cast<std::uint32_t>(-1);
  attributes.minreq = kRequestFrames * kFrameBytes;
  attributes.fragsize = static_cast<std::uint32_t>(-1);
  // Paused until the first message: nothing is rendered for a drill that has not begun.
  const auto flags =
      static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
  if (pa_stream_connect_playback(stream, nullptr, &attributes, flags, nullptr, nullptr) < 0) {
    return refused();
  }
  Connected ready = connection_.AwaitStream(refused);
  if (!ready) return ready;
  DebugNote("sound server stream open at " + std::to_string(format.rate) + " Hz");
  return std::monostate{};
}

PulsePlayback::~PulsePlayback() = default;

bool PulsePlayback::Wake() {
  if (lost_.load()) return false;
  MainloopLock lock(connection_.mainloop());
  pa_stream* stream = connection_.stream();
  quiet_frames_ = 0;
  if (paused_.load() && pa_stream_get_state(stream) == PA_STREAM_READY) {
    // What the server still holds is the silence before the pause; dropped, the new sound
    // starts at once instead of behind it.
    Unref(pa_stream_flush(stream, nullptr, nullptr));
    Unref(pa_stream_cork(stream, 0, nullptr, nullptr));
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

void PulsePlayback::Fill(pa_stream* stream, std::size_t bytes) {
  while (bytes >= kFrameBytes) {
    void* data = nullptr;
    std::size_t size = bytes;
    if (pa_stream_begin_write(stream, &data, &size) < 0 || data == nullptr) return;
    const std::size_t frames = std::min(size, bytes) / kFrameBytes;
    if (frames == 0) {
      pa_stream_cancel_write(stream);
      return;
    }
    const std::size_t lead = std::min(frames, lead_frames_);
    std::fill_n(static_cast<float*>(data), lead * kAudioChannels, 0.0f);
    lead_frames_ -= lead;
    const bool audible = render_(std::span(static_cast<float*>(data) + lead * kAudioChannels,
                                           (frames - lead) * kAudioChannels)) ||
                         lead > 0;
    pa_stream_write(stream, data, frames * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE);
    bytes -= frames * kFrameBytes;
    quiet_frames_ = audible ? 0 : quiet_frames_ + frames;
  }
  if (!paused_.load() && quiet_frames_ >= quiet_tail_frames_) {
    // Paused, the server stops asking and our side sleeps; the synthesizer's time stands still
    // with it, so the next note starts from its very beginning.
    Unref(pa_stream_cork(stream, 1, nullptr, nullptr));
    paused_.store(true);
  }
}

void PulsePlayback::OnStreamState(pa_stream* stream, void* data) {
  auto* self = static_cast<PulsePlayback*>(data);
  if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
    self->MarkLost("the sound server ended the stream (" +
                   ContextError(pa_stream_get_context(stream)) + "); restart the sound server");
  }
  pa_threaded_mainloop_signal(self->connection_.mainloop(), 0);
}

void PulsePlayback::OnWrite(pa_stream* stream, std::size_t bytes, void* data) {
  static_cast<PulsePlayback*>(data)->Fill(stream, bytes);
}

}  // namespace tavik::sound
