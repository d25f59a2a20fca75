// Draws the chord diagrams and the waiting picture and writes them as GIF files.
//
//   make-pictures OUTDIR
//
// Each picture is written twice: at the picture box's size ("DEL.gif") and drawn afresh at twice
// that size for HiDPI screens ("DEL@2x.gif"), so that neither is a scaled copy of the other.
// The pictures are made at build time, not kept in the repository, so that the chord table stays
// the one source of truth for what each diagram shows.
#include <gif_lib.h>

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "drill/chord_set.h"
#include "tools/diagram_layout.h"

namespace {

using namespace tavik::pictures;
using tavik::drill::Chord;
using tavik::drill::FrettedNote;

QColor Rgb(std::uint32_t rgb) { return QColor::fromRgb(static_cast<QRgb>(rgb)); }

QRectF ToRect(const Box& b) { return {b.left, b.top, b.width, b.height}; }

QFont BoldFont(double pixel_size) {
  QFont font;
  font.setFamilies({"DejaVu Sans", "IPAPGothic", "Noto Sans"});
  font.setWeight(QFont::Bold);
  font.setPixelSize(static_cast<int>(pixel_size));
  // Hinting differs between font back ends; unhinted outlines keep the pictures identical.
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

// The labels' Japanese faces, the one with a real bold weight first. The legends are drawn in
// the first one installed; without any they would show as empty boxes.
constexpr std::array<const char*, 2> kJapaneseFaces{"Noto Sans CJK JP", "IPAPGothic"};
QString japanese_face;  // set once in main

QFont LegendFont(double pixel_size) {
  QFont font(japanese_face);
  font.setWeight(QFont::Bold);
  font.setPixelSize(static_cast<int>(pixel_size));
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

// The fingers by their numbers, as guitar books count them.
constexpr std::array<const char*, 5> kFingerNames{"", "人差し指", "中指", "薬指", "小指"};

void DrawBoard(QPainter& p, int first_fret) {
  const QRectF wood(kBoardLeft - kBoardMargin, kBoardTop,
                    kBoardRight - kBoardLeft + 2 * kBoardMargin, kBoardBottom - kBoardTop);
  p.fillRect(wood, Rgb(kBoard));

  p.setPen(QPen(Rgb(kFretWire), 2.0, Qt::SolidLine, Qt::FlatCap));
  for (int i = first_fret == 1 ? 1 : 0; i <= kFretCount; ++i) {
    const double y = kBoardTop + i * kFretSpacing;
    p.drawLine(QPointF(wood.left(), y), QPointF(wood.right(), y));
  }
  double strings_top = kBoardTop;
  if (first_fret == 1) {
    p.fillRect(QRectF(wood.left(), kBoardTop - kNutThickness, wood.width(), kNutThickness),
               Rgb(kInk));
    strings_top -= kNutThickness;
  }

  // Wound strings are drawn heavier, as a player sees them.
  for (int string = 1; string <= kStringCount; ++string) {
    const double width = string >= 4 ? 2.0 : 1.0;
    const double x = StringX(string) + (string >= 4 ? 0.0 : 0.5);  // whole pixels stay crisp
    p.setPen(QPen(Rgb(kInk), width, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(x, strings_top), QPointF(x, kBoardBottom));
  }

  p.setPen(Rgb(kInk));
  p.setFont(BoldFont(13));
  static constexpr std::array<const char*, kStringCount> kOpenNames{"E", "B", "G", "D", "A", "E"};
  for (int string = 1; string <= kStringCount; ++string) {
    const QRectF cell(StringX(string) - kStringSpacing / 2, kStringLabelY - 9, kStringSpacing, 18);
    p.drawText(cell, Qt::AlignCenter, kOpenNames[static_cast<std::size_t>(string - 1)]);
  }

  if (first_fret > 1) {
    p.setFont(BoldFont(15));
    p.drawText(ToRect(kFretLabel), Qt::AlignRight | Qt::AlignVCenter,
               QString::number(first_fret) + "fr");
  }
}

void DrawOpenMark(QPainter& p, Point c, QColor colour) {
  p.setPen(QPen(colour, 2.5));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(c.x, c.y), kMarkerRadius, kMarkerRadius);
}

void DrawMutedMark(QPainter& p, Point c) {
  const double r = kMarkerRadius * 0.8;
  p.setPen(QPen(Rgb(kInk), 2.2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(c.x - r, c.y - r), QPointF(c.x + r, c.y + r));
  p.drawLine(QPointF(c.x - r, c.y + r), QPointF(c.x + r, c.y - r));
}

void DrawDot(QPainter& p, Point c, QColor fill, int finger) {
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawEllipse(QPointF(c.x, c.y), kDotRadius, kDotRadius);
  p.setPen(Rgb(kPaper));
  p.setFont(BoldFont(14));
  p.drawText(QRectF(c.x - kDotRadius, c.y - kDotRadius, 2 * kDotRadius, 2 * kDotRadius),
             Qt::AlignCenter, QString::number(finger));
}

void DrawFingering(QPainter& p, const Chord& chord, int first_fret) {
  for (int string = 1; string <= kStringCount; ++string) {
    const FrettedNote* played = nullptr;
    for (const FrettedNote& note : chord.notes) {
      if (note.string == string) played = &note;
    }
    if (played == nullptr) {
      DrawMutedMark(p, MarkerCentre(string));
    } else if (played->fret == 0) {
      DrawOpenMark(p, MarkerCentre(string), Rgb(played->root ? kRoot : kInk));
    } else {
      DrawDot(p, DotCentre(string, played->fret, first_fret), Rgb(played->root ? kRoot : kInk),
              played->finger);
    }
  }
}

// The fingers this chord uses, in finger order.
std::vector<int> FingersUsed(const Chord& chord) {
  std::array<bool, kFingerNames.size()> used{};
  for (const FrettedNote& note : chord.notes) {
    if (note.finger > 0 && note.finger < static_cast<int>(used.size())) {
      used[static_cast<std::size_t>(note.finger)] = true;
    }
  }
  std::vector<int> fingers;
  for (std::size_t finger = 1; finger < used.size(); ++finger) {
    if (used[finger]) fingers.push_back(static_cast<int>(finger));
  }
  return fingers;
}

// The legend: the root's and the fifth's colours, then which finger each number means, each
// number in a dot as on the fretboard, so that "1 人差し指" cannot be read as "1人".
void DrawLegend(QPainter& p, const Chord& chord) {
  p.setFont(LegendFont(13));
  const double left = kNameCentreX - 40;
  const std::array<std::pair<std::uint32_t, const char*>, 2> rows{
      {{kRoot, "ルート"}, {kInk, "5度"}}};
  double y = kLegendTop;
  for (const auto& [colour, text] : rows) {
    p.setPen(Qt::NoPen);
    p.setBrush(Rgb(colour));
    p.drawEllipse(QPointF(left + 6, y), 6, 6);
    p.setPen(Rgb(kInk));
    p.drawText(QRectF(left + 18, y - 9, 80, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromUtf8(text));
    y += kLegendRowSpacing;
  }
  double x = kFingerKeyLeft;
  for (const int finger : FingersUsed(chord)) {
    p.setPen(Qt::NoPen);
    p.setBrush(Rgb(kInk));
    p.drawEllipse(QPointF(x + kFingerKeyDotRadius, y), kFingerKeyDotRadius, kFingerKeyDotRadius);
    p.setPen(Rgb(kPaper));
    p.setFont(BoldFont(11));
    p.drawText(QRectF(x, y - kFingerKeyDotRadius, 2 * kFingerKeyDotRadius, 2 * kFingerKeyDotRadius),
               Qt::AlignCenter, QString::number(finger));
    x += 2 * kFingerKeyDotRadius + 2;
    p.setPen(Rgb(kInk));
    p.setFont(LegendFont(13));
    const QString name = QString::fromUtf8(kFingerNames[static_cast<std::size_t>(finger)]);
    p.drawText(QRectF(x, y - 9, 80, 18), Qt::AlignLeft | Qt::AlignVCenter, name);
    x += p.fontMetrics().horizontalAdvance(name) + kFingerKeyGap;
  }
}

// The chord's picture, or the waiting picture when there is no chord, drawn scale times the
// picture box's size.
QImage Draw(const Chord* chord, int scale) {
  QImage image(kWidth * scale, kHeight * scale, QImage::Format_RGB32);
  image.fill(Rgb(kPaper));
  QPainter p(&image);
  p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
  p.scale(scale, scale);

  const int first_fret = chord != nullptr ? FirstFret(*chord) : 1;
  DrawBoard(p, first_fret);

  p.setPen(Rgb(kInk));
  p.setFont(BoldFont(chord != nullptr ? 60 : 96));
  const QRectF name_box = ToRect(kName);
  if (chord != nullptr) {
    p.drawText(name_box, Qt::AlignCenter,
               QString::fromUtf8(chord->name.data(), static_cast<qsizetype>(chord->name.size())));
    DrawFingering(p, *chord, first_fret);
    DrawLegend(p, *chord);
  } else {
    p.drawText(name_box.adjusted(0, 0, 0, 60), Qt::AlignCenter, "?");
  }
  return image;
}

// Ramps between every pair of ink colours, so anti-aliased edges keep their shades in 256 colours.
std::vector<QRgb> MakePalette() {
  static constexpr std::array<std::uint32_t, 5> kBase{kPaper, kBoard, kInk, kFretWire, kRoot};
  constexpr int kPairs = kBase.size() * (kBase.size() - 1) / 2;
  constexpr int kSteps = (256 - static_cast<int>(kBase.size())) / kPairs;
  std::vector<QRgb> palette(kBase.begin(), kBase.end());
  for (std::size_t i = 0; i < kBase.size(); ++i) {
    for (std::size_t j = i + 1; j < kBase.size(); ++j) {
      const QColor a = Rgb(kBase[i]);
      const QColor b = Rgb(kBase[j]);
      for (int k = 1; k <= kSteps; ++k) {
        const double t = static_cast<double>(k) / (kSteps + 1);
        auto mix = [t](int u, int v) { return static_cast<int>(std::lround(u + (v - u) * t)); };
        palette.push_back(
            qRgb(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue())));
      }
    }
  }
  palette.resize(256, palette.front());  // a GIF colour table has a power-of-two size
  return palette;
}

std::vector<GifPixelType> Quantize(const QImage& image, const std::vector<QRgb>& palette) {
  std::unordered_map<QRgb, GifPixelType> nearest;
  std::vector<GifPixelType> pixels;
  pixels.reserve(static_cast<std::size_t>(image.width()) * image.height());
  for (int y = 0; y < image.height(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = line[x] | 0xFF000000u;
      auto [it, fresh] = nearest.try_emplace(c, 0);
      if (fresh) {
        int best = -1;
        for (std::size_t i = 0; i < palette.size(); ++i) {
          const int dr = qRed(c) - qRed(palette[i]);
          const int dg = qGreen(c) - qGreen(palette[i]);
          const int db = qBlue(c) - qBlue(palette[i]);
          const int d = dr * dr + dg * dg + db * db;
          if (best < 0 || d < best) {  // ties keep the earlier entry, so the result is stable
            best = d;
            it->second = static_cast<GifPixelType>(i);
          }
        }
      }
      pixels.push_back(it->second);
    }
  }
  return pixels;
}

// Writes an 8-bit GIF89a; on failure returns what went wrong.
std::optional<std::string> WriteGif(const QString& path, int width, int height,
                                    std::vector<GifPixelType>& pixels,
                                    const std::vector<QRgb>& palette) {
  std::vector<GifColorType> colours;
  colours.reserve(palette.size());
  for (QRgb c : palette) {
    colours.push_back({static_cast<GifByteType>(qRed(c)), static_cast<GifByteType>(qGreen(c)),
                       static_cast<GifByteType>(qBlue(c))});
  }
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
  if (map == nullptr) return "cannot make a colour map";

  const QByteArray name = QFile::encodeName(path);
  int error = 0;
  GifFileType* gif = EGifOpenFileName(name.constData(), false, &error);
  if (gif == nullptr) {
    GifFreeMapObject(map);
    return std::string("cannot open for writing: ") + GifErrorString(error);
  }
  EGifSetGifVersion(gif, true);

  std::optional<std::string> failure;
  auto fail = [&](const char* step) {
    failure = std::string(step) + ": " + GifErrorString(gif->Error);
  };
  if (EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_ERROR) {
    fail("cannot write the screen descriptor");
  } else if (EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_ERROR) {
    fail("cannot write the image descriptor");
  } else {
    for (int y = 0; y < height; ++y) {
      if (EGifPutLine(gif, pixels.data() + static_cast<std::size_t>(y) * width, width) ==
          GIF_ERROR) {
        fail("cannot write the image data");
        break;
      }
    }
  }
  GifFreeMapObject(map);  // the file keeps its own copy

  // Closing frees the handle even when it fails, and it is where the last bytes are written.
  if (EGifCloseFile(gif, &error) == GIF_ERROR && !failure) {
    failure = std::string("cannot finish the file: ") + GifErrorString(error);
  }
  return failure;
}

bool Save(const QImage& image, const QString& path, const std::vector<QRgb>& palette) {
  std::vector<GifPixelType> pixels = Quantize(image, palette);
  if (auto failure = WriteGif(path, image.width(), image.height(), pixels, palette)) {
    std::fprintf(stderr, "make-pictures: %s: %s\n", QFile::encodeName(path).constData(),
                 failure->c_str());
    return false;
  }
  // giflib creates files readable by their owner only; the pictures ship with the program.
  if (!QFile::setPermissions(
          path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther)) {
    std::fprintf(stderr, "make-pictures: %s: cannot make the file readable\n",
                 QFile::encodeName(path).constData());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-pictures OUTDIR\n");
    return 2;
  }
  // Build machines have no display; the pictures need fonts and a painter, not a screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);

  const QString out_dir = QFile::decodeName(argv[1]);
  if (!QDir().mkpath(out_dir)) {
    std::fprintf(stderr, "make-pictures: cannot create the folder %s\n", argv[1]);
    return 1;
  }
  const QStringList families = QFontDatabase::families();
  for (const char* face : kJapaneseFaces) {
    if (families.contains(QString::fromUtf8(face))) {
      japanese_face = QString::fromUtf8(face);
      break;
    }
  }
  if (japanese_face.isEmpty()) {
    std::fprintf(stderr,
                 "make-pictures: no Japanese face for the legends (Noto Sans CJK JP or IPAPGothic):"
                 " install fonts-noto-cjk or fonts-ipafont-gothic (scripts/setup)\n");
    return 1;
  }

  const QDir dir(out_dir);
  const std::vector<QRgb> palette = MakePalette();

  bool ok = true;
  auto save = [&](std::string_view stem, const Chord* chord) {
    const QString name = QString::fromUtf8(stem.data(), static_cast<qsizetype>(stem.size()));
    ok = Save(Draw(chord, 1), dir.filePath(name + ".gif"), palette) && ok;
    ok = Save(Draw(chord, 2), dir.filePath(name + "@2x.gif"), palette) && ok;
  };
  save(tavik::drill::kWaitingPictureStem, nullptr);
  for (const Chord& chord : tavik::drill::ChordSet) save(chord.file_stem, &chord);
  return ok ? 0 : 1;
}
