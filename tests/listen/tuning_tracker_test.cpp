// The tuning line's rule: what is said about the guitar's tuning after each strum of a row.
#include "listen/tuning_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace tavik::listen {
namespace {

// A strum: its tuning in cents, or NAN for one with none (silence, a knock).
Heard Strum(double cents) {
  Heard heard{HeardKind::kPowerChord, 4};
  // NAN leaves tuning_cents unset, but an infinity passes this check and is stored, so the tracker
  // itself has to turn it away.
  if (!std::isnan(cents)) heard.tuning_cents = cents;
  return heard;
}

// What is said after each strum: "-" for nothing, else the cents said.
std::string Said(const std::vector<double>& strums) {
  // A new tracker for each call, so no row of the table inherits strums or a spoken value from the
  // one before.
  TuningTracker tracker;
  std::string said;
  for (double cents : strums) {
    const std::optional<int> before = tracker.Said();
    const bool changed = tracker.Add(Strum(cents));
    // Add must return true exactly when the line changes, which includes going from a value back
    // to nothing; this holds every row to it at each strum.
    EXPECT_EQ(changed, tracker.Said() != before) << "after " << cents;
    if (!said.empty()) said += ' ';
    said += tracker.Said() ? std::to_string(*tracker.Said()) : "-";
  }
  return said;
}

TEST(TuningTrackerTest, SaysHowFarOffTheLastStrumsAreOnlyWhenClearlyOff) {
  // The rows fit a median over the last three measured strums. In "said again a step away" the
  // sixth strum gives -28, -28, -31, whose median -28 is only 3 from the -25 said; the seventh
  // gives -28, -31, -31, and -31 is 6 away, so -30 is said.
  const struct {
    const char* what;
    std::vector<double> strums;
    const char* said;
  } rows[] = {
      {"three strums are needed", {-26, -24, -25, -25}, "- - -25 -25"},
      {"rounded to 5 cents, either way", {31, 33, 32}, "- - 30"},
      {"just over 20 is said", {21, 21, 21}, "- - 20"},
      {"20 is not", {20, 20, 20, 20}, "- - - -"},
      {"10..20 cents off is never said", {-18, -15, -19, -12, -17}, "- - - - -"},
      {"the median: one strum far off says nothing", {3, -2, 40, 1, -3, 45}, "- - - - - -"},
      {"the median: one strum in between moves nothing",
       {-30, -31, -29, -12, -30},
       "- - -30 -30 -30"},
      {"a strum within 10 cents ends it at once", {-30, -30, -30, -4}, "- - -30 -"},
      {"and it comes back with the median", {-30, -30, -30, -4, -30}, "- - -30 - -30"},
      {"a strum on the other side ends it", {25, 25, 25, -15}, "- - 25 -"},
      {"once said, kept down to 15 cents", {22, 22, 22, 17, 16, 16}, "- - 20 20 20 20"},
      {"and ended below", {22, 22, 22, 14, 14}, "- - 20 20 -"},
      {"said again a step away", {-25, -25, -25, -28, -28, -31, -31}, "- - -25 -25 -25 -25 -30"},
      {"not for less than a step", {26, 27, 27, 29, 29}, "- - 25 25 25"},
      {"strums without a tuning are skipped", {-40, NAN, -40, NAN, -40}, "- - - - -40"},
      {"past 45 cents as it is heard", {48, 49, 48}, "- - 50"},
  };
  for (const auto& row : rows) EXPECT_EQ(Said(row.strums), row.said) << row.what;
}

TEST(TuningTrackerTest, AStrumThatCannotBeMeasuredLeavesTheLineAsItWas) {
  TuningTracker tracker;
  // Fill the tracker until it says something, since a line still empty could not show that the
  // strums below leave it alone.
  for (int i = 0; i < kTuningStrums; ++i) tracker.Add(Strum(-35));
  ASSERT_EQ(tracker.Said(), -35);
  EXPECT_FALSE(tracker.Add(Heard{}));
  EXPECT_FALSE(tracker.Add(Strum(NAN)));
  EXPECT_FALSE(tracker.Add(Strum(INFINITY)));
  EXPECT_EQ(tracker.Said(), -35);
}

}  // namespace
}  // namespace tavik::listen
