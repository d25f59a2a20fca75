// The window's tests' stand-in for the sound: a journal of what the window asked of it.
#pragma once

#include <string>
#include <vector>

#include "sound/chord_sound.h"

namespace tavik::window {

using Lines = std::vector<std::string>;

// Everything the window and the sound did, in order, as the user would notice it.
struct Journal {
  Lines lines;
};

class FakeSound : public sound::ChordSound {
 public:
  explicit FakeSound(Journal& journal) : journal_(journal) {}
  void OpenMidiOut() override { journal_.lines.push_back("open"); }
  void PlayPowerChord(drill::ChordIndex chord) override {
    journal_.lines.push_back("play " + std::to_string(chord));
  }
  void CloseMidiOut() override { journal_.lines.push_back("close port"); }

 private:
  Journal& journal_;
};

}  // namespace tavik::window
