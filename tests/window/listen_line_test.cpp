// Listen mode's line and meter: what the line says for each thing heard, where the two sit, and
// what the window does when the microphone hears, fails, or is stopped at the verdict. The
// microphone is a fake fed by the test, as the capture's thread would feed the real one.
#include "window/listen_line.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <span>
#include <thread>
#include <vector>

#include "app/module_digests.h"
#include "listen/module/hearing.h"
#include "sound/chord_sound.h"
#include "window/announcer.h"
#include "window/form1.h"

namespace tavik::window {
namespace {

using listen::Heard;
using listen::HeardKind;

struct HeardCase {
  Heard heard;
  drill::ChordIndex asked;
  double peak_dbfs;
  const char* text;
};

TEST(HeardTextTest, NamesTheChordHeardAgainstTheOneAskedAndBlamesABadLevel) {
  const HeardCase cases[] = {
      {{HeardKind::kPowerChord, 9}, 5, -20, "聞こえたコード：A5 ✓"},
      {{HeardKind::kPowerChord, 4}, 5, -20, "A5 ではなく E5 に聞こえました"},
      // A fret off: the sharp is named, the asked chord is not taken for it.
      {{HeardKind::kPowerChord, 1}, 0, -20, "C5 ではなく C#5 に聞こえました"},
      {{HeardKind::kPowerChord, 11}, 6, -20, "聞こえたコード：B5 ✓"},
      {{HeardKind::kOther, -1}, 5, -20, "パワーコードではないようです"},
      {{HeardKind::kSilent, -1}, 5, -20, ""},
      // The chord asked is named at any level; anything else at a bad level blames the level.
      {{HeardKind::kPowerChord, 9}, 5, -55, "聞こえたコード：A5 ✓"},
      {{HeardKind::kPowerChord, 9}, 5, 0, "聞こえたコード：A5 ✓"},
      {{HeardKind::kOther, -1}, 5, -55, "音が小さすぎて聞き取れません"},
      {{HeardKind::kPowerChord, 4}, 5, -0.2, "音が大きすぎて割れています"},
      {{HeardKind::kPowerChord, 4}, 5, -40, "A5 ではなく E5 に聞こえました"},
      {{HeardKind::kSilent, -1}, 5, 0, ""},
      // A knock or a cough has no pitch: the line stays as it was, whatever its level.
      {{HeardKind::kOther, -1, listen::Why::kNone, false}, 5, -20, ""},
      {{HeardKind::kOther, -1, listen::Why::kNone, false}, 5, -55, ""},
      {{HeardKind::kOther, -1, listen::Why::kNone, false}, 5, 0, ""},
  };
  for (const HeardCase& c : cases) {
    EXPECT_EQ(HeardText(c.heard, c.asked, c.peak_dbfs), QString::fromUtf8(c.text)) << c.text;
  }
}

TEST(HeardTextTest, SaysWhyAStrumWasNotTheChordAsked) {
  using listen::Why;
  const HeardCase cases[] = {
      // From the roots: a fret off either way, the shape a string over either way.
      {{HeardKind::kPowerChord, 1}, 0, -20, "C5 ではなく C#5：1フレット高い"},
      {{HeardKind::kPowerChord, 8}, 5, -20, "A5 ではなく G#5：1フレット低い"},
      {{HeardKind::kPowerChord, 4}, 5, -20, "A5 ではなく E5：ルートの弦が違う"},
      {{HeardKind::kPowerChord, 2}, 5, -20, "A5 ではなく D5：ルートの弦が違う"},
      {{HeardKind::kPowerChord, 11}, 0, -20, "C5 ではなく B5：1フレット低い"},
      {{HeardKind::kPowerChord, 4}, 0, -20, "C5 ではなく E5 に聞こえました"},
      // What the analysis found comes first; the chord asked and a bad level have no reason.
      {{HeardKind::kOther, -1, Why::kThirdRinging},
       5,
       -20,
       "パワーコードではない：3度が鳴っている"},
      {{HeardKind::kOther, -1, Why::kSingleNote}, 5, -20, "パワーコードではない：単音"},
      {{HeardKind::kPowerChord, 4, Why::kLowerString},
       5,
       -20,
       "A5 ではなく E5：低い弦が鳴っている"},
      {{HeardKind::kOther, -1, Why::kNoFifth}, 5, -55, "音が小さすぎて聞き取れません"},
      {{HeardKind::kPowerChord, 9}, 5, -20, "聞こえたコード：A5 ✓"},
      {{HeardKind::kSilent, -1}, 5, -20, ""},
  };
  for (const HeardCase& c : cases) {
    EXPECT_EQ(HeardWhyText(c.heard, c.asked, c.peak_dbfs), QString::fromUtf8(c.text)) << c.text;
  }
}

TEST(LevelTextTest, SaysTheLevelInDecibelsAndWhetherItIsGood) {
  const std::pair<double, const char*> cases[] = {
      {-90, "音が届いていません"},
      {-52.4, "-52 dB、小さすぎます"},
      {-40, "-40 dB、少し小さめです"},
      {-12, "-12 dB、ちょうど良い大きさです"},
      {-0.3, "0 dB、大きすぎて音が割れています"},
      {3, "0 dB、大きすぎて音が割れています"},
  };
  for (const auto& [level, text] : cases) {
    EXPECT_EQ(LevelText(level), QString::fromUtf8(text)) << level;
  }
}

// Waits up to `timeout_ms` for the label to read `expected`, as QTRY_COMPARE does, but fails the
// test when it does not: QtTest's macros tell QtTest, which this runner does not hear, and return
// from the test quietly.
::testing::AssertionResult SaysSoon(const QLabel* label, const QString& expected,
                                    int timeout_ms = 5000) {
  if (QTest::qWaitFor([&] { return label->text() == expected; }, timeout_ms)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "it says \"" << label->text().toStdString()
                                       << "\", not \"" << expected.toStdString() << "\"";
}

// Hands the test the callbacks of the latest Start; records starts and stops.
class FakeMicrophone : public sound::Microphone {
 public:
  explicit FakeMicrophone(std::vector<std::string>& log) : log_(log) {}
  void Start(Events events) override {
    log_.push_back("start");
    block_ = std::move(events.block);
    failed_ = std::move(events.failed);
    nothing_arrives_ = std::move(events.nothing_arrives);
    back_ = std::move(events.back);
  }
  void Stop() override {
    log_.push_back("stop");
    block_ = nullptr;
    failed_ = nullptr;
  }
  Block block_;
  Failed failed_;
  Notice nothing_arrives_;
  Notice back_;

 private:
  std::vector<std::string>& log_;
};

class QuietSound : public sound::ChordSound {
 public:
  void OpenMidiOut() override {}
  void PlayPowerChord(drill::ChordIndex /*chord*/) override { ++chords; }
  void CloseMidiOut() override {}
  int chords = 0;
};

class ListenModeTest : public ::testing::Test {
 protected:
  explicit ListenModeTest(bool judge = false) {
    auto microphone = std::make_unique<FakeMicrophone>(log);
    mic = microphone.get();
    const sound::ModulePlace module =
        sound::ModuleIn(std::string(TAVIK_APP_FOLDER), listen_module::kHearingModuleFileName,
                        app::kHearingModuleDigest);
    form = std::make_unique<Form1>(
        sound, QStringLiteral(TAVIK_APP_FOLDER), std::move(microphone),
        std::make_unique<listen::HearingWorker>(
            sound::kCaptureRate,
            [module] { return listen_module::MakeHearing(module, sound::kCaptureRate); }),
        judge);
    form->Load();
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }
  QLabel* Line() { return form->findChild<QLabel*>(QStringLiteral("ListenLine")); }
  QLabel* TuningLine() { return form->findChild<QLabel*>(QStringLiteral("TuningLine")); }
  LevelMeter* Meter() { return form->findChild<LevelMeter*>(QStringLiteral("LevelMeter")); }
  void Click(const char* button) {
    QTest::mouseClick(form->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
  }
  // `strum` into the microphone in the capture's blocks, until a verdict stops the input; after
  // each block, `between` (say, the window's events). Faster than a capture delivers, but not so
  // fast that the hearing's queue of a second of sound would overflow.
  void Play(const std::vector<float>& strum, const std::function<void()>& between = {}) {
    for (std::size_t from = 0; from < strum.size() && mic->block_; from += 480) {
      mic->block_(std::span(strum).subspan(from, std::min<std::size_t>(480, strum.size() - from)));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (between) between();
    }
  }

  std::vector<std::string> log;
  FakeMicrophone* mic = nullptr;
  QuietSound sound;
  std::unique_ptr<Form1> form;
};

TEST_F(ListenModeTest, LineAndMeterLieInTheFreeStripAndMoveNothing) {
  EXPECT_EQ(form->size(), layout::kClientSize);
  const std::pair<const char*, QRect> controls[] = {
      {"Label1", layout::kLabel1},     {"Label2", layout::kLabel2},
      {"Command1", layout::kCommand1}, {"Command2", layout::kCommand2},
      {"Command3", layout::kCommand3}, {"Picture1", layout::kPicture1},
  };
  for (const auto& [name, geometry] : controls) {
    const auto* widget = form->findChild<QWidget*>(QString::fromLatin1(name));
    ASSERT_NE(widget, nullptr) << name;
    EXPECT_EQ(widget->geometry(), geometry) << name;
    EXPECT_FALSE(widget->geometry().intersects(Line()->geometry())) << name;
    EXPECT_FALSE(widget->geometry().intersects(Meter()->geometry())) << name;
    EXPECT_FALSE(widget->geometry().intersects(TuningLine()->geometry())) << name;
  }
  for (const QWidget* widget : {static_cast<QWidget*>(Line()), static_cast<QWidget*>(Meter()),
                                static_cast<QWidget*>(TuningLine())}) {
    EXPECT_TRUE(QRect(QPoint(0, 0), layout::kClientSize).contains(widget->geometry()));
  }
  EXPECT_GT(Line()->geometry().top(), layout::kCommand1.bottom());
  // The tuning line under the strum's line and the meter, hiding neither.
  EXPECT_GT(TuningLine()->geometry().top(), Line()->geometry().bottom());
  EXPECT_GT(TuningLine()->geometry().top(), Meter()->geometry().bottom());
  for (const QString& text : {TuningText(-45), TuningText(50)}) {
    EXPECT_LE(TuningLine()->fontMetrics().horizontalAdvance(text), TuningLine()->width())
        << text.toStdString();
    EXPECT_LE(TuningLine()->fontMetrics().height(), TuningLine()->height());
  }
  EXPECT_TRUE(TuningLine()->text().isEmpty());
  // The longest thing the line says fits it whole.
  for (const QString& text :
       {HeardText({HeardKind::kPowerChord, 1}, 0), QString::fromUtf8(kTooQuietText),
        QString::fromUtf8(kNoHearingText), HeardWhyText({HeardKind::kPowerChord, 1}, 0),
        HeardWhyText({HeardKind::kPowerChord, 1, listen::Why::kLowerString}, 0),
        HeardWhyText({HeardKind::kOther, -1, listen::Why::kLowerString}, 0),
        TimeText(0, "999.9 秒")}) {
    EXPECT_LE(Line()->fontMetrics().horizontalAdvance(text), Line()->width()) << text.toStdString();
  }
  EXPECT_TRUE(Line()->text().isEmpty());
  EXPECT_TRUE(log.empty()) << "the microphone started before any question";
}

TEST_F(ListenModeTest, AFailureIsSaidOnTheLineWithoutTheMeterAndTheDrillGoesOn) {
  Click("Command1");
  ASSERT_EQ(log, (std::vector<std::string>{"start"}));
  EXPECT_TRUE(Meter()->isVisible());
  mic->failed_("no answer from the sound server (Connection refused)");
  ASSERT_TRUE(SaysSoon(Line(), QStringLiteral("マイクが使えません")));
  EXPECT_FALSE(Meter()->isVisible());
  Click("Command1");  // the verdict
  EXPECT_EQ(sound.chords, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"start", "stop"}));
  Click("Command1");  // the next question tries again
  EXPECT_EQ(Line()->text(), QStringLiteral("聞いています…"));
  EXPECT_TRUE(Meter()->isVisible());
  EXPECT_EQ(log, (std::vector<std::string>{"start", "stop", "start"}));
  form->close();
  EXPECT_EQ(log.back(), "stop");
}

TEST_F(ListenModeTest, AnInputThatDeliversNothingIsSaidUntilItComesBack) {
  Click("Command1");
  mic->nothing_arrives_();
  ASSERT_TRUE(SaysSoon(Line(), QStringLiteral("入力から音が届いていません")));
  mic->back_();
  ASSERT_TRUE(SaysSoon(Line(), QStringLiteral("聞いています…")));
  mic->failed_("the sound server restarted");  // and the stream comes back by itself
  ASSERT_TRUE(SaysSoon(Line(), QStringLiteral("マイクが使えません")));
  mic->back_();
  ASSERT_TRUE(SaysSoon(Line(), QStringLiteral("聞いています…")));
  EXPECT_TRUE(Meter()->isVisible());
}

// A rendered strum, as the capture's thread would deliver it, on a guitar `cents` off A = 440 Hz;
// the `muted` strings ring with it until the hand mutes them 0.2 s in. Each string has ten
// partials: the reasons are weighed on the lowest string's first twelve, and a string that stops
// at its sixth is none a guitar has.
std::vector<float> Strum(std::initializer_list<int> notes, float peak, double cents = 0,
                         std::initializer_list<int> muted = {}) {
  std::vector<float> samples(sound::kCaptureRate * 3 / 2, 0.0f);
  const double onset = 0.3 * sound::kCaptureRate;
  const auto string = [&](int note, double t) {
    const double f = 440.0 * std::pow(2.0, (note - 69) / 12.0 + cents / 1200);
    double value = 0;
    for (int h = 1; h <= 10; ++h) value += std::sin(2 * M_PI * f * h * t) / h;
    return value;
  };
  for (std::size_t i = static_cast<std::size_t>(onset); i < samples.size(); ++i) {
    const double t = (static_cast<double>(i) - onset) / sound::kCaptureRate;
    double value = 0;
    for (const int note : notes) value += string(note, t);
    const double left = std::clamp((0.23 - t) / 0.03, 0.0, 1.0);
    for (const int note : muted) value += left * string(note, t);
    samples[i] = static_cast<float>(value * std::exp(-3 * t));
  }
  float top = 0;
  for (const float s : samples) top = std::max(top, std::fabs(s));
  for (float& s : samples) s *= peak / top;
  return samples;
}

TEST_F(ListenModeTest, TheLineListensNamesTheStrumAndClearsAtTheVerdict) {
  Click("Command1");  // A5 asked
  EXPECT_EQ(Line()->text(), QStringLiteral("聞いています…"));
  Play(Strum({45, 52, 57}, 0.3f));  // A2 E3 A3
  ASSERT_TRUE(SaysSoon(Line(), QStringLiteral("聞こえたコード：A5 ✓")));
  EXPECT_TRUE(Meter()->AtFloor() || Meter()->level() < 0);
  Click("Command1");  // the verdict: what was heard belonged to the question answered
  EXPECT_TRUE(Line()->text().isEmpty());
  EXPECT_TRUE(Meter()->AtFloor());
}

// The guitar's tuning shows under the strum's line once the last strums agree it is clearly off,
// and is spoken once, not on every strum; a strum in tune ends it.
TEST_F(ListenModeTest, TheTuningLineSaysOnceHowFarOffTheGuitarIs) {
  Click("Command1");  // A5 asked; what is spoken from here on
  std::vector<std::string> spoken;
  for (Announcer* announcer : form->findChildren<Announcer*>()) {
    QObject::connect(
        announcer, &Announcer::announced, [&](const QString& text, const QString& detail) {
          spoken.push_back((detail.isEmpty() ? text : text + " / " + detail).toStdString());
        });
  }
  const auto play = [&](double cents) {
    Play(Strum({45, 52, 57}, 0.3f, cents));
    QTest::qWait(300);  // the last decision
  };
  const QString heard = QStringLiteral("聞こえたコード：A5 ✓");
  const QString low = QStringLiteral("ギターのチューニングが約30セント低いようです");
  play(-31);
  play(-29);
  ASSERT_TRUE(SaysSoon(Line(), heard));
  EXPECT_TRUE(TuningLine()->text().isEmpty());
  play(-30);
  ASSERT_TRUE(SaysSoon(TuningLine(), low));
  play(-31);
  EXPECT_EQ(TuningLine()->text(), low);
  EXPECT_EQ(spoken, (std::vector<std::string>{heard.toStdString(), low.toStdString()}));
  play(2);  // tuned
  ASSERT_TRUE(SaysSoon(TuningLine(), QString()));
  EXPECT_EQ(spoken.size(), 2u);
  EXPECT_EQ(Line()->text(), heard);
}

class JudgeModeTest : public ListenModeTest {
 protected:
  JudgeModeTest() : ListenModeTest(/*judge=*/true) {}
  QLabel* Status() { return form->findChild<QLabel*>(QStringLiteral("Label2")); }
};

// No button pressed: the question comes, the chord heard gives the verdict as "OK" would, the
// time to it shows, and the next question comes by itself.
TEST_F(JudgeModeTest, TheChordHeardIsJudgedAndTheNextQuestionComesByItself) {
  ASSERT_TRUE(SaysSoon(Status(), QStringLiteral("コードは押さえられましたか？")));
  EXPECT_EQ(form->drill_state().CurrentChord, 5);  // A5, as the left button poses it
  Play(Strum({45, 52, 57}, 0.3f));
  ASSERT_TRUE(SaysSoon(Status(), QStringLiteral("おめでとうございます！！")));
  EXPECT_EQ(form->drill_state().OkMark[5], 1);
  EXPECT_EQ(sound.chords, 1);
  EXPECT_EQ(form->findChild<QPushButton*>(QStringLiteral("Command2"))->text(),
            QStringLiteral("OK"));
  EXPECT_TRUE(Line()->text().startsWith(QStringLiteral("A5 を "))) << Line()->text().toStdString();
  EXPECT_TRUE(Line()->text().endsWith(QStringLiteral(" 秒で弾けました")))
      << Line()->text().toStdString();
  ASSERT_TRUE(SaysSoon(Status(), QStringLiteral("コードは押さえられましたか？"), 4000));
  EXPECT_EQ(form->drill_state().CurrentChord, 4);  // G5, the order moved on
  EXPECT_EQ(form->drill_state().OrderPos, 2);
  EXPECT_EQ(Line()->text(), QStringLiteral("聞いています…"));
}

// A string below the root ringing with the chord is said; once the hand mutes it the chord held
// is heard on a second look, and judged as the chord asked.
TEST_F(JudgeModeTest, AStrayStringMutedIsSaidThenTheChordHeldIsJudged) {
  ASSERT_TRUE(SaysSoon(Status(), QStringLiteral("コードは押さえられましたか？")));
  std::vector<QString> lines;
  Play(Strum({45, 52}, 0.3f, 0, {40}), [&] {  // A2 E3, and E2 muted
    QCoreApplication::processEvents();
    if (lines.empty() || lines.back() != Line()->text()) lines.push_back(Line()->text());
  });
  ASSERT_TRUE(SaysSoon(Status(), QStringLiteral("おめでとうございます！！")));
  EXPECT_EQ(form->drill_state().OkMark[5], 1);
  const QString lower_string = QString::fromUtf8(kLowerStringText.data(), kLowerStringText.size());
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [&](const QString& line) { return line.contains(lower_string); }),
            lines.end());
}

// A strum the line calls too quiet to hear is no wrong answer: three of them give no NG, and the
// chord asked, played up, is judged.
TEST_F(JudgeModeTest, StrumsTooQuietToHearAreNotCountedAsWrong) {
  ASSERT_TRUE(SaysSoon(Status(), QStringLiteral("コードは押さえられましたか？")));
  const auto play = [&](const std::vector<float>& strum) {
    Play(strum, [] { QCoreApplication::processEvents(); });
  };
  const QString too_quiet = QString::fromUtf8(kTooQuietText.data(), kTooQuietText.size());
  for (int k = 0; k < 3; ++k) {
    play(Strum({45, 49, 52}, 0.003f));  // A major, peaking at -50 dBFS
    ASSERT_TRUE(SaysSoon(Line(), too_quiet)) << "strum " << k + 1;
    Line()->clear();
  }
  QTest::qWait(300);
  EXPECT_EQ(Status()->text(), QStringLiteral("コードは押さえられましたか？"));
  play(Strum({45, 52, 57}, 0.3f));
  ASSERT_TRUE(SaysSoon(Status(), QStringLiteral("おめでとうございます！！")));
  EXPECT_EQ(form->drill_state().OkMark[5], 1);
}

TEST_F(ListenModeTest, LevelsShowOnTheMeterOnlyWhileTheQuestionWaits) {
  Click("Command1");
  ASSERT_TRUE(mic->block_);
  const std::vector<float> loud(sound::kCaptureRate / 5, 0.25f);  // -12 dBFS
  mic->block_(loud);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Meter()->AtFloor(); }, 5000));
  EXPECT_NEAR(Meter()->level(), -12, 0.5);
  Click("Command2");  // the verdict: the meter falls back at once
  EXPECT_TRUE(Meter()->AtFloor());
}

// The meter as it is drawn: the good range marked on the scale, the bar's colour by level.
TEST_F(ListenModeTest, TheMeterShowsTheGoodRangeAndColoursTheBarByLevel) {
  const auto colour_at = [this](double db) {
    const QImage image = Meter()->grab().toImage();
    const double x = (db - kMeterFloorDb) / -kMeterFloorDb * (image.width() - 2) + 1;
    return QColor(image.pixel(static_cast<int>(x), image.height() / 2));
  };
  const QColor base = Meter()->palette().color(QPalette::Base);
  Meter()->SetLevel(kMeterFloorDb);
  EXPECT_EQ(colour_at(-50), base);
  EXPECT_NE(colour_at(-20), base) << "the good range is not marked";
  Meter()->SetLevel(-15);
  const QColor good = colour_at(-30);
  EXPECT_GT(good.green(), good.red() + 40);
  EXPECT_EQ(colour_at(-20), good);
  EXPECT_NE(colour_at(-8), good) << "the bar goes past its own level";
  Meter()->SetLevel(-50);
  const QColor quiet = colour_at(-55);
  EXPECT_GT(quiet.red(), quiet.blue() + 60);
  EXPECT_EQ(colour_at(-45), base);
  Meter()->SetLevel(0);
  const QColor clipping = colour_at(-30);
  EXPECT_GT(clipping.red(), clipping.green() + 80);
}

// A room's noise moves the level by a pixel or so all the time; redrawing the window for each
// would cost a waiting question more than hearing it.
TEST_F(ListenModeTest, TheMeterIsRedrawnWhenItsBarMovesByMoreThanARoomsWobble) {
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
      paints += event->type() == QEvent::Paint;
      return false;
    }
  } counter;
  const auto settle = [] {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  };
  Meter()->SetLevel(-40);
  settle();
  Meter()->installEventFilter(&counter);
  const double db_per_pixel = -kMeterFloorDb / (Meter()->width() - 2);
  for (const double wobble : {-0.7, 0.8, -0.4, 0.9}) {
    Meter()->SetLevel(-40 + wobble * db_per_pixel);
    settle();
  }
  EXPECT_EQ(counter.paints, 0) << "redrawn for a wobble of a pixel";
  Meter()->SetLevel(-40 + 3 * db_per_pixel);
  settle();
  EXPECT_GE(counter.paints, 1) << "not redrawn when the bar moved by three pixels";
  Meter()->removeEventFilter(&counter);
  // Drawn at its latest level: the bar reaches past where the wobble had it.
  const QImage image = Meter()->grab().toImage();
  const double x =
      (-40 + 2.5 * db_per_pixel - kMeterFloorDb) / -kMeterFloorDb * (image.width() - 2) + 1;
  EXPECT_NE(QColor(image.pixel(static_cast<int>(x), image.height() / 2)),
            Meter()->palette().color(QPalette::Base));
}

TEST_F(ListenModeTest, AScreenReaderReadsTheMeterAsAnInputLevelInDecibels) {
  Meter()->SetLevel(-24.2);
  QAccessibleInterface* meter = QAccessible::queryAccessibleInterface(Meter());
  ASSERT_NE(meter, nullptr);
  EXPECT_EQ(meter->text(QAccessible::Name), QStringLiteral("入力レベル"));
  EXPECT_EQ(meter->text(QAccessible::Value), QStringLiteral("-24 dB、ちょうど良い大きさです"));
  EXPECT_EQ(meter->valueInterface(), nullptr) << "would be read as a percentage";
}

}  // namespace
}  // namespace tavik::window
