// Audio played through the PulseAudio sound server (or PipeWire's PulseAudio service): rendered
// when the server asks for it, and paused while silent so that an idle program costs nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <variant>

#include "sound/module/pulse_connection.h"
#include "sound/result.h"

struct pa_stream;

namespace tavik::sound {

struct PulsePlaybackOptions {
  double sample_rate = 44100.0;
  // Silence rendered after the last sound before the stream pauses: the end of a release is
  // never cut, and notes in quick succession do not pause and resume in between.
  std::chrono::milliseconds quiet_tail{500};
  std::chrono::milliseconds answer_bound = kSoundServerAnswerBound;
};

class PulsePlayback {
 public:
  // Fills interleaved stereo frames; true when any of them may be heard.
  using Render = std::function<bool(std::span<float> interleaved)>;

  // Connects and opens a paused stream, within options.answer_bound. A server that took the
  // connection and then did not answer fails with try_no_other(): it is there, but stuck.
  static Result<std::unique_ptr<PulsePlayback>> Open(Render render,
                                                     const PulsePlaybackOptions& options);

  // Returns at once whatever the server does: nothing here waits for it.
  ~PulsePlayback();
  PulsePlayback(const PulsePlayback&) = delete;
  PulsePlayback& operator=(const PulsePlayback&) = delete;

  // Sound may follow: a paused stream resumes. Never blocks on the server; call it from any
  // thread but the stream's own (never from Render). False once the server has gone.
  bool Wake();
  std::string WhyLost() const;
  // The stream is paused: the server asks for nothing and no thread of ours runs.
  bool Paused() const { return paused_.load(); }

 private:
  PulsePlayback(Render render, const PulsePlaybackOptions& options);
  using Connected = PulseConnection::Connected;
  Connected Connect();
  Connected Play();  // the stream, under the mainloop's lock
  void Fill(pa_stream* stream, std::size_t bytes);
  void MarkLost(const std::string& why);

  static void OnStreamState(pa_stream* stream, void* self);
  static void OnWrite(pa_stream* stream, std::size_t bytes, void* self);

  Render render_;
  PulsePlaybackOptions options_;
  std::size_t quiet_tail_frames_;

  // Under the mainloop's lock.
  std::size_t quiet_frames_ = 0;
  std::size_t lead_frames_ = 0;  // silence still to write before the first sound of a resume

  std::atomic<bool> paused_{true};
  std::atomic<bool> lost_{false};
  mutable std::mutex why_mutex_;
  std::string why_lost_;

  // Last, so that it is closed first: its callbacks reach the members above.
  PulseConnection connection_;
};

}  // namespace tavik::sound
