/*
 * Checks, as one table of cases, how many leading bytes of a buffer FramedLength takes as one MIDI
 * message. A single parameterized test body compares the result with the length the case expects.
 * Spare bytes after a complete message leave its length unchanged, while a truncated or malformed
 * message gives 0, and the table sets such pairs side by side.
 */
#include "sound/midi_framing.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavik::sound {
namespace {

struct FramingCase {
  // Printed when the comparison fails, since the bytes alone do not say which rule the case stands
  // for.
  const char* what;
  std::vector<std::uint8_t> buffer;
  // Status byte included; 0 when the buffer does not start with a complete message. {0xC0, 0x1E,
  // 0x00} gives 2: the status, one data byte, and a spare byte left out.
  std::size_t length;
};

class FramingTest : public ::testing::TestWithParam<FramingCase> {};

TEST_P(FramingTest, DeliversTheOneMessageTheStatusImplies) {
  EXPECT_EQ(FramedLength(GetParam().buffer), GetParam().length) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, FramingTest,
    ::testing::Values(
        // The drill's own messages, each in a 3-byte call.
        FramingCase{"program change with a spare byte", {0xC0, 0x1E, 0x00}, 2},
        FramingCase{"note on", {0x90, 0x43, 0x64}, 3},
        FramingCase{"note on, velocity 0", {0x90, 0x4A, 0x00, 0x00}, 3},
        FramingCase{"note off on channel 16", {0x8F, 0x40, 0x00}, 3},
        FramingCase{"key pressure", {0xA3, 0x40, 0x10}, 3},
        FramingCase{"control change", {0xB0, 0x7B, 0x00}, 3},
        FramingCase{"channel pressure with spare bytes", {0xD2, 0x40, 0x00, 0x00}, 2},
        FramingCase{"pitch bend", {0xE0, 0x00, 0x40}, 3},
        FramingCase{"too short for a note on", {0x90, 0x43}, 0},
        FramingCase{"too short for a program change", {0xC0}, 0},
        FramingCase{"running status: starts with a data byte", {0x43, 0x64, 0x00}, 0},
        FramingCase{"data byte with its top bit set", {0x90, 0x43, 0x80}, 0},
        FramingCase{"empty", {}, 0}, FramingCase{"song position", {0xF2, 0x10, 0x20, 0x00}, 3},
        FramingCase{"time code quarter frame", {0xF1, 0x10, 0x00}, 2},
        FramingCase{"song select", {0xF3, 0x05, 0x00}, 2},
        FramingCase{"tune request", {0xF6, 0x00, 0x00}, 1},
        FramingCase{"timing clock", {0xF8, 0x00, 0x00}, 1},
        FramingCase{"system reset", {0xFF, 0x00, 0x00}, 1},
        FramingCase{"undefined F4", {0xF4, 0x00, 0x00}, 0}, FramingCase{"undefined F5", {0xF5}, 0},
        FramingCase{"lone end of exclusive", {0xF7, 0x00}, 0},
        FramingCase{
            "system exclusive, then spare bytes", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x00}, 6},
        FramingCase{"unterminated system exclusive", {0xF0, 0x7E, 0x7F, 0x09}, 0},
        FramingCase{"system exclusive cut by a status", {0xF0, 0x7E, 0x90, 0xF7}, 0}));

}  // namespace
}  // namespace tavik::sound
