// The seven power chords of the drill, the order in which it asks them, and the pictures.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavik::drill {

// Names a row of ChordSet, 0..6 (C..B).
using ChordIndex = std::int16_t;

inline constexpr int kChordCount = 7;

// One note of a fingering. Strings count from 1 (high E) to 6 (low E); fret 0 is the open string.
struct FrettedNote {
  int string;
  int fret;
  int finger;  // 1 index .. 4 little; 0 for an open string
  bool root;
};

struct Chord {
  char letter;                       // C .. B
  std::string_view name;             // as guitarists write it: "C5"
  std::uint8_t root_note;            // MIDI note number
  std::string_view prompt;           // the question for the prompt line
  std::string_view diagram;          // picture path relative to the application folder
  std::string_view file_stem;        // diagram file name without folder and extension
  std::array<FrettedNote, 2> notes;  // root and fifth; every other string is not played
};

extern const std::array<Chord, kChordCount> ChordSet;

// Chord indices in the order the drill asks them: A, G, E, F, D, B, C.
inline constexpr std::array<ChordIndex, kChordCount> PresentOrder{5, 4, 2, 3, 1, 6, 0};

// Shown in place of a diagram while a question waits for its verdict.
inline constexpr std::string_view kWaitingPicture = "\\DAT\\DEL.gif";
inline constexpr std::string_view kWaitingPictureStem = "DEL";

inline constexpr int kFifthInterval = 7;  // semitones from root to fifth

const Chord& ChordAt(ChordIndex index);
std::string_view PromptOf(ChordIndex index);
std::string_view DiagramOf(ChordIndex index);
std::uint8_t RootNoteOf(ChordIndex index);

// The chord whose diagram has this relative path, if any.
std::optional<ChordIndex> ChordOfDiagram(std::string_view relative_path);

// Words for a screen reader, in Japanese: what the picture at this relative path shows.
std::string PictureName(std::string_view relative_path);
std::string PictureDescription(std::string_view relative_path);
std::string DescribeFingering(ChordIndex index);

}  // namespace tavik::drill
