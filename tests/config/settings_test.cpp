#include "config/settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "config/ini_parasor.h"
#include "tests/support/code_page_guard.h"
#include "tests/support/temp_dir.h"

namespace {

using velk::StationConfig;

// Empty fields are kept, also after a last comma, so the number of fields is the number of commas
// plus one. Item fields are told apart by position, and dropping an empty one would shift those
// behind it.
TEST(SplitItemLine, Fields) {
  using V = std::vector<std::string>;
  struct Case {
    const char* in;
    V out;
  } cases[] = {
      {"abc", V{"abc"}},
      {"", V{""}},
      {"a,b,", V{"a", "b", ""}},
      {"a,,b", V{"a", "", "b"}},
      {" a , b ,c ", V{"a", "b", "c"}},
  };
  for (const Case& c : cases) EXPECT_EQ(velk::SplitItemLine(c.in), c.out) << c.in;
}

// The modes a station can run in; any other number read from velkids.ini
// builds no items and is refused at the burn.
TEST(KnownSourceMode, OnlyTheThreeModes) {
  struct Case {
    std::int32_t mode;
    bool known;
  } cases[] = {
      {velk::kSourceListFile, true},
      {velk::kSourceScan, true},
      {velk::kSourceAutoIncrease, true},
      {-1, false},
      {3, false},
      {INT32_MIN, false},
      {INT32_MAX, false},
  };
  for (const Case& c : cases) EXPECT_EQ(velk::KnownSourceMode(c.mode), c.known) << c.mode;
  static_assert(velk::KnownSourceMode(velk::kSourceScan) && !velk::KnownSourceMode(7));
}

TEST(TextToInt, ReadsLikeAtoi) {
  EXPECT_EQ(velk::TextToInt("  -12abc"), -12);
  EXPECT_EQ(velk::TextToInt("x1"), 0);
  EXPECT_EQ(velk::TextToInt(""), 0);
  // The C standard leaves atoi undefined for a number that does not fit; here the result is
  // clamped.
  EXPECT_EQ(velk::TextToInt("99999999999"), INT32_MAX);
}

// Records the paths the loader was asked for and gives each list two IDs.
std::vector<std::string> g_loaded;
int FakeLoader(velk::IdList& list, const char* path) {
  g_loaded.emplace_back(path);
  list.Clear();
  list.Append("ID1");
  list.Append("ID2");
  // Starts at 0, so the 12 that a test finds here later can only be the position stored in the ini
  // line, applied after the list was loaded.
  list.currentIndex = 0;
  return 1;
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_loaded.clear();
    // Swallows the parser's error texts, which are not what these tests look at.
    old_ = velk::SetIniMessageBox([](const char*) {});
  }
  void TearDown() override { velk::SetIniMessageBox(old_); }
  std::string Ini(const std::string& content) { return dir_.Write("velkids.ini", content); }
  CodePageGuard codePage_{65001};
  TempDir dir_;
  velk::IniMessageBox old_;
};

TEST_F(SettingsTest, ListFileModeItemsAndWriteBack) {
  const std::string path =
      Ini("[option]\r\nmode=0\r\nRW=1\r\nautoop=1\r\nBurnFlag=1\r\npath=\\ids\\\r\n"
          "[filelist]\r\n"
          "key7 = A , a.bin , MAC , C:\\list.ids , 12\r\n"
          "k2=B,b.bin, Mac \r\n"
          "k3=C,c.bin,char,C:\\c.ids\r\n"
          "[scan]\r\nkeep=this , line\r\n");
  StationConfig config;
  ASSERT_EQ(velk::ReadConfiguration(path.c_str(), config, FakeLoader), velk::kConfigOk);
  ASSERT_EQ(config.problems.size(), 1u);  // the scan section is never read
  EXPECT_EQ(config.problems[0].kind, velk::ConfigProblemKind::kOtherModeSection);
  EXPECT_EQ(config.problems[0].section, "scan");
  EXPECT_EQ(config.problems[0].line, 12);
  EXPECT_EQ(config.settings.operatingMode, 1);
  EXPECT_EQ(config.settings.autoOp, 1);
  EXPECT_EQ(config.settings.noRead, 1);
  ASSERT_EQ(config.items.size(), 3u);
  ASSERT_EQ(config.readItems.size(), 3u);
  EXPECT_STREQ(config.items[0].name, "A");
  EXPECT_EQ(config.items[0].kind, velk::kKindMac);
  EXPECT_EQ(config.items[0].nextListIndex, 12);
  EXPECT_EQ(config.items[0].idList.currentIndex, 12);             // past the end of the list, kept
  EXPECT_EQ(g_loaded, std::vector<std::string>{"C:\\list.ids"});  // only lines with field 5
  EXPECT_EQ(config.items[1].kind, velk::kKindMac);
  EXPECT_STREQ(config.items[1].listPath, "");
  EXPECT_EQ(config.items[2].kind, velk::kKindText);
  EXPECT_STREQ(config.items[2].listPath, "C:\\c.ids");
  EXPECT_STREQ(config.readItems[0].path, "\\ids\\a.bin");
  EXPECT_STREQ(config.readItems[0].name, "A");

  config.items[0].nextListIndex = 13;
  config.settings.operatingMode = 0;
  ASSERT_EQ(velk::WriteConfiguration(path.c_str(), config), 0);
  EXPECT_EQ(dir_.Read("velkids.ini"),
            "[option]\r\nmode=0\r\nRW=0\r\nautoop=1\r\nBurnFlag=1\r\npath=\\ids\\\r\n"
            "[filelist]\r\n"
            "key7=A,a.bin,mac,C:\\list.ids,13\r\n"
            "k2=B,b.bin,mac,,0\r\n"
            "k3=C,c.bin,char,C:\\c.ids,0\r\n"
            "[scan]\r\nkeep=this , line\r\n");
}

TEST_F(SettingsTest, ShortListFileLineIsAnError) {
  // Three fields are enough for a filelist line, two are not. The good first line does not help:
  // the whole read reports an error, whereas in auto mode a short line merely ends the reading.
  const std::string path = Ini("[filelist]\r\nk=A,a.bin,char,x,1\r\nk=B,b.bin\r\n");
  StationConfig config;
  EXPECT_EQ(velk::ReadConfiguration(path.c_str(), config, FakeLoader), velk::kConfigBadListLine);
}

TEST_F(SettingsTest, AutoModeFieldsAndShortLinesAreLeftOut) {
  const std::string path =
      Ini("[option]\r\nmode=2\r\n[auto]\r\n"
          "a=N1,f1,char,1\r\n"
          "b=N2,f2,char,1,16\r\n"
          "c=N3,f3,mac,0,10,AB_CD,0042\r\n"
          "d=short,line\r\n"
          "e=N5,f5,char,1,10,,1\r\n");
  StationConfig config;
  ASSERT_EQ(velk::ReadConfiguration(path.c_str(), config, FakeLoader), velk::kConfigOk);
  ASSERT_EQ(config.items.size(), 4u);  // the short line is left out, and named
  EXPECT_EQ(config.readItems.size(), 4u);
  ASSERT_EQ(config.problems.size(), 1u);
  EXPECT_EQ(config.problems[0].kind, velk::ConfigProblemKind::kTooFewFields);
  EXPECT_EQ(config.problems[0].line, 7);
  EXPECT_STREQ(config.items[3].name, "N5");
  EXPECT_EQ(config.items[0].increase, 0);
  EXPECT_EQ(config.items[0].radix, 0);
  EXPECT_EQ(config.items[1].increase, 1);
  EXPECT_EQ(config.items[1].radix, 16);
  EXPECT_STREQ(config.items[1].value, "");
  EXPECT_STREQ(config.items[2].pattern, "AB_CD");
  EXPECT_STREQ(config.items[2].value, "0042");
  EXPECT_TRUE(g_loaded.empty());

  velk::IdItem& counter = config.items[2];
  std::snprintf(counter.value, sizeof counter.value, "0043");
  std::snprintf(config.items[3].value, sizeof config.items[3].value, "2");
  ASSERT_EQ(velk::WriteConfiguration(path.c_str(), config), 0);
  EXPECT_EQ(dir_.Read("velkids.ini"),
            "[option]\r\nmode=2\r\nRW=0\r\nautoop=0\r\nBurnFlag=0\r\n[auto]\r\n"
            "a=N1,f1,char,0,0,,\r\n"
            "b=N2,f2,char,1,16,,\r\n"
            "c=N3,f3,mac,0,10,AB_CD,0043\r\n"
            "d=short,line\r\n"
            "e=N5,f5,char,1,10,,2\r\n");
}

TEST_F(SettingsTest, BurnFlagTwoForcesWriteMode) {
  const std::string path = Ini("[option]\r\nRW=1\r\nBurnFlag=2\r\n");
  StationConfig config;
  ASSERT_EQ(velk::ReadConfiguration(path.c_str(), config, nullptr), velk::kConfigOk);
  // RW=1 in the file is overruled while reading, and the save then stores the overruled value, so
  // the 1 is gone from the file afterwards.
  EXPECT_EQ(config.settings.operatingMode, 0);
  ASSERT_EQ(velk::WriteConfiguration(path.c_str(), config), 0);
  EXPECT_EQ(dir_.Read("velkids.ini"), "[option]\r\nRW=0\r\nBurnFlag=2\r\nautoop=0\r\n");
}

TEST_F(SettingsTest, NoFileGivesDefaultsAndSaveCreatesTheOptionSection) {
  const std::string path = dir_.File("velkids.ini");
  StationConfig config;
  // A missing file is no error; it gives the default settings and no items.
  ASSERT_EQ(velk::ReadConfiguration(path.c_str(), config, FakeLoader), velk::kConfigOk);
  EXPECT_EQ(config.settings.sourceMode, 0);
  EXPECT_TRUE(config.items.empty());
  EXPECT_EQ(velk::ModeCaption(config.settings.sourceMode), "VelkSN ID List Mode V2.0");
  ASSERT_EQ(velk::WriteConfiguration(path.c_str(), config), 0);
  // A save adds RW, autoop and BurnFlag when they are missing, but no mode line.
  EXPECT_EQ(dir_.Read("velkids.ini"), "[option]\r\nRW=0\r\nautoop=0\r\nBurnFlag=0\r\n");
}

TEST_F(SettingsTest, FieldBoundsAndTheTenItemLimit) {
  std::string lines = "[option]\r\nmode=1\r\npath=" + std::string(250, 'p') + "\r\n[scan]\r\n";
  // A name or file name of 32 bytes would be cut, and written back cut.
  lines += "k=" + std::string(32, 'n') + ",f,char,spec\r\n";
  lines += "k=n," + std::string(32, 'f') + ",char,spec\r\n";
  for (int i = 0; i < 12; ++i) {
    lines += "k=" + std::string(31, 'n') + "," + std::string(31, 'f') + ",char,spec\r\n";
  }
  StationConfig config;
  ASSERT_EQ(velk::ReadConfiguration(Ini(lines).c_str(), config, nullptr), velk::kConfigOk);
  ASSERT_EQ(config.items.size(), velk::kMaxItems);
  ASSERT_EQ(config.problems.size(), 2u);
  EXPECT_EQ(config.problems[0].field, 1);
  EXPECT_EQ(config.problems[1].field, 2);
  EXPECT_EQ(config.itemLines.front(), 2);  // key lines 0 and 1 are left out
  EXPECT_EQ(std::string(config.items[0].name), std::string(31, 'n'));
  EXPECT_EQ(std::string(config.items[0].fileName), std::string(31, 'f'));
  EXPECT_EQ(std::string(config.readItems[0].path), std::string(250, 'p') + std::string(9, 'f'));
}

// A list line is read only when it can be stored again with any list
// position: one whose index could outgrow 259 bytes would keep its old
// position in the file after a save, and a restart would hand out burned
// IDs again. Such a file is refused, and a save leaves the line alone.
TEST_F(SettingsTest, ListLineWithoutRoomForEveryPositionIsRefused) {
  // 19 bytes before the path, a 10-digit position and its comma: 229 bytes
  // of path fit exactly.
  const std::string fits = "C:\\" + std::string(222, 'x') + ".ids";
  const std::string path = Ini("[filelist]\r\nk=name,file.bin,char," + fits + ",7\r\n");
  StationConfig config;
  ASSERT_EQ(velk::ReadConfiguration(path.c_str(), config, nullptr), velk::kConfigOk);
  // The largest 32-bit position has ten digits, so this is the longest line a save can produce: 19
  // + 229 + 1 + 10 = 259 bytes.
  config.items[0].nextListIndex = 2147483647;
  ASSERT_EQ(velk::WriteConfiguration(path.c_str(), config), 0);
  EXPECT_NE(dir_.Read("velkids.ini").find(fits + ",2147483647\r\n"), std::string::npos);

  // One byte more of path. The line itself has only 19 + 230 + 1 + 1 = 251 bytes, but with a
  // ten-digit position it would need 260.
  const std::string tooLong = "C:\\" + std::string(223, 'x') + ".ids";
  const std::string file = "[filelist]\r\nk=name,file.bin,char," + tooLong + ",7\r\n";
  const std::string refused = Ini(file);
  StationConfig none;
  EXPECT_EQ(velk::ReadConfiguration(refused.c_str(), none, nullptr), velk::kConfigLineTooLong);
  EXPECT_TRUE(none.items.empty());
  ASSERT_EQ(velk::WriteConfiguration(refused.c_str(), none), 0);
  EXPECT_NE(dir_.Read("velkids.ini").find(tooLong + ",7\r\n"), std::string::npos);
}

// An item line is read only when it fits 259 bytes: a longer one would lose
// its last fields (the list position, the counter), so the file is refused
// and the line stays as it is even if the file is saved anyway.
TEST_F(SettingsTest, ItemLinesAtTheBoundKeepPositionAndCounterOrAreRefused) {
  // A value of the given length ending in tail, padded in the field before.
  const auto Line = [](const std::string& head, const std::string& tail, std::size_t length) {
    // The length must be at least that of head and tail together, since the subtraction is
    // unsigned and would wrap to a huge count. For the 252-byte list line the padding is 252 - 16
    // - 9 = 227 bytes.
    return head + std::string(length - head.size() - tail.size(), 'p') + tail;
  };
  // A list line is judged by its longest possible form: 253 - 4 + 10 = 259 passes, 254 gives 260
  // and is refused. Counter lines are judged by their present length, so 259 bytes still pass.
  struct Case {
    const char* what;
    int mode;
    std::string value;
    int result;
  } cases[] = {
      // A list line needs room for a 10-digit position: 253 bytes with a
      // 4-digit one is the longest that is read.
      {"list line of 252 bytes", 0, Line("N,f.bin,char,C:\\", ".ids,4711", 252), velk::kConfigOk},
      {"list line of 253 bytes", 0, Line("N,f.bin,char,C:\\", ".ids,4711", 253), velk::kConfigOk},
      {"list line of 254 bytes", 0, Line("N,f.bin,char,C:\\", ".ids,4711", 254),
       velk::kConfigLineTooLong},
      {"list line of 260 bytes", 0, Line("N,f.bin,char,C:\\", ".ids,4711", 260),
       velk::kConfigLineTooLong},
      {"list line of 262 bytes", 0, Line("N,f.bin,char,C:\\", ".ids,4711", 262),
       velk::kConfigLineTooLong},
      {"counter line of 258 bytes", 2, Line("N,f.bin,char,1,10,", ",SN00012345", 258),
       velk::kConfigOk},
      {"counter line of 259 bytes", 2, Line("N,f.bin,char,1,10,", ",SN00012345", 259),
       velk::kConfigOk},
      {"counter line of 260 bytes", 2, Line("N,f.bin,char,1,10,", ",SN00012345", 260),
       velk::kConfigLineTooLong},
      {"scan line of 260 bytes", 1, Line("N,f.bin,char,", "_X", 260), velk::kConfigLineTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const char* section = c.mode == 0 ? "filelist" : c.mode == 1 ? "scan" : "auto";
    // The second line already has all the fields that a save writes for its mode, five, four or
    // seven, so rewriting it changes nothing.
    const char* next = c.mode == 0   ? "M,g.bin,char,x,1"
                       : c.mode == 1 ? "M,g.bin,char,x"
                                     : "M,g.bin,char,1,10,,7";
    // The options are all present in the form and with the values that a save gives them;
    // otherwise the file could not stay identical.
    const std::string file = "[option]\r\nmode=" + std::to_string(c.mode) +
                             "\r\nRW=0\r\nautoop=0\r\nBurnFlag=0\r\n[" + section +
                             "]\r\nk=" + c.value + "\r\nk2=" + next + "\r\n";
    const std::string path = Ini(file);
    for (int pass = 0; pass < 2; ++pass) {  // read, save, read again
      StationConfig config;
      ASSERT_EQ(velk::ReadConfiguration(path.c_str(), config, nullptr), c.result);
      if (c.result == velk::kConfigOk) {
        ASSERT_EQ(config.items.size(), 2u);
        EXPECT_EQ(config.items[0].nextListIndex, c.mode == 0 ? 4711 : 0);
        EXPECT_STREQ(config.items[0].value, c.mode == 2 ? "SN00012345" : "");
      } else {
        // The second line would fit, yet no item is kept: one long line refuses the whole file.
        EXPECT_TRUE(config.items.empty());
      }
      // This runs for refused files too. With no items in the configuration, the save has to leave
      // both item lines as they are.
      ASSERT_EQ(velk::WriteConfiguration(path.c_str(), config), 0);
      EXPECT_EQ(dir_.Read("velkids.ini"), file);
    }
  }
  // A line of the option section that does not fit refuses the file as well.
  StationConfig config;
  // The item line is valid here, so the refusal can only come from the 260-byte path option.
  const std::string path =
      Ini("[option]\r\npath=" + std::string(260, 'p') + "\r\n[filelist]\r\nk=N,f,char\r\n");
  EXPECT_EQ(velk::ReadConfiguration(path.c_str(), config, nullptr), velk::kConfigLineTooLong);
}

}  // namespace

namespace {

// An item line the station cannot read whole is left out and named, and a
// save keeps it byte for byte; the readable lines around it are items and
// are written back to their own lines.
TEST_F(SettingsTest, ItemLinesReadOnlyInPartAreLeftOutAndKeptAsWritten) {
  using Kind = velk::ConfigProblemKind;
  struct Case {
    int mode;
    const char* line;
    Kind kind;
    int field;
  } cases[] = {
      {0, "sn=SN,sn.txt char,serials.txt,0", Kind::kUnknownKind, 3},  // a comma missing
      {0, "mac=MAC,mac.txt,mca,macs.ids,0", Kind::kUnknownKind, 3},
      {0, "mac=MAC,mac.txt,,macs.ids,0", Kind::kUnknownKind, 3},
      {0, "sn=SN,sn.txt,char,a.ids,0,extra", Kind::kTooManyFields, 0},
      {0, "sn=SN,sn.txt,char,a.ids,12x", Kind::kNotANumber, 5},
      {0, "sn=SN,sn.txt,char,a.ids,-3", Kind::kNotANumber, 5},
      {0, "sn=SN,sn.txt,char,a.ids,99999999999", Kind::kNotANumber, 5},
      {0, "sn SN,sn.txt,char,a.ids,0", Kind::kNoEquals, 0},
      {0, "sn=SN[1,sn.txt,char,a.ids,0", Kind::kNoBracket, 0},
      {1, "sn=SN,sn.txt,char,SN??,more", Kind::kTooManyFields, 0},
      {1, "sn=SN", Kind::kTooFewFields, 0},
      {2, "sn=SN,sn.txt,char,1,ten,,SN1", Kind::kNotANumber, 5},
      {2, "sn=SN,sn.txt,char,yes,10,,SN1", Kind::kNotANumber, 4},
      {2, "sn=SN,sn.txt,char,1,10,,SN1,8", Kind::kTooManyFields, 0},
  };
  const char* good[] = {"a=A,a.bin,char,a.ids,1", "a=A,a.bin,char,A?", "a=A,a.bin,char,1,10,,A1"};
  const char* section[] = {"filelist", "scan", "auto"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string file = "[option]\r\nmode=" + std::to_string(c.mode) + "\r\n[" +
                             section[c.mode] + "]\r\n" + c.line + "\r\n" + good[c.mode] + "\r\n";
    const std::string path = Ini(file);
    StationConfig config;
    ASSERT_EQ(velk::ReadConfiguration(path.c_str(), config, nullptr), velk::kConfigOk);
    ASSERT_EQ(config.problems.size(), 1u);
    EXPECT_EQ(config.problems[0].kind, c.kind);
    EXPECT_EQ(config.problems[0].line, 4);
    EXPECT_EQ(config.problems[0].field, c.field);
    EXPECT_EQ(config.problems[0].text, c.line);
    ASSERT_EQ(config.items.size(), 1u);
    EXPECT_STREQ(config.items[0].name, "A");
    // The text names the line and what is wrong.
    const std::string text = velk::ConfigProblemText(config.problems[0]);
    EXPECT_NE(text.find("第 4 行"), std::string::npos) << text;
    EXPECT_NE(text.find(c.line), std::string::npos) << text;

    ASSERT_EQ(velk::WriteConfiguration(path.c_str(), config), 0);
    EXPECT_EQ(dir_.Read("velkids.ini"), "[option]\r\nmode=" + std::to_string(c.mode) +
                                            "\r\nRW=0\r\nautoop=0\r\nBurnFlag=0\r\n[" +
                                            section[c.mode] + "]\r\n" + c.line + "\r\n" +
                                            good[c.mode] + "\r\n");
  }
}

TEST_F(SettingsTest, ASectionOfAnotherModeIsNamed) {
  const std::string path =
      Ini("[option]\r\nmode=0\r\n[filelist]\r\nsn=SN,sn.txt,char,a.ids,0\r\n[scan]\r\n; none\r\n"
          "[auto]\r\n; counters\r\nbatch=Batch,batch.txt,char,0,10,,B1\r\n");
  StationConfig config;
  ASSERT_EQ(velk::ReadConfiguration(path.c_str(), config, nullptr), velk::kConfigOk);
  ASSERT_EQ(config.problems.size(), 1u);  // the empty scan section is not worth a word
  EXPECT_EQ(config.problems[0].kind, velk::ConfigProblemKind::kOtherModeSection);
  EXPECT_EQ(config.problems[0].section, "auto");
  EXPECT_EQ(config.problems[0].line, 9);
  const std::string text = velk::ConfigProblemText(config.problems[0]);
  EXPECT_NE(text.find("[auto]"), std::string::npos) << text;
  EXPECT_NE(text.find("mode=0"), std::string::npos) << text;
}

}  // namespace

namespace {

// Options read through their entry in the settings table: names matched
// without regard to case, a missing key or file reads as absent, and an
// environment entry is never looked up in the file.
TEST_F(SettingsTest, ReadOptionGoesThroughTheTable) {
  const std::string ini = Ini("[Option]\npath=\\id\\\nPOOLTIMEOUT=2000\n[filelist]\npool=x\n");
  char value[velk::kTextSize] = {};
  EXPECT_EQ(velk::ReadOption(ini.c_str(), plat::kSettingPath, value), 1);
  EXPECT_STREQ(value, "\\id\\");
  EXPECT_EQ(velk::ReadOption(ini.c_str(), plat::kSettingPoolTimeout, value), 1);
  EXPECT_STREQ(value, "2000");
  EXPECT_EQ(velk::ReadOption(ini.c_str(), plat::kSettingPool, value), 0);  // another section's
  EXPECT_STREQ(value, "");
  EXPECT_EQ(velk::ReadOption(ini.c_str(), plat::kEnvSimDir, value), 0);
  EXPECT_EQ(velk::ReadOption((dir_.path() + "/none.ini").c_str(), plat::kSettingPath, value), 0);
  char pool[velk::kTextSize] = "old";
  velk::ReadOptions(ini.c_str(), {{plat::kSettingPath, value}, {plat::kSettingPool, pool}});
  EXPECT_STREQ(value, "\\id\\");
  EXPECT_STREQ(pool, "");
}

TEST(ItemSectionOf, EachSourceModeHasItsSection) {
  EXPECT_STREQ(velk::ItemSectionOf(velk::kSourceListFile), plat::kListFileSection);
  EXPECT_STREQ(velk::ItemSectionOf(velk::kSourceScan), plat::kScanSection);
  EXPECT_STREQ(velk::ItemSectionOf(velk::kSourceAutoIncrease), plat::kAutoIncreaseSection);
  EXPECT_EQ(velk::ItemSectionOf(3), nullptr);
  EXPECT_EQ(velk::ItemSectionOf(-1), nullptr);
}

// The table's defaults are the ones the station's settings start from.
TEST(SettingsTable, OptionDefaultsAreTheReadersOwn) {
  const velk::StationSettings s;
  EXPECT_EQ(std::to_string(s.verify), plat::kSettingVerify.defaultValue);
  EXPECT_EQ(std::to_string(s.skipLimit), plat::kSettingSkipLimit.defaultValue);
  EXPECT_EQ(std::to_string(s.sourceMode), plat::kSettingMode.defaultValue);
  EXPECT_EQ(std::to_string(s.operatingMode), plat::kSettingOperatingMode.defaultValue);
  EXPECT_EQ(std::to_string(s.autoOp), plat::kSettingAutoOperation.defaultValue);
  EXPECT_EQ(std::to_string(s.noRead), plat::kSettingNoRead.defaultValue);
}

}  // namespace
