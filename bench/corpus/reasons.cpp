/*
 * Scores how well listen::WhyNotAsked explains a near miss, by counting its answers over corpus
 * cases and printing them as a table. Add picks the chord to ask for from a case's shape, root and
 * seed, and Count puts the answer in one of two maps of tallies: targeted_ where one reason is
 * right, others_ where none is. Print only reads those maps, so it comes after the Adds.
 * LearnedReasonOf stands apart and touches no tally.
 */
#include "bench/corpus/reasons.h"

#include <algorithm>
#include <cstdio>

namespace tavik::corpus {
namespace {

constexpr double kRightTarget = 90;  // % of each kind given its own reason
constexpr double kWrongTarget = 3;   // % of each kind given another reason

// An empty tally gives 0 rather than a division by zero.
double Pct(int part, int whole) { return whole ? 100.0 * part / whole : 0.0; }

// The kinds in the order the table lists them, with the reason right for each.
struct Kind {
  // Both the printed label and the key into targeted_, so Count and Print must use the same text.
  const char* name;
  listen::Why why;
};
constexpr Kind kFretOff{"fret off (asked the chord a fret away)", listen::Why::kFretOff};
constexpr Kind kWrongString{"wrong string (asked the chord a string over)",
                            listen::Why::kWrongString};
constexpr Kind kThird{"third (major and minor chords)", listen::Why::kThirdRinging};
constexpr Kind kLower{"lower string (an open string below the root)", listen::Why::kLowerString};
constexpr Kind kNoFifth{"no fifth (root and octave)", listen::Why::kNoFifth};
constexpr Kind kSingle{"single note", listen::Why::kSingleNote};
constexpr Kind kKinds[] = {kFretOff, kWrongString, kThird, kLower, kNoFifth, kSingle};

}  // namespace

// Empty for noise and silence, which is not the same as kNone: the default gives kNone to the
// power chords and other remaining shapes.
std::optional<listen::Why> LearnedReasonOf(const Case& c) {
  switch (c.shape) {
    case Shape::kMajor:
    case Shape::kMinor:
      return listen::Why::kThirdRinging;
    case Shape::kLowerString:
      return listen::Why::kLowerString;
    case Shape::kOctave:
      return listen::Why::kNoFifth;
    case Shape::kSingle:
      return listen::Why::kSingleNote;
    case Shape::kNoise:
    case Shape::kSilence:
      return std::nullopt;
    default:
      return listen::Why::kNone;
  }
}

// The shares add up to 100%, since Count files one answer per case, kNone included. The as-asked
// share is a part of the kNone share, not an addition to it.
void ReasonTable::PrintGiven(const Tally& t) {
  std::printf("  %-46s       given:", "");
  for (const auto& [why, n] : t.given)
    std::printf(" %s %.1f%%", listen::WhyName(why), Pct(n, t.cases));
  // A near miss heard as the chord asked is the power-chord decision's miss, not the reasons'.
  if (t.as_asked > 0) std::printf(" (heard as the chord asked %.1f%%)", Pct(t.as_asked, t.cases));
  std::printf("\n");
}

void ReasonTable::Count(const std::string& kind, listen::Why right, const listen::Heard& heard,
                        int asked) {
  const listen::Why given = listen::WhyNotAsked(heard, asked);
  Tally& t = right == listen::Why::kNone ? others_[kind] : targeted_[kind];
  ++t.cases;
  t.right += right != listen::Why::kNone && given == right;
  // An answer of kNone is neither right nor wrong, so the two need not add up to the cases.
  t.wrong += given != listen::Why::kNone && given != right;
  ++t.given[given];
  t.as_asked += given == listen::Why::kNone && heard.kind == listen::HeardKind::kPowerChord &&
                heard.root == asked % 12;
}

void ReasonTable::Add(const Case& c, const listen::Heard& heard) {
  if (c.notes.empty()) return;
  // The chord's root: the lowest note, but for the open strings rung below it.
  int root = c.notes.front();
  if (c.shape == Shape::kLowerString) {
    // With notes 40, 45, 52 and 40 in open_below, the root is 45. If every note is an open string
    // below, the case is dropped.
    const auto on_its_string = std::find_if(c.notes.begin(), c.notes.end(), [&](int note) {
      return std::find(c.open_below.begin(), c.open_below.end(), note) == c.open_below.end();
    });
    if (on_its_string == c.notes.end()) return;
    root = *on_its_string;
  }
  switch (c.shape) {
    case Shape::kPower:
    case Shape::kPower3:
    case Shape::kPower4:
      // The question a fret below or above, a string over below or above, by the seed.
      Count(kFretOff.name, kFretOff.why, heard, root + (c.seed / 2 % 2 ? 1 : -1));
      // Roots are compared modulo 12, so 7 up stands for 5 down: 52 + 7 and 52 - 5 both leave 11.
      // Seed 2 asks a fret above and 7 up; each power chord counts in both rows.
      Count(kWrongString.name, kWrongString.why, heard, root + (c.seed / 4 % 2 ? 5 : 7));
      return;
    case Shape::kMajor:
    case Shape::kMinor:
      return Count(kThird.name, kThird.why, heard, root);
    case Shape::kLowerString:
      return Count(kLower.name, kLower.why, heard, root);
    case Shape::kOctave:
      return Count(kNoFifth.name, kNoFifth.why, heard, root);
    case Shape::kSingle:
      return Count(kSingle.name, kSingle.why, heard, root);
    case Shape::kNoise:
    case Shape::kSilence:
      return;
    default:
      return Count(ShapeName(c.shape), listen::Why::kNone, heard, root);
  }
}

void ReasonTable::Print() const {
  std::printf(
      "\nwhy a near miss was not the chord asked: the right reason (target >= %.0f%% of each "
      "kind), another reason (target <= %.0f%%)\n",
      kRightTarget, kWrongTarget);
  int short_of = 0;
  for (const Kind& kind : kKinds) {
    const auto found = targeted_.find(kind.name);
    if (found == targeted_.end()) {
      std::printf("  %-46s  none in this corpus\n", kind.name);
      continue;
    }
    const Tally& t = found->second;
    const double right = Pct(t.right, t.cases), wrong = Pct(t.wrong, t.cases);
    // Both limits must hold: 18 right and 1 wrong of 20 is 90% and 5%, so not met.
    const bool met = right >= kRightTarget && wrong <= kWrongTarget;
    short_of += !met;
    std::printf("  %-46s %5d  right %5.1f%%  wrong %5.1f%%  %s\n", kind.name, t.cases, right, wrong,
                met ? "met" : "NOT met");
    PrintGiven(t);
  }
  std::printf("  kinds short of the targets: %d\n", short_of);
  std::printf("the reasons given to the other near misses, for which none is right:\n");
  for (const auto& [name, t] : others_) {
    std::printf("  %-46s %5d\n", name.c_str(), t.cases);
    PrintGiven(t);
  }
}

}  // namespace tavik::corpus
