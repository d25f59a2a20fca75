#include "listen/hearing_worker.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "listen/level_zone.h"
#include "listen/module/hearing.h"

namespace tavik::listen {
namespace {

// About fifteen levels a second: smooth to the eye, and little work for the window's thread.
constexpr int kLevelsPerSecond = 15;
// While a strum is being decided the worker wakes for no less than 20 ms of sound: half the
// wake-ups of a capture's 10 ms pieces, and smaller pieces cost no more; a strum's line comes at
// most that much later.
constexpr int kPendingWakesPerSecond = 50;
// Otherwise for 100 ms: an onset is then found up to that much later, but its decision waits for
// the 265 ms of sound after it all the same, so the line comes no later, and a quiet question
// wakes the worker a quarter as often.
constexpr int kQuietWakesPerSecond = 10;

}  // namespace

HearingWorker::HearingWorker(int sample_rate, MakeHearing make)
    : level_samples_(std::max(1, sample_rate / kLevelsPerSecond)),
      pending_wake_samples_(std::max(1, sample_rate / kPendingWakesPerSecond)),
      quiet_wake_samples_(std::max(1, sample_rate / kQuietWakesPerSecond)),
      make_(std::move(make)),
      ring_(static_cast<std::size_t>(std::max(1, sample_rate))),
      wake_samples_(pending_wake_samples_) {}

HearingWorker::~HearingWorker() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void HearingWorker::Prepare(Callbacks callbacks) {
  if (thread_.joinable()) return;
  callbacks_ = std::move(callbacks);
  thread_ = std::thread([this] { Run(); });
}

std::optional<std::string> HearingWorker::Unavailable() const {
  std::lock_guard lock(mutex_);
  if (!failed_) return std::nullopt;
  return why_failed_;
}

std::uint64_t HearingWorker::BeginQuestion() {
  std::lock_guard delivery(delivery_mutex_);
  std::lock_guard lock(mutex_);
  ++question_;
  open_ = true;
  queued_ = 0;
  dropped_in_question_ = 0;
  delivering_for_ = question_;
  return question_;
}

std::int64_t HearingWorker::EndQuestion() {
  std::lock_guard delivery(delivery_mutex_);
  std::lock_guard lock(mutex_);
  open_ = false;
  queued_ = 0;
  delivering_for_ = 0;
  return std::exchange(dropped_in_question_, 0);
}

bool HearingWorker::Push(std::span<const float> samples) {
  std::unique_lock lock(mutex_);
  if (!open_ || failed_) return false;
  const auto capacity = static_cast<std::int64_t>(ring_.size());
  auto count = static_cast<std::int64_t>(samples.size());
  // The oldest go first: the sound that matters is the latest.
  std::int64_t dropped = std::max<std::int64_t>(0, count - capacity);
  samples = samples.subspan(static_cast<std::size_t>(dropped));
  count -= dropped;
  const std::int64_t overflow = std::max<std::int64_t>(0, queued_ + count - capacity);
  read_ = (read_ + overflow) % capacity;
  queued_ -= overflow;
  dropped += overflow;
  const std::int64_t write = (read_ + queued_) % capacity;
  const std::int64_t first = std::min(count, capacity - write);
  std::copy_n(samples.begin(), first, ring_.begin() + write);
  std::copy_n(samples.begin() + first, count - first, ring_.begin());
  queued_ += count;
  if (dropped > 0) {
    dropped_in_question_ += dropped;
    dropped_total_ += dropped;
  }
  const bool wake = waiting_ && queued_ >= wake_samples_;
  lock.unlock();
  if (wake) changed_.notify_one();
  return true;
}

void HearingWorker::Run() {
  sound::Result<std::unique_ptr<listen_module::Hearing>> made = make_();
  if (!made || !*made) {
    const std::string why = made ? "the listening could not be started" : made.reason();
    {
      std::lock_guard lock(mutex_);
      failed_ = true;
      why_failed_ = why;
      queued_ = 0;
    }
    std::lock_guard delivery(delivery_mutex_);
    if (callbacks_.unavailable) callbacks_.unavailable(why);
    return;
  }
  const std::unique_ptr<listen_module::Hearing> hearing = std::move(*made);
  std::vector<float> chunk(static_cast<std::size_t>(level_samples_));
  std::uint64_t fed_question = 0;
  std::int64_t since_level = 0;
  float peak = 0;

  std::unique_lock lock(mutex_);
  while (true) {
    waiting_ = true;
    changed_.wait(lock, [&] { return quit_ || queued_ >= wake_samples_; });
    waiting_ = false;
    if (quit_) break;
    while (queued_ > 0 && !quit_) {
      // Whatever is queued is the open question's: a question's start and end empty the queue.
      const std::uint64_t question = question_;
      const bool fresh = question != fed_question;
      if (fresh) {
        since_level = 0;
        peak = 0;
      }
      // Cut at the level period, so that each level's peak is of its own period.
      const std::int64_t count = std::min(queued_, level_samples_ - since_level);
      const auto capacity = static_cast<std::int64_t>(ring_.size());
      const std::int64_t first = std::min(count, capacity - read_);
      std::copy_n(ring_.begin() + read_, first, chunk.begin());
      std::copy_n(ring_.begin(), count - first, chunk.begin() + first);
      read_ = (read_ + count) % capacity;
      queued_ -= count;
      lock.unlock();

      if (fresh) {
        hearing->Reset();
        fed_question = question;
      }
      const std::span<const float> block(chunk.data(), static_cast<std::size_t>(count));
      const std::optional<Heard> heard = hearing->Feed(block);
      for (const float sample : block) {
        if (std::isfinite(sample)) peak = std::max(peak, std::abs(sample));
      }
      since_level += count;
      std::optional<Level> level;
      if (since_level >= level_samples_) {
        level = Level{hearing->LevelDbfs(), Dbfs(std::min(peak, 1.0f))};
        since_level = 0;
        peak = 0;
      }
      if (heard || level) Deliver(question, heard, level);
      lock.lock();
      // A question begun meanwhile is heard on a hearing reset for it: this one's word is not its.
      if (question == question_) {
        wake_samples_ = hearing->StrumPending() ? pending_wake_samples_ : quiet_wake_samples_;
      }
    }
  }
}

void HearingWorker::Deliver(std::uint64_t question, const std::optional<Heard>& heard,
                            const std::optional<Level>& level) {
  std::lock_guard delivery(delivery_mutex_);
  if (delivering_for_ != question) return;
  if (heard && callbacks_.heard) callbacks_.heard(question, *heard);
  if (level && callbacks_.level) callbacks_.level(question, *level);
}

}  // namespace tavik::listen
