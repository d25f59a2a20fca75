#include "window/picture_box.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace tavik::window {

namespace {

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
  QStylePainter painter(this);
  QStyleOptionFocusRect option;
  option.initFrom(this);
  option.rect = contentsRect();
  option.backgroundColor = palette().color(backgroundRole());
  painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
}

}  // namespace tavik::window
