#include "sound/midi_power_chord.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <utility>

#include "drill/chord_set.h"
#include "sound/library_setup.h"
#include "sound/midi_output.h"
#include "sound/midiio.h"

namespace tavik::sound {
namespace {

constexpr int kNoteOn = 0x90;
constexpr int kProgramChange = 0xC0;
constexpr int kVelocity = 0x64;

std::optional<unsigned char> ToByte(int value) {
  if (value < 0 || value > 255) return std::nullopt;
  return static_cast<unsigned char>(value);
}

void RealSleep(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace

MidiApi SystemMidiApi() {
  return {MIDIOut_OpenA, MIDIOut_PutMIDIMessage, MIDIOut_Close, LastOpenFailure};
}

MidiPowerChord::MidiPowerChord() : MidiPowerChord(SystemMidiApi(), RealSleep) {}

MidiPowerChord::MidiPowerChord(MidiApi api, SleepFunction sleep)
    : api_(std::move(api)), sleep_(std::move(sleep)) {}

MidiPowerChord::~MidiPowerChord() {
  if (!closed_) CloseMidiOut();
}

void MidiPowerChord::OpenMidiOut() {
  midi_out_ = api_.open(std::string(kGsWavetableSynth).c_str());
  if (midi_out_ != 0) return;
  // The built-in synthesizer's failure is the one worth explaining: the fallback is optional.
  const std::string reason = api_.open_failure ? api_.open_failure() : std::string();
  midi_out_ = api_.open(std::string(kGsWavetableSwSynth).c_str());
  if (midi_out_ != 0) return;
  std::fprintf(stderr, "guitar-tavik: no sound: %s\n",
               reason.empty() ? "no MIDI output could be opened" : reason.c_str());
}

void MidiPowerChord::PlayPowerChord(drill::ChordIndex chord) {
  const int root = drill::RootNoteOf(chord);
  const int fifth = root + drill::kFifthInterval;
  Send(kProgramChange, kDistortionGuitar, 0);
  Send(kNoteOn, root, kVelocity);
  Send(kNoteOn, fifth, kVelocity);
  sleep_(kHoldMilliseconds);
  Send(kNoteOn, root, 0);
  Send(kNoteOn, fifth, 0);
}

void MidiPowerChord::CloseMidiOut() {
  if (closed_) return;
  closed_ = true;
  api_.close(midi_out_);
  DebugNote("MIDI port " + std::to_string(midi_out_) + " closed");
  midi_out_ = 0;
}

void MidiPowerChord::Send(int status, int data1, int data2) {
  const auto a = ToByte(status);
  const auto b = ToByte(data1);
  const auto c = ToByte(data2);
  if (!a || !b || !c) return;
  // Every message goes out in the same 4-byte buffer with its length given as 3; the layer
  // takes from it the one message the status byte implies.
  const std::array<unsigned char, 4> buffer{*a, *b, *c, 0};
  api_.put(midi_out_, buffer.data(), 3);
}

}  // namespace tavik::sound
