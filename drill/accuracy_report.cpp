/*
 * Turns the drill's verdict marks into a percentage and shows it in a message box. The tally feeds
 * the rate, whose text goes into the report line; the run's times, if there are any, follow
 * beneath.
 */
#include "drill/accuracy_report.h"

#include <charconv>
#include <system_error>

namespace tavik::drill {

MarkCounts CountMarks(const DrillState& state) {
  MarkCounts counts;
  for (int i = 0; i < kChordCount; ++i) {
    // A chord with both marks adds two to marked but one to played: alone, it gives 1 / 2, or 50%.
    counts.marked +=
        state.OkMark[static_cast<std::size_t>(i)] + state.NgMark[static_cast<std::size_t>(i)];
    counts.played += state.OkMark[static_cast<std::size_t>(i)];
  }
  return counts;
}

double AccuracyRate(MarkCounts counts) {
  // Without this, 0 / 0 would yield NaN.
  if (counts.marked == 0) return 0.0;
  return static_cast<double>(counts.played) / static_cast<double>(counts.marked) * 100.0;
}

std::string FormatRate(double rate) {
  // to_chars is locale-independent, unlike printf: the point stays "." under a German locale.
  char digits[32];
  const auto result =
      std::to_chars(digits, digits + sizeof digits, rate, std::chars_format::general, 15);
  if (result.ec != std::errc()) return " 0";
  std::string text = " ";  // the sign position of a non-negative number
  // to_chars writes no terminating null, so result.ptr marks the end.
  text.append(digits, result.ptr);
  return text;
}

std::string ReportLine(MarkCounts counts) {
  return "正解率：" + FormatRate(AccuracyRate(counts)) + "%";
}

void AccuracyReport(const DrillState& state, Display& display) {
  // No times, no more than the line.
  AccuracyReport(state, display, RunTimes{});
}

void AccuracyReport(const DrillState& state, Display& display, const RunTimes& times) {
  const MarkCounts counts = CountMarks(state);
  // There is no return in this branch, so the line below still appears, with a rate of 0.
  if (counts.marked == 0) {
    display.ShowMessageBox(kNothingMarkedText);
    display.CloseWindow();
  }
  const std::string under = RunTimesText(times);
  display.ShowMessageBox(under.empty() ? ReportLine(counts) : ReportLine(counts) + "\n" + under);
}

}  // namespace tavik::drill
