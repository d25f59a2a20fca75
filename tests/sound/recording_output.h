// A MIDI output that writes what reaches it into an event log shared with the test.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sound/midi_output.h"

namespace tavik::sound::testing {

// Messages as hex bytes ("90 43 64"), and whatever else the test notes in between.
struct EventLog {
  std::vector<std::string> events;
  int outputs_alive = 0;
};

inline std::string Hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%02X", byte);
    if (!text.empty()) text += ' ';
    text += digits;
  }
  return text;
}

class RecordingOutput final : public MidiOutput {
 public:
  explicit RecordingOutput(std::shared_ptr<EventLog> log) : log_(std::move(log)) {
    ++log_->outputs_alive;
  }
  ~RecordingOutput() override { --log_->outputs_alive; }
  bool Send(std::span<const std::uint8_t> message) override {
    log_->events.push_back(Hex(message));
    return true;
  }

 private:
  std::shared_ptr<EventLog> log_;
};

// Opens a RecordingOutput for `name` only.
inline OutputOpener RecordingOpener(std::shared_ptr<EventLog> log, std::string name) {
  return [log = std::move(log), name = std::move(name)](std::string_view requested) {
    if (requested != name) return NotServed();
    return OpenedOutput(std::make_unique<RecordingOutput>(log));
  };
}

// Puts the layer's openers back as they were when the test ends.
class ScopedOpeners {
 public:
  explicit ScopedOpeners(std::vector<OutputOpener> openers)
      : previous_(ReplaceOpeners(std::move(openers))) {}
  ~ScopedOpeners() { ReplaceOpeners(std::move(previous_)); }
  ScopedOpeners(const ScopedOpeners&) = delete;
  ScopedOpeners& operator=(const ScopedOpeners&) = delete;

 private:
  std::vector<OutputOpener> previous_;
};

}  // namespace tavik::sound::testing
