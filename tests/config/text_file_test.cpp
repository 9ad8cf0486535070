#include "config/text_file.h"

#include <gtest/gtest.h>

#include <string>

#include "config/ini_parasor.h"
#include "tests/support/code_page_guard.h"
#include "tests/support/temp_dir.h"

namespace {

using velk::TextEncoding;

std::string Utf16(const std::u16string& text, bool bigEndian, bool mark) {
  std::string out = mark ? (bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE")) : "";
  for (char16_t u : text) {
    const char high = static_cast<char>(u >> 8);
    const char low = static_cast<char>(u & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
  }
  return out;
}

const std::string kUtf8 = "[filelist]\r\nsn=序号,sn.txt,char,列表.ids,3\r\n";
const std::u16string kWide = u"[filelist]\r\nsn=序号,sn.txt,char,列表.ids,3\r\n";
const std::string kGbk =
    "[filelist]\r\nsn=\xD0\xF2\xBA\xC5,sn.txt,char,\xC1\xD0\xB1\xED.ids,3\r\n";  // the same in GBK

// Every encoding an editor saves in reads as the station's text, and comes
// back byte for byte, on a UTF-8 station and on a GBK one.
TEST(TextFileTest, EveryEncodingReadsAndComesBackAsItWas) {
  struct Case {
    const char* what;
    std::string bytes;
    TextEncoding encoding;
  } cases[] = {
      {"UTF-8", kUtf8, TextEncoding::kUtf8},
      {"UTF-8 with a mark", "\xEF\xBB\xBF" + kUtf8, TextEncoding::kUtf8Mark},
      {"UTF-16LE with a mark", Utf16(kWide, false, true), TextEncoding::kUtf16LeMark},
      {"UTF-16BE with a mark", Utf16(kWide, true, true), TextEncoding::kUtf16BeMark},
      {"UTF-16LE without a mark", Utf16(kWide, false, false), TextEncoding::kUtf16Le},
  };
  for (unsigned cp : {65001u, 936u}) {
    CodePageGuard guard(cp);
    const std::string station = cp == 936 ? kGbk : kUtf8;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " on code page " + std::to_string(cp));
      velk::DecodedText decoded;
      ASSERT_EQ(velk::DecodeTextFile(c.bytes, decoded), velk::kTextFileOk);
      EXPECT_EQ(decoded.encoding, c.encoding);
      EXPECT_EQ(decoded.ansi, station);
      EXPECT_EQ(velk::EncodeTextFile(decoded.ansi, decoded.encoding), c.bytes);
    }
  }
  CodePageGuard gbk(936);
  velk::DecodedText decoded;
  ASSERT_EQ(velk::DecodeTextFile(kGbk, decoded), velk::kTextFileOk);
  EXPECT_EQ(decoded.encoding, TextEncoding::kAnsi);
  EXPECT_EQ(decoded.ansi, kGbk);
}

// Bytes that are not text of the encoding they seem to be in, or characters
// the station cannot spell, are refused with the line where they stand.
TEST(TextFileTest, WhatCannotBeReadIsRefusedWithItsLine) {
  struct Case {
    const char* what;
    unsigned cp;
    std::string bytes;
    int result;
    std::size_t line;
  } cases[] = {
      {"a GBK file on a UTF-8 station", 65001, kGbk, velk::kTextFileMalformed, 2},
      {"half a UTF-16 unit", 65001, Utf16(u"a=1\r\n", false, true) + "x", velk::kTextFileMalformed,
       2},
      {"an unpaired surrogate", 65001, Utf16(u"a=1\r\nb=\xD800\r\n", false, true),
       velk::kTextFileMalformed, 2},
      {"UTF-8 the GBK code page cannot spell", 936,
       "a=1\r\nb=2\r\nc=\xE2\x82\xAC\xF0\x9F\x98\x80\r\n", velk::kTextFileUnspellable, 3},
      {"UTF-16 the GBK code page cannot spell", 936,
       Utf16(u"a=1\r\nb=\x20AC\U0001F600\r\n", false, true), velk::kTextFileUnspellable, 2},
      {"a byte GBK has no character for", 936, "a=1\r\nb=\xFF\r\n", velk::kTextFileMalformed, 2},
      // Only NULs may follow a NUL: text after one would be dropped unread.
      {"text after a NUL", 65001, std::string("a=1\r\nb=0\0junk\r\nc=3\r\n", 20),
       velk::kTextFileNul, 2},
      {"UTF-16 text after a NUL", 936, Utf16(std::u16string(u"a=1\r\n\0b=2", 9), false, true),
       velk::kTextFileNul, 2},
      {"NULs alone after the text", 65001, std::string("a=1\r\nb=0\0\0\0", 11), velk::kTextFileOk,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CodePageGuard guard(c.cp);
    velk::DecodedText decoded;
    EXPECT_EQ(velk::DecodeTextFile(c.bytes, decoded), c.result);
    EXPECT_EQ(decoded.line, c.line);
  }
}

// A file that cannot be read is never saved over, whatever changed.
TEST(TextFileTest, AnUnreadableIniIsNeverSaved) {
  CodePageGuard guard(65001);
  TempDir dir;
  const std::string path = dir.Write("velkids.ini", "[option]\r\n" + kGbk);
  velk::IniParasor ini(path.c_str());
  EXPECT_EQ(ini.readResult(), velk::kIniMalformed);
  EXPECT_EQ(ini.failedLine(), 3u);
  EXPECT_TRUE(ini.sections().empty());
  ini.SetOptionValue("RW", "1");
  EXPECT_EQ(ini.Save(), 1);
  EXPECT_EQ(dir.Read("velkids.ini"), "[option]\r\n" + kGbk);
}

}  // namespace
