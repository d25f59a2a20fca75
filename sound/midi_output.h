// Behind MIDIOut_*: the outputs a device name can open, and the seam that lets tests replace them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sound/result.h"

namespace tavik::sound {

// The two device names the program asks for, in this order.
inline constexpr std::string_view kGsWavetableSynth = "Microsoft GS Wavetable Synth";
inline constexpr std::string_view kGsWavetableSwSynth = "Microsoft GS Wavetable SW Synth";

// General MIDI "Distortion Guitar", counted from 0: the drill's instrument.
inline constexpr int kDistortionGuitar = 30;

// What MIDIOut_PutMIDIMessage and MIDIOut_Close return.
inline constexpr std::int32_t kMidiOutOk = 0;
inline constexpr std::int32_t kMidiOutNoSuchHandle = -1;
inline constexpr std::int32_t kMidiOutMalformed = -2;
inline constexpr std::int32_t kMidiOutLost = -3;  // its device or sound server has gone

// One open output. Destroying it releases whatever it holds.
class MidiOutput {
 public:
  virtual ~MidiOutput() = default;
  // Exactly one whole message, already framed by FramedLength. False once the output can no
  // longer deliver anything (its port or sound server has gone); WhyLost then says why.
  virtual bool Send(std::span<const std::uint8_t> message) = 0;
  virtual std::string WhyLost() const { return "the output has gone"; }
};

// An opener's answer: an output, or why none opened. An empty reason means the name is not one
// this opener serves.
using OpenedOutput = Result<std::unique_ptr<MidiOutput>>;
inline OpenedOutput NotServed() { return OpenedOutput::Failure(""); }

using OutputOpener = std::function<OpenedOutput(std::string_view device_name)>;

// Asks the openers in turn and keeps the first output; without one, the first reason given (""
// when every opener said the name is not its own). Openers after the one that opened are not
// asked.
OpenedOutput FirstThatOpens(const std::vector<OutputOpener>& openers, std::string_view name);

// MIDIOut_OpenA asks these through FirstThatOpens. Returns the list it replaces. The program
// hands over InstalledModuleOpeners at start-up; until then every name fails.
std::vector<OutputOpener> ReplaceOpeners(std::vector<OutputOpener> openers);

// Why the latest MIDIOut_OpenA that returned 0 failed, in words for the user.
std::string LastOpenFailure();

}  // namespace tavik::sound
