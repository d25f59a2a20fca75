// Ending a thread that waits on a sound server or a device: joined when it says it has ended
// within the bound, else left to end on its own, so that a stuck server never holds the window.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

#include "sound/debug_note.h"

namespace tavik::sound {

// `ended` is read under `mutex`, and `changed` is notified when it turns true. The thread must
// own what it still touches (a shared state), since it may outlive the caller.
template <typename Ended>
void JoinWithin(std::thread& thread, std::mutex& mutex, std::condition_variable& changed,
                std::chrono::milliseconds bound, Ended ended, std::string_view left_note) {
  std::unique_lock lock(mutex);
  const bool done = changed.wait_for(lock, bound, ended);
  lock.unlock();
  if (done) {
    thread.join();
  } else {
    DebugNote(left_note);
    thread.detach();
  }
}

}  // namespace tavik::sound
