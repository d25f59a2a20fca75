// The parts of a SoundFont 2 file that the one-preset view reads and writes, named once: RIFF
// chunk headers, and the records of the preset data ("pdta") list with their fields' offsets.
// All numbers in the file are little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

namespace tavik::sound::sf2 {

inline std::uint16_t ReadU16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}
inline std::uint32_t ReadU32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}
inline void WriteU16(std::uint8_t* at, std::size_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}
inline void WriteU32(std::uint8_t* at, std::size_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A chunk: 4-character id, then the size of what follows the header.
struct ChunkHeader {
  static constexpr std::size_t kId = 0;
  static constexpr std::size_t kBodySize = 4;
  static constexpr std::size_t kSize = 8;
};
// A RIFF or LIST chunk: the chunk header, then a 4-character type, then its chunks.
struct ListHeader {
  static constexpr std::size_t kType = 8;
  static constexpr std::size_t kSize = 12;
};

// The records of the preset data. Every sub-chunk ends in a terminal record whose bag or
// generator index points past the last real entry.
struct PresetHeader {                      // "phdr"
  static constexpr std::size_t kName = 0;  // 20 characters
  static constexpr std::size_t kProgram = 20;
  static constexpr std::size_t kBank = 22;
  static constexpr std::size_t kFirstBag = 24;
  static constexpr std::size_t kSize = 38;
};
struct Bag {  // "pbag", "ibag": a zone
  static constexpr std::size_t kFirstGenerator = 0;
  static constexpr std::size_t kFirstModulator = 2;
  static constexpr std::size_t kSize = 4;
};
struct Modulator {  // "pmod", "imod", copied whole
  static constexpr std::size_t kSize = 10;
};
struct Generator {  // "pgen", "igen"
  static constexpr std::size_t kOperator = 0;
  static constexpr std::size_t kAmount = 2;
  static constexpr std::size_t kSize = 4;
};
struct InstrumentHeader {                  // "inst"
  static constexpr std::size_t kName = 0;  // 20 characters
  static constexpr std::size_t kFirstBag = 20;
  static constexpr std::size_t kSize = 22;
};
struct SampleHeader {                               // "shdr"
  static constexpr std::size_t kName = 0;           // 20 characters
  static constexpr std::size_t kLinkedSample = 42;  // a stereo sample's other side
  static constexpr std::size_t kSize = 46;
};

// Generator operators that name the next level down.
inline constexpr std::uint16_t kInstrumentOperator = 41;
inline constexpr std::uint16_t kSampleIdOperator = 53;

// The preset data's sub-chunks, in the order a SoundFont must have them.
struct SubChunk {
  std::string_view id;
  std::size_t record_size;
};
inline constexpr std::array<SubChunk, 9> kPresetDataChunks{{
    {"phdr", PresetHeader::kSize},
    {"pbag", Bag::kSize},
    {"pmod", Modulator::kSize},
    {"pgen", Generator::kSize},
    {"inst", InstrumentHeader::kSize},
    {"ibag", Bag::kSize},
    {"imod", Modulator::kSize},
    {"igen", Generator::kSize},
    {"shdr", SampleHeader::kSize},
}};
enum PresetDataChunk : std::size_t {
  kPhdr,
  kPbag,
  kPmod,
  kPgen,
  kInst,
  kIbag,
  kImod,
  kIgen,
  kShdr
};

// A top-level list of the file: where its header starts and its size, header included.
struct ListAt {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};
// The top-level LIST whose type is `type`, walking the chunks after the RIFF header.
std::optional<ListAt> FindList(std::FILE* file, std::uint64_t file_size, std::string_view type);

// Where the sub-chunk `id` of a LIST's bytes starts (its header), walking them in order.
std::optional<std::size_t> FindSubChunk(std::span<const std::uint8_t> list, std::string_view id);

}  // namespace tavik::sound::sf2
