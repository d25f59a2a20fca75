#include "window/form1.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <string>
#include <utility>
#include <vector>

#include "tests/window/fake_sound.h"
#include "window/announcer.h"

namespace tavik::window {
namespace {

// Dismisses each message box as it opens, noting its text and whether the window still showed.
class BoxDismisser : public QObject {
 public:
  BoxDismisser(Journal& journal, const QWidget& form) : journal_(journal), form_(form) {
    connect(&timer_, &QTimer::timeout, this, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      journal_.lines.push_back("box " + box->text().toStdString() +
                               (form_.isVisible() ? " (window open)" : " (window closed)"));
      EXPECT_EQ(box->windowTitle(), "Guitar Tavik");
      // Wide enough for a window manager to show the title whole, in bold.
      QFont title_font = box->font();
      title_font.setBold(true);
      EXPECT_GE(box->width(), 2 * QFontMetrics(title_font).horizontalAdvance("Guitar Tavik"));
      EXPECT_EQ(box->buttons().size(), 1);
      box->button(QMessageBox::Ok)->click();
    });
    timer_.start(5);
  }

 private:
  Journal& journal_;
  const QWidget& form_;
  QTimer timer_;
};

QString BuiltFolder() { return QStringLiteral(TAVIK_APP_FOLDER); }

class Form1Test : public ::testing::Test {
 protected:
  explicit Form1Test(QString folder = BuiltFolder()) : form(sound, std::move(folder)) {
    QObject::connect(&form, &Form1::finished, [this](int code) {
      journal.lines.push_back("finished " + std::to_string(code));
    });
    form.Load();
    form.show();
    QApplication::setActiveWindow(&form);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
  }

  template <typename T>
  T* Child(const char* name) {
    return form.findChild<T*>(QString::fromLatin1(name));
  }
  QString Text(const char* label) { return Child<QLabel>(label)->text(); }
  QString Caption(const char* button) { return Child<QPushButton>(button)->text(); }
  void Click(const char* button) { QTest::mouseClick(Child<QPushButton>(button), Qt::LeftButton); }

  Journal journal;
  FakeSound sound{journal};
  Form1 form;
};

TEST_F(Form1Test, OpensFixedWithItsLayoutAndWaitingTexts) {
  EXPECT_EQ(form.windowTitle(), "Guitar Tavik ver0.3");
  EXPECT_EQ(form.size(), QSize(477, 416));
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_FALSE(form.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(form.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(form.windowIcon().isNull());
  // Every repaint a whole second after the one before, not up to 5 % early.
  EXPECT_EQ(Child<QTimer>("Timer1")->timerType(), Qt::PreciseTimer);
  EXPECT_EQ(Child<QTimer>("Timer1")->interval(), 1000);

  const std::pair<const char*, QRect> geometry[] = {
      {"Label1", {16, 8, 393, 49}},      {"Command1", {56, 312, 113, 33}},
      {"Command2", {256, 312, 113, 33}}, {"Label2", {48, 264, 393, 41}},
      {"Picture1", {8, 40, 321, 217}},   {"Command3", {352, 56, 113, 41}}};
  for (const auto& [name, rect] : geometry) {
    EXPECT_EQ(Child<QWidget>(name)->geometry(), rect) << name;
  }

  EXPECT_EQ(Text("Label1"), "お待ちください");
  EXPECT_EQ(Text("Label2"), "お待ちください");
  EXPECT_EQ(Caption("Command1"), "OK");
  EXPECT_EQ(Caption("Command2"), "NG");
  EXPECT_EQ(Caption("Command3"), "Exit");
  EXPECT_TRUE(Child<QLabel>("Picture1")->pixmap().isNull());
  EXPECT_EQ(journal.lines, Lines{"open"});
}

TEST_F(Form1Test, TextLinesUseABoldJapaneseGothicAndFocusStartsOnOk) {
  for (const char* name : {"Label1", "Label2"}) {
    const QFontInfo info(Child<QLabel>(name)->font());
    EXPECT_TRUE(info.family() == "IPAPGothic" || info.family() == "Noto Sans CJK JP" ||
                info.family().contains("Gothic") || info.family().contains("ゴシック"))
        << name << ": " << info.family().toStdString();
    EXPECT_TRUE(info.bold()) << name;
    // Where a face with a real bold weight is installed, that face draws the lines: a
    // synthesised bold is lost on scaled screens.
    if (QFontDatabase::families().contains("Noto Sans CJK JP")) {
      EXPECT_EQ(info.family(), "Noto Sans CJK JP") << name;
      EXPECT_EQ(info.styleName(), "Bold") << name;
    }
    EXPECT_DOUBLE_EQ(Child<QLabel>(name)->font().pointSizeF(), 15.75);
  }
  EXPECT_EQ(QApplication::focusWidget(), Child<QWidget>("Command1"));
  // Tab order: OK, NG, the picture, Exit.
  EXPECT_EQ(Child<QWidget>("Command1")->nextInFocusChain(), Child<QWidget>("Command2"));
  EXPECT_EQ(Child<QWidget>("Command2")->nextInFocusChain(), Child<QWidget>("Picture1"));
  EXPECT_EQ(Child<QWidget>("Picture1")->nextInFocusChain(), Child<QWidget>("Command3"));
  // The picture box lies over the prompt line, not under it.
  EXPECT_EQ(form.childAt(100, 50), Child<QWidget>("Picture1"));
}

TEST_F(Form1Test, QuestionThenVerdictByClicks) {
  Click("Command1");
  EXPECT_EQ(Text("Label1"), "Aのパワーコードを弾いてください。");
  EXPECT_EQ(Text("Label2"), "コードは押さえられましたか？");
  EXPECT_EQ(Caption("Command1"), "OK");
  EXPECT_EQ(Caption("Command2"), "NG");
  auto* picture = Child<QLabel>("Picture1");
  EXPECT_FALSE(picture->pixmap().isNull());
  EXPECT_EQ(picture->size(), picture->pixmap().deviceIndependentSize().toSize() + QSize(4, 4));
  EXPECT_EQ(picture->accessibleName(), "コードの押さえ方");

  Click("Command2");
  EXPECT_EQ(Text("Label1"), "Aのパワーコードを弾いてください。");
  EXPECT_EQ(Text("Label2"), "ざんねんです！！");
  EXPECT_EQ(Caption("Command1"), "OK");
  EXPECT_EQ(Caption("Command2"), "OK");
  EXPECT_EQ(picture->accessibleName(), "A5の押さえ方");
  EXPECT_EQ(picture->accessibleDescription().toStdString(),
            "A5（Aのパワーコード）。6弦5フレットを人差し指で押さえる（ルート）、"
            "5弦7フレットを薬指で押さえる（5度）。4弦から1弦は弾きません。");
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(picture);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->text(QAccessible::Description), picture->accessibleDescription());
  EXPECT_EQ(journal.lines, (Lines{"open", "play 5"}));
  EXPECT_EQ(form.drill_state().NgMark[5], 1);
}

// What a screen reader learns without the focus moving: each announcement, as
// "name | description". Qt raises accessible events only once a screen reader has asked for
// them, which none does on the offscreen platform, so the announcer's own report is read, and
// the notification it shows is checked as a screen reader finds it.
class Announcements {
 public:
  explicit Announcements(Form1& form) : announcer_(*form.findChild<Announcer*>()) {
    QObject::connect(&announcer_, &Announcer::announced,
                     [this](const QString& text, const QString& detail) {
                       lines_.push_back(text.toStdString() + " | " + detail.toStdString());
                     });
  }
  Lines TakeAll() { return std::exchange(lines_, {}); }
  // The notification as a screen reader reads it.
  std::string Read() const {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&announcer_);
    EXPECT_EQ(accessible->role(), QAccessible::Notification);
    if (accessible->state().invisible) return "(hidden)";
    return accessible->text(QAccessible::Name).toStdString() + " | " +
           accessible->text(QAccessible::Description).toStdString();
  }

 private:
  Announcer& announcer_;
  Lines lines_;
};

TEST_F(Form1Test, WindowIsAFrameNamedByItsCaptionAndThePictureAnImage) {
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&form);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->role(), QAccessible::Window);
  EXPECT_EQ(window->text(QAccessible::Name), "Guitar Tavik ver0.3");
  // An image before its first picture too: screen readers learn of no change of role.
  QAccessibleInterface* picture = QAccessible::queryAccessibleInterface(Child<QLabel>("Picture1"));
  EXPECT_EQ(picture->role(), QAccessible::Graphic);
  Click("Command1");
  EXPECT_EQ(picture->role(), QAccessible::Graphic);
}

TEST_F(Form1Test, QuestionAndVerdictAreAnnouncedOnceAndButtonsSayAndShowWhatTheyDoNext) {
  const QString go_on = "次の問題を出して、順番を進めます。";
  const QString same_place = "順番を進めずに、今の位置の問題を出します。";
  const QString played = "弾けました。";
  const QString missed = "弾けませんでした。";
  EXPECT_EQ(Child<QWidget>("Command1")->accessibleDescription(), go_on);
  EXPECT_EQ(Child<QWidget>("Command2")->accessibleDescription(), same_place);

  struct Step {
    const char* what;
    const char* button;
    Lines announcements;
    QString command1, command2;  // descriptions afterwards
  };
  const Step steps[] = {
      {"question",
       "Command1",
       {"Aのパワーコードを弾いてください。 | コードは押さえられましたか？"},
       played,
       missed},
      {"verdict OK",
       "Command1",
       {"おめでとうございます！！ | A5の押さえ方を表示しています。"},
       go_on,
       same_place},
      {"question in place",
       "Command2",
       {"Gのパワーコードを弾いてください。 | コードは押さえられましたか？"},
       played,
       missed},
      {"verdict NG",
       "Command2",
       {"ざんねんです！！ | G5の押さえ方を表示しています。"},
       go_on,
       same_place},
  };
  Announcements announcements(form);
  EXPECT_EQ(announcements.Read(), "(hidden)");
  for (const Step& step : steps) {
    Click(step.button);
    EXPECT_EQ(announcements.TakeAll(), step.announcements) << step.what;
    EXPECT_EQ(announcements.Read(), step.announcements.at(0)) << step.what;
    EXPECT_EQ(Child<QWidget>("Command1")->accessibleDescription(), step.command1) << step.what;
    EXPECT_EQ(Child<QWidget>("Command2")->accessibleDescription(), step.command2) << step.what;
    // The eye tells the two buttons apart by the same words.
    EXPECT_EQ(Child<QWidget>("Command1")->toolTip(), step.command1) << step.what;
    EXPECT_EQ(Child<QWidget>("Command2")->toolTip(), step.command2) << step.what;
  }
  // The texts on screen are the drill's own, untouched by what is spoken.
  EXPECT_EQ(Text("Label1"), "Gのパワーコードを弾いてください。");
  EXPECT_EQ(Text("Label2"), "ざんねんです！！");
  EXPECT_EQ(Caption("Command2"), "OK");
}

TEST_F(Form1Test, ReturnAndKeypadEnterPressTheFocusedButton) {
  struct Case {
    const char* button;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    Lines journal;  // after the press, and after dismissing any box
  };
  const Case cases[] = {
      {"Command1", Qt::Key_Return, Qt::NoModifier, {"open"}},
      {"Command2", Qt::Key_Enter, Qt::KeypadModifier, {"open", "play 5"}},
      {"Command1", Qt::Key_Enter, Qt::KeypadModifier, {"open", "play 5"}},
      {"Command3",
       Qt::Key_Return,
       Qt::NoModifier,
       {"open", "play 5", "box 正解率： 0% (window open)"}},
  };
  BoxDismisser dismisser(journal, form);
  for (const Case& c : cases) {
    auto* button = Child<QPushButton>(c.button);
    button->setFocus();
    QTest::keyClick(button, c.key, c.modifiers);
    EXPECT_EQ(journal.lines, c.journal) << c.button << " " << c.key;
  }
  // OK, NG (the verdict on A), then OK once more: a new question on G.
  EXPECT_EQ(Text("Label1"), "Gのパワーコードを弾いてください。");
  EXPECT_EQ(Text("Label2"), "コードは押さえられましたか？");
}

TEST_F(Form1Test, FocusMarkShowsFromTheStartAndOnThePicture) {
  auto* ok = Child<QWidget>("Command1");
  auto* picture = Child<QWidget>("Picture1");
  const QImage ok_focused = ok->grab().toImage();
  picture->setFocus();
  EXPECT_NE(ok->grab().toImage(), ok_focused);
  const QImage picture_focused = picture->grab().toImage();
  Child<QWidget>("Command3")->setFocus();
  EXPECT_NE(picture->grab().toImage(), picture_focused);
}

TEST_F(Form1Test, ExitRightAfterStartUpAsksReallyClosesThenReports) {
  BoxDismisser dismisser(journal, form);
  Click("Command3");
  EXPECT_EQ(journal.lines, (Lines{"open", "box Really? (window open)", "close port",
                                  "box 正解率： 0% (window closed)", "finished 0"}));
  EXPECT_FALSE(form.isVisible());
}

TEST_F(Form1Test, ExitAfterAVerdictOnlyReportsAndKeepsTheDrillGoing) {
  BoxDismisser dismisser(journal, form);
  Click("Command1");
  Click("Command1");  // A played
  Click("Command1");  // G asked
  Click("Command3");
  Click("Command3");
  EXPECT_EQ(journal.lines, (Lines{"open", "play 5", "box 正解率： 100% (window open)",
                                  "box 正解率： 100% (window open)"}));
  Click("Command2");  // still the verdict on G
  EXPECT_EQ(Text("Label2"), "ざんねんです！！");
  EXPECT_TRUE(form.isVisible());
}

TEST_F(Form1Test, CloseBoxWhileAQuestionWaitsClosesThePortWithoutReport) {
  BoxDismisser dismisser(journal, form);
  Click("Command1");
  form.close();
  EXPECT_EQ(journal.lines, (Lines{"open", "close port", "finished 0"}));
}

TEST_F(Form1Test, SignalEndsLikeTheCloseBoxEvenWithABoxOpen) {
  QTimer::singleShot(20, &form, [this] { form.EndBySignal(15); });
  Click("Command3");  // "Really?" waits for the user until the signal arrives
  EXPECT_EQ(journal.lines, (Lines{"open", "close port", "finished 143"}));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// A click queued behind the running handler, delivered after a signal has arrived but before
// the signal's own notice: it starts no drill step, and the program ends as the signal asks.
TEST_F(Form1Test, NoHandlerStartsOnceASignalHasArrived) {
  int arrived = 0;
  form.EndWhenSignalled([&arrived] { return arrived; });
  Click("Command1");  // the question
  arrived = 15;
  Click("Command1");  // would be the verdict, with its one-second hold
  EXPECT_EQ(journal.lines, (Lines{"open", "close port", "finished 143"}));
  EXPECT_EQ(Text("Label2"), "コードは押さえられましたか？");
}

// ctest runs the tests below once more at QT_SCALE_FACTOR=2, where a logical pixel has two
// device pixels: the picture drawn at twice the size is shown there, in the same room.
qreal ExpectedPixelRatio() { return qEnvironmentVariableIntValue("QT_SCALE_FACTOR") == 2 ? 2 : 1; }

TEST_F(Form1Test, ShowsThePictureDrawnForTheScreensPixelRatio) {
  EXPECT_EQ(form.devicePixelRatioF(), ExpectedPixelRatio());
  Click("Command1");
  const QPixmap pixmap = Child<QLabel>("Picture1")->pixmap();
  EXPECT_EQ(pixmap.devicePixelRatio(), ExpectedPixelRatio());
  EXPECT_EQ(pixmap.size(), QSize(317, 213) * ExpectedPixelRatio());
  EXPECT_EQ(Child<QWidget>("Picture1")->size(), QSize(321, 217));
}

// A copy of the built pictures without those drawn at twice the size.
QString FolderWithoutDoubleSize(QTemporaryDir& dir) {
  QDir().mkpath(dir.path() + "/DAT");
  for (const QString& file : QDir(BuiltFolder() + "/DAT").entryList(QDir::Files)) {
    if (!file.contains("@2x"))
      QFile::copy(BuiltFolder() + "/DAT/" + file, dir.path() + "/DAT/" + file);
  }
  return dir.path();
}

class SingleSizePicturesTest : public Form1Test {
 protected:
  SingleSizePicturesTest() : Form1Test(FolderWithoutDoubleSize(dir)) {}
  static QTemporaryDir dir;
};
QTemporaryDir SingleSizePicturesTest::dir;

TEST_F(SingleSizePicturesTest, ShowsTheOrdinaryPictureAtAnyPixelRatio) {
  EXPECT_EQ(form.devicePixelRatioF(), ExpectedPixelRatio());
  Click("Command1");
  const QPixmap pixmap = Child<QLabel>("Picture1")->pixmap();
  EXPECT_EQ(pixmap.devicePixelRatio(), 1.0);
  EXPECT_EQ(pixmap.size(), QSize(317, 213));
  EXPECT_EQ(Child<QWidget>("Picture1")->size(), QSize(321, 217));
}

// A copy of the built pictures in which one file is damaged.
QString FolderWithDamaged(QTemporaryDir& dir, const QString& name) {
  QDir().mkpath(dir.path() + "/DAT");
  for (const QString& file : QDir(BuiltFolder() + "/DAT").entryList(QDir::Files)) {
    QFile::copy(BuiltFolder() + "/DAT/" + file, dir.path() + "/DAT/" + file);
  }
  QFile damaged(dir.path() + "/DAT/" + name);
  damaged.remove();
  EXPECT_TRUE(damaged.open(QIODevice::WriteOnly));
  damaged.write("GIF89a this is not a picture");
  return dir.path();
}

class DamagedPictureTest : public Form1Test {
 protected:
  DamagedPictureTest() : Form1Test(FolderWithDamaged(dir, "[005]Ampow.gif")) {}
  static QTemporaryDir dir;
};
QTemporaryDir DamagedPictureTest::dir;

TEST_F(DamagedPictureTest, ReportsTheFileAndEndsWithThePortClosed) {
  QSignalSpy finished(&form, &Form1::finished);
  QString box_text;
  QTimer::singleShot(0, [&] {
    QTimer* poll = new QTimer(&form);
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        box_text = box->text();
        box->accept();
        poll->stop();
      }
    });
    poll->start(5);
  });
  Click("Command1");
  Click("Command1");  // the verdict sounds A, then its diagram fails to load
  EXPECT_TRUE(box_text.contains("[005]Ampow.gif")) << box_text.toStdString();
  EXPECT_TRUE(box_text.contains("画像ファイル")) << box_text.toStdString();
  EXPECT_EQ(journal.lines, (Lines{"open", "play 5", "close port", "finished 1"}));
  // The handler stopped at the picture: the captions were never set to "OK" / "OK".
  EXPECT_EQ(Caption("Command2"), "NG");
  EXPECT_FALSE(form.isVisible());
}

}  // namespace
}  // namespace tavik::window
