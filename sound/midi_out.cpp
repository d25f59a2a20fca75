/*
 * Keeps one process-wide table from integer handles to open MIDI outputs, behind three C
 * functions. Opening copies the opener list and tries it without the lock, then files the output
 * under a new handle. Putting cuts the caller's buffer to one message and sends it under the lock.
 * Closing takes the entry out of the table first and silences it afterwards. An output whose send
 * fails stays in the table, marked lost, until its handle is closed.
 */
#include "sound/midi_out.h"

#include <array>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sound/debug_note.h"
#include "sound/midi_framing.h"
#include "sound/midi_output.h"

namespace tavik::sound {
namespace {

constexpr int kMidiChannels = 16;
constexpr std::uint8_t kControlChange = 0xB0;
constexpr std::uint8_t kAllSoundOff = 120;
constexpr std::uint8_t kAllNotesOff = 123;

// Until the program hands over its sound module's openers, nothing opens.
std::vector<OutputOpener> NoOpeners() {
  return {[](std::string_view) { return OpenedOutput::Failure("no sound module was given"); }};
}

class Layer {
 public:
  ~Layer() {
    // An exit without MIDIOut_Close still leaves nothing sounding.
    for (auto& [handle, open] : outputs_) {
      if (!open.lost) Silence(*open.output);
    }
  }

  std::uint32_t Open(std::string_view name) {
    std::vector<OutputOpener> openers;
    {
      std::lock_guard lock(mutex_);
      if (!openers_) openers_ = NoOpeners();
      // A copy, so that ReplaceOpeners can swap the list while this open is still trying the old
      // one.
      openers = *openers_;
    }
    // Opening can take a while (a SoundFont, an audio device); other handles keep working.
    OpenedOutput opened = FirstThatOpens(openers, name);

    std::lock_guard lock(mutex_);
    if (!opened) {
      // An empty reason means that every opener said the name is not its own.
      last_failure_ = opened.reason().empty()
                          ? "no MIDI output is named \"" + std::string(name) + "\""
                          : opened.reason();
      DebugNote("MIDI output \"" + std::string(name) + "\" not opened: " + last_failure_);
      return 0;
    }
    const std::uint32_t handle = NewHandle();
    outputs_.emplace(handle, OpenOutput{std::move(*opened), false});
    DebugNote("MIDI output \"" + std::string(name) + "\" opened");
    return handle;
  }

  std::int32_t Put(std::uint32_t handle, std::span<const std::uint8_t> message) {
    std::lock_guard lock(mutex_);
    const auto found = outputs_.find(handle);
    if (found == outputs_.end()) return kMidiOutNoSuchHandle;
    const std::size_t length = FramedLength(message);
    if (length == 0) return kMidiOutMalformed;
    OpenOutput& open = found->second;
    // Checked after the framing, so a malformed message is reported as malformed even on a lost
    // output.
    if (open.lost) return kMidiOutLost;
    if (open.output->Send(message.first(length))) return kMidiOutOk;
    // Said once, when it is first noticed: the drill goes on without sound, not with a line
    // per chord, until an output is opened again.
    open.lost = true;
    const std::string why = open.output->WhyLost();
    std::fprintf(stderr, "guitar-tavik: sound lost: %s\n", why.c_str());
    return kMidiOutLost;
  }

  std::int32_t Close(std::uint32_t handle) {
    OpenOutput open;
    {
      std::lock_guard lock(mutex_);
      const auto found = outputs_.find(handle);
      if (found == outputs_.end()) return kMidiOutNoSuchHandle;
      // Put sends under the lock, so no send is in progress once the entry is out; silencing and
      // destroying the output then hold up no other handle.
      open = std::move(found->second);
      outputs_.erase(found);
    }
    if (!open.lost) Silence(*open.output);
    return kMidiOutOk;
  }

  std::vector<OutputOpener> ReplaceOpeners(std::vector<OutputOpener> openers) {
    std::lock_guard lock(mutex_);
    // The old list goes back to the caller, who can restore it later; outputs already in the table
    // are untouched.
    std::vector<OutputOpener> previous = openers_ ? std::move(*openers_) : NoOpeners();
    openers_ = std::move(openers);
    return previous;
  }

  std::string LastFailure() {
    std::lock_guard lock(mutex_);
    return last_failure_;
  }

 private:
  struct OpenOutput {
    std::unique_ptr<MidiOutput> output;
    bool lost = false;  // it said it can no longer deliver; nothing more is sent to it
  };

  static void Silence(MidiOutput& output) {
    for (int channel = 0; channel < kMidiChannels; ++channel) {
      const auto status = static_cast<std::uint8_t>(kControlChange | channel);
      const std::array<std::uint8_t, 3> notes_off{status, kAllNotesOff, 0};
      // All notes off only releases the notes, and sound off then cuts their tails: channel 9 gets
      // B9 7B 00, then B9 78 00.
      const std::array<std::uint8_t, 3> sound_off{status, kAllSoundOff, 0};
      if (!output.Send(notes_off) || !output.Send(sound_off)) return;
    }
  }

  // Handles are not reused, so a stale handle never reaches a newer output.
  std::uint32_t NewHandle() {
    // After 4294967295 the counter wraps to 0, which is skipped because it means a failed open;
    // handles still in the table are skipped too.
    do {
      ++next_handle_;
    } while (next_handle_ == 0 || outputs_.contains(next_handle_));
    return next_handle_;
  }

  std::mutex mutex_;
  std::map<std::uint32_t, OpenOutput> outputs_;
  std::uint32_t next_handle_ = 0;
  // Unset until first needed, which keeps "never given" apart from a list given empty.
  std::optional<std::vector<OutputOpener>> openers_;
  // From the latest open that failed here; a later success does not clear it.
  std::string last_failure_;
};

Layer& TheLayer() {
  // Built at first use and destroyed at exit, when the destructor silences what is still open.
  static Layer layer;
  return layer;
}

}  // namespace

std::vector<OutputOpener> ReplaceOpeners(std::vector<OutputOpener> openers) {
  return TheLayer().ReplaceOpeners(std::move(openers));
}

std::string LastOpenFailure() { return TheLayer().LastFailure(); }

}  // namespace tavik::sound

extern "C" {

std::uint32_t MIDIOut_OpenA(const char* device_name) {
  if (device_name == nullptr) return 0;
  return tavik::sound::TheLayer().Open(device_name);
}

std::int32_t MIDIOut_PutMIDIMessage(std::uint32_t handle, const unsigned char* message,
                                    std::int32_t length) {
  if (message == nullptr || length < 0) {
    // A null or negative request becomes an empty span, which Put answers as malformed if the
    // handle exists; a length of -1 cast to size_t would be enormous.
    length = 0;
    message = nullptr;
  }
  return tavik::sound::TheLayer().Put(
      handle, std::span<const std::uint8_t>(message, static_cast<std::size_t>(length)));
}

std::int32_t MIDIOut_Close(std::uint32_t handle) { return tavik::sound::TheLayer().Close(handle); }

}  // extern "C"
