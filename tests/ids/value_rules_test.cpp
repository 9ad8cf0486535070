#include "ids/value_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepage.h"
#include "tests/support/code_page_guard.h"

namespace {

// Twelve characters get a colon between pairs. The row that is already 17 long passes with dashes
// after its first colon, while the one with a dash there is refused. A refusal returns 0 and
// leaves the text as it came.
TEST(FormatMacValue, ColonFormOrRefusal) {
  struct Case {
    std::string in;
    int accepted;
    std::string out;
  } cases[] = {
      {"0a1b2c3d4e5f", 1, "0a:1b:2c:3d:4e:5f"},  // case kept
      {"GGGGGGGGGGGG", 1, "GG:GG:GG:GG:GG:GG"},  // digits not checked
      {"00:11-22-33-44-55", 1, "00:11-22-33-44-55"},
      {"00-11-22-33-44-55", 0, "00-11-22-33-44-55"},
      {"0a1b2c3d4e5", 0, "0a1b2c3d4e5"},
      {"0a1b2c3d4e5f0", 0, "0a1b2c3d4e5f0"},
      {"0a:1b:2c:3d:4e:5", 0, "0a:1b:2c:3d:4e:5"},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(velk::FormatMacValue(text), c.accepted) << c.in;
    EXPECT_EQ(text, c.out) << c.in;
  }
}

// The staged form is what the unit holds and what the record and labels
// compare, in every source mode and kind.
TEST(StagedValue, EachModeAndKind) {
  CodePageGuard cp(936);
  struct Case {
    std::int32_t mode;
    std::int32_t kind;
    std::string in;
    std::string out;
  } cases[] = {
      {velk::kSourceListFile, velk::kKindMac, "0a1b2c3d4e5f", "0a:1b:2c:3d:4e:5f"},
      {velk::kSourceListFile, velk::kKindMac, "0a:1b:2c:3d:4e:5f", "0a:1b:2c:3d:4e:5f"},
      {velk::kSourceListFile, velk::kKindText, "sn01", "sn01"},
      {velk::kSourceScan, velk::kKindMac, "0a1b2c3d4e5f", "0A:1B:2C:3D:4E:5F"},
      {velk::kSourceScan, velk::kKindMac, "short", "SHORT"},  // refused: spelling kept
      {velk::kSourceScan, velk::kKindText, " sn 01", " SN 01"},
      {velk::kSourceAutoIncrease, velk::kKindText, "sn001", "SN001"},
      {velk::kSourceAutoIncrease, velk::kKindMac, "0a:1b:2c:3d:4e:5f", "0A:1B:2C:3D:4E:5F"},
      // A trail byte in the range of 'a' to 'z' is no letter.
      {velk::kSourceScan, velk::kKindText, "\x81\x61sn", "\x81\x61SN"},
      {velk::kSourceListFile, velk::kKindText, "\x81\x61sn", "\x81\x61sn"},
      {99, velk::kKindText, "sn01", "sn01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(velk::StagedValue(c.mode, c.kind, c.in), c.out)
        << "mode " << c.mode << " kind " << c.kind << " " << c.in;
  }
}

TEST(MacRecordKey, OneAddressInEverySpellingIsOneKey) {
  struct Case {
    std::string in;
    std::string key;
    bool hex;
  } cases[] = {
      {"001122AABB01", "001122AABB01", true},
      {"001122aabb01", "001122AABB01", true},
      {"00:11:22:Aa:bB:01", "001122AABB01", true},
      {"00-11-22-aa-bb-01", "001122AABB01", true},
      {"0011.22aa.bb01", "001122AABB01", true},
      {"02:AB:00:00:00:1G", "02:AB:00:00:00:1G", false},  // not hexadecimal: as written
      {"00:11:22:AA:BB", "00:11:22:AA:BB", false},        // ten digits
      {"00112233445566", "00112233445566", false},        // fourteen digits
      {"", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(velk::MacRecordKey(c.in), c.key) << c.in;
    EXPECT_EQ(velk::MacDigitsAreHex(c.in), c.hex) << c.in;
  }
}

TEST(SplitSpec, PiecesBetweenUnderscoresTrimmed) {
  struct Case {
    std::string spec;
    std::vector<std::string> parts;
  } cases[] = {
      {"SN??????", {"SN??????"}},
      {" AB?? _ CD?? ", {"AB??", "CD??"}},
      {"a_b_", {"a", "b", ""}},
      {"_", {"", ""}},
      {"", {""}},
  };
  for (const Case& c : cases) {
    // SplitSpec appends to the vector and does not clear it, so the entry put in beforehand has to
    // survive.
    std::vector<std::string> parts{"kept"};
    velk::SplitSpec(c.spec, parts);
    std::vector<std::string> expected{"kept"};
    expected.insert(expected.end(), c.parts.begin(), c.parts.end());
    EXPECT_EQ(parts, expected) << c.spec;
  }
}

TEST(SplitSpec, UnderscoreTrailByteDoesNotSplit) {
  CodePageGuard cp(936);
  std::vector<std::string> parts;
  velk::SplitSpec("\x81\x5F??_B?", parts);  // 0x815F: a GBK character ending in '_'
  EXPECT_EQ(parts, (std::vector<std::string>{"\x81\x5F??", "B?"}));
}

// One part of the spec has to fit: same length as the trimmed value, and equal up to its first
// '?'. "A?C" takes "AZZ" because both are 3 long and only the "A" is compared.
TEST(CheckValueSpec, PatternsMatchLengthAndPrefixIgnoringCase) {
  struct Case {
    const char* spec;
    const char* value;
    int passes;
  } cases[] = {
      {"", "anything at all", 1},
      {"SN??????", "sn123456", 1},
      {"SN??????", "  SN123456\t", 1},  // value trimmed first
      {"sn??????", "SN123456", 1},
      {"SN??????", "SN12345", 0},
      {"SN??????", "SN1234567", 0},
      {"SN??????", "XN123456", 0},
      {"ABC", "ABC", 0},  // no '?': never matches
      {"?", "x", 1},
      {"?", "xy", 0},
      {"?", "", 0},
      {"A?C", "AZZ", 1},  // everything from the first '?' on is a wildcard
      {"_", "x", 0},
      {"   ", "x", 0},
      {"AB??_CD??", "cd12", 1},
      {"AB??_CD??", "EF12", 0},
      {"ABC_CD??", "CD12", 1},  // a part without '?' is skipped, not fatal
  };
  for (const Case& c : cases) {
    velk::IdItem item;
    plat::CopyBounded(item.pattern, c.spec);
    plat::CopyBounded(item.value, c.value);
    EXPECT_EQ(velk::CheckValueSpec(item), c.passes) << '"' << c.spec << "\" / \"" << c.value << '"';
  }
}

TEST(CheckValueSpec, DoubleByteCharactersMatchWhole) {
  CodePageGuard cp(936);
  velk::IdItem item;
  plat::CopyBounded(item.pattern, "\x81\x5F??");
  plat::CopyBounded(item.value,
                    "\x81\x5F"
                    "12");
  EXPECT_EQ(velk::CheckValueSpec(item), 1);
  // Only the second byte differs, 60 for 5F, so a match on the lead byte alone would pass this
  // wrongly.
  plat::CopyBounded(item.value,
                    "\x81\x60"
                    "12");
  EXPECT_EQ(velk::CheckValueSpec(item), 0);
}

// The last character steps and a carry moves left: in "AB9" the 9 turns to 0 and B to C. A carry
// out of the first character is dropped, which keeps the width. Radixes other than 10 and 16
// change nothing here.
TEST(IncrementValue, StepsKeepWidthAndWrap) {
  struct Case {
    int radix;
    std::string in;
    std::string out;
  } cases[] = {
      {10, "0099", "0100"},
      {10, "9999", "0000"},
      {10, "12A", "12B"},
      {10, "AB9", "AC0"},
      {16, "00FF", "0100"},
      {16, "0009", "000A"},
      {16, "FFFF", "0000"},
      {16, "00ff", "00fg"},  // only upper-case letters carry
      {16, "0A1B2C3D4E5F", "0A1B2C3D4E60"},
      {8, "0099", "0099"},
      {0, "0099", "0099"},
      {10, "", ""},
      {16, "", ""},
      // A byte 0xFF cannot step without turning into a NUL that would end
      // the value early; the text stays as it was.
      {10, "1\xFF", "1\xFF"},
      {16,
       "\xFF"
       "FF",
       "\xFF"
       "FF"},
      {10,
       "\xFF"
       "99",
       "\xFF"
       "99"},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    velk::IncrementValue(c.radix, text);
    EXPECT_EQ(text, c.out) << c.radix << " " << c.in;
  }
}

TEST(IncrementValue, AdvancesAnItemValueFieldInPlace) {
  velk::IdItem item;
  plat::CopyBounded(item.value, "SN0099");
  velk::IncrementValue(10, item.value);
  EXPECT_STREQ(item.value, "SN0100");
  // The longest text the field can hold beside its NUL. The carry runs through all of it and must
  // not add a character.
  std::string full(velk::kTextSize - 1, '9');
  plat::CopyBounded(item.value, full);
  velk::IncrementValue(10, item.value);
  EXPECT_EQ(std::string(item.value), std::string(velk::kTextSize - 1, '0'));
}

}  // namespace
