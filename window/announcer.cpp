#include "window/announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace tavik::window {

namespace {

QAccessibleInterface* NotificationAccessible(const QString& class_name, QObject* object) {
  if (class_name != QLatin1String(Announcer::staticMetaObject.className()) ||
      !object->isWidgetType()) {
    return nullptr;
  }
  return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
}

}  // namespace

Announcer::Announcer(QWidget* parent) : QWidget(parent) {
  static const bool factory_installed = [] {
    QAccessible::installFactory(&NotificationAccessible);
    return true;
  }();
  static_cast<void>(factory_installed);
  setObjectName(QStringLiteral("Announcer"));
  setGeometry(0, 0, 0, 0);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Hidden until the first news; afterwards it holds the latest.
  hide();
}

void Announcer::Announce(const QString& text, const QString& detail) {
  setAccessibleName(text);
  setAccessibleDescription(detail);
  // Qt reports a widget's showing as the AT-SPI state "showing", which is what screen readers
  // take as the notification's appearance.
  hide();
  show();
  emit announced(text, detail);
}

}  // namespace tavik::window
