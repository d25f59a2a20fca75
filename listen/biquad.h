// A second-order filter section, its coefficients over a0 and its state (direct form I): the
// onset detector's filters, and the corpus's microphones and cabinets.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavik::listen {

struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

  // Bilinear-transform high- or low-pass of quality q (Butterworth: q = 1/sqrt 2), its corner
  // kept under the Nyquist frequency.
  static Biquad Pass(bool high, double hz, double rate, double q) {
    const double k = std::tan(std::numbers::pi * std::min(hz, rate * 0.45) / rate);
    const double norm = 1 / (1 + k / q + k * k);
    Biquad f;
    if (high) {
      f.b0 = norm;
      f.b1 = -2 * norm;
    } else {
      f.b0 = k * k * norm;
      f.b1 = 2 * k * k * norm;
    }
    f.b2 = f.b0;
    f.a1 = 2 * (k * k - 1) * norm;
    f.a2 = (1 - k / q + k * k) * norm;
    return f;
  }

  // Band-pass around `hz` of quality q, its peak's gain 1 (the cookbook's constant 0 dB peak).
  static Biquad Band(double hz, double rate, double q) {
    const double w = 2 * std::numbers::pi * hz / rate;
    const double alpha = std::sin(w) / (2 * q);
    const double norm = 1 / (1 + alpha);
    Biquad f;
    f.b0 = alpha * norm;
    f.b1 = 0;
    f.b2 = -alpha * norm;
    f.a1 = -2 * std::cos(w) * norm;
    f.a2 = (1 - alpha) * norm;
    return f;
  }

  double operator()(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
  void Clear() { x1 = x2 = y1 = y2 = 0; }
};

}  // namespace tavik::listen
