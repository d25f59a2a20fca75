#include "window/app_icon.h"

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace tavik::window {

QIcon AppIcon() {
  QSvgRenderer renderer(QStringLiteral(":/icons/guitar-tavik.svg"));
  QIcon icon;
  if (!renderer.isValid()) return icon;
  for (int side : {16, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

void UseJapaneseFallbackFont() {
  QFont font = QApplication::font();
  font.setFamilies(
      {font.family(), QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")});
  QApplication::setFont(font);
}

}  // namespace tavik::window
