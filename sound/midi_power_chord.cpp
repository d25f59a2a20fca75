#include "sound/midi_power_chord.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <utility>

#include "drill/chord_set.h"
#include "sound/debug_note.h"
#include "sound/midi_out.h"
#include "sound/midi_output.h"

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
  if (closed_ || opener_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    opening_ = true;
  }
  opener_ = std::thread([this] { OpenSynthOrFallback(); });
}

void MidiPowerChord::OpenSynthOrFallback() {
  std::uint32_t handle = api_.open(std::string(kGsWavetableSynth).c_str());
  if (handle == 0) {
    // The built-in synthesizer's failure is the one worth explaining: the fallback is optional.
    const std::string reason = api_.open_failure ? api_.open_failure() : std::string();
    handle = api_.open(std::string(kGsWavetableSwSynth).c_str());
    if (handle == 0) {
      std::fprintf(stderr, "guitar-tavik: no sound: %s\n",
                   reason.empty() ? "no MIDI output could be opened" : reason.c_str());
    }
  }
  {
    std::lock_guard lock(mutex_);
    midi_out_ = handle;
    opening_ = false;
  }
  opened_.notify_all();
}

std::uint32_t MidiPowerChord::WaitForOpen() {
  std::unique_lock lock(mutex_);
  opened_.wait_for(lock, kOpenWait, [this] { return !opening_; });
  // Still opening past the wait: this chord goes unheard, a later one finds the output.
  return opening_ ? 0 : midi_out_;
}

std::uint32_t MidiPowerChord::MidiOut() { return WaitForOpen(); }

void MidiPowerChord::PlayPowerChord(drill::ChordIndex chord) {
  const std::uint32_t handle = WaitForOpen();
  const int root = drill::RootNoteOf(chord);
  const int fifth = root + drill::kFifthInterval;
  Send(handle, kProgramChange, kDistortionGuitar, 0);
  Send(handle, kNoteOn, root, kVelocity);
  Send(handle, kNoteOn, fifth, kVelocity);
  sleep_(kHoldMilliseconds);
  Send(handle, kNoteOn, root, 0);
  Send(handle, kNoteOn, fifth, 0);
}

void MidiPowerChord::CloseMidiOut() {
  if (closed_) return;
  closed_ = true;
  // Every open gives up within the server's answer bound, so this join ends; the output it
  // opened is then closed here, and no thread of ours outlives the window.
  if (opener_.joinable()) opener_.join();
  std::uint32_t handle = 0;
  {
    std::lock_guard lock(mutex_);
    handle = std::exchange(midi_out_, 0);
  }
  api_.close(handle);
  DebugNote("MIDI port " + std::to_string(handle) + " closed");
}

void MidiPowerChord::Send(std::uint32_t handle, int status, int data1, int data2) {
  const auto a = ToByte(status);
  const auto b = ToByte(data1);
  const auto c = ToByte(data2);
  if (!a || !b || !c) return;
  // Every message goes out in the same 4-byte buffer with its length given as 3; the layer
  // takes from it the one message the status byte implies.
  const std::array<unsigned char, 4> buffer{*a, *b, *c, 0};
  api_.put(handle, buffer.data(), 3);
}

}  // namespace tavik::sound
