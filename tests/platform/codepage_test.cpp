/*
 * Checks the text primitives that have to respect characters of more than one byte: stepping,
 * bounded copying, trimming, searching, case folding and conversion. Some calls take the code page
 * as an argument; the others are run under a CodePageGuard for 936, which has to be alive while
 * they run. Much of the input is chosen so that treating bytes one at a time would give a
 * different, wrong answer.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/code_page_guard.h"

namespace {

// "中文" in GBK; the second character's trail byte is '\\' in 0x815C.
const std::string kGbkZhong = "\xD6\xD0";
// The trail byte 0x5C equals an ASCII backslash, so a bytewise path search would stop inside the
// character.
const std::string kGbkWithBackslashTrail = "\x81\x5C";
// The trail byte 0x5B equals '[', which a bytewise search would take for a bracket.
const std::string kGbkWithBracketTrail = "\x81\x5B";

// The values sit at the edges of the lead ranges: for 936, 0x81 and 0xFE are in while 0x80 and
// 0xFF are out. In 932 the range has a gap, so 0xA0 is out and 0xE0 is in again. UTF-8 is
// multi-byte but not double-byte, hence false for 0xE4 under 65001.
TEST(CodePage, LeadBytesOfDoubleByteCodePages) {
  struct Case {
    unsigned cp;
    unsigned char b;
    bool lead;
  } cases[] = {
      {936, 0x81, true},   {936, 0xFE, true}, {936, 0x80, false}, {936, 0xFF, false},
      {936, 'A', false},   {950, 0xA4, true}, {950, 0x80, false}, {932, 0x82, true},
      {932, 0xA0, false},  {932, 0xE0, true}, {949, 0xB0, true},  {65001, 0xE4, false},
      {1252, 0xC0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::IsDbcsLeadByte(c.cp, c.b), c.lead) << c.cp << " " << int(c.b);
  }
  EXPECT_TRUE(plat::IsDbcsCodePage(936));
  EXPECT_FALSE(plat::IsDbcsCodePage(65001));
}

TEST(CodePage, CharLengthStepsOverWholeCharacters) {
  EXPECT_EQ(plat::CharLength(kGbkWithBackslashTrail, 936), 2u);
  EXPECT_EQ(plat::CharLength("\x81", 936), 1u);  // lone lead byte at the end
  EXPECT_EQ(plat::CharLength("\xE4\xB8\xAD", 65001), 3u);
  // A broken sequence counts as one byte, so a loop that steps by this length still moves on.
  EXPECT_EQ(plat::CharLength("\xE4\xB8", 65001), 1u);  // truncated sequence
  EXPECT_EQ(plat::CharLength("\xFF", 65001), 1u);
  // Zero comes back for empty text, so a stepping loop must test for the end itself.
  EXPECT_EQ(plat::CharLength("", 65001), 0u);
}

TEST(CodePage, CopyBoundedNeverSplitsACharacter) {
  CodePageGuard g(936);
  char buf[4];
  // Four bytes hold three and the terminator: 'a' plus one two-byte character fits exactly, and
  // the second character is dropped whole.
  EXPECT_EQ(plat::CopyBounded(buf, "a" + kGbkZhong + kGbkZhong), 3u);
  EXPECT_EQ(std::string(buf), "a" + kGbkZhong);
  // Three bytes would fit here too, but the third would be a lone lead byte, so the copy stops at
  // 2.
  EXPECT_EQ(plat::CopyBounded(buf, "ab" + kGbkZhong), 2u);
  EXPECT_EQ(std::string(buf), "ab");
  char one[1];
  // A one-byte buffer has room for the terminator only, and it must still be written.
  EXPECT_EQ(plat::CopyBounded(one, "xyz"), 0u);
  EXPECT_EQ(one[0], '\0');
}

TEST(CodePage, TrimFindAndFoldLeaveTrailBytesAlone) {
  CodePageGuard g(936);
  // 0x81 0x20 would be "lead byte + space": the space is the trail byte.
  const std::string withSpaceTrail = "x\x81\x20";
  EXPECT_EQ(plat::Trim(withSpaceTrail), withSpaceTrail);
  EXPECT_EQ(plat::Trim("  a b \t\r\n"), "a b");
  // The bytes are 81 5C 5C: index 1 is a trail byte, so the real backslash is found at 2.
  EXPECT_EQ(plat::FindChar(kGbkWithBackslashTrail + "\\", '\\'), 2u);
  EXPECT_EQ(plat::FindChar(kGbkWithBracketTrail, '['), std::string::npos);
  // 0x81 'A' is one character: the 'A' must not fold.
  EXPECT_EQ(plat::FoldLower("AB\x81"
                            "A"),
            "ab\x81"
            "A");
  // The literals are split after \x81 because a following 'a' is a hex digit and would be read as
  // part of the escape.
  EXPECT_EQ(plat::FoldUpper("ab\x81"
                            "a"),
            "AB\x81"
            "a");
}

TEST(CodePage, ConversionsAndReplacement) {
  EXPECT_EQ(plat::AnsiToUtf16(kGbkZhong, 936), u"\u4E2D");
  EXPECT_EQ(plat::Utf16ToAnsi(u"\u4E2D", 936), kGbkZhong);
  // Code page 1252 has no such character, so '?' stands in and the neighbours are kept.
  EXPECT_EQ(plat::Utf16ToAnsi(u"a\u4E2Db", 1252), "a?b");
  // 0xFF cannot occur in UTF-8; it becomes the single replacement character U+FFFD and decoding
  // goes on with 'b'.
  EXPECT_EQ(plat::AnsiToUtf16("a\xFF"
                              "b",
                              65001),
            u"a\uFFFDb");
  {
    CodePageGuard g(936);
    EXPECT_EQ(plat::AnsiToUtf8(kGbkZhong), "\xE4\xB8\xAD");
    EXPECT_EQ(plat::Utf8ToAnsi("\xE4\xB8\xAD"), kGbkZhong);
  }
  EXPECT_EQ(plat::IconvName(936), "GBK");
  EXPECT_EQ(plat::IconvName(65001), "UTF-8");
}

// The plug-in identifiers are matched this way: n bounds both sides, and a
// side that ends first differs unless both end together.
TEST(CodePage, EqualNoCaseComparesBoundedPrefixes) {
  struct Case {
    const char* a;
    const char* b;
    std::size_t n;
    bool equal;
  };
  // "velk-dskap" has 10 characters. With n at 10 the longer name matches; with 11 its '-' meets
  // the other side's end and the two differ.
  const Case cases[] = {{"Velk-Dskap", "VELK-DSKAP", 16, true},
                        {"velk-dskap-extra", "VELK-DSKAP", 10, true},
                        {"velk-dskap-extra", "VELK-DSKAP", 11, false},
                        {"velk", "velk-dskap", 16, false},
                        {"", "", 4, true},
                        {"abc", "abd", 3, false},
                        {"abc", "abd", 2, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(plat::EqualNoCase(c.a, c.b, c.n), c.equal) << c.a << " / " << c.b << " / " << c.n;
  }
}

}  // namespace
