/*
 * Checks four small services on their own: debug lines, paths beside the program, lookups in ini
 * files, and the guess whether bytes are UTF-16 text. The debug sink and the program folder are
 * settings that outlive a call, so the tests that change them put them back before they end. The
 * expected values mostly sit on either side of a limit or of a rule that tips the result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <tuple>
#include <vector>

#include "platform/codepage.h"
#include "platform/debug_out.h"
#include "platform/dir_listing.h"
#include "platform/file_reader.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/text_unicode.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

void WriteBytes(const std::string& path, const std::string& bytes) {
  // Binary mode keeps CR LF as given. The unnamed stream is closed at the end of the statement, so
  // the file is complete when this returns.
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(Debug, LineIsTrimmedBoundedAndEndsInCrLf) {
  std::vector<std::string> lines;
  // The sink refers to the local vector, and copies the text it is shown as a view.
  plat::DebugSink old = plat::SetDebugSink([&](std::string_view s) { lines.emplace_back(s); });
  plat::DebugPrintf("value %d  \t\n", 42);
  plat::DebugPrintf("%s", std::string(10000, 'x').c_str());
  // Must happen before lines goes out of scope, or a later debug line would reach a dead vector.
  plat::SetDebugSink(old);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "value 42\r\n");
  // The limit applies to the text alone; the 2 are the CR LF added after cutting.
  EXPECT_EQ(lines[1].size(), plat::kDebugLineMax + 2);
}

TEST(Paths, ProgramFilePathUsesProgramFolderAndBound) {
  char dest[plat::kMaxPath];
  plat::SetProgramFolderForTesting("/tmp/station/");
  // "/tmp/station/" has 13 characters and "velkids.ini" 11, so the returned length of 24 leaves
  // out the terminator.
  EXPECT_EQ(ProgramFilePath("velkids.ini", dest), 24);
  EXPECT_STREQ(dest, "/tmp/station/velkids.ini");
  const std::string longName(259 - 13, 'n');  // 13 + 246 = 259 fits
  EXPECT_EQ(ProgramFilePath(longName.c_str(), dest), 259);
  // 13 + 247 = 260 is one too many: the result is 0 and dest is emptied rather than holding a cut
  // path.
  const std::string tooLong(260 - 13, 'n');
  EXPECT_EQ(ProgramFilePath(tooLong.c_str(), dest), 0);
  EXPECT_STREQ(dest, "");
  // An empty folder ends the override, after which a real folder with a trailing separator must
  // come back.
  plat::SetProgramFolderForTesting("");
  EXPECT_FALSE(plat::ProgramFolder().empty());
  EXPECT_EQ(plat::ProgramFolder().back(), plat::kPathSeparator);
  const std::string sep(1, plat::kPathSeparator);
  EXPECT_EQ(plat::NativePath("a\\b\\c"), "a" + sep + "b" + sep + "c");
}

TEST(Profile, BehavesLikeTheProfileCall) {
  TempDir dir;
  const std::string ini = dir.File("lang.ini");
  // The byte order mark before the first section must not hide it. The repeated key1 tests that
  // the first entry wins, and the last section that a key is looked up only within its own.
  WriteBytes(ini,
             "\xEF\xBB\xBF[Texts]\r\n"
             "; a comment\r\n"
             "  Key1 =  spaced value  \r\n"
             "key1=second wins not\r\n"
             "Quoted=\"in quotes\"\r\n"
             "Half=\"open only\r\n"
             "Empty=\r\n"
             "[other]\r\n"
             "Key1=other\r\n");
  char buf[64];
  struct Case {
    const char* section;
    const char* key;
    const char* expect;
  } cases[] = {
      {"texts", "KEY1", "spaced value"}, {"Texts", "Quoted", "in quotes"},
      {"Texts", "Half", "\"open only"},  {"Texts", "Empty", ""},
      {"Texts", "Missing", "dflt"},      {"Nope", "Key1", "dflt"},
      {"OTHER", "key1", "other"},
  };
  for (const Case& c : cases) {
    std::size_t n = plat::GetProfileString(c.section, c.key, "dflt", buf, sizeof buf, ini.c_str());
    EXPECT_STREQ(buf, c.expect) << c.section << "/" << c.key;
    EXPECT_EQ(n, std::string(c.expect).size());
  }
  // A buffer of 4 takes three characters and the terminator, and the result is the 3 actually
  // stored.
  EXPECT_EQ(plat::GetProfileString("Texts", "Key1", nullptr, buf, 4, ini.c_str()), 3u);
  EXPECT_STREQ(buf, "spa");
  // Neither a file nor a default exists: the buffer must still become an empty string.
  EXPECT_EQ(plat::GetProfileString("Texts", "Key1", nullptr, buf, sizeof buf,
                                   dir.File("absent.ini").c_str()),
            0u);
  EXPECT_STREQ(buf, "");
}

TEST(TextUnicode, DocumentedVerdicts) {
  // Spells out the low byte first whatever the machine's own order: U+4E2D becomes 2D 4E.
  auto u16 = [](std::u16string_view s) {
    std::string out;
    for (char16_t c : s) {
      out.push_back(char(c & 0xFF));
      out.push_back(char(c >> 8));
    }
    return out;
  };
  // Entries with zero bytes carry their length, as the text would otherwise end at the first one.
  // The two CJK entries differ in their CR LF, which alone turns the verdict to true.
  struct Case {
    std::string bytes;
    bool unicode;
    const char* what;
  } cases[] = {
      {u16(u"ABC123\r\n"), true, "ASCII as UTF-16 LE"},
      {u16(u"\uFEFF\u4E2D\u6587"), true, "mark"},
      {u16(u"\u4E2D\u6587\u4E2D\u6587"), false, "CJK only, no mark, no controls"},
      {u16(u"\u4E2D\u6587\r\n"), true, "CJK with CR LF"},
      {"ABCDEFGH", false, "plain ASCII bytes"},
      {"ABC", false, "odd size"},
      {std::string("\xFE\xFF\x00"
                   "A",
                   4),
       false, "reversed mark"},
      {std::string("\x00\x0D\x00\x0A", 4), false, "byte-reversed CR LF"},
      {"", false, "empty"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::IsTextUnicode(c.bytes.data(), c.bytes.size()), c.unicode) << c.what;
  }
}

}  // namespace
