// Judge mode: the drill gives the verdict from what it hears, and poses the next question by
// itself, pressing the drill buttons as the learner would. It stands between the drill and the
// listening: every question and verdict passes through it on its way to the listening, and the
// strums heard come back to it.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "drill/chord_set.h"
#include "drill/clock.h"
#include "drill/listening.h"

namespace tavik::drill {

// The first question comes this long after the window shows: it is seen appearing.
inline constexpr Clock::Duration kFirstQuestionAfter{800};
// A question is missed once this many strums that are not its chord have been heard,
inline constexpr int kWrongStrumsForMissed = 3;
// or this long after the first strum heard on it without its chord.
inline constexpr Clock::Duration kTimeToFindTheChord{10'000};
// After a verdict given by the judge, the next question waits this long from the chord's end:
// time to look at the diagram.
inline constexpr Clock::Duration kLookAtTheDiagram{2'000};
// A press refused while the window is busy (a message box open) is tried again this much later.
inline constexpr Clock::Duration kBusyRetry{250};

// The times from a question to its chord heard, over the run, by chord.
struct ChordTimes {
  int count = 0;
  Clock::Duration best{0};
  Clock::Duration total{0};
};
using RunTimes = std::array<ChordTimes, kChordCount>;

// "3.2 秒": tenths of a second, rounded, with "." whatever the locale.
std::string SecondsText(Clock::Duration time);

// One line a chord that has times, in the chord table's order: "A5　最速 3.2 秒　平均 4.1 秒".
// Empty when no chord has.
std::string RunTimesText(const RunTimes& times);

class AutoJudge final : public Listening {
 public:
  // A press of each drill button as the window handles a click: the judge's verdicts and
  // questions are the learner's own. False when the window cannot take a press now (a message
  // box is open): the judge tries again a little later.
  struct Buttons {
    std::function<bool()> command1;
    std::function<bool()> command2;
  };

  // Hears through `listening` and keeps time by `clock`; both must outlive it.
  AutoJudge(Listening& listening, Clock& clock, Buttons buttons);
  ~AutoJudge() override;
  AutoJudge(const AutoJudge&) = delete;
  AutoJudge& operator=(const AutoJudge&) = delete;

  // The window now shows: the first question comes by itself, unless the learner poses one
  // first.
  void Begin();
  // The window is gone: nothing more is pressed.
  void End();

  // From the drill: a question was posed, or a verdict given, by whichever press.
  void Listen(ChordIndex chord) override;
  void StopListening() override;
  // The judge hears its listening's strums itself; nothing is told on.
  void TellStrums(StrumHeardCallback heard) override;

  // From the question to its chord heard, from the moment it was heard until the next question:
  // the window shows it after the verdict. nullopt when the learner gave the verdict.
  std::optional<Clock::Duration> LastTime() const { return last_time_; }
  const RunTimes& times() const { return times_; }

 private:
  enum class Step { kAsk, kPlayed, kMissed };
  void Heard(StrumHeard strum);
  // Presses the button for `step`; when the window is busy, tries again later.
  void Press(Step step);

  Listening& listening_;
  Clock& clock_;
  Buttons buttons_;

  bool ended_ = false;
  bool waiting_ = false;   // a question waits for its verdict
  bool pressing_ = false;  // the judge's own press runs
  ChordIndex asked_ = 0;
  Clock::Duration asked_at_{0};
  int wrong_strums_ = 0;
  std::optional<Clock::Duration> last_time_;
  RunTimes times_{};
};

}  // namespace tavik::drill
