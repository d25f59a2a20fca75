// "Exit": the share of "OK" verdicts among all marks, in a message box.
#pragma once

#include <string>

#include "drill/auto_judge.h"
#include "drill/display.h"
#include "drill/drill.h"

namespace tavik::drill {

inline constexpr std::string_view kNothingMarkedText = "Really?";

struct MarkCounts {
  int marked = 0;  // OkMark + NgMark over all chords, 0..14
  int played = 0;  // OkMark over all chords, 0..7
};

MarkCounts CountMarks(const DrillState& state);

// played / marked x 100; 0 when nothing is marked.
double AccuracyRate(MarkCounts counts);

// A leading space, then at most 15 significant digits with "." whatever the locale:
// " 42.8571428571429".
std::string FormatRate(double rate);

// "正解率： 50%"
std::string ReportLine(MarkCounts counts);

// With nothing marked: "Really?", the window closes, then the report line. Otherwise only the line.
void AccuracyReport(const DrillState& state, Display& display);
// Judge mode's: the same, with each chord's times of the run under the line.
void AccuracyReport(const DrillState& state, Display& display, const RunTimes& times);

}  // namespace tavik::drill
