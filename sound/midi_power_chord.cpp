#include "sound/midi_power_chord.h"

#include <array>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "drill/chord_set.h"
#include "sound/debug_note.h"
#include "sound/midi_out.h"
#include "sound/midi_output.h"
#include "sound/midi_status.h"

namespace tavik::sound {
namespace {

constexpr int kVelocity = 0x64;

std::optional<unsigned char> ToByte(int value) {
  if (value < 0 || value > 255) return std::nullopt;
  return static_cast<unsigned char>(value);
}

void RealSleep(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace

// What the opening thread shares with the chord. The thread holds it too, so an open left
// behind by the close finds it still there whenever it ends.
struct MidiPowerChord::Opening {
  explicit Opening(MidiApi midi) : api(std::move(midi)) {}

  const MidiApi api;
  std::mutex mutex;
  std::condition_variable finished;
  // Under mutex:
  bool under_way = false;
  bool started = false;
  std::uint32_t midi_out = 0;
  bool lost = false;       // the output said it has gone: the next chord opens it again
  bool reopening = false;  // since a loss: failures stay quiet, success is said once
  bool abandoned = false;  // the close did not wait: the thread closes what it opens
  bool closed = false;     // the close's own thread has closed the output
};

MidiApi SystemMidiApi() {
  return {MIDIOut_OpenA, MIDIOut_PutMIDIMessage, MIDIOut_Close, LastOpenFailure};
}

MidiPowerChord::MidiPowerChord()
    : MidiPowerChord(SystemMidiApi(), RealSleep, std::chrono::steady_clock::now) {}

MidiPowerChord::MidiPowerChord(MidiApi api, SleepFunction sleep)
    : MidiPowerChord(std::move(api), std::move(sleep), std::chrono::steady_clock::now) {}

MidiPowerChord::MidiPowerChord(MidiApi api, SleepFunction sleep, NowFunction now)
    : api_(api),
      sleep_(std::move(sleep)),
      now_(std::move(now)),
      opening_(std::make_shared<Opening>(std::move(api))) {}

MidiPowerChord::~MidiPowerChord() {
  if (!closed_) CloseMidiOut();
}

void MidiPowerChord::OpenMidiOut() {
  std::lock_guard lock(opening_->mutex);
  if (closed_ || opening_->started) return;
  opening_->started = true;
  opening_->under_way = true;
  std::thread([opening = opening_] { RunOpen(opening, 0); }).detach();
}

void MidiPowerChord::RunOpen(const std::shared_ptr<Opening>& opening, std::uint32_t lost_handle) {
  const MidiApi& api = opening->api;
  bool reopening = false;
  {
    std::lock_guard lock(opening->mutex);
    reopening = opening->reopening;
  }
  // The output that went is released here, not on the window's thread.
  if (lost_handle != 0) api.close(lost_handle);
  std::uint32_t handle = api.open(std::string(kGsWavetableSynth).c_str());
  if (handle == 0) {
    // The built-in synthesizer's failure is the one worth explaining: the fallback is optional.
    const std::string reason = api.open_failure ? api.open_failure() : std::string();
    handle = api.open(std::string(kGsWavetableSwSynth).c_str());
    // After a loss its line has been said; a line per chord while the server is down says no more.
    if (handle == 0 && !reopening) {
      std::fprintf(stderr, "guitar-tavik: no sound: %s\n",
                   reason.empty() ? "no MIDI output could be opened" : reason.c_str());
    }
  }
  if (handle != 0 && reopening) std::fprintf(stderr, "guitar-tavik: sound is back\n");
  {
    std::lock_guard lock(opening->mutex);
    opening->under_way = false;
    if (!opening->abandoned) {
      opening->midi_out = handle;
      // Still gone: the next chord tries again.
      opening->lost = reopening && handle == 0;
      opening->reopening = opening->lost;
      opening->finished.notify_all();
      return;
    }
  }
  if (handle != 0) api.close(handle);
}

std::uint32_t MidiPowerChord::OutputBy(std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(opening_->mutex);
  if (opening_->lost && !opening_->under_way && !closed_) {
    opening_->lost = false;
    opening_->reopening = true;
    opening_->under_way = true;
    const std::uint32_t gone = std::exchange(opening_->midi_out, 0);
    std::thread([opening = opening_, gone] { RunOpen(opening, gone); }).detach();
  }
  opening_->finished.wait_for(lock, until - now_(), [this] { return !opening_->under_way; });
  // Still opening: this chord goes unheard, a later one finds the output.
  return opening_->under_way ? 0 : opening_->midi_out;
}

std::uint32_t MidiPowerChord::MidiOut() { return OutputBy(now_() + kOpenWait); }

bool MidiPowerChord::OpenLeftBehind() const { return left_behind_; }

void MidiPowerChord::PlayPowerChord(drill::ChordIndex chord) {
  const auto hold_end = now_() + std::chrono::milliseconds(kHoldMilliseconds);
  const int root = drill::RootNoteOf(chord);
  const int fifth = root + drill::kFifthInterval;
  const auto start = [&](std::uint32_t handle) {
    return Send(handle, midi::kProgramChange, kDistortionGuitar, 0) &&
           Send(handle, midi::kNoteOn, root, kVelocity) &&
           Send(handle, midi::kNoteOn, fifth, kVelocity);
  };
  std::uint32_t handle = OutputBy(hold_end);
  // Found gone at this chord: opened again, it sounds for the rest of the hold.
  if (!start(handle)) {
    handle = OutputBy(hold_end);
    if (handle != 0 && !start(handle)) handle = 0;
  }
  const auto rest = std::chrono::ceil<std::chrono::milliseconds>(hold_end - now_());
  if (rest.count() > 0) sleep_(static_cast<int>(rest.count()));
  if (Send(handle, midi::kNoteOn, root, 0)) Send(handle, midi::kNoteOn, fifth, 0);
}

void MidiPowerChord::CloseMidiOut() {
  if (closed_) return;
  closed_ = true;
  // Real time, whatever clock the chords keep: this bound is what lets the program end.
  const auto deadline = std::chrono::steady_clock::now() + kCloseWait;
  std::uint32_t handle = 0;
  {
    std::unique_lock lock(opening_->mutex);
    opening_->finished.wait_until(lock, deadline, [this] { return !opening_->under_way; });
    if (opening_->under_way) {
      opening_->abandoned = true;
      left_behind_ = true;
    }
    handle = std::exchange(opening_->midi_out, 0);
  }
  if (left_behind_) DebugNote("the output's open had not ended; it is left to end on its own");
  if (handle == 0) {
    // Nothing open: the layer answers at once.
    api_.close(handle);
    DebugNote("MIDI port 0 closed");
    return;
  }
  // The close can be held too: a synthesizer's ALSA driver joins its thread, which waits on a
  // stopped sound server behind the pulse plugin. It runs on a thread of its own, within the
  // same bound.
  std::thread([opening = opening_, handle] {
    opening->api.close(handle);
    std::lock_guard lock(opening->mutex);
    opening->closed = true;
    opening->finished.notify_all();
  }).detach();
  std::unique_lock lock(opening_->mutex);
  if (!opening_->finished.wait_until(lock, deadline, [this] { return opening_->closed; })) {
    left_behind_ = true;
    DebugNote("MIDI port " + std::to_string(handle) +
              " is still closing; it is left to end on its own");
    return;
  }
  DebugNote("MIDI port " + std::to_string(handle) + " closed");
}

bool MidiPowerChord::Send(std::uint32_t handle, int status, int data1, int data2) {
  const auto a = ToByte(status);
  const auto b = ToByte(data1);
  const auto c = ToByte(data2);
  if (!a || !b || !c) return true;
  // Every message goes out in the same 4-byte buffer with its length given as 3; the layer
  // takes from it the one message the status byte implies.
  const std::array<unsigned char, 4> buffer{*a, *b, *c, 0};
  if (api_.put(handle, buffer.data(), 3) != kMidiOutLost) return true;
  std::lock_guard lock(opening_->mutex);
  if (opening_->midi_out == handle) opening_->lost = true;
  return false;
}

}  // namespace tavik::sound
