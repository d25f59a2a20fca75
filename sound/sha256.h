// SHA-256 (FIPS 180-4), for the digest the build records of each module and the file check
// compares: the program links no library for it, and the modules are a few hundred kilobytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tavik::sound {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  void Add(std::span<const std::uint8_t> bytes);
  // The digest of everything added; the object is then spent.
  Sha256Digest Finish();

 private:
  void Compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<std::uint8_t, 64> block_{};
  std::size_t block_used_ = 0;
  std::uint64_t total_bytes_ = 0;
};

}  // namespace tavik::sound
