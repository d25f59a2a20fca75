#include "window/qt_clock.h"

namespace tavik::window {

QtClock::QtClock() {
  elapsed_.start();
  alarm_.setSingleShot(true);
  // Two seconds are two seconds: the coarse kind may fire up to 5 % early.
  alarm_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&alarm_, &QTimer::timeout, [this] {
    // The alarm may set the next one: the callback runs from a copy.
    const std::function<void()> due = std::move(due_);
    due_ = nullptr;
    if (due) due();
  });
}

drill::Clock::Duration QtClock::Now() const { return Duration(elapsed_.elapsed()); }

void QtClock::SetAlarm(Duration after, std::function<void()> due) {
  due_ = std::move(due);
  alarm_.start(static_cast<int>(after.count()));
}

void QtClock::CancelAlarm() {
  alarm_.stop();
  due_ = nullptr;
}

}  // namespace tavik::window
