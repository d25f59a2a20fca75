// The drill's chord sound: a distortion-guitar power chord, root and fifth, held for a second.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "sound/chord_sound.h"

namespace tavik::sound {

// The MIDIOut_* functions, replaceable for tests.
struct MidiApi {
  std::function<std::uint32_t(const char* device_name)> open;
  std::function<std::int32_t(std::uint32_t handle, const unsigned char* message,
                             std::int32_t length)>
      put;
  std::function<std::int32_t(std::uint32_t handle)> close;
  // Why the latest open that returned 0 failed; may be left empty.
  std::function<std::string()> open_failure;
};

// MIDIOut_OpenA, MIDIOut_PutMIDIMessage, MIDIOut_Close and LastOpenFailure.
MidiApi SystemMidiApi();

using SleepFunction = std::function<void(int milliseconds)>;

class MidiPowerChord final : public ChordSound {
 public:
  static constexpr int kHoldMilliseconds = 1000;

  // The real MIDI output and the real clock.
  MidiPowerChord();
  MidiPowerChord(MidiApi api, SleepFunction sleep);
  // Closes the output if CloseMidiOut has not, so no note is left sounding.
  ~MidiPowerChord() override;

  MidiPowerChord(const MidiPowerChord&) = delete;
  MidiPowerChord& operator=(const MidiPowerChord&) = delete;

  // The General MIDI synthesizer, else its software fallback. With neither there is no sound,
  // and one line on stderr says why.
  void OpenMidiOut() override;
  // Program change to distortion guitar, root and fifth on, a second's hold, both off. It runs
  // the same with no output open, so the drill keeps its pace.
  void PlayPowerChord(drill::ChordIndex chord) override;
  void CloseMidiOut() override;

  std::uint32_t MidiOut() const { return midi_out_; }

 private:
  void Send(int status, int data1, int data2);

  MidiApi api_;
  SleepFunction sleep_;
  std::uint32_t midi_out_ = 0;
  bool closed_ = false;
};

}  // namespace tavik::sound
