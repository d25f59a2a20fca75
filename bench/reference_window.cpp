// The benchmark's yardstick: an empty Qt Widgets window with the drill window's fixed size and
// caption, centred the same way, so that start-up, idle CPU and memory have a baseline that
// holds only what Qt itself costs.
#include <QApplication>
#include <QScreen>
#include <QWidget>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Guitar Tavik ver0.3"));
  window.setFixedSize(477, 416);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    window.move(area.x() + (area.width() - window.width()) / 2,
                area.y() + (area.height() - window.height()) / 2);
  }
  window.show();
  return app.exec();
}
