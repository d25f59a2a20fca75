// Where strums begin, on sounds made here: a chord over the ring of the one before, whose upper
// partials have died away; a ring that beats and swells; the room's noise.
#include "listen/onset_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <ostream>
#include <random>
#include <vector>

namespace tavik::listen {
namespace {

constexpr int kRate = 44100;

// A string struck at `at` s: its partials of 1/h, the upper ones dying away faster, so that a
// second after the strike little above the fourth is left. `beat_hz` detunes a second string
// in unison with it, whose partials beat against the first's.
void AddString(std::vector<float>& out, double hz, double at, double gain, double beat_hz = 0) {
  const auto from = static_cast<std::size_t>(at * kRate);
  for (std::size_t i = from; i < out.size(); ++i) {
    const double t = static_cast<double>(i - from) / kRate;
    double y = 0;
    for (int h = 1; h * hz < 8000; ++h) {
      const double decay = std::exp(-t * 0.8 * h);
      y += decay / h * std::sin(2 * std::numbers::pi * h * hz * t);
      if (beat_hz > 0)
        y += 0.3 * decay / h * std::sin(2 * std::numbers::pi * h * (hz + beat_hz) * t);
    }
    // The first 2 ms: the pick's attack.
    y *= std::min(1.0, t / 0.002);
    out[i] += static_cast<float>(gain * y);
  }
}

// A chord: its strings struck one after another, `spread` s apart.
void AddChord(std::vector<float>& out, const std::vector<double>& hz, double at, double gain,
              double spread = 0.008) {
  for (double f : hz) {
    AddString(out, f, at, gain);
    at += spread;
  }
}

std::vector<double> Found(const std::vector<float>& samples, const OnsetParameters& parameters) {
  OnsetDetector detector(kRate, parameters);
  std::vector<double> found;
  for (const float x : samples) {
    // A weak rise is a strum only where the listener's decision says so (its own tests).
    if (const auto onset = detector.Push(x); onset && !onset->weak) {
      found.push_back(static_cast<double>(onset->sample) / kRate);
    }
  }
  return found;
}

struct OnsetRow {
  const char* what;
  std::vector<float> samples;
  std::vector<double> onsets;  // s: each strum's, found within 15 ms
};

void PrintTo(const OnsetRow& row, std::ostream* out) { *out << row.what; }

std::vector<float> Silence(double s) {
  return std::vector<float>(static_cast<std::size_t>(s * kRate));
}

const std::vector<double> kE5 = {82.41, 123.47, 164.81};
const std::vector<double> kA5 = {110.0, 164.81, 220.0};

std::vector<OnsetRow> Rows() {
  std::vector<OnsetRow> rows;
  {
    // The ring of E5 is louder in its first 10 ms than the new chord's first string: the
    // energy rises by about 2 dB, the upper octaves by far more.
    OnsetRow row{"a chord over the ring of the one before", Silence(3), {0.2, 1.5}};
    AddChord(row.samples, kE5, 0.2, 0.1);
    AddChord(row.samples, kA5, 1.5, 0.02, 0.02);
    rows.push_back(row);
  }
  {
    // Sounding from the first sample: a chord struck before the input opened, or a room.
    OnsetRow row{
        "a chord over the ring of one sounding from the first sample", Silence(3), {0, 1.5}};
    AddChord(row.samples, kE5, 0, 0.1);
    AddChord(row.samples, kA5, 1.5, 0.02, 0.02);
    rows.push_back(row);
  }
  {
    OnsetRow row{"one strum whose strings beat for seconds", Silence(4), {0.2}};
    for (double hz : kE5) AddString(row.samples, hz, 0.2, 0.1, 1.5);
    rows.push_back(row);
  }
  {
    OnsetRow row{"the room's noise, then a strum", Silence(4), {0, 0.2}};
    std::mt19937 dice(7);
    std::normal_distribution<double> noise(0, 0.002);
    for (float& x : row.samples) x = static_cast<float>(noise(dice));
    for (double hz : kE5) AddString(row.samples, hz, 0.2, 0.1);
    rows.push_back(row);
  }
  return rows;
}

class Onsets : public ::testing::TestWithParam<OnsetRow> {};

TEST_P(Onsets, OneForEachStrum) {
  const OnsetRow& row = GetParam();
  const std::vector<double> found = Found(row.samples, OnsetParameters{});
  ASSERT_EQ(found.size(), row.onsets.size()) << ::testing::PrintToString(found);
  for (std::size_t i = 0; i < found.size(); ++i) EXPECT_NEAR(found[i], row.onsets[i], 0.015);
}

INSTANTIATE_TEST_SUITE_P(Sounds, Onsets, ::testing::ValuesIn(Rows()));

// The energy alone finds the chord over a ring late, from its third string, or not at all: it
// is the flux that finds it where it begins.
TEST(OnsetDetector, TheChordOverARingIsTheFluxs) {
  const OnsetRow row = Rows().front();
  OnsetParameters energy_alone;
  energy_alone.flux_db = 0;
  const std::vector<double> found = Found(row.samples, energy_alone);
  EXPECT_TRUE(found.size() < 2 || found[1] > row.onsets[1] + 0.03)
      << ::testing::PrintToString(found);
}

// The room's floor heard as the input opens (from its first sample, or after a few blocks of
// digital silence) swells and sinks across the bands from hop to hop all the time: it is one
// onset, and no weak rise is looked at over it (each would cost an analysis while a question
// waits in the quiet).
TEST(OnsetDetector, NoWeakRiseOverTheRoomAsTheInputOpens) {
  for (const int silent_samples : {0, kRate / 50}) {
    SCOPED_TRACE(silent_samples);
    std::mt19937 dice(7);
    std::normal_distribution<double> noise(0, 0.003);
    OnsetDetector detector(kRate);
    int onsets = 0, weak = 0;
    for (int i = 0; i < 5 * kRate; ++i) {
      const float x = i < silent_samples ? 0.0f : static_cast<float>(noise(dice));
      if (const auto onset = detector.Push(x)) {
        ++onsets;
        weak += onset->weak;
      }
    }
    EXPECT_EQ(onsets, 1);
    EXPECT_EQ(weak, 0);
  }
}

}  // namespace
}  // namespace tavik::listen
