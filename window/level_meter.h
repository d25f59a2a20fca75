// Listen mode's input level meter: the microphone's peak level on a scale that shows where a
// strum should reach. Drawn by the window itself, so that the good range is marked on the scale
// and the bar's colour says too quiet, good or clipping.
#pragma once

#include <QString>
#include <QWidget>

#include "listen/level_zone.h"

namespace tavik::window {

using listen::kClipDb;
using listen::kGoodLowDb;
using listen::kMeterFloorDb;
using listen::kQuietDb;
using listen::LevelZone;
using listen::ZoneOf;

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
