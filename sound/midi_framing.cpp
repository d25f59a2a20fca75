/*
 * Reads the status byte, scans system exclusive to its end or looks up a fixed length for the
 * rest, then checks that the data bytes are data.
 */
#include "sound/midi_framing.h"

#include <algorithm>

#include "sound/midi_status.h"

namespace tavik::sound {
namespace {

bool IsData(std::uint8_t byte) { return (byte & midi::kStatusBit) == 0; }

// Bytes a status needs, data bytes included; 0 for one that has no fixed length or is undefined.
std::size_t FixedLength(std::uint8_t status) {
  if (status < midi::kSysexStart) {
    const std::uint8_t kind = status & midi::kKindBits;
    // C5 07 00 gives 2, leaving out the spare 00; 95 3C 40 gives 3.
    return kind == midi::kProgramChange || kind == midi::kChannelPressure ? 2 : 3;
  }
  switch (status) {
    case midi::kTimeCode:
    case midi::kSongSelect:
      return 2;
    case midi::kSongPosition:
      return 3;
    case midi::kTuneRequest:
      return 1;
    default:
      return status >= midi::kFirstRealTime ? 1 : 0;
  }
}

}  // namespace

std::size_t FramedLength(std::span<const std::uint8_t> message) {
  if (message.empty() || IsData(message[0])) return 0;
  const std::uint8_t status = message[0];

  if (status == midi::kSysexStart) {
    const auto end = std::find_if_not(message.begin() + 1, message.end(), IsData);
    // The scan stops at the first byte with the top bit set, which must be the end: F0 7E F7 00
    // gives 3, F0 7E 90 gives 0.
    if (end == message.end() || *end != midi::kSysexEnd) return 0;
    return static_cast<std::size_t>(end - message.begin()) + 1;
  }

  const std::size_t length = FixedLength(status);
  if (length == 0 || message.size() < length) return 0;
  if (!std::all_of(message.begin() + 1, message.begin() + static_cast<std::ptrdiff_t>(length),
                   IsData))
    return 0;
  return length;
}

}  // namespace tavik::sound
