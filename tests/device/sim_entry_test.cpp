// A loopback device entry is read from a file anyone with the folder could
// have put there: only the exact form counts, and a secret is never reused.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "wire/sim_entry.h"

namespace velk {
namespace {

// Holds 32 hex digits in both cases, so the accepted rows also show that upper and lower case may
// mix.
const std::string kSecret = "0123456789abcdefABCDEF0123456789";

TEST(SimEntryTest, OnlyTheExactFormIsRead) {
  struct Case {
    std::string text;
    bool read;
    std::uint16_t port;
  };
  // Ports 0 and 65536 lie just outside the accepted 1 to 65535. The other refused rows include a
  // port padded with zeros, a doubled space, a secret of 33 or 31 digits, a G among the digits and
  // a second newline. One final newline may be there or not, as the first two rows show.
  const Case cases[] = {
      {"loopback 40123 " + kSecret + "\n", true, 40123},
      {"loopback 1 " + kSecret, true, 1},
      {"loopback 65535 " + kSecret + "\n", true, 65535},
      {"loopback 0 " + kSecret + "\n", false, 0},
      {"loopback 65536 " + kSecret + "\n", false, 0},
      {"loopback 0000040123 " + kSecret + "\n", false, 0},
      {"loopback -1 " + kSecret + "\n", false, 0},
      {"loopback  40123 " + kSecret + "\n", false, 0},
      {"loopback 40123 " + kSecret + "0\n", false, 0},
      {"loopback 40123 " + kSecret.substr(1) + "\n", false, 0},
      {"loopback 40123 " + kSecret + "\n\n", false, 0},
      {"loopback 40123 " + kSecret.substr(0, 31) + "G\n", false, 0},
      {"loopback 40123\n", false, 0},
      {"Loopback 40123 " + kSecret + "\n", false, 0},
      {"", false, 0},
      {std::string("loopback 40123 ") + std::string(32, '\0'), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // No row yields these values, so the checks below notice a refused entry that still changes an
    // output.
    std::uint16_t port = 7;
    std::string secret = "kept";
    EXPECT_EQ(wire::ParseLoopbackEntry(c.text, port, secret), c.read);
    EXPECT_EQ(port, c.read ? c.port : 7);
    EXPECT_EQ(secret, c.read ? kSecret : "kept");
  }
}

TEST(SimEntryTest, WhatIsWrittenIsReadBackAndSecretsDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string secret = wire::NewSecret();
    ASSERT_EQ(secret.size(), wire::kSecretSize);
    // insert gives false in second for a value already in the set, so a repeat among the 50 fails
    // here.
    EXPECT_TRUE(seen.insert(secret).second);
    std::uint16_t port = 0;
    std::string back;
    ASSERT_TRUE(wire::ParseLoopbackEntry(wire::FormatLoopbackEntry(5000, secret), port, back));
    EXPECT_EQ(port, 5000);
    EXPECT_EQ(back, secret);
  }
}

}  // namespace
}  // namespace velk
