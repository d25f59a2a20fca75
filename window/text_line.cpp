/*
 * Paints a label through QLabel, or from glyph outlines when the screen is scaled and the bold is
 * synthetic, deciding afresh at each paint.
 */
#include "window/text_line.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace tavik::window {

bool HasOwnBold(const QFont& font) {
  // The family Qt matched, which may differ from the one requested.
  const QString family = QFontInfo(font).family();
  const QStringList styles = QFontDatabase::styles(family);
  return std::any_of(styles.begin(), styles.end(), [&family](const QString& style) {
    return QFontDatabase::weight(family, style) >= QFont::Bold;
  });
}

TextLine::TextLine(const QString& text, QWidget* parent) : QLabel(text, parent) {}

void TextLine::paintEvent(QPaintEvent* event) {
  // The font database is searched last, only for bold text on a scaled screen.
  if (devicePixelRatioF() <= 1.0 || !font().bold() || HasOwnBold(font())) {
    QLabel::paintEvent(event);
    return;
  }
  // The labels are left- and top-aligned single lines without a frame.
  const QRect area = contentsRect();
  QPainterPath path;
  // addText takes the baseline: top 0 with ascent 14 gives y = 14.
  path.addText(area.left(), area.top() + QFontMetricsF(font()).ascent(), font(), text());
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setClipRect(area);
  painter.fillPath(
      path, palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
}

}  // namespace tavik::window
