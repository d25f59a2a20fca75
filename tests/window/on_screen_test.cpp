// What a person sees of the window and its boxes on a real X server: each is grabbed from the
// screen, as the server holds its pixels, and looked at. Run under Xvfb at several scales by
// on_screen_test.sh.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>

#include "tests/window/fake_sound.h"
#include "window/form1.h"

namespace tavik::window {
namespace {

// The share of a picture's pixels near the window colour, and of dark ink (text, the diagram's
// lines). A box drawn black, or never drawn, has no window colour at all.
struct Look {
  double window_colour = 0;
  double ink = 0;
};

Look LookAt(const QImage& picture, const QColor& window_colour) {
  const QImage image = picture.convertToFormat(QImage::Format_RGB32);
  long near_window = 0;
  long dark = 0;
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = row[x];
      const int distance = std::abs(qRed(pixel) - window_colour.red()) +
                           std::abs(qGreen(pixel) - window_colour.green()) +
                           std::abs(qBlue(pixel) - window_colour.blue());
      if (distance <= 24) ++near_window;
      if (qGray(pixel) < 110) ++dark;
    }
  }
  const double pixels = static_cast<double>(image.width()) * image.height();
  if (pixels == 0) return {};
  return {static_cast<double>(near_window) / pixels, static_cast<double>(dark) / pixels};
}

// The widget's window as the X server shows it, at device pixels.
QImage OnScreen(QWidget& widget) {
  QScreen* screen = widget.screen();
  return screen->grabWindow(widget.winId()).toImage();
}

void ExpectLooksLikeAWindowWithText(QWidget& widget, const std::string& what) {
  const Look look = LookAt(OnScreen(widget), widget.palette().color(QPalette::Window));
  EXPECT_GT(look.window_colour, 0.6) << what << ": little of it is the window colour";
  EXPECT_GT(look.ink, 0.002) << what << ": no text ink";
  EXPECT_LT(look.ink, 0.25) << what << ": mostly dark";
}

class OnScreenTest : public ::testing::Test {
 protected:
  OnScreenTest() : form(sound, QStringLiteral(TAVIK_APP_FOLDER)) {
    form.Load();
    form.show();
    QApplication::setActiveWindow(&form);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
  }

  QPushButton* Button(const char* name) {
    return form.findChild<QPushButton*>(QString::fromLatin1(name));
  }
  void Click(const char* name) { QTest::mouseClick(Button(name), Qt::LeftButton); }

  // Presses Exit; each box that opens is looked at once it has been on screen a moment, then
  // dismissed. The boxes' texts, in order.
  std::vector<std::string> ExitAndLookAtBoxes() {
    std::vector<std::string> texts;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible() || !QTest::qWaitForWindowExposed(box)) return;
      poll.stop();
      // The one-second repaint of the window behind has come at least once.
      QTest::qWait(1200);
      texts.push_back(box->text().toStdString());
      ExpectLooksLikeAWindowWithText(*box, "box " + texts.back());
      box->button(QMessageBox::Ok)->click();
      poll.start(5);
    });
    poll.start(5);
    Click("Command3");
    return texts;
  }

  Journal journal;
  FakeSound sound{journal};
  Form1 form;
};

TEST_F(OnScreenTest, TheWindowShowsItsTextsAndTheDiagram) {
  ExpectLooksLikeAWindowWithText(form, "the window waiting");
  Click("Command1");
  Click("Command1");  // A played: its diagram shows
  QTest::qWait(100);
  const QImage window = OnScreen(form);
  auto* picture = form.findChild<QLabel*>(QStringLiteral("Picture1"));
  const qreal ratio = form.devicePixelRatioF();
  const QRect area(picture->geometry().topLeft() * ratio, picture->size() * ratio);
  const Look diagram = LookAt(window.copy(area), Qt::white);
  EXPECT_GT(diagram.window_colour, 0.4) << "the diagram's white ground";
  EXPECT_GT(diagram.ink, 0.01) << "the diagram's lines and names";
}

TEST_F(OnScreenTest, TheReportShowsItsLine) {
  Click("Command1");
  Click("Command1");
  EXPECT_EQ(ExitAndLookAtBoxes(), (std::vector<std::string>{"正解率： 100%"}));
}

TEST_F(OnScreenTest, ReallyAndTheReportAfterItShowTheirLines) {
  EXPECT_EQ(ExitAndLookAtBoxes(), (std::vector<std::string>{"Really?", "正解率： 0%"}));
}

}  // namespace
}  // namespace tavik::window

int main(int argc, char** argv) {
  // A real X server: the point is what the server shows.
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
