// The drill's chord sound: a distortion-guitar power chord, root and fifth, held for a second.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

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
  // The longest a chord or the close waits for an open still under way. Each open gives up on a
  // silent sound server well before this, so the wait only ends early if something else hangs.
  static constexpr std::chrono::milliseconds kOpenWait{5000};

  // The real MIDI output and the real clock.
  MidiPowerChord();
  MidiPowerChord(MidiApi api, SleepFunction sleep);
  // Closes the output if CloseMidiOut has not, so no note is left sounding.
  ~MidiPowerChord() override;

  MidiPowerChord(const MidiPowerChord&) = delete;
  MidiPowerChord& operator=(const MidiPowerChord&) = delete;

  // The General MIDI synthesizer, else its software fallback. With neither there is no sound,
  // and one line on stderr says why. Returns at once: the opens run in this order on a thread
  // of their own, so that loading the SoundFont and reaching the sound server do not hold the
  // window's first frame.
  void OpenMidiOut() override;
  // Program change to distortion guitar, root and fifth on, a second's hold, both off. Waits
  // for an open under way, up to kOpenWait. It runs the same with no output open, so the drill
  // keeps its pace.
  void PlayPowerChord(drill::ChordIndex chord) override;
  // Waits for an open under way, then closes what it opened.
  void CloseMidiOut() override;

  // The output's handle once the open has finished (waiting for it as PlayPowerChord does); 0
  // for none.
  std::uint32_t MidiOut();

 private:
  void OpenSynthOrFallback();
  std::uint32_t WaitForOpen();
  void Send(std::uint32_t handle, int status, int data1, int data2);

  MidiApi api_;
  SleepFunction sleep_;
  bool closed_ = false;

  std::mutex mutex_;
  std::condition_variable opened_;
  bool opening_ = false;  // under mutex_, as is midi_out_
  std::uint32_t midi_out_ = 0;
  std::thread opener_;
};

}  // namespace tavik::sound
