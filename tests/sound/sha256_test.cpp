// SHA-256 on the examples of FIPS 180-2 and on input split across blocks in every way the module
// check feeds it (chunks of any size).
#include "sound/sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace tavik::sound {
namespace {

// Both tests put bytes through Add on a fresh Sha256, then call Finish once. The first compares
// the digest, as lower-case hex, with published values. The second hashes each input in one call
// and holds the digests of the split runs against that result.
std::string Hex(const Sha256Digest& digest) {
  std::string hex;
  for (const std::uint8_t byte : digest) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", byte);
    hex += two;
  }
  return hex;
}

// Copies nothing, so the text must outlive the span.
std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Sha256Test, TheStandardsExamples) {
  const struct {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    Sha256 sha;
    sha.Add(Bytes(c.input));
    EXPECT_EQ(Hex(sha.Finish()), c.digest) << c.input.size() << " bytes";
  }
}

TEST(Sha256Test, TheDigestDoesNotDependOnHowTheInputIsSplit) {
  // Lengths around the block (64) and the padding's edge (55, 56).
  std::string input;
  // Stepping by 7 repeats only after 256 bytes, so neighbouring blocks differ and mixing them up
  // would show.
  for (int i = 0; i < 300; ++i) input += static_cast<char>(i * 7);
  // Padding adds at least 9 bytes: 55 + 9 fills one block, 56 needs a second; 119 and 120 do the
  // same one block later.
  for (const std::size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 300u}) {
    const std::string_view whole(input.data(), length);
    Sha256 at_once;
    at_once.Add(Bytes(whole));
    const Sha256Digest expected = at_once.Finish();
    for (const std::size_t piece : {1u, 3u, 63u, 64u, 100u}) {
      Sha256 split;
      for (std::size_t at = 0; at < length; at += piece) {
        // substr shortens the last piece: 65 bytes by 63 gives 63, then 2.
        split.Add(Bytes(whole.substr(at, piece)));
      }
      EXPECT_EQ(split.Finish(), expected) << length << " bytes in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace tavik::sound
