#include "config/ini_parasor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/debug_out.h"
#include "tests/support/code_page_guard.h"
#include "tests/support/temp_dir.h"

namespace {

using velk::IniParasor;

class IniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda captures this, so it must not stay installed once the fixture is gone; TearDown
    // puts the previous handler back.
    old_ = velk::SetIniMessageBox([this](const char* text) { boxes_.emplace_back(text); });
  }
  void TearDown() override { velk::SetIniMessageBox(old_); }
  // Reads content as a file and gives back what Save writes.
  std::string RoundTrip(const std::string& content) {
    const std::string path = dir_.Write("t.ini", content);
    IniParasor ini(path.c_str());
    // EXPECT and not ASSERT, because the fatal macros return without a value and do not compile in
    // a function that returns a string.
    EXPECT_EQ(ini.Save(), 0);
    return dir_.Read("t.ini");
  }

  CodePageGuard codePage_{65001};
  TempDir dir_;
  std::vector<std::string> boxes_;
  velk::IniMessageBox old_;
};

TEST_F(IniTest, SaveNormalisesTheFile) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  } cases[] = {
      {"last line without break", "a=1", "a=1\r\n"},
      {"two lines, no third", "[option]\r\nmode=2\r\n", "[option]\r\nmode=2\r\n"},
      {"LF only", "[option]\nmode=2\n", "[option]\r\nmode=2\r\n"},
      {"spaces around =, comment kept", "key = value ; note\r\n", "key=value ; note\r\n"},
      {"tab and space runs trimmed once each", "k=\t v \t\r\n", "k= v \r\n"},
      {"blank line becomes one space", "a=1\r\n  \t\r\nb=2\r\n", "a=1\r\n \r\nb=2\r\n"},
      {"comment keeps trailing space", "  ; note \r\n", "; note \r\n"},
      {"section line shrinks", "junk [sec] more\r\n", "[sec]\r\n"},
      {"bracket without close is kept as written", " [open\r\na=1\r\n", " [open\r\na=1\r\n"},
      {"value with brackets opens a section", "x=1[2]\r\n", "[2]\r\n"},
      {"empty section name loses its header", "[]\r\na=1\r\n", "a=1\r\n"},
      {"line without = is kept as written", " abc \r\n", " abc \r\n"},
      {"lone CR stays in the line", "a=1\r2\r\n", "a=1\r2\r\n"},
      {"NUL padding ends the data", std::string("a=1\r\nb=2\0\0\0", 11), "a=1\r\nb=2\r\n"},
      {"empty file", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RoundTrip(c.in), c.out) << c.what;
  }
}

TEST_F(IniTest, ParsedFieldsAndTheMessageBox) {
  IniParasor ini(dir_.Write("t.ini", "key = value ; note\r\nabc\r\n[option]\r\n").c_str());
  ASSERT_EQ(ini.sections().size(), 2u);
  // Lines before the first header form a section of their own, so [option] ends up at index 1.
  const auto& entries = ini.sections()[0].entries;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_STREQ(entries[0].key, "key");
  // The space before the semicolon stays with the value and the one after it with the comment,
  // which is how a save can reproduce the spacing around the semicolon.
  EXPECT_STREQ(entries[0].value, "value ");
  EXPECT_STREQ(entries[0].comment, " note");
  EXPECT_STREQ(entries[1].key, "");
  EXPECT_STREQ(entries[1].value, "abc");
  EXPECT_EQ(boxes_, std::vector<std::string>{"Error In .\\IniParasor Ln:348"});
  EXPECT_STREQ(ini.sections()[1].name, "option");
}

TEST_F(IniTest, OptionLookupsAcrossSections) {
  const std::string path = dir_.Write("t.ini",
                                      "[ option ]\r\nmode=9\r\n"
                                      "[Option]\r\nburnflag=1\r\n"
                                      "[OPTION]\r\nRW=1\r\nBurnFlag=2\r\n");
  IniParasor ini(path.c_str());
  char buf[velk::kTextSize];
  // The marker makes any write by a failed lookup visible, even a lone terminator.
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(ini.GetOptionValue("mode", buf), 0);  // the spaced header is not "option"
  EXPECT_EQ(buf[0], 'x');                         // and the buffer is untouched
  EXPECT_EQ(ini.GetOptionValue("BurnFlag", buf), 1);
  EXPECT_STREQ(buf, "1");  // first match in document order
  // The first option section has no RW, so the search goes on into the next section of that name,
  // and case is ignored for keys as well as for headers.
  EXPECT_EQ(ini.GetOptionValue("rw", buf), 1);
  EXPECT_STREQ(buf, "1");
  // A new key goes to the end of the first option section.
  EXPECT_EQ(ini.SetOptionValue("autoop", "1"), 1);
  // An existing key is changed where it stands, in the later section, and not added to the first
  // one.
  EXPECT_EQ(ini.SetOptionValue("RW", "0"), 1);
  ASSERT_EQ(ini.Save(), 0);
  EXPECT_EQ(dir_.Read("t.ini"),
            "[ option ]\r\nmode=9\r\n"
            "[Option]\r\nburnflag=1\r\nautoop=1\r\n"
            "[OPTION]\r\nRW=0\r\nBurnFlag=2\r\n");
}

TEST_F(IniTest, MissingFileMakesAnOptionSectionOnSave) {
  // The path is a temporary that dies with this statement, yet the Save without an argument below
  // still writes to it, so the parser has to hold its own copy.
  IniParasor ini(dir_.File("absent.ini").c_str());
  EXPECT_TRUE(ini.sections().empty());
  std::vector<std::string> values;
  EXPECT_EQ(ini.GetSectionValues("option", values), 0);
  // A change by position creates nothing when the section is absent; it is SetOptionValue that
  // adds both section and key.
  EXPECT_EQ(ini.SetSectionValue("option", 0, "x"), 0);
  ini.SetOptionValue("RW", "0");
  ASSERT_EQ(ini.Save(), 0);
  EXPECT_EQ(dir_.Read("absent.ini"), "[option]\r\nRW=0\r\n");
}

TEST_F(IniTest, SectionValuesAndIndexedChanges) {
  const std::string path = dir_.Write("t.ini",
                                      "[scan]\r\n; comment\r\nk1 = a,b ; c\r\nnoequals\r\nk2=x\r\n"
                                      "[scan]\r\nk3=ignored\r\n");
  IniParasor ini(path.c_str());
  std::vector<std::string> values{"pre"};
  EXPECT_EQ(ini.GetSectionValues(" SCAN ", values), 3);
  EXPECT_EQ(values, (std::vector<std::string>{"pre", "a,b", "x"}));
  EXPECT_EQ(ini.SetSectionValue("scan", 2, "y"), 0);  // only two keyed entries
  EXPECT_EQ(ini.SetSectionValue("scan", 1, "y"), 1);
  EXPECT_EQ(ini.SetSectionValue("none", 0, "y"), 0);
  ASSERT_EQ(ini.Save(), 0);
  EXPECT_EQ(dir_.Read("t.ini"),
            "[scan]\r\n; comment\r\nk1=a,b ; c\r\nnoequals\r\nk2=y\r\n[scan]\r\nk3=ignored\r\n");
}

TEST_F(IniTest, DoubleByteTrailBytesAreNeverDelimiters) {
  CodePageGuard cp(936);
  // 0x81 0x5B and 0x81 0x5D hold '[' and ']' as trail bytes, 0x81 0x5C a
  // backslash, 0x81 0x3B... is not GBK, so ';' cannot be a trail byte.
  const std::string key = "k\x81\x5B";
  const std::string value = "v\x81\x5D\x81\x5C";
  const std::string file = key + "=" + value + ";c\r\n[s\x81\x5D]\r\nx=1\r\n";
  IniParasor ini(dir_.Write("t.ini", file).c_str());
  ASSERT_EQ(ini.sections().size(), 2u);
  ASSERT_EQ(ini.sections()[0].entries.size(), 1u);
  EXPECT_EQ(std::string(ini.sections()[0].entries[0].key), key);
  EXPECT_EQ(std::string(ini.sections()[0].entries[0].value), value);
  // A scan byte by byte would end the name at the 0x5D inside the character and leave half of it
  // behind.
  EXPECT_EQ(std::string(ini.sections()[1].name), "s\x81\x5D");
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(RoundTrip(file), file);
}

// A line is read only when every field fits 259 bytes; a longer one is
// kept whole: it gives no value, cannot be changed, keeps its place among
// the key lines, and is written back byte for byte.
TEST_F(IniTest, LinesPastTheFieldBoundAreKeptWholeAndNotRead) {
  CodePageGuard cp(936);
  std::string gbk = "a";
  // A cut at 259 bytes would fall after 1 + 129 * 2 bytes, between two characters, so the
  // shortened text would still look valid.
  for (int i = 0; i < 200; ++i) gbk += "\xD6\xD0";  // 401 bytes, whole characters
  // In the list row 255 bytes plus ,4711 make 260. Cut to 259 it would end in ,471, a plausible
  // but wrong number, so the line must not be read at all.
  struct Case {
    const char* what;
    std::string line;  // as Save writes a line it read
    bool read;
    std::string value;
  } cases[] = {
      {"value of 258 bytes", "k=" + std::string(258, 'v'), true, std::string(258, 'v')},
      {"value of 259 bytes", "k=" + std::string(259, 'v'), true, std::string(259, 'v')},
      {"value of 260 bytes", "k=" + std::string(260, 'v'), false, ""},
      {"list line whose cut would end in ,471", "k=" + std::string(255, 'p') + ",4711", false, ""},
      {"double-byte value of 401 bytes", "k=" + gbk, false, ""},
      {"comment of 260 bytes", "k=1;" + std::string(260, 'c'), false, ""},
      {"key of 260 bytes", std::string(260, 'k') + "=1", false, ""},
      {"comment line of 300 bytes", ";" + std::string(299, 'c'), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = "[option]\r\n" + c.line + "\r\nlater=2\r\n";
    std::vector<std::string> debug;
    // The sink is installed only around the constructor, where long lines are reported, and it
    // refers to the local vector, so it must be restored within this round of the loop.
    const plat::DebugSink saved =
        plat::SetDebugSink([&](std::string_view t) { debug.emplace_back(t); });
    IniParasor ini(dir_.Write("t.ini", file).c_str());
    plat::SetDebugSink(saved);
    const bool keyLine = c.line[0] != ';';
    // Only the row with the 260-byte key starts with two k; it is looked up by its first 259
    // bytes, the name that a truncating parser would have stored.
    const bool longKey = c.line[0] == 'k' && c.line[1] == 'k';
    char buf[velk::kTextSize] = "untouched";
    EXPECT_EQ(ini.GetOptionValue(longKey ? c.line.substr(0, 259).c_str() : "k", buf),
              c.read ? 1 : 0);
    EXPECT_EQ(std::string(buf), c.read ? c.value : "untouched");
    std::vector<std::string> values;
    ini.GetSectionValues("option", values);
    // A long key line still takes its position, with an empty string, so later stays at index 1. A
    // comment takes no position, whatever its length.
    EXPECT_EQ(values,
              (keyLine ? std::vector<std::string>{c.value, "2"} : std::vector<std::string>{"2"}));
    EXPECT_EQ(ini.CountLongLines("OPTION"), !c.read && keyLine ? 1 : 0);
    EXPECT_EQ(debug.size(), !c.read && keyLine ? 1u : 0u);
    if (!debug.empty()) {
      EXPECT_NE(debug[0].find("line 2 is longer than 259 bytes"), std::string::npos) << debug[0];
    }
    // Changes by position and by key leave a long line alone and reach the
    // line after it at its usual place.
    if (keyLine) {
      EXPECT_EQ(ini.SetSectionValue("option", 0, "new"), c.read ? 1 : 0);
    }
    EXPECT_EQ(ini.SetSectionValue("option", keyLine ? 1 : 0, "3"), 1);
    if (keyLine) {
      // For a line that was read, this puts back the value that the change by position replaced,
      // so the file can be compared with c.line. For a long line it must neither change it nor
      // append a second k.
      ini.SetOptionValue(longKey ? c.line.substr(0, 259).c_str() : "k",
                         c.read ? c.value.c_str() : "new");
    }
    ASSERT_EQ(ini.Save(), 0);
    EXPECT_EQ(dir_.Read("t.ini"), "[option]\r\n" + c.line + "\r\nlater=3\r\n");
  }
}

TEST_F(IniTest, FailedSaveLeavesTheOldFile) {
  const std::string path = dir_.Write("t.ini", "[option]\r\nRW=1\r\n");
  IniParasor ini(path.c_str());
  ini.SetOptionValue("RW", "0");
  // The target directory does not exist, so Save returns 1. The new RW exists only in the object,
  // and t.ini still holds the old value.
  EXPECT_EQ(ini.Save(dir_.File("missing/dir/t.ini").c_str()), 1);
  EXPECT_EQ(dir_.Read("t.ini"), "[option]\r\nRW=1\r\n");
}

}  // namespace
