// The corpus's random numbers.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

namespace tavik::corpus {

// Random numbers that are the same with every standard library: mt19937 is fixed by the
// standard, its distributions are not.
class Dice {
 public:
  explicit Dice(std::uint32_t seed) : engine_(seed) {}
  double Uniform(double from, double to) {
    return from + (to - from) * static_cast<double>(engine_() >> 8) / 16777216.0;
  }
  int Int(int from, int to) {  // inclusive
    return from + static_cast<int>(engine_() % static_cast<std::uint32_t>(to - from + 1));
  }
  bool Chance(double p) { return Uniform(0, 1) < p; }
  double Gauss() {  // Box-Muller
    const double u = Uniform(1e-12, 1), v = Uniform(0, 1);
    return std::sqrt(-2 * std::log(u)) * std::cos(2 * std::numbers::pi * v);
  }

 private:
  std::mt19937 engine_;
};

}  // namespace tavik::corpus
