// Thousands of clicks in random order, some arriving while a chord sounds: whatever the order,
// the window only ever shows states the drill allows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <random>

#include "drill/chord_set.h"
#include "window/form1.h"

namespace tavik::window {
namespace {

// Sounds nothing and holds for no time, but queues clicks as a user pressing during the hold.
class HoldingSound : public sound::ChordSound {
 public:
  void OpenMidiOut() override {}
  void CloseMidiOut() override { ++closes; }
  void PlayPowerChord(drill::ChordIndex) override {
    ++chords;
    if (on_hold) on_hold();
  }
  std::function<void()> on_hold;
  int chords = 0;
  int closes = 0;
};

TEST(RandomClicksTest, WindowAlwaysShowsAStateTheDrillAllows) {
  HoldingSound sound;
  Form1 form(sound, QStringLiteral(TAVIK_APP_FOLDER));
  form.Load();
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

  auto* label1 = form.findChild<QLabel*>("Label1");
  auto* picture = form.findChild<QLabel*>("Picture1");
  QPushButton* buttons[] = {form.findChild<QPushButton*>("Command1"),
                            form.findChild<QPushButton*>("Command2"),
                            form.findChild<QPushButton*>("Command3")};

  std::mt19937 random(20261222);
  sound.on_hold = [&] {
    if (random() % 3 == 0)
      QMetaObject::invokeMethod(buttons[random() % 2], "click", Qt::QueuedConnection);
  };
  QTimer dismiss;
  QObject::connect(&dismiss, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
  });
  dismiss.start(1);

  int verdicts = 0;
  std::array<int, drill::kChordCount> ok{}, ng{};
  for (int click = 0; click < 3000 && !form.unloaded(); ++click) {
    const drill::DrillState before = form.drill_state();
    const int which = static_cast<int>(random() % 7);  // Exit now and then
    // "Exit" with nothing marked closes the window: only press it once something is marked.
    if (which == 6 && verdicts == 0) continue;
    QTest::mouseClick(buttons[which == 6 ? 2 : which % 2], Qt::LeftButton);
    QCoreApplication::processEvents();  // clicks queued during the hold
    const drill::DrillState& state = form.drill_state();
    if (before.phase == drill::DrillPhase::Judge && which < 6) {
      ++verdicts;
      (which % 2 == 0 ? ok : ng)[static_cast<std::size_t>(before.CurrentChord)] = 1;
    }
    SCOPED_TRACE(click);
    ASSERT_GE(state.OrderPos, 0);
    ASSERT_LE(state.OrderPos, 7);
    ASSERT_EQ(label1->text().toStdString(), drill::PromptOf(state.CurrentChord));
    const bool waiting = state.phase == drill::DrillPhase::Judge;
    ASSERT_EQ(buttons[0]->text(), "OK");
    ASSERT_EQ(buttons[1]->text(), waiting ? "NG" : "OK");
    const std::string name = picture->accessibleName().toStdString();
    ASSERT_EQ(name, waiting ? "コードの押さえ方"
                            : std::string(drill::ChordAt(state.CurrentChord).name) + "の押さえ方");
  }
  // Clicks queued during holds are verdicts or questions too; marks come only from verdicts.
  const drill::DrillState& state = form.drill_state();
  for (std::size_t i = 0; i < drill::kChordCount; ++i) {
    EXPECT_LE(state.OkMark[i] + state.NgMark[i], 2);
    EXPECT_GE(state.OkMark[i], ok[i]);
    EXPECT_GE(state.NgMark[i], ng[i]);
  }
  EXPECT_GE(sound.chords, verdicts);
  EXPECT_FALSE(form.unloaded());
  form.close();
  EXPECT_EQ(sound.closes, 1);
}

}  // namespace
}  // namespace tavik::window
