// Checks the generated pictures against the chord table, reading them the way the window does.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "drill/chord_set.h"
#include "tools/diagram_layout.h"

namespace {

using namespace tavik::pictures;
using tavik::drill::ChordIndex;
using tavik::drill::ChordSet;
using tavik::drill::FrettedNote;
using tavik::drill::kChordCount;

QString Stem(std::string_view stem) {
  return QString::fromUtf8(stem.data(), static_cast<qsizetype>(stem.size()));
}

// The waiting picture first, then the diagrams in table order.
std::vector<QString> AllStems() {
  std::vector<QString> stems{Stem(tavik::drill::kWaitingPictureStem)};
  for (const auto& chord : ChordSet) stems.push_back(Stem(chord.file_stem));
  return stems;
}

QString PicturePath(const QString& stem) {
  return QDir(QStringLiteral(TAVIK_PICTURE_DIR)).filePath(stem + ".gif");
}
QString DoubleSizePath(const QString& stem) { return PicturePath(stem + "@2x"); }

QImage Load(const QString& stem) {
  QImageReader reader(PicturePath(stem), "gif");
  QImage image = reader.read();
  EXPECT_FALSE(image.isNull()) << stem.toStdString() << ": " << reader.errorString().toStdString();
  return image.convertToFormat(QImage::Format_RGB32);
}

QImage LoadWaiting() { return Load(Stem(tavik::drill::kWaitingPictureStem)); }
QImage LoadChord(ChordIndex i) {
  return Load(Stem(ChordSet[static_cast<std::size_t>(i)].file_stem));
}

QRgb PixelAt(const QImage& image, double x, double y) {
  return image.pixel(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
}

// Close to one of the picture's colours, allowing for the quantizer's nearest ramp step.
int Distance(QRgb pixel, std::uint32_t colour) {
  const QRgb c = static_cast<QRgb>(colour);
  return std::abs(qRed(pixel) - qRed(c)) + std::abs(qGreen(pixel) - qGreen(c)) +
         std::abs(qBlue(pixel) - qBlue(c));
}

bool Near(QRgb pixel, std::uint32_t colour) { return Distance(pixel, colour) < 60; }

std::string Hex(QRgb pixel) { return QString::number(pixel & 0xFFFFFF, 16).toStdString(); }

bool Dark(QRgb pixel) { return qGray(pixel) < 110; }

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(PictureFiles, EveryPictureIsAGif89aOfThePictureBoxSizeAndTwiceIt) {
  for (const QString& stem : AllStems()) {
    for (const auto& [path, size] :
         {std::pair{PicturePath(stem), QSize(kWidth, kHeight)},
          std::pair{DoubleSizePath(stem), QSize(2 * kWidth, 2 * kHeight)}}) {
      SCOPED_TRACE(path.toStdString());
      EXPECT_TRUE(ReadAll(path).startsWith("GIF89a"));
      QImageReader reader(path, "gif");
      ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
      const QImage image = reader.read();
      ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
      EXPECT_EQ(image.size(), size);
    }
  }
}

// The double-size picture is the same drawing, not another one: brought down to the picture
// box's size it differs from the ordinary picture only along anti-aliased edges.
TEST(PictureFiles, DoubleSizePictureShowsTheSameDrawing) {
  for (const QString& stem : AllStems()) {
    SCOPED_TRACE(stem.toStdString());
    const QImage small = QImage(PicturePath(stem)).convertToFormat(QImage::Format_RGB32);
    const QImage large =
        QImage(DoubleSizePath(stem))
            .scaled(kWidth, kHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(small.size(), large.size());
    double total = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) total += Distance(small.pixel(x, y), large.pixel(x, y));
    }
    EXPECT_LT(total / (kWidth * kHeight), 12.0);
  }
}

TEST(PictureFiles, NoTwoPicturesAreAlike) {
  const std::vector<QString> stems = AllStems();
  std::vector<QImage> images;
  for (const QString& stem : stems) images.push_back(Load(stem));
  for (std::size_t i = 0; i < images.size(); ++i) {
    for (std::size_t j = i + 1; j < images.size(); ++j) {
      EXPECT_NE(images[i], images[j])
          << stems[i].toStdString() << " and " << stems[j].toStdString();
    }
  }
}

// The tool writes exactly the table's files, and the same bytes each run, so builds are stable.
TEST(PictureTool, RewritesTheSameFilesByteForByte) {
  QTemporaryDir out;
  ASSERT_TRUE(out.isValid());
  QProcess tool;
  tool.start(QStringLiteral(TAVIK_MAKE_PICTURES), {out.path()});
  ASSERT_TRUE(tool.waitForFinished(60000));
  ASSERT_EQ(tool.exitStatus(), QProcess::NormalExit);
  ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

  std::set<QString> expected;
  for (const QString& stem : AllStems()) {
    expected.insert(stem + ".gif");
    expected.insert(stem + "@2x.gif");
  }
  const QStringList written = QDir(out.path()).entryList(QDir::Files);
  EXPECT_EQ(std::set<QString>(written.begin(), written.end()), expected);
  for (const QString& name : expected) {
    const QByteArray fresh = ReadAll(QDir(out.path()).filePath(name));
    EXPECT_FALSE(fresh.isEmpty()) << name.toStdString();
    EXPECT_EQ(fresh, ReadAll(QDir(QStringLiteral(TAVIK_PICTURE_DIR)).filePath(name)))
        << name.toStdString();
  }
}

// A build must stop when a picture cannot be written, with a message that names the cause.
TEST(PictureTool, FailsLoudlyWhenItCannotWrite) {
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const QDir dir(scratch.path());
  QFile plain(dir.filePath("plain-file"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  // A folder where a picture should go makes giflib's open fail.
  const QString blocked = dir.filePath("blocked");
  ASSERT_TRUE(QDir().mkpath(blocked + "/" + Stem(ChordSet[3].file_stem) + ".gif"));

  const struct {
    const char* what;
    QString out_dir;
    QString named_in_message;
  } cases[] = {
      {"folder below a plain file", dir.filePath("plain-file/DAT"), "folder"},
      {"a picture's name taken by a folder", blocked, Stem(ChordSet[3].file_stem) + ".gif"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QProcess tool;
    tool.start(QStringLiteral(TAVIK_MAKE_PICTURES), {c.out_dir});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(tool.exitCode(), 0);
    const QString message = QString::fromLocal8Bit(tool.readAllStandardError());
    EXPECT_TRUE(message.contains(c.named_in_message)) << message.toStdString();
  }
}

TEST(Layout, ExcerptHoldsEveryShapeAndStartsAtTheNutWhenItCan) {
  for (const auto& chord : ChordSet) {
    SCOPED_TRACE(std::string(chord.name));
    const int first = FirstFret(chord);
    int highest = 0;
    for (const FrettedNote& note : chord.notes) {
      highest = std::max(highest, note.fret);
      if (note.fret == 0) continue;
      EXPECT_GE(note.fret, first);
      EXPECT_LT(note.fret, first + kFretCount);
      const Point c = DotCentre(note.string, note.fret, first);
      EXPECT_GT(c.y - kDotRadius, kBoardTop);
      EXPECT_LT(c.y + kDotRadius, kBoardBottom);
    }
    if (highest <= kFretCount) {
      EXPECT_EQ(first, 1);
    }
  }
  // The whole board and its labels fit the picture.
  EXPECT_LE(kBoardRight + kBoardMargin, kWidth);
  EXPECT_GE(kMarkerY - kMarkerRadius, 0);
  EXPECT_LE(kStringLabelY + 9, kHeight);
}

// What a picture should show; the waiting picture is the chordless board from the nut.
struct Expected {
  const char* label;
  std::optional<ChordIndex> chord;
  int first_fret() const {
    return chord ? FirstFret(ChordSet[static_cast<std::size_t>(*chord)]) : 1;
  }
  const FrettedNote* note_on(int string) const {
    if (!chord) return nullptr;
    for (const FrettedNote& n : ChordSet[static_cast<std::size_t>(*chord)].notes) {
      if (n.string == string) return &n;
    }
    return nullptr;
  }
  QImage load() const { return chord ? LoadChord(*chord) : LoadWaiting(); }
};

std::vector<Expected> AllExpected() {
  std::vector<Expected> all{{"waiting", std::nullopt}};
  for (ChordIndex i = 0; i < kChordCount; ++i) {
    all.push_back({ChordSet[static_cast<std::size_t>(i)].name.data(), i});
  }
  return all;
}

// Samples each cell of the excerpt beside its string, clear of the finger digit and the wires:
// a dot in the root's or the fifth's colour exactly where the table frets a note, wood elsewhere.
TEST(Diagram, DotsSitWhereTheTableFretsTheNotes) {
  for (const Expected& e : AllExpected()) {
    const QImage image = e.load();
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight));
    const int first = e.first_fret();
    for (int string = 1; string <= kStringCount; ++string) {
      const FrettedNote* note = e.note_on(string);
      for (int fret = first; fret < first + kFretCount; ++fret) {
        SCOPED_TRACE(std::string(e.label) + " string " + std::to_string(string) + " fret " +
                     std::to_string(fret));
        const Point c = DotCentre(string, fret, first);
        const QRgb pixel = PixelAt(image, c.x - 0.6 * kDotRadius, c.y);
        const bool dot_here = note != nullptr && note->fret == fret;
        const std::uint32_t colour = !dot_here ? kBoard : note->root ? kRoot : kInk;
        EXPECT_TRUE(Near(pixel, colour)) << Hex(pixel) << " wanted " << Hex(colour);
      }
    }
  }
}

// ○ over an open string that sounds (red when it is the root), × over each string not played,
// nothing over a fretted string; the waiting picture has no marks at all.
TEST(Diagram, MarksOpenAndUnplayedStrings) {
  for (const Expected& e : AllExpected()) {
    const QImage image = e.load();
    for (int string = 1; string <= kStringCount; ++string) {
      SCOPED_TRACE(std::string(e.label) + " string " + std::to_string(string));
      const FrettedNote* note = e.note_on(string);
      const bool muted = e.chord && note == nullptr;
      const bool open = note != nullptr && note->fret == 0;
      const Point c = MarkerCentre(string);
      const QRgb centre = PixelAt(image, c.x, c.y);
      const QRgb rim = PixelAt(image, c.x + kMarkerRadius, c.y);
      EXPECT_TRUE(Near(centre, muted ? kInk : kPaper)) << "centre " << Hex(centre);
      const std::uint32_t rim_colour = open ? (note->root ? kRoot : kInk) : kPaper;
      EXPECT_TRUE(Near(rim, rim_colour)) << "rim " << Hex(rim);
    }
  }
}

// A thick nut when the excerpt starts at fret 1, otherwise "Nfr" beside the top row instead.
TEST(Diagram, ShowsTheNutOrTheStartingFret) {
  for (const Expected& e : AllExpected()) {
    SCOPED_TRACE(e.label);
    const QImage image = e.load();
    const bool at_nut = e.first_fret() == 1;
    const QRgb nut = PixelAt(image, (StringX(3) + StringX(4)) / 2, kBoardTop - kNutThickness / 2);
    EXPECT_TRUE(Near(nut, at_nut ? kInk : kPaper)) << Hex(nut);
    int dark = 0;
    for (int y = 0; y < static_cast<int>(kFretLabel.height); ++y) {
      for (int x = 0; x < static_cast<int>(kFretLabel.width); ++x) {
        dark += Dark(PixelAt(image, kFretLabel.left + x, kFretLabel.top + y)) ? 1 : 0;
      }
    }
    if (at_nut) {
      EXPECT_EQ(dark, 0);
    } else {
      EXPECT_GT(dark, 30);
    }
  }
}

// The white digits in the dots: dots for the same finger look the same wherever they sit
// (every dot centre has the same sub-pixel offset), and the index's digit is not the ring's.
TEST(Diagram, EachDotCarriesItsFingerNumber) {
  using Mask = std::vector<bool>;  // pixels nearer the paper than the dot's fill
  std::map<int, std::vector<std::pair<std::string, Mask>>> masks_by_finger;
  for (ChordIndex i = 0; i < kChordCount; ++i) {
    const auto& chord = ChordSet[static_cast<std::size_t>(i)];
    const QImage image = LoadChord(i);
    for (const FrettedNote& note : chord.notes) {
      if (note.fret == 0) continue;
      const Point c = DotCentre(note.string, note.fret, FirstFret(chord));
      const std::uint32_t fill = note.root ? kRoot : kInk;
      const int r = static_cast<int>(kDotRadius * 0.7);
      Mask mask;
      for (int dy = -r; dy <= r; ++dy) {
        for (int dx = -r; dx <= r; ++dx) {
          const QRgb p = PixelAt(image, c.x + dx, c.y + dy);
          mask.push_back(Distance(p, kPaper) < Distance(p, fill));
        }
      }
      EXPECT_GT(std::count(mask.begin(), mask.end(), true), 8)
          << chord.name << " string " << note.string;
      masks_by_finger[note.finger].emplace_back(std::string(chord.name), mask);
    }
  }
  ASSERT_EQ(masks_by_finger.size(), 2u);  // index and ring only
  for (const auto& [finger, masks] : masks_by_finger) {
    for (const auto& [name, mask] : masks) {
      EXPECT_EQ(mask, masks.front().second) << "finger " << finger << " in " << name;
    }
  }
  EXPECT_NE(masks_by_finger[1].front().second, masks_by_finger[3].front().second);
}

// The legend's finger numbers sit in dots of ink, as on the board, so that "1 人差し指" cannot
// be read as "1人"; and the fret label keeps clear of the 6th string's dot.
TEST(Diagram, LegendNumbersSitInDotsAndTheFretLabelKeepsClear) {
  for (const Expected& e : AllExpected()) {
    if (!e.chord) continue;
    SCOPED_TRACE(e.label);
    const QImage image = e.load();
    const double y = kLegendTop + 2 * kLegendRowSpacing;
    const double centre = kFingerKeyLeft + kFingerKeyDotRadius;
    for (const double dx : {-0.75, 0.75}) {
      const QRgb side = PixelAt(image, centre + dx * kFingerKeyDotRadius, y);
      EXPECT_TRUE(Near(side, kInk)) << "finger key dot " << Hex(side);
    }
    bool white_inside = false;
    for (double dx = -3; dx <= 3; dx += 1) {
      white_inside = white_inside || Near(PixelAt(image, centre + dx, y), kPaper);
    }
    EXPECT_TRUE(white_inside) << "no white number in the finger key's dot";
    // Between the label's box and the board's wood, nothing is drawn.
    for (double x = kFretLabel.left + kFretLabel.width + 1; x < kBoardLeft - kBoardMargin; x += 1) {
      for (double dy = 0; dy < kFretLabel.height; dy += 1) {
        EXPECT_TRUE(Near(PixelAt(image, x, kFretLabel.top + dy), kPaper)) << x << "," << dy;
      }
    }
  }
}

// The name column shows each chord's own name, and the waiting picture something else there.
TEST(Diagram, NameAreaIsDrawnAndDiffersPerPicture) {
  std::vector<std::pair<std::string, QImage>> names;
  for (const Expected& e : AllExpected()) {
    const QImage area =
        e.load().copy(QRect(static_cast<int>(kName.left), static_cast<int>(kName.top),
                            static_cast<int>(kName.width), static_cast<int>(kName.height)));
    int dark = 0;
    for (int y = 0; y < area.height(); ++y) {
      for (int x = 0; x < area.width(); ++x) dark += Dark(area.pixel(x, y)) ? 1 : 0;
    }
    EXPECT_GT(dark, 600) << e.label;  // large bold glyphs, not a thin line
    for (const auto& [other, other_area] : names) {
      EXPECT_NE(area, other_area) << e.label << " and " << other;
    }
    names.emplace_back(e.label, area);
  }
}

TEST(Icon, RendersAsASquareNonBlankImage) {
  QSvgRenderer renderer(QStringLiteral(TAVIK_ICON));
  ASSERT_TRUE(renderer.isValid());
  EXPECT_EQ(renderer.defaultSize().width(), renderer.defaultSize().height());
  for (int size : {16, 48}) {
    SCOPED_TRACE(size);
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    int opaque = 0;
    std::set<QRgb> colours;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const QRgb p = image.pixel(x, y);
        if (qAlpha(p) == 255) {
          ++opaque;
          colours.insert(p & 0xF0F0F0);
        }
      }
    }
    EXPECT_GT(opaque, size * size / 3);
    EXPECT_GE(colours.size(), 3u);  // a shape with marks on it, not a flat blob
  }
}

}  // namespace
