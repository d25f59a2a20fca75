// Listen mode's line and meter: what the line says for each thing heard, where the two sit, and
// what the window does when the microphone hears, fails, or is stopped at the verdict. The
// microphone is a fake fed by the test, as the capture's thread would feed the real one.
#include "window/listen_line.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <vector>

#include "app/module_digests.h"
#include "sound/chord_sound.h"
#include "window/form1.h"

namespace tavik::window {
namespace {

using listen::Heard;
using listen::HeardKind;

struct HeardCase {
  Heard heard;
  drill::ChordIndex asked;
  const char* text;
};

TEST(HeardTextTest, NamesTheChordHeardAgainstTheOneAsked) {
  const HeardCase cases[] = {
      {{HeardKind::kPowerChord, 9}, 5, "聞こえたコード：A5 ✓"},
      {{HeardKind::kPowerChord, 4}, 5, "聞こえたコード：E5（問題は A5）"},
      // A fret off: the sharp is named, the asked chord is not taken for it.
      {{HeardKind::kPowerChord, 1}, 0, "聞こえたコード：C#5（問題は C5）"},
      {{HeardKind::kPowerChord, 11}, 6, "聞こえたコード：B5 ✓"},
      {{HeardKind::kOther, -1}, 5, "パワーコードではないようです"},
      {{HeardKind::kSilent, -1}, 5, ""},
  };
  for (const HeardCase& c : cases) {
    EXPECT_EQ(HeardText(c.heard, c.asked), QString::fromUtf8(c.text)) << c.text;
  }
}

// Hands the test the callbacks of the latest Start; records starts and stops.
class FakeMicrophone : public sound::Microphone {
 public:
  explicit FakeMicrophone(std::vector<std::string>& log) : log_(log) {}
  void Start(Block block, Failed failed) override {
    log_.push_back("start");
    block_ = std::move(block);
    failed_ = std::move(failed);
  }
  void Stop() override {
    log_.push_back("stop");
    block_ = nullptr;
    failed_ = nullptr;
  }
  Block block_;
  Failed failed_;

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
  ListenModeTest() {
    auto microphone = std::make_unique<FakeMicrophone>(log);
    mic = microphone.get();
    form = std::make_unique<Form1>(
        sound, QStringLiteral(TAVIK_APP_FOLDER), std::move(microphone),
        sound::ModuleIn(std::string(TAVIK_APP_FOLDER), listen_module::kHearingModuleFileName,
                        app::kHearingModuleDigest));
    form->Load();
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }
  QLabel* Line() { return form->findChild<QLabel*>(QStringLiteral("ListenLine")); }
  QProgressBar* Meter() { return form->findChild<QProgressBar*>(QStringLiteral("LevelMeter")); }
  void Click(const char* button) {
    QTest::mouseClick(form->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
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
  }
  EXPECT_TRUE(QRect(QPoint(0, 0), layout::kClientSize).contains(Line()->geometry()));
  EXPECT_TRUE(QRect(QPoint(0, 0), layout::kClientSize).contains(Meter()->geometry()));
  EXPECT_GT(Line()->geometry().top(), layout::kCommand1.bottom());
  // The longest thing the line says fits it whole.
  const QString longest = HeardText({HeardKind::kPowerChord, 1}, 0);
  EXPECT_LE(Line()->fontMetrics().horizontalAdvance(longest), Line()->width());
  EXPECT_TRUE(Line()->text().isEmpty());
  EXPECT_TRUE(log.empty()) << "the microphone started before any question";
}

TEST_F(ListenModeTest, AFailureIsSaidOnTheLineAndTheDrillGoesOn) {
  Click("Command1");
  ASSERT_EQ(log, (std::vector<std::string>{"start"}));
  mic->failed_("no answer from the sound server (Connection refused)");
  QTRY_COMPARE(Line()->text(), QStringLiteral("マイクが使えません"));
  Click("Command1");  // the verdict
  EXPECT_EQ(sound.chords, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"start", "stop"}));
  Click("Command1");  // the next question clears the line and tries again
  EXPECT_TRUE(Line()->text().isEmpty());
  EXPECT_EQ(log, (std::vector<std::string>{"start", "stop", "start"}));
  form->close();
  EXPECT_EQ(log.back(), "stop");
}

TEST_F(ListenModeTest, LevelsShowOnTheMeterOnlyWhileTheQuestionWaits) {
  Click("Command1");
  ASSERT_TRUE(mic->block_);
  const std::vector<float> loud(sound::kCaptureRate / 5, 0.25f);  // about -12 dBFS
  mic->block_(loud);
  QTRY_VERIFY(Meter()->value() > Meter()->minimum());
  Click("Command2");  // the verdict: the meter falls back at once
  EXPECT_EQ(Meter()->value(), Meter()->minimum());
}

}  // namespace
}  // namespace tavik::window
