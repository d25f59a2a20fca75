// Listen mode's one addition to the window: a status line under the drill buttons that says
// which power chord the microphone heard while a question waits, and an input level meter
// beside it. The analysis runs on the capture's thread; only its answers reach the window's.
#pragma once

#include <QObject>
#include <QRect>
#include <QString>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "drill/listening.h"
#include "listen/heard.h"
#include "listen/module/hearing.h"
#include "sound/microphone.h"
#include "window/level_meter.h"

class QLabel;
class QWidget;

namespace tavik::window {

class Announcer;

namespace layout {
// In the free strip under Command1 and Command2.
inline constexpr QRect kListenLine{48, 356, 321, 25};
inline constexpr QRect kLevelMeter{376, 362, 89, 13};
}  // namespace layout

// What the line says: that it listens while a question waits and nothing has been heard yet,
// then what the last strum was; nothing between questions.
inline constexpr std::string_view kListeningText = "聞いています…";
inline constexpr std::string_view kHeardPrefix = "聞こえたコード：";
inline constexpr std::string_view kHeardRightMark = " ✓";
inline constexpr std::string_view kNotPowerChordText = "パワーコードではないようです";
inline constexpr std::string_view kTooQuietText = "音が小さすぎて聞き取れません";
inline constexpr std::string_view kClippingText = "音が大きすぎて割れています";
inline constexpr std::string_view kNoMicrophoneText = "マイクが使えません";
inline constexpr std::string_view kNothingArrivesText = "入力から音が届いていません";
inline constexpr std::string_view kNoHearingText = "聞き取り機能が使えません";

// The line's text for what was heard on a question on `asked`, its input peaking at
// `peak_dbfs`; empty for silence and for a sound with no pitch (a knock, a cough), which leave
// the line as it was. A strum too quiet or clipped is named only when it is the
// chord asked: otherwise the level, not the playing, is the likelier fault.
QString HeardText(const listen::Heard& heard, drill::ChordIndex asked, double peak_dbfs = -20);

class ListenLine final : public QObject, public drill::Listening {
  Q_OBJECT

 public:
  // Puts the line and the meter into `window`, which must outlive it. What is heard goes through
  // the listening module at hearing_module.
  ListenLine(QWidget* window, std::unique_ptr<sound::Microphone> microphone,
             sound::ModulePlace hearing_module);
  ~ListenLine() override;
  ListenLine(const ListenLine&) = delete;
  ListenLine& operator=(const ListenLine&) = delete;

  void Listen(drill::ChordIndex chord) override;
  void StopListening() override;

  QLabel* line() const { return line_; }
  LevelMeter* meter() const { return meter_; }

 private:
  // On the capture's thread.
  void Hear(std::uint64_t session, std::span<const float> samples);
  // On the window's thread.
  void ShowHeard(std::uint64_t session, listen::Heard heard);
  void ShowLevel(std::uint64_t session, double peak_dbfs);
  void ShowFailure(std::uint64_t session, const std::string& why);
  void ShowNothingArrives(std::uint64_t session);
  void ShowBack(std::uint64_t session);
  void ShowNoHearing(const std::string& why);
  void SayOnce(const std::string& what, const std::string& why);
  // announce: whether a screen reader speaks the new text.
  void SetLine(const QString& text, bool announce = true);

  std::unique_ptr<sound::Microphone> microphone_;
  const sound::ModulePlace hearing_module_;
  // The capture's thread's alone (the microphone delivers one session's blocks at a time). The
  // analysis is loaded there with the first block, so the window's thread never waits for it.
  std::unique_ptr<listen_module::Hearing> hearing_;
  std::string no_hearing_;           // why the module could not be loaded
  std::uint64_t heard_session_ = 0;  // whose blocks the hearing was last fed
  std::int64_t samples_since_level_ = 0;
  float block_peak_ = 0;  // the input's peak since the last level sent

  std::uint64_t session_ = 0;  // one per question
  bool listening_ = false;
  drill::ChordIndex asked_ = 0;
  double strum_peak_dbfs_ = kMeterFloorDb;  // the loudest level since the last answer
  bool hearing_unavailable_ = false;        // the analysis could not be loaded
  std::string last_failure_;

  QLabel* line_;
  LevelMeter* meter_;
  Announcer* announcer_;
};

}  // namespace tavik::window
