#include "window/picture_box.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPen>

namespace tavik::window {

namespace {

constexpr qreal kFocusMarkWidth = 2.0;

// A plain label's role follows its content (text, or image once it has a picture), and Qt
// tells screen readers of no role change, so they would go on calling the picture a text.
QAccessibleInterface* ImageAccessible(const QString& class_name, QObject* object) {
  if (class_name != QLatin1String(PictureBox::staticMetaObject.className()) ||
      !object->isWidgetType()) {
    return nullptr;
  }
  return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Graphic);
}

}  // namespace

PictureBox::PictureBox(QWidget* parent) : QLabel(parent) {
  static const bool factory_installed = [] {
    QAccessible::installFactory(&ImageAccessible);
    return true;
  }();
  static_cast<void>(factory_installed);
}

void PictureBox::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!hasFocus()) return;
  // An outline in the highlight colour just inside the border, as the buttons show theirs: the
  // style's own focus rectangle would tint the whole diagram.
  QPainter painter(this);
  const qreal width = kFocusMarkWidth;
  painter.setPen(QPen(palette().color(QPalette::Highlight), width));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRectF(contentsRect()).adjusted(width / 2, width / 2, -width / 2, -width / 2));
}

}  // namespace tavik::window
