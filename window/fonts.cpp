#include "window/fonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <QString>
#include <cstdio>

namespace tavik::window {

namespace {

const QString kNotoSansJp = QStringLiteral("Noto Sans CJK JP");
const QString kIpaPGothic = QStringLiteral("IPAPGothic");

}  // namespace

QFont LabelFont() {
  QFont font;
  // Noto's face before IPA's, which has no bold style: Qt's synthesised bold fades on scaled
  // screens.
  font.setFamilies(
      {QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"), kNotoSansJp, kIpaPGothic});
  font.setPointSizeF(15.75);
  font.setBold(true);
  return font;
}

void UseJapaneseFallbackFont() {
  QFont font = QApplication::font();
  // The desktop's family is mostly an alias such as "Sans Serif", which a list of families
  // passes over: the regular texts are drawn in IPAPGothic, as they always have been.
  font.setFamilies({font.family(), kIpaPGothic, kNotoSansJp});
  QApplication::setFont(font);

  if (QFontDatabase::families(QFontDatabase::Japanese).isEmpty()) {
    std::fprintf(stderr,
                 "guitar-tavik: no Japanese font is installed, so the texts show as empty boxes; "
                 "install fonts-noto-cjk or fonts-ipafont-gothic\n");
  }
}

}  // namespace tavik::window
