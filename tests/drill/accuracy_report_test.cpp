/*
 * Checks the accuracy report in its stages: counting the marks in a drill state, turning the
 * counts into a line of text, and showing that line. The last stage runs against a fake display
 * whose log holds boxes and window closes in order, so the tests pin the sequence as well as the
 * words.
 */
#include "drill/accuracy_report.h"

#include <gtest/gtest.h>

#include <clocale>

#include "tests/drill/fake_display.h"

namespace tavik::drill {
namespace {

using testing::EventLog;
using testing::FakeDisplay;
using Lines = std::vector<std::string>;

// A drill state with `played` chords marked OK (from C up) and the rest of `marked` as NG marks,
// also from C up, so chords can carry both.
DrillState StateWith(int played, int marked) {
  // StateWith(3, 7) sets OK on chords 0 to 2 and NG on chords 0 to 3: seven marks in all, three of
  // them played.
  DrillState state;
  for (int i = 0; i < played; ++i) state.OkMark[static_cast<std::size_t>(i)] = 1;
  for (int i = 0; i < marked - played; ++i) state.NgMark[static_cast<std::size_t>(i)] = 1;
  return state;
}

struct RateCase {
  int played;
  int marked;
  const char* line;
};

class ReportLineTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(ReportLineTest, ShowsPlayedShareOfAllMarks) {
  const MarkCounts counts = CountMarks(StateWith(GetParam().played, GetParam().marked));
  EXPECT_EQ(counts.played, GetParam().played);
  EXPECT_EQ(counts.marked, GetParam().marked);
  EXPECT_EQ(ReportLine(counts), GetParam().line);
}

// The share is shown with up to 15 significant digits and no trailing zeros: 3 of 7 gives
// 42.8571428571429, 1 of 8 gives 12.5. Nothing marked must give 0%, not a division by zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportLineTest,
    ::testing::Values(RateCase{0, 0, "正解率： 0%"}, RateCase{1, 1, "正解率： 100%"},
                      RateCase{7, 7, "正解率： 100%"}, RateCase{1, 2, "正解率： 50%"},
                      RateCase{7, 14, "正解率： 50%"}, RateCase{3, 7, "正解率： 42.8571428571429%"},
                      RateCase{0, 5, "正解率： 0%"}, RateCase{1, 8, "正解率： 12.5%"},
                      RateCase{2, 3, "正解率： 66.6666666666667%"}),
    [](const auto& info) {
      return "Played" + std::to_string(info.param.played) + "Of" +
             std::to_string(info.param.marked);
    });

TEST(ReportLineLocaleTest, KeepsThePointUnderACommaLocale) {
  // Copied into a string because a later setlocale call may overwrite the text returned here.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "LOCPATH must hold de_DE.UTF-8";
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  // The count of marks comes first in MarkCounts, so this is 2 played of 3.
  const std::string line = ReportLine({3, 2});
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(line, "正解率： 66.6666666666667%");
}

TEST(AccuracyReportTest, NothingMarkedAsksReallyThenClosesThenReports) {
  for (const char* presses : {"", "1", "2"}) {  // right after start-up, or questions not judged
    SCOPED_TRACE(presses);
    EventLog log;
    FakeDisplay display(log);
    testing::FakePlayer player(log);
    Drill drill(display, player);
    for (const char* p = presses; *p; ++p)
      *p == '1' ? drill.PressCommand1() : drill.PressCommand2();
    // Drops what the presses themselves logged, leaving only the report's own steps to compare.
    log.lines.clear();
    AccuracyReport(drill.state(), display);
    EXPECT_EQ(log.lines, (Lines{"box Really?", "close", "box 正解率： 0%"}));
  }
}

TEST(AccuracyReportTest, AfterAVerdictOnlyReportsAndKeepsTheWindow) {
  EventLog log;
  FakeDisplay display(log);
  DrillState state = StateWith(1, 2);
  state.phase = DrillPhase::Judge;
  AccuracyReport(state, display);
  // A second report must repeat the first exactly, with no question and no close.
  AccuracyReport(state, display);
  EXPECT_EQ(log.lines, (Lines{"box 正解率： 50%", "box 正解率： 50%"}));
}

}  // namespace
}  // namespace tavik::drill
