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

#include "sound/result.h"

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace tavik::sound {

// A sound server that has not answered by then counts as not there: start-up never waits longer.
inline constexpr std::chrono::milliseconds kSoundServerAnswerBound{2000};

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
  using Connected = Result<std::monostate>;
  Connected Connect();
  void Fill(std::size_t bytes);
  void MarkLost(const std::string& why);

  static void OnContextState(pa_context* context, void* self);
  static void OnStreamState(pa_stream* stream, void* self);
  static void OnWrite(pa_stream* stream, std::size_t bytes, void* self);

  Render render_;
  PulsePlaybackOptions options_;
  std::size_t quiet_tail_frames_;

  pa_threaded_mainloop* mainloop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;

  // Under the mainloop's lock.
  std::size_t quiet_frames_ = 0;
  std::size_t lead_frames_ = 0;  // silence still to write before the first sound of a resume
  bool timed_out_ = false;

  std::atomic<bool> paused_{true};
  std::atomic<bool> lost_{false};
  mutable std::mutex why_mutex_;
  std::string why_lost_;
};

}  // namespace tavik::sound
