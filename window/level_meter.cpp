#include "window/level_meter.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace tavik::window {
namespace {

// The bar's colours by zone, and the good range's tint on the scale behind it.
const QColor kQuietColour(0xc8, 0x8a, 0x00);
const QColor kGoodColour(0x2e, 0x8b, 0x3a);
const QColor kClippingColour(0xd0, 0x28, 0x28);
const QColor kGoodRangeTint(0xcf, 0xea, 0xcf);
// The bar is redrawn when its end would move by this many pixels or more, or its colour change.
constexpr long kRepaintPixels = 2;

// Read by level, not as a progress bar's percentage: no value interface, the words are the value.
class LevelMeterAccessible final : public QAccessibleWidget {
 public:
  explicit LevelMeterAccessible(QWidget* widget)
      : QAccessibleWidget(widget, QAccessible::Indicator) {}
  QString text(QAccessible::Text kind) const override {
    const auto* meter = static_cast<const LevelMeter*>(widget());
    switch (kind) {
      case QAccessible::Name:
        return QStringLiteral("入力レベル");
      case QAccessible::Value:
      case QAccessible::Description:
        return LevelText(meter->level());
      default:
        return QAccessibleWidget::text(kind);
    }
  }
};

QAccessibleInterface* MeterAccessible(const QString& class_name, QObject* object) {
  if (class_name != QLatin1String(LevelMeter::staticMetaObject.className()) ||
      !object->isWidgetType()) {
    return nullptr;
  }
  return new LevelMeterAccessible(static_cast<QWidget*>(object));
}

}  // namespace

QString LevelText(double peak_dbfs) {
  const LevelZone zone = ZoneOf(peak_dbfs);
  if (zone == LevelZone::kSilent) return QStringLiteral("音が届いていません");
  const QString db = QStringLiteral("%1 dB、").arg(std::lround(std::min(peak_dbfs, 0.0)));
  switch (zone) {
    case LevelZone::kQuiet:
      return db + QStringLiteral("小さすぎます");
    case LevelZone::kLow:
      return db + QStringLiteral("少し小さめです");
    case LevelZone::kGood:
      return db + QStringLiteral("ちょうど良い大きさです");
    case LevelZone::kClipping:
    case LevelZone::kSilent:
      break;
  }
  return db + QStringLiteral("大きすぎて音が割れています");
}

LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent) {
  static const bool factory_installed = [] {
    QAccessible::installFactory(&MeterAccessible);
    return true;
  }();
  static_cast<void>(factory_installed);
  setObjectName(QStringLiteral("LevelMeter"));
  setFocusPolicy(Qt::NoFocus);
}

void LevelMeter::SetLevel(double peak_dbfs) {
  const double level =
      std::isfinite(peak_dbfs) ? std::clamp(peak_dbfs, kMeterFloorDb, 0.0) : kMeterFloorDb;
  if (level == level_) return;
  level_ = level;
  // Repainted only when the bar would look different by more than a room's noise: that moves the
  // level by a dB or so all the time, a pixel or two, and each repaint costs a waiting question
  // about as much as hearing it does.
  const auto bar_end = [this](double db) {
    return std::lround((width() - 2) * (db - kMeterFloorDb) / -kMeterFloorDb);
  };
  const bool looks_the_same = std::abs(bar_end(level) - bar_end(painted_)) < kRepaintPixels &&
                              ZoneOf(level) == ZoneOf(painted_);
  if (!looks_the_same) update();
}

void LevelMeter::paintEvent(QPaintEvent* /*event*/) {
  painted_ = level_;
  QPainter painter(this);
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QRectF inside = QRectF(rect()).adjusted(1, 1, -1, -1);
  const auto x_of = [&inside](double db) {
    return inside.left() + inside.width() * (db - kMeterFloorDb) / -kMeterFloorDb;
  };
  painter.fillRect(inside, palette().color(QPalette::Base));
  painter.fillRect(
      QRectF(QPointF(x_of(kGoodLowDb), inside.top()), QPointF(x_of(kClipDb), inside.bottom())),
      kGoodRangeTint);
  if (!AtFloor()) {
    const LevelZone zone = ZoneOf(level_);
    const QColor colour = zone == LevelZone::kGood       ? kGoodColour
                          : zone == LevelZone::kClipping ? kClippingColour
                                                         : kQuietColour;
    painter.fillRect(QRectF(inside.topLeft(), QPointF(x_of(level_), inside.bottom())), colour);
  }
  // The good range's two ends, marked across the bar.
  painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
  for (const double db : {kGoodLowDb, kClipDb}) {
    painter.drawLine(QPointF(x_of(db), inside.top()), QPointF(x_of(db), inside.bottom()));
  }
  painter.setPen(QPen(palette().color(QPalette::Mid), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(frame);
}

}  // namespace tavik::window
