/*
 * Brings up a threaded mainloop, then a context, then one stream, and tears them down in the
 * reverse order. Connect starts the thread and from there holds the mainloop's lock; each wait
 * gives the lock up while it sleeps, so callbacks can change the state and signal. A single timer
 * covers both the context's and the stream's wait. A failed Connect leaves its handles in place,
 * and the destructor releases whatever was made.
 */
#include "sound/module/pulse_connection.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <cstdlib>
#include <utility>

namespace tavik::sound {
namespace {

std::string ServerName() {
  const char* server = std::getenv("PULSE_SERVER");
  return server != nullptr && *server != '\0' ? std::string("the sound server ") + server
                                              : std::string("the sound server");
}

Result<std::monostate> NoAnswer(pa_context* context) {
  return Result<std::monostate>::Failure("no answer from " + ServerName() + " (" +
                                         ContextError(context) + ")");
}

// Failure settles a wait as well as readiness: a refused connection is reported at once, not after
// the whole bound.
bool Settled(pa_context_state_t state) {
  return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
}

bool Settled(pa_stream_state_t state) {
  return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
}

}  // namespace

std::string ContextError(pa_context* context) { return pa_strerror(pa_context_errno(context)); }

// Not for use inside a callback: the mainloop's own thread already holds the lock there, and
// libpulse forbids taking it again.
MainloopLock::MainloopLock(pa_threaded_mainloop* mainloop) : mainloop_(mainloop) {
  pa_threaded_mainloop_lock(mainloop_);
}

MainloopLock::~MainloopLock() { pa_threaded_mainloop_unlock(mainloop_); }

PulseConnection::PulseConnection(ContextGone gone) : gone_(std::move(gone)) {}

PulseConnection::Connected PulseConnection::Connect(std::chrono::milliseconds answer_bound,
                                                    const OpenStream& open) {
  const auto no_client = [] { return Connected::Failure("the PulseAudio client could not start"); };
  answer_bound_ = answer_bound;
  mainloop_ = pa_threaded_mainloop_new();
  if (mainloop_ == nullptr) return no_client();
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Guitar Tavik");
  pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "org.guitartavik.drill");
  pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "org.guitartavik.drill");
  context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop_), "Guitar Tavik",
                                          properties);
  // The context has its own copy of the properties, so they are freed before the null check and on
  // both paths.
  pa_proplist_free(properties);
  if (context_ == nullptr) return no_client();
  pa_context_set_state_callback(context_, OnContextState, this);
  // Starting a server is the desktop's business, not a drill's.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return NoAnswer(context_);
  }
  // Up to here no other thread touches the context, so the setup above needs no lock; after this
  // line everything does.
  if (pa_threaded_mainloop_start(mainloop_) < 0) return no_client();

  // Held through `open`; the server's callbacks run only while a wait sleeps.
  MainloopLock lock(mainloop_);
  // A server that took the connection may still never answer; past the bound it counts as not
  // there, and the next way to sound is tried.
  const auto bound = static_cast<pa_usec_t>(answer_bound.count()) * PA_USEC_PER_MSEC;
  // The default 2000 ms becomes 2,000,000 µs from now. The time is shared: a context ready after
  // 1500 ms leaves the stream 500 ms. The callback only sets the flag and signals, so the sleeping
  // wait wakes and gives up itself.
  deadline_ = pa_context_rttime_new(
      context_, pa_rtclock_now() + bound,
      [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
        auto* self = static_cast<PulseConnection*>(data);
        self->timed_out_ = true;
        pa_threaded_mainloop_signal(self->mainloop_, 0);
      },
      this);
  Connected connected = AwaitContext();
  if (connected) connected = open();
  // Reached on failure too, still under the lock, so the timer cannot fire once Connect has
  // returned.
  StopDeadline();
  return connected;
}

PulseConnection::Connected PulseConnection::AwaitContext() {
  // Signals say only that something changed, so the state is checked again after each one.
  while (!timed_out_ && !Settled(pa_context_get_state(context_))) {
    pa_threaded_mainloop_wait(mainloop_);
  }
  if (pa_context_get_state(context_) == PA_CONTEXT_READY) return std::monostate{};
  if (timed_out_) return Stalled();
  return NoAnswer(context_);
}

pa_stream* PulseConnection::NewStream(const char* name, const pa_sample_spec& format) {
  stream_ = pa_stream_new(context_, name, &format, nullptr);
  return stream_;
}

// `refused` is called only once the stream has failed, so the error it reads from the context is
// the current one.
PulseConnection::Connected PulseConnection::AwaitStream(const std::function<Connected()>& refused) {
  while (!timed_out_ && !Settled(pa_stream_get_state(stream_))) {
    pa_threaded_mainloop_wait(mainloop_);
  }
  if (pa_stream_get_state(stream_) == PA_STREAM_READY) return std::monostate{};
  return timed_out_ ? Stalled() : refused();
}

PulseConnection::Connected PulseConnection::Stalled() const {
  return Connected::Failure(ServerName() + " took the connection but did not answer within " +
                                std::to_string(answer_bound_.count()) + " ms",
                            /*try_no_other=*/true);
}

void PulseConnection::StopDeadline() {
  if (deadline_ != nullptr) pa_threaded_mainloop_get_api(mainloop_)->time_free(deadline_);
  deadline_ = nullptr;
}

PulseConnection::~PulseConnection() {
  if (mainloop_ == nullptr) return;
  {
    // Callbacks go before the disconnects, whose own state changes would otherwise be reported to
    // the owner as a loss.
    MainloopLock lock(mainloop_);
    // Disconnecting only sends a message; a stalled or vanished server cannot hold us here.
    if (stream_ != nullptr) {
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_set_write_callback(stream_, nullptr, nullptr);
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
    }
    if (context_ != nullptr) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
    }
  }
  // Outside the lock, since stopping joins a thread that may need it. With the thread gone the
  // references are dropped without locking, the mainloop last because the context uses its API.
  pa_threaded_mainloop_stop(mainloop_);
  if (stream_ != nullptr) pa_stream_unref(stream_);
  if (context_ != nullptr) pa_context_unref(context_);
  pa_threaded_mainloop_free(mainloop_);
}

// `gone_` also hears of failures while Connect is still waiting; PulseCapture filters those out
// with its `connected_` flag.
void PulseConnection::OnContextState(pa_context* context, void* data) {
  auto* self = static_cast<PulseConnection*>(data);
  if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
    self->gone_(ContextError(context));
  }
  pa_threaded_mainloop_signal(self->mainloop_, 0);
}

}  // namespace tavik::sound
