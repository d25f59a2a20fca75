#include "window/fonts.h"

#include <fontconfig/fontconfig.h>

#include <QApplication>
#include <QString>
#include <QTimer>
#include <cstdio>

namespace tavik::window {

namespace {

const QString kNotoSansJp = QStringLiteral("Noto Sans CJK JP");
const QString kIpaPGothic = QStringLiteral("IPAPGothic");

// Asks fontconfig for one face that covers Japanese. Qt's own
// list of families by writing system loads every family first, which cost the start-up 5-8 ms.
bool AnyJapaneseFace() {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(":lang=ja"));
  FcObjectSet* family = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* faces = pattern && family ? FcFontList(nullptr, pattern, family) : nullptr;
  const bool any = faces && faces->nfont > 0;
  if (faces) FcFontSetDestroy(faces);
  if (family) FcObjectSetDestroy(family);
  if (pattern) FcPatternDestroy(pattern);
  return any;
}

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

  // Looked at once the event loop runs, so that the window is not held back by it.
  QTimer::singleShot(0, qApp, [] {
    if (!AnyJapaneseFace()) {
      std::fprintf(stderr,
                   "guitar-tavik: no Japanese font is installed, so the texts show as empty "
                   "boxes; install fonts-noto-cjk or fonts-ipafont-gothic\n");
    }
  });
}

}  // namespace tavik::window
