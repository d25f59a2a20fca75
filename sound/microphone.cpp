#include "sound/microphone.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>

#include "sound/debug_note.h"
#include "sound/first_that_opens.h"
#include "sound/join_within.h"
#include "sound/sound_module_loader.h"

namespace tavik::sound {
namespace {

using Clock = std::chrono::steady_clock;

// How long the destructor waits for the thread: a close or an open held by a stuck server ends
// on its own, and the program need not wait for it.
constexpr std::chrono::milliseconds kLeaveAfter{500};

// What the microphone's thread shares with it, and keeps when it is left behind. Each Start is a
// generation; a block or event is delivered only while its generation is the current one, and
// under delivery_mutex, so Stop() returning means nothing of it is delivered any more.
struct State {
  State(std::function<std::vector<CaptureOpener>()> make_openers, MicrophoneTiming times)
      : openers(std::move(make_openers)), timing(times) {}

  const std::function<std::vector<CaptureOpener>()> openers;
  const MicrophoneTiming timing;

  std::mutex delivery_mutex;  // held while a block or event is delivered
  std::mutex mutex;
  std::condition_variable changed;
  std::atomic<std::uint64_t> generation{0};
  // The latest block's arrival, in Clock ticks: the thread watches it for an input gone quiet.
  std::atomic<Clock::rep> last_block{0};

  // Under mutex:
  bool want_open = false;
  bool quit = false;
  bool finished = false;   // the thread has ended
  std::uint64_t lost = 0;  // which stream died (streams are counted from 1)
  std::string lost_why;
  bool lost_for_good = false;

  // Under delivery_mutex:
  Microphone::Events events;
  bool failure_said = false;  // since the last open stream delivered
  bool back_owed = false;     // a failure or silence was said: the next block says `back` first
};

void Deliver(State& state, std::uint64_t generation, bool failure, const std::string& why) {
  std::lock_guard delivery(state.delivery_mutex);
  if (state.generation.load() != generation) return;
  if (failure) {
    if (state.failure_said) return;
    state.failure_said = true;
    state.back_owed = true;
    if (state.events.failed) state.events.failed(why);
    return;
  }
  state.back_owed = true;
  DebugNote("microphone: nothing arrives from the input");
  if (state.events.nothing_arrives) state.events.nothing_arrives();
}

// Opens the first capture that will, its blocks and its loss tied to `generation` and `serial`.
OpenedCapture Open(const std::shared_ptr<State>& shared, std::uint64_t generation,
                   std::uint64_t serial) {
  State& state = *shared;
  state.last_block.store(Clock::now().time_since_epoch().count());
  OpenedCapture opened = FirstThatOpens(
      state.openers(),
      // The stream may outlive the microphone (left behind in a close): it keeps what it reaches.
      CaptureBlock([shared, generation](std::span<const float> samples) {
        State& state = *shared;
        state.last_block.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        std::lock_guard delivery(state.delivery_mutex);
        if (state.generation.load() != generation) return;
        if (state.back_owed) {
          state.back_owed = false;
          state.failure_said = false;
          DebugNote("microphone: sound arrives again");
          if (state.events.back) state.events.back();
        }
        if (state.events.block) state.events.block(samples);
      }),
      CaptureLost([shared, serial](const std::string& why, bool for_good) {
        State& state = *shared;
        {
          std::lock_guard lock(state.mutex);
          state.lost = serial;
          state.lost_why = why;
          state.lost_for_good = for_good;
        }
        state.changed.notify_all();
      }));
  if (!opened && opened.reason().empty()) {
    return OpenedCapture::Failure("no way to capture sound is built in");
  }
  return opened;
}

// One thread opens and closes the streams, one at a time, in the order asked; it watches the
// open one for silence and opens a dead one again.
void Run(const std::shared_ptr<State>& shared) {
  State& state = *shared;
  std::unique_ptr<AudioCapture> stream;
  std::uint64_t serial = 0;  // the open stream's, or the last one's
  std::uint64_t seen = 0;
  int reopenings = 0;  // owed since the stream died
  Clock::time_point reopen_at;
  Clock::rep quiet_said = -1;  // the last block's arrival when its silence was said
  const auto close = [&] {
    if (!stream) return;
    stream.reset();
    DebugNote("microphone closed");
  };
  std::unique_lock lock(state.mutex);
  while (true) {
    const auto changed = [&] {
      return state.quit || state.generation.load() != seen || (stream && state.lost == serial);
    };
    const Clock::rep last = state.last_block.load();
    Clock::time_point wake = Clock::time_point::max();
    if (stream) {
      // Once a silence is said, looked at again a window later: blocks may have come and gone.
      wake = (last != quiet_said ? Clock::time_point(Clock::duration(last)) : Clock::now()) +
             state.timing.nothing_arrives_after;
    } else if (!stream && reopenings > 0) {
      wake = reopen_at;
    }
    if (wake == Clock::time_point::max()) {
      state.changed.wait(lock, changed);
    } else {
      state.changed.wait_until(lock, wake, changed);
    }
    if (state.quit) break;

    if (state.generation.load() != seen) {
      seen = state.generation.load();
      reopenings = 0;
      const bool want_open = state.want_open;
      lock.unlock();
      // The old stream closes before another opens: never two at once.
      close();
      if (want_open) {
        OpenedCapture opened = Open(shared, seen, ++serial);
        if (opened) {
          stream = std::move(*opened);
          DebugNote("microphone open");
        } else {
          Deliver(state, seen, /*failure=*/true, opened.reason());
        }
      }
      lock.lock();
      continue;
    }

    if (stream && state.lost == serial) {
      const std::string why = state.lost_why;
      const bool for_good = state.lost_for_good;
      lock.unlock();
      close();
      DebugNote("microphone lost: " + why);
      Deliver(state, seen, /*failure=*/true, why);
      reopenings = for_good ? 0 : state.timing.reopen_tries;
      reopen_at = Clock::now() + state.timing.reopen_delay;
      lock.lock();
      continue;
    }

    if (!stream && reopenings > 0 && Clock::now() >= reopen_at) {
      --reopenings;
      lock.unlock();
      OpenedCapture opened = Open(shared, seen, ++serial);
      if (opened) {
        stream = std::move(*opened);
        reopenings = 0;
        DebugNote("microphone open again");
      } else if (reopenings == 0) {
        DebugNote("microphone not opened again: " + opened.reason());
      }
      reopen_at = Clock::now() + state.timing.reopen_delay;
      lock.lock();
      continue;
    }

    if (stream && last == state.last_block.load() && last != quiet_said &&
        Clock::now() - Clock::time_point(Clock::duration(last)) >=
            state.timing.nothing_arrives_after) {
      quiet_said = last;
      lock.unlock();
      Deliver(state, seen, /*failure=*/false, "");
      lock.lock();
    }
  }
  lock.unlock();
  close();
  lock.lock();
  state.finished = true;
  state.changed.notify_all();
}

class ThreadedMicrophone final : public Microphone {
 public:
  ThreadedMicrophone(std::function<std::vector<CaptureOpener>()> openers, MicrophoneTiming timing)
      : state_(std::make_shared<State>(std::move(openers), timing)),
        worker_([state = state_] { Run(state); }) {}

  ~ThreadedMicrophone() override {
    {
      std::lock_guard delivery(state_->delivery_mutex);
      std::lock_guard lock(state_->mutex);
      ++state_->generation;
      state_->quit = true;
    }
    state_->changed.notify_all();
    JoinWithin(
        worker_, state_->mutex, state_->changed, kLeaveAfter, [this] { return state_->finished; },
        "the microphone's open or close had not ended; it is left to end on its own");
  }

  ThreadedMicrophone(const ThreadedMicrophone&) = delete;
  ThreadedMicrophone& operator=(const ThreadedMicrophone&) = delete;

  void Start(Events events) override { Change(true, std::move(events)); }
  void Stop() override { Change(false, Events{}); }

 private:
  void Change(bool want_open, Events events) {
    {
      std::lock_guard delivery(state_->delivery_mutex);
      std::lock_guard lock(state_->mutex);
      ++state_->generation;
      state_->want_open = want_open;
      state_->events = std::move(events);
      state_->failure_said = false;
      state_->back_owed = false;
    }
    state_->changed.notify_all();
  }

  std::shared_ptr<State> state_;
  std::thread worker_;  // last: started once the state exists
};

}  // namespace

std::unique_ptr<Microphone> MicrophoneFrom(std::function<std::vector<CaptureOpener>()> openers,
                                           MicrophoneTiming timing) {
  return std::make_unique<ThreadedMicrophone>(std::move(openers), timing);
}

std::unique_ptr<Microphone> InstalledMicrophone(ModulePlace sound_module) {
  return MicrophoneFrom([sound_module = std::move(sound_module)]() -> std::vector<CaptureOpener> {
    const LoadedSoundModule module = LoadSoundModule(sound_module);
    if (!module) {
      return {[reason = module.reason()](const CaptureBlock&, const CaptureLost&) {
        return OpenedCapture::Failure(reason);
      }};
    }
    return module->captures;
  });
}

}  // namespace tavik::sound
