// Renders the icon's SVG as a square PNG, at build time: the window's icon is made of these
// pictures, and the same ones are installed for the desktop's icon theme, so the menu and the
// title bar show one picture.
//
//   render-icon SVG SIDE PNG
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char* argv[]) {
  // The SVG may one day hold text, which needs the font machinery of a GUI application.
  QGuiApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: render-icon SVG SIDE PNG\n");
    return 2;
  }
  bool side_ok = false;
  const int side = QString::fromLocal8Bit(argv[2]).toInt(&side_ok);
  if (!side_ok || side < 1 || side > 1024) {
    std::fprintf(stderr, "render-icon: bad side %s\n", argv[2]);
    return 2;
  }
  QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
  if (!renderer.isValid()) {
    std::fprintf(stderr, "render-icon: cannot read %s\n", argv[1]);
    return 1;
  }
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter);
  painter.end();
  if (!image.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
    std::fprintf(stderr, "render-icon: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
