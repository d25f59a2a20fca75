#include "drill/auto_judge.h"

#include <algorithm>

namespace tavik::drill {

std::string SecondsText(Clock::Duration time) {
  const long long tenths = (std::max<long long>(time.count(), 0) + 50) / 100;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " 秒";
}

std::string RunTimesText(const RunTimes& times) {
  std::string text;
  for (int i = 0; i < kChordCount; ++i) {
    const ChordTimes& chord = times[static_cast<std::size_t>(i)];
    if (chord.count == 0) continue;
    if (!text.empty()) text += "\n";
    text += std::string(ChordAt(static_cast<ChordIndex>(i)).name) + "　最速 " +
            SecondsText(chord.best) + "　平均 " + SecondsText(chord.total / chord.count);
  }
  return text;
}

AutoJudge::AutoJudge(Listening& listening, Clock& clock, Buttons buttons)
    : listening_(listening), clock_(clock), buttons_(std::move(buttons)) {
  listening_.TellStrums([this](StrumHeard strum) { Heard(strum); });
}

AutoJudge::~AutoJudge() {
  listening_.TellStrums(nullptr);
  clock_.CancelAlarm();
}

void AutoJudge::Begin() {
  if (ended_) return;
  clock_.SetAlarm(kFirstQuestionAfter, [this] { Press(Step::kAsk); });
}

void AutoJudge::End() {
  ended_ = true;
  waiting_ = false;
  clock_.CancelAlarm();
}

void AutoJudge::Listen(ChordIndex chord) {
  // Whoever posed it, the question starts afresh: a next question due is not asked too.
  clock_.CancelAlarm();
  waiting_ = true;
  asked_ = chord;
  asked_at_ = clock_.Now();
  wrong_strums_ = 0;
  last_time_.reset();
  listening_.Listen(chord);
}

void AutoJudge::StopListening() {
  // A verdict, the learner's or the judge's: nothing heard from now on counts, and the missed
  // question's alarm goes.
  waiting_ = false;
  clock_.CancelAlarm();
  if (!pressing_) last_time_.reset();
  listening_.StopListening();
}

void AutoJudge::TellStrums(StrumHeardCallback /*heard*/) {}

void AutoJudge::Heard(StrumHeard strum) {
  if (!waiting_ || ended_ || pressing_) return;
  if (strum == StrumHeard::kAsked) {
    // Set before the press, so that the window shows it as the verdict ends.
    last_time_ = clock_.Now() - asked_at_;
    Press(Step::kPlayed);
    return;
  }
  // What rang on from before the question is no answer to it: the last chord, not yet damped.
  if (strum == StrumHeard::kOtherFromBefore) return;
  // Silence never counts: the time runs from the first strum.
  if (wrong_strums_ == 0) {
    clock_.SetAlarm(kTimeToFindTheChord, [this] { Press(Step::kMissed); });
  }
  if (++wrong_strums_ >= kWrongStrumsForMissed) Press(Step::kMissed);
}

void AutoJudge::Press(Step step) {
  if (ended_) return;
  // A verdict only on the question still waiting, a question only when none does: a press of
  // the learner's has come between.
  if ((step == Step::kAsk) == waiting_) return;
  pressing_ = true;
  const bool pressed = step == Step::kMissed ? buttons_.command2() : buttons_.command1();
  pressing_ = false;
  if (ended_) return;
  if (!pressed) {
    clock_.SetAlarm(kBusyRetry, [this, step] { Press(step); });
    return;
  }
  if (step == Step::kPlayed && last_time_) {
    ChordTimes& chord = times_[static_cast<std::size_t>(asked_)];
    chord.best = chord.count == 0 ? *last_time_ : std::min(chord.best, *last_time_);
    chord.total += *last_time_;
    ++chord.count;
  }
  // The press has returned: a verdict's chord has sounded and ended.
  if (step != Step::kAsk && !waiting_) {
    clock_.SetAlarm(kLookAtTheDiagram, [this] { Press(Step::kAsk); });
  }
}

}  // namespace tavik::drill
