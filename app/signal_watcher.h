// Turns SIGINT, SIGTERM and SIGHUP into a Qt signal delivered by the event loop, so the program
// ends the same orderly way as with the close box instead of dying inside a signal handler.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace tavik::app {

class SignalWatcher final : public QObject {
  Q_OBJECT

 public:
  SignalWatcher();
  ~SignalWatcher() override;

  // The last signal that has arrived, 0 for none; set by the signal handler itself, so it is
  // known at once, even while the event loop has not yet come round to `received`.
  static int Arrived();

 signals:
  void received(int signal_number);

 private:
  void Drain();
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace tavik::app
