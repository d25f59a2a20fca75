// The drill's clock on the window's event loop: its alarm is a single-shot timer.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <functional>

#include "drill/clock.h"

namespace tavik::window {

class QtClock final : public drill::Clock {
 public:
  QtClock();
  Duration Now() const override;
  void SetAlarm(Duration after, std::function<void()> due) override;
  void CancelAlarm() override;

 private:
  QElapsedTimer elapsed_;
  QTimer alarm_;
  std::function<void()> due_;
};

}  // namespace tavik::window
