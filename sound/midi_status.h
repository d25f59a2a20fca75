// MIDI's status bytes, named once for the code that frames, sends and plays messages. A status
// byte has its top bit set; a data byte has it clear.
#pragma once

#include <cstdint>

namespace tavik::sound::midi {

inline constexpr std::uint8_t kStatusBit = 0x80;

// Channel messages: the kind in the high four bits, the channel (0-15) in the low four.
inline constexpr std::uint8_t kKindBits = 0xF0;
inline constexpr std::uint8_t kChannelBits = 0x0F;
inline constexpr int kChannels = 16;
inline constexpr std::uint8_t kNoteOff = 0x80;
inline constexpr std::uint8_t kNoteOn = 0x90;  // velocity 0 is a note-off
inline constexpr std::uint8_t kKeyPressure = 0xA0;
inline constexpr std::uint8_t kControlChange = 0xB0;
inline constexpr std::uint8_t kProgramChange = 0xC0;
inline constexpr std::uint8_t kChannelPressure = 0xD0;
inline constexpr std::uint8_t kPitchBend = 0xE0;

// System messages: every status from F0 up, channel-less.
inline constexpr std::uint8_t kSysexStart = 0xF0;
inline constexpr std::uint8_t kTimeCode = 0xF1;
inline constexpr std::uint8_t kSongPosition = 0xF2;
inline constexpr std::uint8_t kSongSelect = 0xF3;
inline constexpr std::uint8_t kTuneRequest = 0xF6;
inline constexpr std::uint8_t kSysexEnd = 0xF7;
inline constexpr std::uint8_t kFirstRealTime = 0xF8;  // F8 to FF: one byte each
inline constexpr std::uint8_t kSystemReset = 0xFF;

// Control changes that silence a channel.
inline constexpr std::uint8_t kAllSoundOff = 120;
inline constexpr std::uint8_t kAllNotesOff = 123;

}  // namespace tavik::sound::midi
