/*
 * Looks up the chords' fixed data and turns it into Japanese words for a screen reader. An index
 * from a caller goes through ChordAt, which refuses a bad one. A picture path is first matched to
 * its row by ChordOfDiagram, and the row then gives the short name or the fingering sentences. The
 * table is constant, so the calls share no changing state.
 */
#include "drill/chord_set.h"

#include <stdexcept>

namespace tavik::drill {

// Index finger on the root, ring finger on the fifth; the open E5 frets its fifth with the index.
const std::array<Chord, kChordCount> ChordSet{{
    {'C',
     "C5",
     60,
     "Cのパワーコードを弾いてください。",
     "\\DAT\\[000]Cpow.gif",
     "[000]Cpow",
     {{{5, 3, 1, true}, {4, 5, 3, false}}}},
    {'D',
     "D5",
     62,
     "Dのパワーコードを弾いてください。",
     "\\DAT\\[001]Dpow.gif",
     "[001]Dpow",
     {{{5, 5, 1, true}, {4, 7, 3, false}}}},
    {'E',
     "E5",
     64,
     "Eのパワーコードを弾いてください。",
     "\\DAT\\[002]Empow.gif",
     "[002]Empow",
     {{{6, 0, 0, true}, {5, 2, 1, false}}}},
    {'F',
     "F5",
     65,
     "Fのパワーコードを弾いてください。",
     "\\DAT\\[003]Fpow.gif",
     "[003]Fpow",
     {{{6, 1, 1, true}, {5, 3, 3, false}}}},
    {'G',
     "G5",
     67,
     "Gのパワーコードを弾いてください。",
     "\\DAT\\[004]Gpow.gif",
     "[004]Gpow",
     {{{6, 3, 1, true}, {5, 5, 3, false}}}},
    {'A',
     "A5",
     69,
     "Aのパワーコードを弾いてください。",
     "\\DAT\\[005]Ampow.gif",
     "[005]Ampow",
     {{{6, 5, 1, true}, {5, 7, 3, false}}}},
    {'B',
     "B5",
     71,
     "Bのパワーコードを弾いてください。",
     "\\DAT\\[006]Bmpow.gif",
     "[006]Bmpow",
     {{{5, 2, 1, true}, {4, 4, 3, false}}}},
}};

// Throws std::out_of_range outside 0..6. The index is signed, so a negative one must be refused
// before the cast makes it a huge subscript.
const Chord& ChordAt(ChordIndex index) {
  if (index < 0 || index >= kChordCount) {
    throw std::out_of_range("chord index " + std::to_string(index) + " is not 0..6");
  }
  return ChordSet[static_cast<std::size_t>(index)];
}

// The views returned here point at string literals, so they stay valid for the whole run.
std::string_view PromptOf(ChordIndex index) { return ChordAt(index).prompt; }
std::string_view DiagramOf(ChordIndex index) { return ChordAt(index).diagram; }
std::uint8_t RootNoteOf(ChordIndex index) { return ChordAt(index).root_note; }

// The whole path must match exactly, leading backslash and case included.
std::optional<ChordIndex> ChordOfDiagram(std::string_view relative_path) {
  for (ChordIndex i = 0; i < kChordCount; ++i) {
    if (ChordSet[static_cast<std::size_t>(i)].diagram == relative_path) return i;
  }
  return std::nullopt;
}

namespace {

// Indexed by FrettedNote::finger: the empty slot 0 lets fingers 1..4 be used as they are.
constexpr std::string_view kFingerNames[] = {"", "人差し指", "中指", "薬指", "小指"};

std::string Digits(int n) { return std::to_string(n); }

}  // namespace

std::string DescribeFingering(ChordIndex index) {
  const Chord& chord = ChordAt(index);
  std::string text = std::string(chord.name) + "（" + chord.letter + "のパワーコード）。";
  // Seven slots, so that strings 1..6 index it directly; slot 0 stays unused.
  bool played[7] = {};
  for (const FrettedNote& note : chord.notes) {
    played[note.string] = true;
    text += Digits(note.string) + "弦";
    if (note.fret == 0) {
      text += "は開放弦";
    } else {
      text +=
          Digits(note.fret) + "フレットを" + std::string(kFingerNames[note.finger]) + "で押さえる";
    }
    text += note.root ? "（ルート）、" : "（5度）、";
  }
  // Name the strings not played as a run, high strings last: "4弦から1弦", or "6弦と3弦から1弦".
  std::string muted;
  // For C5, which plays 5 and 4, the run from 6 ends at once and the one from 3 reaches down to 1.
  for (int s = 6; s >= 1; --s) {
    if (played[s]) continue;
    int low = s;
    while (low - 1 >= 1 && !played[low - 1]) --low;
    if (!muted.empty()) muted += "と";
    muted += low == s ? Digits(s) + "弦" : Digits(s) + "弦から" + Digits(low) + "弦";
    // The loop's own step then goes on below the run, so no string is named twice.
    s = low;
  }
  // Every note ended in "、", so the last one becomes the full stop. The mark takes several bytes,
  // hence its size rather than 1.
  text.replace(text.size() - std::string_view("、").size(), std::string_view("、").size(), "。");
  if (!muted.empty()) text += muted + "は弾きません。";
  return text;
}

std::string PictureName(std::string_view relative_path) {
  if (auto chord = ChordOfDiagram(relative_path)) {
    return std::string(ChordAt(*chord).name) + "の押さえ方";
  }
  // The waiting picture has no row in the chord table, so it is matched apart; an unknown path
  // gives an empty string.
  if (relative_path == kWaitingPicture) return "コードの押さえ方";
  return "";
}

std::string PictureDescription(std::string_view relative_path) {
  if (auto chord = ChordOfDiagram(relative_path)) return DescribeFingering(*chord);
  if (relative_path == kWaitingPicture) {
    return "押さえ方は、OKかNGで答えたあとに表示されます。";
  }
  return "";
}

}  // namespace tavik::drill
