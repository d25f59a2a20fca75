#include "window/fonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QString>
#include <QStringList>
#include <cstdio>

namespace tavik::window {

namespace {

// Debian's Japanese gothic faces, the one with a real bold weight first: IPAPGothic has only a
// regular style, whose synthesised bold is lost when the screen is scaled.
QStringList JapaneseFamilies() {
  return {QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAPGothic")};
}

}  // namespace

QFont LabelFont() {
  QFont font;
  QStringList families{QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic")};
  families += JapaneseFamilies();
  font.setFamilies(families);
  font.setPointSizeF(15.75);
  font.setBold(true);
  return font;
}

void UseJapaneseFallbackFont() {
  QFont font = QApplication::font();
  QStringList families{font.family()};
  families += JapaneseFamilies();
  font.setFamilies(families);
  QApplication::setFont(font);

  if (QFontDatabase::families(QFontDatabase::Japanese).isEmpty()) {
    std::fprintf(stderr,
                 "guitar-tavik: no Japanese font is installed, so the texts show as empty boxes; "
                 "install fonts-noto-cjk or fonts-ipafont-gothic\n");
  }
}

}  // namespace tavik::window
