#include "window/text_line.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>

#include "window/fonts.h"

namespace tavik::window {
namespace {

int DarkPixels(QWidget& widget) {
  const QImage image = widget.grab().toImage();
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) count += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
  }
  return count;
}

// The bold of the text lines, as ink against the same line in the regular weight, at the scale
// the tests run at (ctest runs them also at 1.5 and 2 with IPAPGothic, which has no bold face:
// there Qt's own thickening adds a third at scale 1 but hardly more than a quarter at scale 2).
TEST(TextLineTest, BoldHoldsAtTheScreensScale) {
  const QString text = QStringLiteral("コードは押さえられましたか？");
  TextLine bold(text, nullptr);
  bold.setFont(LabelFont());
  QFont regular_font = LabelFont();
  regular_font.setBold(false);
  TextLine regular(text, nullptr);
  regular.setFont(regular_font);
  for (TextLine* line : {&bold, &regular}) line->resize(393, 41);

  const double ratio = static_cast<double>(DarkPixels(bold)) / DarkPixels(regular);
  EXPECT_GT(ratio, 1.45) << QFontInfo(bold.font()).family().toStdString() << " at scale "
                         << bold.devicePixelRatioF();
}

}  // namespace
}  // namespace tavik::window
