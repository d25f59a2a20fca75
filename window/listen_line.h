// Listen mode's one addition to the window: a status line under the drill buttons that says
// which power chord the microphone heard while a question waits, an input level meter beside
// it, and under them a line that says when the guitar's tuning over the last strums is clearly
// off A = 440 Hz, and by how much. The hearing worker runs the analysis on a thread of its own;
// only its answers reach the window's.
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
#include "listen/hearing_worker.h"
#include "listen/tuning_tracker.h"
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
// Under both, to the meter's right edge: the guitar's tuning, when it is clearly off.
inline constexpr QRect kTuningLine{48, 384, 417, 25};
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
// Why a strum was not the chord asked, after what was heard: "C5 ではなく C#5：1フレット高い".
inline constexpr std::string_view kWhySeparator = "：";
inline constexpr std::string_view kNotPowerChordShort = "パワーコードではない";
inline constexpr std::string_view kFretHighText = "1フレット高い";
inline constexpr std::string_view kFretLowText = "1フレット低い";
inline constexpr std::string_view kWrongStringText = "ルートの弦が違う";
inline constexpr std::string_view kThirdRingingText = "3度が鳴っている";
inline constexpr std::string_view kLowerStringText = "低い弦が鳴っている";
inline constexpr std::string_view kNoFifthText = "5度が鳴っていない";
inline constexpr std::string_view kSingleNoteText = "単音";

// The tuning line: "ギターのチューニングが約25セント低いようです".
inline constexpr std::string_view kTuningPrefix = "ギターのチューニングが約";
inline constexpr std::string_view kTuningLowText = "セント低いようです";
inline constexpr std::string_view kTuningHighText = "セント高いようです";

// The tuning line's text for a guitar `cents` off A = 440 Hz (negative: low).
QString TuningText(int cents);

// The line's text for what was heard on a question on `asked`, its input peaking at
// `peak_dbfs`; empty for silence and for a sound with no pitch (a knock, a cough), which leave
// the line as it was. A strum too quiet or clipped is named only when it is the
// chord asked: otherwise the level, not the playing, is the likelier fault.
QString HeardText(const listen::Heard& heard, drill::ChordIndex asked, double peak_dbfs = -20);

// The line's text with why the strum was not the chord asked, when that is known; HeardText's
// otherwise, and always when the level is to blame.
QString HeardWhyText(const listen::Heard& heard, drill::ChordIndex asked, double peak_dbfs = -20);

// Judge mode's line after the chord asked was heard: "A5 を 3.2 秒で弾けました".
QString TimeText(drill::ChordIndex asked, const std::string& seconds);

class ListenLine final : public QObject, public drill::Listening {
  Q_OBJECT

 public:
  // Puts the line and the meter into `window`, which must outlive it, and prepares `hearing`,
  // which hears what the microphone captures.
  ListenLine(QWidget* window, std::unique_ptr<sound::Microphone> microphone,
             std::unique_ptr<listen::HearingWorker> hearing);
  ~ListenLine() override;
  ListenLine(const ListenLine&) = delete;
  ListenLine& operator=(const ListenLine&) = delete;

  void Listen(drill::ChordIndex chord) override;
  void StopListening() override;
  void TellStrums(StrumHeardCallback heard) override;
  // After the verdict, until the next question: shows `text` quietly (the verdict is spoken).
  void ShowAfterVerdict(const QString& text);

  QLabel* line() const { return line_; }
  QLabel* tuning_line() const { return tuning_line_; }
  LevelMeter* meter() const { return meter_; }

 private:
  // On the window's thread.
  void ShowHeard(std::uint64_t session, listen::Heard heard);
  void ShowLevel(std::uint64_t session, double peak_dbfs);
  void ShowFailure(std::uint64_t session, const std::string& why);
  void ShowNothingArrives(std::uint64_t session);
  void ShowBack(std::uint64_t session);
  void ShowNoHearing(const std::string& why);
  void SayOnce(const std::string& what, const std::string& why);
  // announce: whether a screen reader speaks the new text, then `detail` after it. Returns
  // whether it was spoken.
  bool SetLine(const QString& text, bool announce = true, const QString& detail = QString());

  // The microphone goes first: its blocks go to the hearing.
  std::unique_ptr<listen::HearingWorker> hearing_;
  std::unique_ptr<sound::Microphone> microphone_;

  std::uint64_t session_ = 0;  // the hearing's tag of the question
  bool listening_ = false;
  drill::ChordIndex asked_ = 0;
  double strum_peak_dbfs_ = kMeterFloorDb;  // the loudest level since the last answer
  listen::StrumCounter counter_;            // how each strum heard counts for the drill
  bool hearing_unavailable_ = false;        // the analysis could not be loaded
  std::string last_failure_;
  StrumHeardCallback strum_heard_;
  listen::TuningTracker tuning_;  // over the strums of every question, as the guitar is one

  QLabel* line_;
  QLabel* tuning_line_;
  LevelMeter* meter_;
  Announcer* announcer_;
};

}  // namespace tavik::window
