#include "window/app_icon.h"

#include <QFile>
#include <QString>

namespace tavik::window {

QIcon AppIcon() {
  // Drawn from the SVG at build time (window/CMakeLists.txt), one picture a size; the sizes
  // come from tools/CMakeLists.txt.
  QIcon icon;
  for (int side : {TAVIK_ICON_SIDES}) {
    const QString path = QStringLiteral(":/icons/guitar-tavik-%1.png").arg(side);
    // addFile reads the picture only when it is shown; a missing one leaves the icon null.
    if (QFile::exists(path)) icon.addFile(path, QSize(side, side));
  }
  return icon;
}

}  // namespace tavik::window
