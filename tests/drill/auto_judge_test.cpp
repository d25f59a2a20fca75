// Judge mode's rules, on a fake listening and a fake clock: which verdict comes from what is
// heard, when, and that a press of the learner's always wins.
#include "drill/auto_judge.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "drill/accuracy_report.h"
#include "drill/drill.h"
#include "tests/drill/fake_display.h"

namespace tavik::drill {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Moves only when told; an alarm due runs at its own time.
class FakeClock : public Clock {
 public:
  Duration Now() const override { return now_; }
  void SetAlarm(Duration after, std::function<void()> due) override {
    alarm_at_ = now_ + after;
    due_ = std::move(due);
  }
  void CancelAlarm() override { alarm_at_.reset(); }

  void Advance(Duration by) {
    const Duration until = now_ + by;
    while (alarm_at_ && *alarm_at_ <= until) {
      now_ = *alarm_at_;
      alarm_at_.reset();
      due_();
    }
    now_ = until;
  }
  // Time that passes with the drill's thread held: no alarm runs meanwhile.
  void Hold(Duration by) { now_ += by; }

 private:
  Duration now_{0};
  std::optional<Duration> alarm_at_;
  std::function<void()> due_;
};

// Each question and verdict, with the time it showed: "800 ask A5", "3000 ok A5".
class TimedDisplay : public testing::FakeDisplay {
 public:
  TimedDisplay(testing::EventLog& log, const Clock& clock, const Drill*& drill)
      : FakeDisplay(log), clock_(clock), drill_(drill) {}
  void SetStatusText(std::string_view text) override {
    const char* what = text == kQuestionText ? "ask" : text == kPlayedText ? "ok" : "ng";
    steps.push_back(std::to_string(clock_.Now().count()) + " " + what + " " +
                    std::string(ChordAt(drill_->state().CurrentChord).name));
  }
  Lines steps;

 private:
  const Clock& clock_;
  const Drill*& drill_;
};

// The chord holds the drill's thread for its second, as the real one does.
class HoldingPlayer : public ChordPlayer {
 public:
  explicit HoldingPlayer(FakeClock& clock) : clock_(clock) {}
  void PlayPowerChord(ChordIndex /*chord*/) override { clock_.Hold(1000ms); }

 private:
  FakeClock& clock_;
};

class AutoJudgeTest : public ::testing::Test {
 protected:
  // Steps: "begin"; "+N" lets N ms pass; "A" the chord asked is heard, "x" another strum, "r"
  // another chord sounding from before the question; "1" and "2" the learner presses a drill
  // button; "busy" and "free" a message box opens and closes.
  void Run(const Lines& script) {
    for (const std::string& step : script) {
      if (step == "begin") judge.Begin();
      if (step[0] == '+') clock.Advance(Clock::Duration(std::stoll(step.substr(1))));
      if (step == "A") listening.Hear(StrumHeard::kAsked);
      if (step == "x") listening.Hear(StrumHeard::kOther);
      if (step == "r") listening.Hear(StrumHeard::kOtherFromBefore);
      if (step == "1") drill.PressCommand1();
      if (step == "2") drill.PressCommand2();
      if (step == "busy") busy = true;
      if (step == "free") busy = false;
    }
  }
  bool Press(void (Drill::*press)()) {
    if (busy) return false;
    (drill.*press)();
    return true;
  }

  testing::EventLog log;
  FakeClock clock;
  const Drill* drill_seen = &drill;
  TimedDisplay display{log, clock, drill_seen};
  HoldingPlayer player{clock};
  testing::FakeListening listening{log};
  bool busy = false;
  AutoJudge judge{listening,
                  clock,
                  {[this] { return Press(&Drill::PressCommand1); },
                   [this] { return Press(&Drill::PressCommand2); }}};
  Drill drill{display, player, &judge};
};

struct JudgeCase {
  const char* name;
  Lines script;
  Lines steps;
};

class AutoJudgeRulesTest : public AutoJudgeTest, public ::testing::WithParamInterface<JudgeCase> {};

TEST_P(AutoJudgeRulesTest, GivesVerdictsAndQuestionsAtTheirTimes) {
  Run(GetParam().script);
  EXPECT_EQ(display.steps, GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutoJudgeRulesTest,
    ::testing::Values(
        JudgeCase{"FirstQuestionAMomentAfterTheWindowShows", {"begin", "+799"}, {}},
        JudgeCase{"FirstQuestionAsTheLeftButtonPosesIt", {"begin", "+800"}, {"800 ask A5"}},
        // OK as heard; the chord holds a second, then two seconds to look at the diagram.
        JudgeCase{"ChordAskedHeard",
                  {"begin", "+3000", "A", "+1999", "+1"},
                  {"800 ask A5", "3000 ok A5", "6000 ask G5"}},
        JudgeCase{"ThreeOtherStrums",
                  {"begin", "+1000", "x", "+100", "x", "+100", "x", "+3000"},
                  {"800 ask A5", "1200 ng A5", "4200 ask G5"}},
        // Ten seconds from the first strum, however long the silence before it.
        JudgeCase{"TenSecondsFromTheFirstStrum",
                  {"begin", "+30000", "x", "+5000", "x", "+4999"},
                  {"800 ask A5"}},
        JudgeCase{"TenSecondsUp",
                  {"begin", "+30000", "x", "+5000", "x", "+5000"},
                  {"800 ask A5", "40000 ng A5"}},
        JudgeCase{"SilenceIsNeverWrong", {"begin", "+600000"}, {"800 ask A5"}},
        // The last chord ringing on into the question is neither a wrong strum nor its first.
        JudgeCase{"RingFromBeforeIsNoStrum",
                  {"begin", "+1000", "r", "+9000", "x", "x", "+9999"},
                  {"800 ask A5"}},
        JudgeCase{"RingFromBeforeThenTheChord",
                  {"begin", "+1000", "r", "x", "x", "A"},
                  {"800 ask A5", "1000 ok A5"}},
        JudgeCase{"TheChordAfterTwoOtherStrums",
                  {"begin", "+1000", "x", "x", "+1000", "A"},
                  {"800 ask A5", "2000 ok A5"}},
        // A new question counts its strums afresh.
        JudgeCase{"StrumsCountedByQuestion",
                  {"begin", "+1000", "x", "x", "A", "+3000", "x", "x", "+9000"},
                  {"800 ask A5", "1000 ok A5", "4000 ask G5"}},
        // The learner's press wins: no verdict after it, nor a question by itself.
        JudgeCase{"LearnersVerdictWins",
                  {"begin", "+1000", "x", "x", "2", "x", "A", "+20000"},
                  {"800 ask A5", "1000 ng A5"}},
        JudgeCase{"LearnerPosesTheFirstQuestion", {"begin", "+300", "1", "+5000"}, {"300 ask A5"}},
        JudgeCase{"LearnerAsksBeforeTheLookIsOver",
                  {"begin", "+1000", "A", "+500", "1", "+5000"},
                  {"800 ask A5", "1000 ok A5", "2500 ask G5"}},
        // Heard after the judge's verdict (during the chord's hold, or later): nothing more.
        JudgeCase{"HeardAfterTheVerdict",
                  {"begin", "+1000", "A", "A", "x", "x", "x", "+1999"},
                  {"800 ask A5", "1000 ok A5"}},
        JudgeCase{"LearnersOkThenHeard",
                  {"begin", "+1000", "1", "A", "+10000"},
                  {"800 ask A5", "1000 ok A5"}},
        // A box open holds the judge's press back until it closes.
        JudgeCase{"BusyWindow", {"begin", "busy", "+1000", "free", "+100"}, {"1050 ask A5"}},
        JudgeCase{"BusyAtTheChord",
                  {"begin", "+1000", "busy", "A", "+600", "free", "+300"},
                  {"800 ask A5", "1750 ok A5"}}),
    [](const ::testing::TestParamInfo<JudgeCase>& info) { return std::string(info.param.name); });

TEST_F(AutoJudgeTest, TimesTheQuestionToItsChordAndKeepsTheRunsTimes) {
  Run({"begin", "+3000", "A"});  // A5 asked at 800, heard at 3000
  EXPECT_EQ(judge.LastTime(), 2200ms);
  Run({"+2000"});  // G5
  EXPECT_EQ(judge.LastTime(), std::nullopt);
  Run({"+500", "2"});  // the learner's verdict has no time
  EXPECT_EQ(judge.LastTime(), std::nullopt);
  Run({"1", "+1000", "1", "1", "+1000", "x", "x", "x"});  // E5 by the learner, F5 missed
  EXPECT_EQ(judge.LastTime(), std::nullopt);
  EXPECT_EQ(judge.times()[5].count, 1);
  EXPECT_EQ(judge.times()[4].count, 0);
  EXPECT_EQ(judge.times()[2].count, 0);
  EXPECT_EQ(judge.times()[3].count, 0);

  RunTimes times{};
  times[5] = {2, 2200ms, 5250ms};
  times[0] = {1, 12345ms, 12345ms};
  EXPECT_EQ(RunTimesText(times), "C5　最速 12.3 秒　平均 12.3 秒\nA5　最速 2.2 秒　平均 2.6 秒");
  EXPECT_EQ(RunTimesText(RunTimes{}), "");
  EXPECT_EQ(SecondsText(49ms), "0.0 秒");
  EXPECT_EQ(SecondsText(3250ms), "3.3 秒");
}

TEST(JudgeReportTest, AddsTheTimesUnderTheLineOnlyWhenThereAreAny) {
  testing::EventLog log;
  testing::FakeDisplay display{log};
  DrillState state;
  state.OkMark[5] = 1;
  RunTimes times{};
  AccuracyReport(state, display, times);
  times[5] = {1, 3200ms, 3200ms};
  AccuracyReport(state, display, times);
  EXPECT_EQ(log.lines,
            (Lines{"box 正解率： 100%", "box 正解率： 100%\nA5　最速 3.2 秒　平均 3.2 秒"}));
}

}  // namespace
}  // namespace tavik::drill
