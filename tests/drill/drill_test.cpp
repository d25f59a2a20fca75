#include "drill/drill.h"

#include <gtest/gtest.h>

#include "tests/drill/fake_display.h"

namespace tavik::drill {
namespace {

using testing::EventLog;
using testing::FakeDisplay;
using testing::FakePlayer;
using Lines = std::vector<std::string>;

class DrillTest : public ::testing::Test {
 protected:
  // Presses buttons in turn: '1' is Command1, '2' is Command2; other characters are ignored.
  void Press(std::string_view presses) {
    for (char press : presses) {
      if (press == '1') drill.PressCommand1();
      if (press == '2') drill.PressCommand2();
    }
  }

  // The letters of the chords asked so far, from the prompts shown.
  std::string Asked() const {
    std::string letters;
    for (const std::string& line : log.lines) {
      if (line.rfind("prompt ", 0) == 0) letters += line[7];
    }
    return letters;
  }

  EventLog log;
  FakeDisplay display{log};
  FakePlayer player{log};
  Drill drill{display, player};
};

TEST_F(DrillTest, QuestionShowsPromptQuestionCaptionsAndWaitingPicture) {
  Press("1");
  EXPECT_EQ(log.lines, (Lines{"prompt Aのパワーコードを弾いてください。",
                              "status コードは押さえられましたか？", "command1 OK", "command2 NG",
                              "picture \\DAT\\DEL.gif", "refresh"}));
  EXPECT_EQ(drill.state().phase, DrillPhase::Judge);
  EXPECT_EQ(drill.state().OrderPos, 1);
  EXPECT_EQ(drill.state().CurrentChord, 5);
}

TEST_F(DrillTest, VerdictsSoundTheChordBeforeDiagramAndCaptions) {
  Press("1");
  log.lines.clear();
  Press("1");
  EXPECT_EQ(log.lines, (Lines{"status おめでとうございます！！", "play A5",
                              "picture \\DAT\\[005]Ampow.gif", "command1 OK", "command2 OK"}));
  EXPECT_EQ(drill.state().OkMark[5], 1);
  EXPECT_EQ(drill.state().phase, DrillPhase::Ask);

  Press("1");
  log.lines.clear();
  Press("2");
  EXPECT_EQ(log.lines, (Lines{"status ざんねんです！！", "play G5", "picture \\DAT\\[004]Gpow.gif",
                              "command1 OK", "command2 OK"}));
  EXPECT_EQ(drill.state().NgMark[4], 1);
  EXPECT_EQ(drill.state().OkMark[4], 0);
}

class ListeningDrillTest : public DrillTest {
 protected:
  testing::FakeListening listening{log};
  Drill listening_drill{display, player, &listening};
};

// Listening spans exactly the wait for a verdict: it starts once the question shows and stops
// before the verdict shows anything or the chord sounds.
TEST_F(ListeningDrillTest, ListensFromTheQuestionShownToTheVerdictPressed) {
  struct Step {
    void (Drill::*press)();
    Lines log;
  };
  const Step steps[] = {
      {&Drill::PressCommand1,
       {"prompt Aのパワーコードを弾いてください。", "status コードは押さえられましたか？",
        "command1 OK", "command2 NG", "picture \\DAT\\DEL.gif", "refresh", "listen A5"}},
      {&Drill::PressCommand2,
       {"stop listening", "status ざんねんです！！", "play A5", "picture \\DAT\\[005]Ampow.gif",
        "command1 OK", "command2 OK"}},
      {&Drill::PressCommand2,
       {"prompt Gのパワーコードを弾いてください。", "status コードは押さえられましたか？",
        "command1 OK", "command2 NG", "picture \\DAT\\DEL.gif", "refresh", "listen G5"}},
      {&Drill::PressCommand1,
       {"stop listening", "status おめでとうございます！！", "play G5",
        "picture \\DAT\\[004]Gpow.gif", "command1 OK", "command2 OK"}},
  };
  for (const Step& step : steps) {
    log.lines.clear();
    (listening_drill.*step.press)();
    EXPECT_EQ(log.lines, step.log);
  }
}

// Apart from the listening's own calls, a long run shows, sounds and marks exactly as without.
TEST_F(ListeningDrillTest, ChangesNothingElseTheDrillDoes) {
  const std::string presses = "1112122121111212221111111212122212";
  Press(presses);
  const Lines plain = log.lines;
  log.lines.clear();
  for (char press : presses) {
    (listening_drill.*(press == '1' ? &Drill::PressCommand1 : &Drill::PressCommand2))();
  }
  Lines without_listening;
  for (const std::string& line : log.lines) {
    if (line.rfind("listen ", 0) != 0 && line != "stop listening") {
      without_listening.push_back(line);
    }
  }
  EXPECT_EQ(without_listening, plain);
  EXPECT_EQ(listening_drill.state().OkMark, drill.state().OkMark);
  EXPECT_EQ(listening_drill.state().NgMark, drill.state().NgMark);
  EXPECT_EQ(listening_drill.state().OrderPos, drill.state().OrderPos);
}

struct OrderCase {
  const char* name;
  const char* presses;  // pairs: question button, verdict button
  const char* asked;
  int order_pos;
};

class DrillOrderTest : public DrillTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(DrillOrderTest, AsksChordsInTheDrillsOrder) {
  Press(GetParam().presses);
  EXPECT_EQ(Asked(), GetParam().asked);
  EXPECT_EQ(drill.state().OrderPos, GetParam().order_pos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DrillOrderTest,
    ::testing::Values(
        OrderCase{"AllOkRunsTheOrder", "11 11 11 11 11 11 11", "AGEFDBC", 7},
        // With nothing missed the last chord is asked again, and A is never asked again.
        OrderCase{"AllOkSecondPassSkipsA", "11 11 11 11 11 11 11 11 11 11 11 11 11 11",
                  "AGEFDBCCGEFDBC", 7},
        // One miss anywhere in the pass: "OK" restarts at A, then goes on with G.
        OrderCase{"MissRestartsAtA", "11 11 12 11 11 11 11 11 11", "AGEFDBCAG", 2},
        OrderCase{"NgQuestionDoesNotAdvance", "21 21 11 11", "AAAG", 2},
        // At the end of the order, "NG" asks the lowest missed chord (E before A).
        OrderCase{"NgAfterPassAsksLowestMissed", "12 11 12 11 11 11 11 21", "AGEFDBCE", 0},
        // With nothing missed, "NG" after the pass asks the last chord again, then A for ever.
        OrderCase{"NgAfterCleanPassRepeatsLastThenA", "11 11 11 11 11 11 11 21 21 21", "AGEFDBCCAA",
                  0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DrillTest, JudgingNeverMovesTheOrder) {
  Press("1");
  const DrillState before = drill.state();
  Press("2");
  EXPECT_EQ(drill.state().OrderPos, before.OrderPos);
  EXPECT_EQ(drill.state().CurrentChord, before.CurrentChord);
}

TEST_F(DrillTest, ChordCanCarryBothMarksAndMarksAreFlags) {
  Press("11");        // A played; the order moves on to G
  Press("22 22 21");  // G asked three times by "NG": missed, missed again, then played
  EXPECT_EQ(Asked(), "AGGG");
  EXPECT_EQ(drill.state().OkMark, (std::array<int, 7>{0, 0, 0, 0, 1, 1, 0}));
  EXPECT_EQ(drill.state().NgMark, (std::array<int, 7>{0, 0, 0, 0, 1, 0, 0}));
}

TEST_F(DrillTest, BrokenPictureStopsTheQuestionAfterItsTexts) {
  display.broken_pictures = {"\\DAT\\DEL.gif"};
  EXPECT_THROW(Press("1"), PictureError);
  EXPECT_EQ(log.lines,
            (Lines{"prompt Aのパワーコードを弾いてください。",
                   "status コードは押さえられましたか？", "command1 OK", "command2 NG"}));
  EXPECT_EQ(drill.state().OrderPos, 1);
}

TEST_F(DrillTest, BrokenDiagramStopsTheVerdictAfterTheChordSounded) {
  display.broken_pictures = {"\\DAT\\[005]Ampow.gif"};
  Press("1");
  log.lines.clear();
  EXPECT_THROW(Press("2"), PictureError);
  EXPECT_EQ(log.lines, (Lines{"status ざんねんです！！", "play A5"}));
  EXPECT_EQ(drill.state().NgMark[5], 1);
}

}  // namespace
}  // namespace tavik::drill
