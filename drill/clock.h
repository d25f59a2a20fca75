// Time as the drill keeps it: now, and one alarm. The window's runs on its event loop; tests use
// a fake that moves only when told.
#pragma once

#include <chrono>
#include <functional>

namespace tavik::drill {

class Clock {
 public:
  using Duration = std::chrono::milliseconds;

  virtual ~Clock() = default;
  // Since a fixed moment of the clock's own; only differences mean anything.
  virtual Duration Now() const = 0;
  // `due` runs once, `after` from now, on the drill's thread, unless the alarm is set again or
  // cancelled first.
  virtual void SetAlarm(Duration after, std::function<void()> due) = 0;
  virtual void CancelAlarm() = 0;
};

}  // namespace tavik::drill
