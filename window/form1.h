// The main window: layout, start-up and shutdown, the repaint timer and the display operations.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QWidget>
#include <functional>
#include <memory>
#include <string_view>

#include "drill/auto_judge.h"
#include "drill/display.h"
#include "drill/drill.h"
#include "listen/hearing_worker.h"
#include "sound/chord_sound.h"
#include "sound/microphone.h"

class QLabel;
class QPushButton;
class QTimer;

namespace tavik::window {

class Announcer;
class ListenLine;
class QtClock;

// Client-area layout in pixels at 15 twips per pixel: left, top, width, height.
namespace layout {
inline constexpr QSize kClientSize{477, 416};
inline constexpr QRect kLabel1{16, 8, 393, 49};
inline constexpr QRect kCommand1{56, 312, 113, 33};
inline constexpr QRect kCommand2{256, 312, 113, 33};
inline constexpr QRect kLabel2{48, 264, 393, 41};
inline constexpr QRect kPicture1{8, 40, 321, 217};
inline constexpr QRect kCommand3{352, 56, 113, 41};
inline constexpr int kPictureBorder = 2;  // sunken single border, each side
}  // namespace layout

inline constexpr std::string_view kCaption = "Guitar Tavik ver0.3";
inline constexpr std::string_view kApplicationTitle = "Guitar Tavik";
inline constexpr std::string_view kWaitText = "お待ちください";

class Form1 final : public QWidget, public drill::Display, public QAbstractNativeEventFilter {
  Q_OBJECT

 public:
  // Pictures are looked up under application_folder (the program's own folder; empty when it
  // could not be found, and every picture then fails to load). With a microphone the window
  // listens while a question waits (listen mode), with one line and a level meter more under
  // the drill buttons, heard by `hearing` (given with the microphone); without one it is the
  // window as ever. `judge` (with the microphone) gives the verdicts from what is heard and
  // poses the questions by itself (judge mode).
  Form1(sound::ChordSound& sound, QString application_folder,
        std::unique_ptr<sound::Microphone> microphone = nullptr,
        std::unique_ptr<listen::HearingWorker> hearing = nullptr, bool judge = false,
        QWidget* parent = nullptr);
  ~Form1() override;

  // Start-up, run once before the window is first shown: opens the MIDI port, sets the texts.
  void Load();
  // Places the window at the centre of the screen it is on: its frame, once the window manager
  // has reported one.
  void CenterOnScreen();

  // Ends the program as the close box does, with the exit status 128 + signal_number.
  void EndBySignal(int signal_number);
  // arrived_signal tells, straight from the signal handler, which signal has arrived (0 for
  // none). Checked before each drill handler starts, so that once one has arrived the clicks
  // queued behind the running handler no longer each hold the program for a second.
  void EndWhenSignalled(std::function<int()> arrived_signal);

  const drill::DrillState& drill_state() const { return drill_.state(); }
  bool unloaded() const { return unloaded_; }

  // Display operations, called by the drill and the accuracy report.
  void SetPromptText(std::string_view text) override;
  void SetStatusText(std::string_view text) override;
  void SetCommand1Caption(std::string_view text) override;
  void SetCommand2Caption(std::string_view text) override;
  void ShowPicture(std::string_view relative_path) override;
  void RefreshPicture() override;
  void ShowMessageBox(std::string_view text) override;
  void CloseWindow() override;

 signals:
  // The window has been unloaded and no handler is still running: the program may end.
  void finished(int exit_code);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  // Return and keypad Enter press the focused button, as Space does.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Sees the window destroyed from outside (another X client's XDestroyWindow), which no
  // close event reports: the window is then closed as by its close box.
  bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr* result) override;

 private:
  void Command1_Click();
  void Command2_Click();
  void Command3_Click();
  void Timer1_Timer();
  void Unload();
  // After a drill button's handler: what each button does next, and the news spoken.
  void AnnounceDrillStep();
  void DescribeButtons();
  // Judge mode's press of a drill button; false while a handler runs (a message box is open).
  bool JudgePress(void (Form1::*click)());

  // Runs one event handler to its end; a picture that fails to load ends the program here.
  template <typename Handler>
  void RunHandler(Handler&& handler);
  void FinishIfDone();

  sound::ChordSound& sound_;
  const QString application_folder_;
  std::unique_ptr<ListenLine> listen_line_;  // listen mode only; before drill_, which uses it
  std::unique_ptr<QtClock> clock_;           // judge mode only, as is judge_
  std::unique_ptr<drill::AutoJudge> judge_;  // between the drill and the listening line
  drill::Drill drill_;

  QLabel* Label1;
  QLabel* Label2;
  QLabel* Picture1;
  QPushButton* Command1;
  QPushButton* Command2;
  QPushButton* Command3;
  QTimer* Timer1;
  Announcer* announcer_;

  std::function<int()> arrived_signal_;
  int running_handlers_ = 0;
  bool unloaded_ = false;
  bool finished_ = false;
  bool frame_centred_ = false;
  bool shown_ = false;
  bool ending_ = false;  // a signal asked the program to end: no more message boxes
  int exit_code_ = 0;
};

// A folder followed by a relative path such as "\DAT\DEL.gif".
QString PicturePath(const QString& folder, std::string_view relative_path);

}  // namespace tavik::window
