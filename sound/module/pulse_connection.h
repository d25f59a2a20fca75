// One stream's connection to the PulseAudio sound server (or PipeWire's PulseAudio service): a
// mainloop thread of its own and a context, answered within a bound or given up on.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <variant>

#include "sound/result.h"

struct pa_context;
struct pa_sample_spec;
struct pa_stream;
struct pa_threaded_mainloop;
struct pa_time_event;

namespace tavik::sound {

// A sound server that has not answered by then counts as not there: start-up never waits longer.
inline constexpr std::chrono::milliseconds kSoundServerAnswerBound{2000};

// The context's last error, in PulseAudio's words.
std::string ContextError(pa_context* context);

class MainloopLock {
 public:
  explicit MainloopLock(pa_threaded_mainloop* mainloop);
  ~MainloopLock();
  MainloopLock(const MainloopLock&) = delete;
  MainloopLock& operator=(const MainloopLock&) = delete;

 private:
  pa_threaded_mainloop* mainloop_;
};

class PulseConnection {
 public:
  using Connected = Result<std::monostate>;
  // On the mainloop's thread, under its lock: the context failed or ended, for `error`.
  using ContextGone = std::function<void(const std::string& error)>;
  // Sets up the stream, under the mainloop's lock with the context ready.
  using OpenStream = std::function<Connected()>;

  explicit PulseConnection(ContextGone gone);
  // Returns at once whatever the server does: nothing here waits for it.
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  // Connects, then runs `open`, all within `answer_bound`. A server that took the connection and
  // then did not answer fails with try_no_other(): it is there, but stuck.
  Connected Connect(std::chrono::milliseconds answer_bound, const OpenStream& open);

  // For `open`: the stream, kept and closed with the connection (null when the server refused).
  pa_stream* NewStream(const char* name, const pa_sample_spec& format);
  // For `open`: waits for the stream to be ready. Past the bound it fails as stalled; a stream
  // the server ended fails with `refused`.
  Connected AwaitStream(const std::function<Connected()>& refused);

  pa_threaded_mainloop* mainloop() const { return mainloop_; }
  pa_context* context() const { return context_; }
  pa_stream* stream() const { return stream_; }

 private:
  Connected AwaitContext();
  Connected Stalled() const;
  void StopDeadline();
  static void OnContextState(pa_context* context, void* data);

  ContextGone gone_;
  std::chrono::milliseconds answer_bound_{0};
  pa_threaded_mainloop* mainloop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  // Under the mainloop's lock.
  pa_time_event* deadline_ = nullptr;
  bool timed_out_ = false;
};

}  // namespace tavik::sound
