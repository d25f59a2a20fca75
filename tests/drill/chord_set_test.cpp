/*
 * Checks the fixed chord table against values written out by hand: names, root notes, prompts,
 * picture paths, fingering and the order of asking. Chords are reached by index through ChordAt,
 * by looping over ChordSet, or from a picture path through ChordOfDiagram. The path is the key
 * that ties a diagram to its chord and to its spoken description, so the file stems here must
 * match exactly.
 */
#include "drill/chord_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace tavik::drill {
namespace {

TEST(ChordSetTest, RowsFollowTheNaturalNotesFromMiddleC) {
  const std::string letters = "CDEFGAB";
  const int roots[] = {60, 62, 64, 65, 67, 69, 71};
  const char* stems[] = {"Cpow", "Dpow", "Empow", "Fpow", "Gpow", "Ampow", "Bmpow"};
  for (ChordIndex i = 0; i < kChordCount; ++i) {
    SCOPED_TRACE(i);
    const Chord& chord = ChordAt(i);
    EXPECT_EQ(chord.letter, letters[static_cast<std::size_t>(i)]);
    EXPECT_EQ(chord.root_note, roots[i]);
    EXPECT_EQ(chord.prompt, std::string(1, chord.letter) + "のパワーコードを弾いてください。");
    // The two zeros pad a one-digit index to three digits: i = 5 gives "[005]Ampow".
    const std::string stem = "[00" + std::to_string(i) + "]" + stems[i];
    EXPECT_EQ(chord.file_stem, stem);
    EXPECT_EQ(chord.diagram, "\\DAT\\" + stem + ".gif");
    EXPECT_EQ(ChordOfDiagram(chord.diagram), i);
  }
}

TEST(ChordSetTest, FirstChordAskedIsAAndNotesStayWithinMiddleOctaveAndItsFifth) {
  EXPECT_EQ(PresentOrder[0], 5);
  EXPECT_EQ(DiagramOf(PresentOrder[0]), "\\DAT\\[005]Ampow.gif");
  EXPECT_EQ(RootNoteOf(PresentOrder[0]), 69);
  std::set<ChordIndex> order(PresentOrder.begin(), PresentOrder.end());
  // A set drops repeats, so a size of 7 means seven different chords are asked.
  EXPECT_EQ(order.size(), 7u);
  int lowest = 127, highest = 0;
  for (const Chord& chord : ChordSet) {
    lowest = std::min<int>(lowest, chord.root_note);
    highest = std::max<int>(highest, chord.root_note + kFifthInterval);
  }
  EXPECT_EQ(lowest, 60);
  // B has the highest root, 71, and its fifth lies 7 semitones above: 78.
  EXPECT_EQ(highest, 78);
  EXPECT_THROW(ChordAt(7), std::out_of_range);
  EXPECT_THROW(ChordAt(-1), std::out_of_range);
}

TEST(ChordSetTest, FingeringPutsTheRootABelowTheFifthOnTheNextString) {
  for (const Chord& chord : ChordSet) {
    SCOPED_TRACE(chord.name);
    const FrettedNote& root = chord.notes[0];
    const FrettedNote& fifth = chord.notes[1];
    EXPECT_TRUE(root.root);
    EXPECT_FALSE(fifth.root);
    EXPECT_EQ(fifth.string, root.string - 1);
    // The next string up is a fourth higher, so the fifth sits two frets above the root.
    EXPECT_EQ(fifth.fret, root.fret + 2);
    // An open root needs no finger, which frees the first finger for the fifth: E is fret 0 with
    // finger 0, then fret 2 with finger 1.
    EXPECT_EQ(root.finger, root.fret == 0 ? 0 : 1);
    EXPECT_EQ(fifth.finger, root.fret == 0 ? 1 : 3);
  }
}

TEST(ChordSetTest, PicturesAreDescribedForScreenReaders) {
  EXPECT_EQ(PictureName("\\DAT\\[004]Gpow.gif"), "G5の押さえ方");
  EXPECT_EQ(PictureDescription("\\DAT\\[004]Gpow.gif"),
            "G5（Gのパワーコード）。6弦3フレットを人差し指で押さえる（ルート）、"
            "5弦5フレットを薬指で押さえる（5度）。4弦から1弦は弾きません。");
  EXPECT_EQ(PictureDescription("\\DAT\\[002]Empow.gif"),
            "E5（Eのパワーコード）。6弦は開放弦（ルート）、"
            "5弦2フレットを人差し指で押さえる（5度）。4弦から1弦は弾きません。");
  // B starts on string 5, so unplayed strings lie on both sides of the shape and the last sentence
  // must name string 6 too.
  EXPECT_EQ(PictureDescription("\\DAT\\[006]Bmpow.gif"),
            "B5（Bのパワーコード）。5弦2フレットを人差し指で押さえる（ルート）、"
            "4弦4フレットを薬指で押さえる（5度）。6弦と3弦から1弦は弾きません。");
  EXPECT_EQ(PictureName(kWaitingPicture), "コードの押さえ方");
  EXPECT_NE(PictureDescription(kWaitingPicture).find("表示されます"), std::string::npos);
}

}  // namespace
}  // namespace tavik::drill
