// Listen mode's input level meter: the microphone's peak level on a scale that shows where a
// strum should reach. Drawn by the window itself, so that the good range is marked on the scale
// and the bar's colour says too quiet, good or clipping.
#pragma once

#include <QString>
#include <QWidget>

namespace tavik::window {

// The scale, in dBFS of the input's peak: a quiet room's floor up to full scale.
inline constexpr double kMeterFloorDb = -60;
// A strum peaking in [kGoodLowDb, kClipDb) is heard best; below kQuietDb the listening is not
// sure of what it hears, from kClipDb on the input is clipping.
inline constexpr double kQuietDb = -45;
inline constexpr double kGoodLowDb = -36;
inline constexpr double kClipDb = -1;

enum class LevelZone { kSilent, kQuiet, kLow, kGood, kClipping };
LevelZone ZoneOf(double peak_dbfs);

// What a screen reader says of a level ("-24 dB、ちょうど良い大きさです").
QString LevelText(double peak_dbfs);

class LevelMeter final : public QWidget {
  Q_OBJECT

 public:
  explicit LevelMeter(QWidget* parent);

  // Any value; below the floor (or not finite) is the floor.
  void SetLevel(double peak_dbfs);
  double level() const { return level_; }
  bool AtFloor() const { return level_ <= kMeterFloorDb; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double level_ = kMeterFloorDb;
  double painted_ = kMeterFloorDb;  // the level the bar was last drawn at
};

}  // namespace tavik::window
