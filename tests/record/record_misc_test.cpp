// The burn record's small pieces: operator times, the image digest (judged
// by sha256sum), and what identifies a unit.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/host_identity.h"
#include "platform/sha256.h"
#include "record/image_digest.h"
#include "record/in_doubt_report.h"
#include "record/journal_time.h"
#include "device/unit_identity.h"
#include "record/unit_identity.h"
#include "record/value_standing.h"
#include "tests/support/temp_dir.h"

namespace velk::record {
namespace {

// The test runs with TZ=CST-8: local time is UTC+8 without daylight saving.
TEST(JournalTime, OperatorTimesBecomeUtcBounds) {
  struct Case {
    const char* text;
    bool end;
    const char* iso;  // nullptr: refused
  };
  const Case cases[] = {
      {"2024-05-01", false, "2024-04-30T16:00:00.000Z"},
      {"2024-05-01", true, "2024-05-01T15:59:59.999Z"},
      {"2024-05-01T08:30", true, "2024-05-01T00:30:59.999Z"},
      {"2024-05-01 08:30:15", false, "2024-05-01T00:30:15.000Z"},
      {"2024-05-01T08:30:15.5", true, "2024-05-01T00:30:15.500Z"},
      {"2024-05-01T08:30:15.123456Z", false, "2024-05-01T08:30:15.123Z"},
      {"2024-05-01T08:30Z", false, "2024-05-01T08:30:00.000Z"},
      {"2024-05-01T08:30+02:00", false, "2024-05-01T06:30:00.000Z"},
      {"2024-05-01T01:30-0130", false, "2024-05-01T03:00:00.000Z"},
      {"2024-02-29", false, "2024-02-28T16:00:00.000Z"},
      {"2023-02-29", false, nullptr},
      {"2024-13-01", false, nullptr},
      {"2024-05-01T24:00", false, nullptr},
      {"2024-05-01T08", false, nullptr},
      {"2024-05-01T08:30:15.", false, nullptr},
      {"2024-5-1", false, nullptr},
      {"2024-05-01Zjunk", false, nullptr},
      {"yesterday", false, nullptr},
      {"", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string iso;
    EXPECT_EQ(ParseTimeBound(c.text, c.end, iso), c.iso != nullptr);
    EXPECT_EQ(iso, c.iso != nullptr ? c.iso : "");
  }
  EXPECT_EQ(FormatUtc(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(NowUtc().size(), 24u);
}

// The sum sha256sum gives; on Windows, which has no such program, the
// platform's digest (held to the published vectors in platform_tests).
std::string Sha256Sum(const std::string& path) {
#if defined(_WIN32)
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  plat::Sha256 sha;
  plat::Sha256Digest digest{};
  if (!sha.Update(bytes.data(), bytes.size()) || !sha.Final(digest)) return "";
  return plat::DigestHex(digest);
#else
  const std::string command = "sha256sum '" + path + "'";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  char line[256] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  return read ? std::string(line).substr(0, 64) : "";
#endif
}

// The digest is of the image as the device holds it: the length stamped at
// offset 1024 as the first transfer carries it.
TEST(ImageDigest, CoversTheImageWithItsLengthStamped) {
  TempDir dir;
  for (std::size_t size : {std::size_t{0}, std::size_t{1000}, std::size_t{1026},
                           std::size_t{100000}, std::size_t{131072}}) {
    SCOPED_TRACE(size);
    std::string image(size, '\0');
    for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<char>(i * 7 + 3);
    const std::string path = dir.Write("tmp.data", image);
    std::string stamped = image;
    for (std::size_t i = 0; i < 4; ++i) {
      if (1024 + i < size) stamped[1024 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    }
    const std::string expected = Sha256Sum(dir.Write("stamped.data", stamped));
    ASSERT_EQ(expected.size(), 64u);
    std::string hex;
    ASSERT_TRUE(SentImageSha256(path, hex));
    EXPECT_EQ(hex, expected);
  }
  std::string hex = "x";
  EXPECT_FALSE(SentImageSha256(dir.File("missing.data"), hex));
  EXPECT_TRUE(hex.empty());
}

// A serial number as the record keeps it, whatever the system reported.
TEST(UnitIdentity, ASerialIsKeptWithoutControlBytesAndCutAtAWholeCharacter) {
  const struct {
    std::string reported;
    std::string kept;
  } cases[] = {
      {"VK-0042", "VK-0042"},
      {"VK\t00\x7F"
       "42\n",
       "VK?00?42?"},
      // Longer than kept, cut in front of a three-byte character.
      {std::string(254, 'S') + "号码", std::string(254, 'S')},
      {std::string(252, 'S') + "号码", std::string(252, 'S') + "号"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(KeptUsbSerial(c.reported), c.kept) << c.reported;
}

#if defined(_WIN32)
// A Windows unit's serial is its interface path's instance name: the record
// keeps it as the device session reads it.
TEST(UnitIdentity, AWindowsUnitIsKnownByTheSerialItsInterfacePathCarries) {
  const std::string path =
      "usb:\\\\?\\usb#vid_1234&pid_abcd#SN0042#{7c1d3e95-2b48-4f6a-9e07-d5a81c64b3f2}";
  const UnitIdentity unit = DescribeUnit(path);
  EXPECT_EQ(unit.devicePath, path);
  EXPECT_EQ(unit.usbSerial, "SN0042");
  EXPECT_EQ(IdentifyUnit(path).text, "serial 1234:abcd:SN0042");
}
#endif

TEST(UnitIdentity, SimulatedAndOtherPaths) {
  UnitIdentity sim = DescribeUnit("sim:/run/user/0/velksn-sim/velk0.sock");
  EXPECT_EQ(sim.devicePath, "sim:/run/user/0/velksn-sim/velk0.sock");
  EXPECT_EQ(sim.simName, "velk0");
  EXPECT_EQ(DescribeUnit("sim:C:/velk/sim\\scene-0001.sock").simName, "scene-0001");
  EXPECT_EQ(DescribeUnit("sim:scene-0002.sock").simName, "scene-0002");
  EXPECT_TRUE(sim.usbPort.empty());
  UnitIdentity usb = DescribeUnit("usb:250:250");  // no such device here
  EXPECT_EQ(usb.devicePath, "usb:250:250");
  EXPECT_TRUE(usb.usbPort.empty());
  EXPECT_TRUE(DescribeUnit("usb:x").simName.empty());
  EXPECT_FALSE(plat::HostName().empty());
  EXPECT_FALSE(plat::LoginName().empty());
}

// A unit is the same by its serial number where both have one, else by
// its port, else by its simulated name, else by its path.
TEST(UnitIdentity, TheSameUnitByTheBestNameBothHave) {
  const auto usb = [](const char* path, const char* port, const char* serial) {
    return UnitIdentity{path, port, serial, ""};
  };
  const auto sim = [](const char* path, const char* name) {
    return UnitIdentity{path, "", "", name};
  };
  struct Case {
    UnitIdentity a;
    UnitIdentity b;
    bool same;
  } cases[] = {
      {usb("usb:1:5", "1-1", "A1"), usb("usb:1:9", "1-2", "A1"), true},  // moved, re-enumerated
      {usb("usb:1:5", "1-1", "A1"), usb("usb:1:5", "1-1", "B2"), false},
      {usb("usb:1:5", "1-1", ""), usb("usb:1:7", "1-1", "B2"), true},  // one serial: the port
      {usb("usb:1:5", "1-1", ""), usb("usb:1:5", "1-2", ""), false},
      {sim("sim:/a/u.sock", "u"), sim("sim:/b/u.sock", "u"), true},
      {sim("sim:/a/u.sock", "u"), sim("sim:/a/v.sock", "v"), false},
      {UnitIdentity{"x:1", "", "", ""}, UnitIdentity{"x:1", "", "", ""}, true},
      {UnitIdentity{}, UnitIdentity{}, false},  // nothing known names no unit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a.devicePath + " " + c.b.devicePath);
    EXPECT_EQ(SameUnit(c.a, c.b), c.same);
    EXPECT_EQ(SameUnit(c.b, c.a), c.same);
  }
}

// The start-up box names the first attempts in doubt with their unit and
// values, and how many more there are.
TEST(StillInDoubt, TheBoxShowsTheFirstAndCountsTheRest) {
  std::vector<BurnAttempt> attempts(7);
  for (std::size_t i = 0; i < attempts.size(); ++i) {
    attempts[i].state = AttemptState::kInDoubt;
    attempts[i].unit =
        UnitIdentity{"usb:1:" + std::to_string(i), "1-4", "SER" + std::to_string(i), ""};
    attempts[i].items = {ItemValue{"SN", "SN00" + std::to_string(i)}};
  }
  const std::string text = StillInDoubtText(attempts, 5, false);
  EXPECT_NE(text.find(" 7 "), std::string::npos) << text;
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_NE(text.find("\r\nusb:1:" + std::to_string(i) + "\r\nusb port 1-4\r\nusb serial SER" +
                        std::to_string(i) + "\r\nSN:SN00" + std::to_string(i)),
              std::string::npos)
        << text;
  }
  EXPECT_EQ(text.find("SN005"), std::string::npos);
  EXPECT_NE(text.find(" 2 "), std::string::npos);
  EXPECT_NE(text.find("--journal-status"), std::string::npos);
  EXPECT_NE(text.find("--journal-void"), std::string::npos);
  EXPECT_NE(StillInDoubtText(attempts, 5, true).find("--pool-release"), std::string::npos);
}

}  // namespace
}  // namespace velk::record
