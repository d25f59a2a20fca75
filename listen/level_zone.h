// The input's level by a strum's peak: where the listening hears best, where it is not sure of
// what it hears, where the input clips. The window's meter draws these zones and its line blames
// the level in them; the drill's count leaves out a strum too quiet to hear, in the window and in
// the corpus's judge run alike.
#pragma once

#include <cmath>
#include <limits>

namespace tavik::listen {

// The scale, in dBFS of the input's peak: a quiet room's floor up to full scale.
inline constexpr double kMeterFloorDb = -60;
// A strum peaking in [kGoodLowDb, kClipDb) is heard best; below kQuietDb the listening is not
// sure of what it hears, from kClipDb on the input is clipping.
inline constexpr double kQuietDb = -45;
inline constexpr double kGoodLowDb = -36;
inline constexpr double kClipDb = -1;

// A peak amplitude (0..1) in dBFS; -inf for silence.
inline double Dbfs(double amplitude) {
  return amplitude > 0 ? 20 * std::log10(amplitude) : -std::numeric_limits<double>::infinity();
}

enum class LevelZone { kSilent, kQuiet, kLow, kGood, kClipping };

inline LevelZone ZoneOf(double peak_dbfs) {
  if (!std::isfinite(peak_dbfs) || peak_dbfs <= kMeterFloorDb) return LevelZone::kSilent;
  if (peak_dbfs < kQuietDb) return LevelZone::kQuiet;
  if (peak_dbfs < kGoodLowDb) return LevelZone::kLow;
  if (peak_dbfs < kClipDb) return LevelZone::kGood;
  return LevelZone::kClipping;
}

}  // namespace tavik::listen
