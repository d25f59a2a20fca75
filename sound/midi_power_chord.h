// The drill's chord sound: a distortion-guitar power chord, root and fifth, held for a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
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
using NowFunction = std::function<std::chrono::steady_clock::time_point()>;

class MidiPowerChord final : public ChordSound {
 public:
  static constexpr int kHoldMilliseconds = 1000;
  // The longest the close waits for an open under way and then for the output's close. Past it
  // the thread is left to end on its own (a hung network home can hold a read for ever, a
  // stopped sound server an audio driver's close), and the program ends anyway:
  // a signal during a hold ends it within the rest of the hold and this, under 2 s.
  static constexpr std::chrono::milliseconds kCloseWait{900};
  // The longest MidiOut waits for the open.
  static constexpr std::chrono::milliseconds kOpenWait{5000};

  // The real MIDI output and the real clock.
  MidiPowerChord();
  // The steady clock keeps the hold.
  MidiPowerChord(MidiApi api, SleepFunction sleep);
  MidiPowerChord(MidiApi api, SleepFunction sleep, NowFunction now);
  // Closes the output if CloseMidiOut has not, so no note is left sounding.
  ~MidiPowerChord() override;

  MidiPowerChord(const MidiPowerChord&) = delete;
  MidiPowerChord& operator=(const MidiPowerChord&) = delete;

  // The General MIDI synthesizer, else its software fallback. With neither there is no sound,
  // and one line on stderr says why. Returns at once: the opens run in this order on a thread
  // of their own, so that loading the SoundFont and reaching the sound server do not hold the
  // window's first frame.
  void OpenMidiOut() override;
  // Program change to distortion guitar, root and fifth on, held, both off: 1000 ms from the
  // call whatever the output does. An open still under way is waited for within that second
  // only: the chord sounds for what is left of it, or not at all. An output found gone (its
  // sound server restarted, say) is opened again on the opening thread the same way, and one
  // line says when sound is back. With no output the chord runs the same, silent, so the drill
  // keeps its pace.
  void PlayPowerChord(drill::ChordIndex chord) override;
  // Waits up to kCloseWait for an open under way and for closing what is open.
  void CloseMidiOut() override;

  // The output's handle once the open has finished, waiting up to kOpenWait; 0 for none.
  std::uint32_t MidiOut();
  // CloseMidiOut left an open behind that had not finished (whatever it opens it closes itself),
  // or a close still under way.
  bool OpenLeftBehind() const;

 private:
  struct Opening;
  static void RunOpen(const std::shared_ptr<Opening>& opening, std::uint32_t lost_handle);
  // The output, an open under way waited for until `until`; starts opening again an output found
  // gone.
  std::uint32_t OutputBy(std::chrono::steady_clock::time_point until);
  // False when the output said it has gone.
  bool Send(std::uint32_t handle, int status, int data1, int data2);

  MidiApi api_;
  SleepFunction sleep_;
  NowFunction now_;
  bool closed_ = false;
  bool left_behind_ = false;
  // Shared with the opening thread, which may outlive this object.
  std::shared_ptr<Opening> opening_;
};

}  // namespace tavik::sound
