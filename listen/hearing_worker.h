// Listen mode's hearing on a thread of its own. The capture's thread only copies its blocks into
// a bounded queue; the worker feeds them to the hearing and hands back only what the window
// shows: what was heard on a question, and the input level. Knows nothing of windows, sound
// servers or the listening module: it is given a way to make a Hearing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "listen/heard.h"
#include "sound/result.h"

namespace tavik::listen_module {
class Hearing;
}  // namespace tavik::listen_module

namespace tavik::listen {

// The input level over the last level period, for a meter.
struct Level {
  double rms_dbfs;   // the hearing's own RMS level
  double peak_dbfs;  // the loudest sample of the period; -inf for silence
};

// Made on the worker's thread, so that loading and planning never hold up the caller.
using MakeHearing = std::function<sound::Result<std::unique_ptr<listen_module::Hearing>>()>;

class HearingWorker {
 public:
  // All on the worker's thread. `question` is BeginQuestion's answer for the question heard.
  struct Callbacks {
    std::function<void(std::uint64_t question, Heard heard)> heard;
    std::function<void(std::uint64_t question, Level level)> level;
    // The hearing could not be made: why, in words for the user. Once.
    std::function<void(const std::string& why)> unavailable;
  };

  // Levels come about fifteen times a second (by twos and ones while no strum is pending, as the
  // worker then wakes ten times a second), and the queue holds about a second of sound.
  explicit HearingWorker(int sample_rate, MakeHearing make);
  // Waits for a Feed in progress, which no other call does.
  ~HearingWorker();
  HearingWorker(const HearingWorker&) = delete;
  HearingWorker& operator=(const HearingWorker&) = delete;

  // Starts the worker, which makes the hearing first of all; returns at once. Once only.
  void Prepare(Callbacks callbacks);
  // Why there is no hearing, once its making has failed; nullopt while it may still come.
  std::optional<std::string> Unavailable() const;

  // A question begins: what is queued is dropped, and the hearing is reset before its first
  // block. Returns the question's tag, which its results carry.
  std::uint64_t BeginQuestion();
  // The question ends: what is still queued for it is dropped, and none of its results is
  // delivered once this has returned. Never waits for an analysis. Returns the samples the full
  // queue dropped during the question.
  std::int64_t EndQuestion();

  // On the capture's thread: copies the samples into the queue, dropping the oldest queued when
  // it is full. False when refused: no question waits, or there is no hearing.
  bool Push(std::span<const float> samples);

  // Samples dropped by a full queue since construction.
  std::int64_t Dropped() const { return dropped_total_.load(); }
  std::int64_t QueueCapacity() const { return static_cast<std::int64_t>(ring_.size()); }

 private:
  void Run();
  void Deliver(std::uint64_t question, const std::optional<Heard>& heard,
               const std::optional<Level>& level);

  const std::int64_t level_samples_;         // a level period
  const std::int64_t pending_wake_samples_;  // queued before the worker is woken, strum pending
  const std::int64_t quiet_wake_samples_;    // the same, otherwise
  MakeHearing make_;
  Callbacks callbacks_;  // set before the thread starts

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<float> ring_;  // the queue, allocated once
  std::int64_t read_ = 0;    // ring positions, counted from the start
  std::int64_t queued_ = 0;
  // The one of the two wakes above that holds: as the hearing said after the last block it was
  // fed, and pending before it has said anything.
  std::int64_t wake_samples_;
  std::uint64_t question_ = 0;  // the latest question's tag
  bool open_ = false;           // a question waits
  bool failed_ = false;
  std::string why_failed_;
  bool waiting_ = false;  // the worker sleeps on changed_
  bool quit_ = false;
  std::int64_t dropped_in_question_ = 0;
  std::atomic<std::int64_t> dropped_total_{0};

  // Held while a result is delivered, so that EndQuestion returning means none is any more.
  // Taken before mutex_.
  std::mutex delivery_mutex_;
  std::uint64_t delivering_for_ = 0;  // the open question's tag, 0 for none; under delivery_mutex_

  std::thread thread_;
};

}  // namespace tavik::listen
