#include "sound/midi_framing.h"

#include <algorithm>

namespace tavik::sound {
namespace {

constexpr std::uint8_t kSysexStart = 0xF0;
constexpr std::uint8_t kSysexEnd = 0xF7;

bool IsData(std::uint8_t byte) { return byte < 0x80; }

// Bytes a status needs, data bytes included; 0 for one that has no fixed length or is undefined.
std::size_t FixedLength(std::uint8_t status) {
  if (status < 0xF0) {
    const std::uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 2 : 3;
  }
  switch (status) {
    case 0xF1:
    case 0xF3:
      return 2;
    case 0xF2:
      return 3;
    case 0xF6:
      return 1;
    default:
      return status >= 0xF8 ? 1 : 0;
  }
}

}  // namespace

std::size_t FramedLength(std::span<const std::uint8_t> message) {
  if (message.empty() || IsData(message[0])) return 0;
  const std::uint8_t status = message[0];

  if (status == kSysexStart) {
    const auto end = std::find_if_not(message.begin() + 1, message.end(), IsData);
    if (end == message.end() || *end != kSysexEnd) return 0;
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
