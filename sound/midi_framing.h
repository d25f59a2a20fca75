// Where one MIDI message ends in a caller's buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tavik::sound {

// The length of the single message that begins message[0], or 0 when it must be dropped.
//
// Callers pass fixed-size buffers with spare bytes after the message; those bytes are never a
// second message. Channel messages take 3 bytes (8n, 9n, An, Bn, En) or 2 (Cn, Dn). System
// common: F1 and F3 take 2, F2 takes 3, F6 takes 1. Real-time F8..FF take 1. System exclusive is
// kept whole, F0 through the first F7. Dropped: a buffer that starts with a data byte, one
// shorter than its status needs, a data byte with the top bit set, an unterminated system
// exclusive, a lone F7, and the undefined F4 and F5.
std::size_t FramedLength(std::span<const std::uint8_t> message);

}  // namespace tavik::sound
