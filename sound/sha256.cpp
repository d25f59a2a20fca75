/*
 * Computes SHA-256 over input that may arrive in pieces of any size. Add cuts it into 64-byte
 * blocks, holding an incomplete one in block_ between calls, and Compress folds each full block
 * into state_. Finish sends the padding through Add as well and then writes state_ out as the
 * digest, so it can be called only once per object.
 */
#include "sound/sha256.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tavik::sound {
namespace {

constexpr std::array<std::uint32_t, 64> kRoundConstants{
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::size_t kBlockBytes = 64;

std::uint32_t BigEndian32(const std::uint8_t* bytes) {
  // Each byte is widened before the shift; otherwise it would become a signed int, and a byte of
  // 0x80 or more shifted by 24 would not fit.
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
}

}  // namespace

void Sha256::Compress(const std::uint8_t* block) {
  std::array<std::uint32_t, 64> w{};
  for (std::size_t i = 0; i < 16; ++i) w[i] = BigEndian32(block + 4 * i);
  for (std::size_t i = 16; i < 64; ++i) {
    const std::uint32_t s0 = std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const std::uint32_t s1 = std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  // `auto` copies the eight words, so state_ keeps its old value through the rounds and can be
  // added to the result at the end.
  auto [a, b, c, d, e, f, g, h] = state_;
  for (std::size_t i = 0; i < 64; ++i) {
    const std::uint32_t s1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
    const std::uint32_t choice = (e & f) ^ (~e & g);
    const std::uint32_t t1 = h + s1 + choice + kRoundConstants[i] + w[i];
    const std::uint32_t s0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
    const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const std::uint32_t t2 = s0 + majority;
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  const std::array<std::uint32_t, 8> added{a, b, c, d, e, f, g, h};
  for (std::size_t i = 0; i < 8; ++i) state_[i] += added[i];
}

void Sha256::Add(std::span<const std::uint8_t> bytes) {
  total_bytes_ += bytes.size();
  while (!bytes.empty()) {
    // Full blocks are compressed straight from the caller's memory, but only while block_ is
    // empty, or bytes would be hashed out of order. With 60 bytes held and 10 added, 4 complete
    // the block and 6 wait in block_.
    if (block_used_ == 0 && bytes.size() >= kBlockBytes) {
      Compress(bytes.data());
      bytes = bytes.subspan(kBlockBytes);
      continue;
    }
    const std::size_t taken = std::min(kBlockBytes - block_used_, bytes.size());
    std::memcpy(block_.data() + block_used_, bytes.data(), taken);
    block_used_ += taken;
    bytes = bytes.subspan(taken);
    if (block_used_ == kBlockBytes) {
      Compress(block_.data());
      block_used_ = 0;
    }
  }
}

Sha256Digest Sha256::Finish() {
  // Must be read before the padding, since Add counts those bytes in total_bytes_ too.
  const std::uint64_t bits = total_bytes_ * 8;
  // A one bit, zeros up to 8 bytes short of a block's end, then the length in bits.
  const std::array<std::uint8_t, 1> one{0x80};
  Add(one);
  const std::array<std::uint8_t, kBlockBytes> zeros{};
  // For a 3-byte message block_used_ is now 4, so pad is (120 - 4) % 64 = 52 and the length lands
  // at bytes 56 to 63. With 60 used, pad is 60 and runs into a further block.
  const std::size_t pad = (kBlockBytes + kBlockBytes - 8 - block_used_) % kBlockBytes;
  Add(std::span(zeros).first(pad));
  std::array<std::uint8_t, 8> length{};
  for (std::size_t i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  Add(length);
  Sha256Digest digest{};
  for (std::size_t i = 0; i < 8; ++i) {
    for (std::size_t j = 0; j < 4; ++j) {
      digest[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
    }
  }
  return digest;
}

}  // namespace tavik::sound
