/*
 * Checks the SHA-256 wrapper from two sides: digests of known messages must not depend on how the
 * input is cut, and a finished object must refuse further use.
 */
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The published test vectors (FIPS 180-2, appendix B), fed in pieces of every size from one byte up
// so that the digest's own buffering is crossed at every offset.
TEST(Sha256, KnownVectorsInPiecesOfAnySize) {
  struct Case {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    // 64 is the block size of SHA-256 and 63 falls one short, so the fill level shifts with each
    // piece.
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{1000}}) {
      if (piece == 1 && c.message.size() > 1000) continue;
      plat::Sha256 sha;
      // The empty message makes no Update call at all; 1000000 bytes by 63 end in a single byte
      // after 15873 full pieces.
      for (std::size_t at = 0; at < c.message.size(); at += piece) {
        ASSERT_TRUE(sha.Update(c.message.data() + at, std::min(piece, c.message.size() - at)));
      }
      plat::Sha256Digest digest{};
      ASSERT_TRUE(sha.Final(digest));
      EXPECT_EQ(plat::DigestHex(digest), c.digest)
          << c.message.size() << " bytes in pieces of " << piece;
    }
  }
}

// The Windows program-run test selects this test by name in its --gtest_filter, so rename both
// together.
TEST(Sha256, IsSpentAfterFinal) {
  plat::Sha256 sha;
  plat::Sha256Digest digest{};
  ASSERT_TRUE(sha.Final(digest));
  plat::Sha256Digest again{};
  // A nonzero fill lets a write by the refused Final show.
  again.fill(0xAA);
  EXPECT_FALSE(sha.Update("x", 1));
  EXPECT_FALSE(sha.Final(again));
  EXPECT_EQ(again[0], 0xAA);  // untouched
}

}  // namespace
