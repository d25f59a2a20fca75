// Where things sit in a chord picture. The picture tool draws from these numbers and the picture
// tests sample the generated files at the same points, so both agree by construction.
#pragma once

#include <algorithm>
#include <cstdint>

#include "drill/chord_set.h"

namespace tavik::pictures {

// The window's picture box is 321 x 217 with a 2 px border on each side.
inline constexpr int kWidth = 317;
inline constexpr int kHeight = 213;

inline constexpr int kStringCount = 6;
inline constexpr int kFretCount = 4;  // every shape spans three frets; one more keeps it airy

// A chord box as guitarists read it: strings upright, low E on the left, nut at the top.
inline constexpr double kStringSpacing = 26.0;
inline constexpr double kFretSpacing = 35.0;
inline constexpr double kBoardLeft = 160.0;  // x of the 6th string
inline constexpr double kBoardTop = 40.0;    // y of the nut's lower edge, or of the top fret
inline constexpr double kBoardRight = kBoardLeft + (kStringCount - 1) * kStringSpacing;
inline constexpr double kBoardBottom = kBoardTop + kFretCount * kFretSpacing;
inline constexpr double kNutThickness = 7.0;  // drawn above kBoardTop
inline constexpr double kDotRadius = 10.5;
inline constexpr double kBoardMargin = kDotRadius + 2.0;  // wood beyond the outer strings
inline constexpr double kMarkerY = 21.0;                  // centre of the open / not-played marks
inline constexpr double kMarkerRadius = 6.5;
inline constexpr double kStringLabelY = 196.0;

struct Box {
  double left;
  double top;
  double width;
  double height;
};

// "3fr" beside the top row, when the excerpt does not start at the nut, with a clear gap to the
// 6th string's dot (which reaches kDotRadius left of the string, inside the board's margin).
inline constexpr double kFretLabelGap = 8.0;
inline constexpr Box kFretLabel{kBoardLeft - kBoardMargin - kFretLabelGap - 36.0,
                                kBoardTop + kFretSpacing / 2 - 10.0, 36.0, 20.0};

// The column left of the box holds the chord name (or "?") and, under it, the legend.
inline constexpr double kNameCentreX = 64.0;
inline constexpr Box kName{kNameCentreX - 60.0, 30.0, 120.0, 96.0};
inline constexpr double kLegendTop = 146.0;
inline constexpr double kLegendRowSpacing = 20.0;
// The finger key's row, under the colours': each finger's number in a dot, then its name.
inline constexpr double kFingerKeyLeft = 4.0;
inline constexpr double kFingerKeyDotRadius = 7.0;
inline constexpr double kFingerKeyGap = 8.0;

// Colours as 0xRRGGBB. Every pixel of a picture is one of these or a blend of two of them.
inline constexpr std::uint32_t kPaper = 0xFFFFFF;
inline constexpr std::uint32_t kBoard = 0xF1E0BE;
inline constexpr std::uint32_t kInk = 0x1C1C1C;
inline constexpr std::uint32_t kFretWire = 0x8F8270;
inline constexpr std::uint32_t kRoot = 0xD0312D;

struct Point {
  double x;
  double y;
};

// x of a string, 1 (high E) .. 6 (low E).
constexpr double StringX(int string) {
  return kBoardLeft + (kStringCount - string) * kStringSpacing;
}

// The fret shown in the top row: 1 (with the nut) whenever the shape fits there, otherwise the
// lowest fretted note, so that every shape is drawn where it is played.
constexpr int FirstFret(const drill::Chord& chord) {
  int lowest = 0;
  int highest = 0;
  for (const drill::FrettedNote& note : chord.notes) {
    if (note.fret == 0) continue;
    lowest = lowest == 0 ? note.fret : std::min(lowest, note.fret);
    highest = std::max(highest, note.fret);
  }
  return highest <= kFretCount ? 1 : lowest;
}

// Centre of the dot for a fretted note: midway between the fret wires, where the finger presses.
constexpr Point DotCentre(int string, int fret, int first_fret) {
  return {StringX(string), kBoardTop + (fret - first_fret + 0.5) * kFretSpacing};
}

// Centre of the open (○) or not-played (×) mark above a string.
constexpr Point MarkerCentre(int string) { return {StringX(string), kMarkerY}; }

}  // namespace tavik::pictures
