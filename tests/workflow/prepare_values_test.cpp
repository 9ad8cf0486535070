// Value preparation: every source mode's values staged as item files in
// "privatedata" beside the program, its refusals, and staging that never
// leaves its folder.
#include "workflow/prepare_values.h"

#include <gtest/gtest.h>

#include "config/lang_format.h"
#include "config/station_texts.h"

#include <filesystem>
#include <string>

#include "tests/workflow/workflow_fixture.h"
#include "workflow/free_values.h"
#include "ui/dialog_template.h"

namespace velk::test {
namespace {

// The refusal of a value of item MAC that is no MAC: the value named on a
// line of its own.
std::string NotMac(const std::string& value) {
  return WrapForLog(
             "数据项 MAC 的值不是 MAC 地址（须为 12 位十六进制数字，连写或每两位以 ':' "
             "分隔），未烧写，请确认：") +
         "\r\n" + value;
}

class PrepareValuesTest : public WorkflowTest {
 protected:
  // A list file mode configuration; lists holds one ID list (IDs joined by
  // '\n') per item, items their "name,file,kind" parts.
  void ListConfig(const std::string& path, const std::vector<std::string>& items,
                  const std::vector<std::string>& lists) {
    std::string ini = "[option]\r\nmode=0\r\npath=" + path + "\r\n[filelist]\r\n";
    for (std::size_t i = 0; i < items.size(); ++i) {
      const std::string list = WriteFile("lists/" + std::to_string(i) + ".ids", lists[i]);
      ini += "k=" + items[i] + "," + list + ",0\r\n";
    }
    LoadConfig(ini);
  }
  void FieldConfig(int mode, const std::string& lines) {
    LoadConfig("[option]\r\nmode=" + std::to_string(mode) + "\r\npath=\\\r\n[" +
               (mode == 1 ? "scan" : "auto") + "]\r\n" + lines);
  }
  void Type(std::size_t row, const std::string& text) {
    station.window.SetControlText(ui::kIdValueFirst + static_cast<int>(row), text);
  }
  std::string Staged(const std::string& name) const { return ReadFile("privatedata/" + name); }
};

TEST_F(PrepareValuesTest, ListFileModeStagesTheNextUnusedEntriesAndConsumesNothing) {
  ListConfig("\\", {"SN,sn.txt,char", "MAC,mac.bin,mac", "BT,bt.txt,mac"},
             {"SN001\nSN002\nSN003\n", "0a:1b:2c:3d:4e:5f\n", "0A1B2C3D4E5F\n"});
  IdList& sn = station.config.items[0].idList;
  sn.setUsed(0, 1);  // used by an earlier burn: passed over
  ASSERT_EQ(PrepareValues(station), kPrepareOk);
  EXPECT_EQ(Staged("sn.txt"), "SN002");
  EXPECT_EQ(Staged("mac.bin"), "0a:1b:2c:3d:4e:5f");  // no upper-casing in this mode
  EXPECT_EQ(Staged("bt.txt"), "0A:1B:2C:3D:4E:5F");
  EXPECT_STREQ(station.config.items[0].value, "SN002");
  EXPECT_STREQ(station.config.items[2].value, "0A:1B:2C:3D:4E:5F");
  EXPECT_EQ(sn.currentIndex, 1);  // rests on the entry taken
  EXPECT_EQ(sn.used(1), 0);
  EXPECT_EQ(station.config.items[0].nextListIndex, 0);
  EXPECT_TRUE(station.calls.empty());
}

TEST_F(PrepareValuesTest, ListFileModeRefusals) {
  // An entry that is no MAC is named with its line and its list file,
  // never only as a MAC that is wrong.
  const std::string notMac = "red|clear|数据项 B 的列表文件第 2 行不是 MAC 地址";
  struct Case {
    const char* second;  // the second item's list
    int code;
    std::vector<std::string> log;  // the start of the one log text, then pieces of it
  } cases[] = {
      {"", kPrepareListUsedUp, {"red|clear|数据项 B 已经用完，请分配好后再继续烧写"}},
      {"\n0a1b2c3d4e5\n", kPrepareListUnusable, {notMac, "\r\n0a1b2c3d4e5\r\n", "1.ids"}},
      {"\n0a-1b-2c-3d-4e-5f\n", kPrepareListUnusable, {notMac, "\r\n0a-1b-2c-3d-4e-5f\r\n"}},
      {"\n02:AB:00:00:00:1G\n", kPrepareListUnusable, {notMac, "\r\n02:AB:00:00:00:1G\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    station.calls.clear();
    ListConfig("\\", {"A,a.txt,char", "B,b.txt,mac", "C,c.txt,char"}, {"A1\n", c.second, "C1\n"});
    EXPECT_EQ(PrepareValues(station), c.code);
    const std::vector<std::string> log = LogCalls();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind(c.log[0], 0), 0u) << log[0];
    for (const std::string& piece : c.log) {
      EXPECT_NE(log[0].find(piece), std::string::npos) << piece << " in " << log[0];
    }
    EXPECT_EQ(Staged("a.txt"), "A1");  // written before the refusal; stays
    EXPECT_FALSE(Exists("privatedata/c.txt"));
  }
  // Every entry used: the same refusal.
  ListConfig("\\", {"A,a.txt,char"}, {"A1\nA2\n"});
  station.config.items[0].idList.setUsed(0, 1);
  station.config.items[0].idList.setUsed(1, 1);
  EXPECT_EQ(PrepareValues(station), kPrepareListUsedUp);
}

// Entries that cannot be burned are passed over without a record too, each
// named for the log after the burn, and count against SkipLimit.
TEST_F(PrepareValuesTest, EntriesThatCannotBeBurnedArePassedOverWithinTheSkipLimit) {
  for (const int limit : {1, 2}) {
    SCOPED_TRACE(limit);
    ListConfig("\\", {"MAC,mac.txt,mac"}, {"zz\n02:AB:00:00:00:1G\n001122AABB01\n"});
    station.config.settings.skipLimit = limit;
    station.calls.clear();
    std::vector<std::string> notices;
    EXPECT_EQ(PrepareFreeValues(station, notices),
              limit == 1 ? int{kHeldTooMany} : int{kPrepareOk});
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_NE(notices[0].find("\r\nzz\r\n"), std::string::npos) << notices[0];
    EXPECT_NE(notices[1].find("\r\n02:AB:00:00:00:1G\r\n"), std::string::npos) << notices[1];
    EXPECT_EQ(station.config.items[0].nextListIndex, 2) << "saved past them";
    if (limit == 2) {
      EXPECT_EQ(Staged("mac.txt"), "00:11:22:AA:BB:01");
    }
  }
}

TEST_F(PrepareValuesTest, ScanModeStagesTheTypedValuesUpperCasedInColonForm) {
  FieldConfig(1, "a=MAC,mac.txt,mac,\r\nb=SN,sn.txt,char,SN???\r\n");
  Type(0, "0a1b2c3d4e5f");
  Type(1, "sn001");
  ASSERT_EQ(PrepareValues(station), kPrepareOk);
  EXPECT_EQ(Staged("mac.txt"), "0A:1B:2C:3D:4E:5F");
  EXPECT_STREQ(station.config.items[0].value, "0a1b2c3d4e5f");  // as typed
  EXPECT_EQ(Staged("sn.txt"), "SN001");
  EXPECT_STREQ(station.config.items[1].value, "sn001");
  EXPECT_EQ(station.window.ControlText(ui::kIdValueFirst), "0a1b2c3d4e5f");  // fields untouched
}

TEST_F(PrepareValuesTest, ScanModeRefusals) {
  struct Case {
    std::string mac;
    std::string sn;
    int code;
    std::vector<std::string> log;
  } cases[] = {
      // A failed specification is appended below what the log showed.
      {"0a1b2c3d4e5f",
       "XN001",
       kPrepareSpecFailed,
       {"text|append|earlier", "red|append|SN 数据不符合规格SN???"}},
      {"0a1b2c3d4e5",
       "SN001",
       kPrepareTypedBadMac,
       {"text|append|earlier", "red|clear|" + NotMac("0a1b2c3d4e5")}},
      {"02:AB:00:00:00:1G",
       "SN001",
       kPrepareTypedBadMac,
       {"text|append|earlier", "red|clear|" + NotMac("02:AB:00:00:00:1G")}},
      // Twelve digits in another spelling than the burned one: the refusal
      // says which spellings are taken.
      {"00-11-22-aa-bb-01",
       "SN001",
       kPrepareTypedBadMac,
       {"text|append|earlier", "red|clear|" + NotMac("00-11-22-aa-bb-01")}},
      // More than the value field holds is refused, never cut.
      {std::string(300, 'A'),
       "SN001",
       kPrepareSpecFailed,
       {"text|append|earlier", "red|append|MAC 数据不符合规格"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    FieldConfig(1, "a=MAC,mac.txt,mac,\r\nb=SN,sn.txt,char,SN???\r\n");
    if (c.code == kPrepareSpecFailed && c.mac.size() > 17) {
      FieldConfig(1, "a=MAC,mac.txt,char,\r\nb=SN,sn.txt,char,SN???\r\n");
    }
    station.calls.clear();
    station.AppendLog("earlier", FakeWindow::kWindowText, false);
    Type(0, c.mac);
    Type(1, c.sn);
    EXPECT_EQ(PrepareValues(station), c.code);
    EXPECT_EQ(LogCalls(), c.log);
  }
}

TEST_F(PrepareValuesTest, AutoIncreaseModeTakesTheIncreaseFlagsFromTheCheckBoxes) {
  FieldConfig(2, "a=N1,n1.txt,char,0,10,,0099\r\nb=N2,n2.txt,char,1,16,,00ff\r\n");
  Type(0, "0099");
  Type(1, "00ff");
  station.window.SetCheck(ui::kIdIncreaseFirst, ui::kChecked);
  station.window.SetCheck(ui::kIdIncreaseFirst + 1, ui::kUnchecked);
  ASSERT_EQ(PrepareValues(station), kPrepareOk);
  EXPECT_EQ(station.config.items[0].increase, 1);
  EXPECT_EQ(station.config.items[1].increase, 0);
  EXPECT_EQ(Staged("n2.txt"), "00FF");
  EXPECT_STREQ(station.config.items[1].value, "00ff");
}

// A counter of a radix that never moves would offer one value to every
// unit: refused while it counts, named with its radix; not counting, it is
// a shared value like any other.
TEST_F(PrepareValuesTest, AutoIncreaseModeRefusesACounterWhoseRadixNeverMoves) {
  for (const bool ticked : {true, false}) {
    SCOPED_TRACE(ticked);
    FieldConfig(2, "a=N1,n1.txt,char,1,8,,0099\r\n");
    Type(0, "0099");
    station.window.SetCheck(ui::kIdIncreaseFirst, ticked ? ui::kChecked : ui::kUnchecked);
    station.calls.clear();
    EXPECT_EQ(PrepareValues(station), ticked ? kPrepareBadRadix : kPrepareOk);
    const std::vector<std::string> log = LogCalls();
    ASSERT_EQ(log.size(), ticked ? 1u : 0u);
    if (ticked) {
      EXPECT_EQ(log[0].rfind("red|clear|数据项 N1 的计数进制是 8", 0), 0u) << log[0];
    }
  }
}

TEST_F(PrepareValuesTest, UnknownSourceModeCreatesTheStagingFolderAndSaysNothing) {
  LoadConfig("[option]\r\nmode=3\r\npath=\\\r\n");
  EXPECT_EQ(PrepareValues(station), kPrepareBadSourceMode);
  EXPECT_TRUE(station.calls.empty());
  EXPECT_TRUE(Exists("privatedata"));
}

TEST_F(PrepareValuesTest, TheStagingFolderHoldsOnlyThisBurnsFiles) {
  std::filesystem::create_directories(PathOf("privatedata/old"));
  WriteFile("privatedata/old/stale.txt", "from another configuration");
  ListConfig("\\", {"A,a.txt,char"}, {"A1\n"});
  ASSERT_EQ(PrepareValues(station), kPrepareOk);
  EXPECT_FALSE(Exists("privatedata/old"));
  EXPECT_EQ(Staged("a.txt"), "A1");
}

TEST_F(PrepareValuesTest, StagingStaysInsideItsFolder) {
  struct Case {
    const char* path;
    const char* file;
    const char* staged;       // relative to privatedata; null: refused
    const char* named = "B";  // the item the refusal names: the first one a bad option leads out
  } cases[] = {
      {"\\", "sn.txt", "sn.txt"},
      {"\\id\\", "sn.txt", "id/sn.txt"},
      {"", "sn.txt", "sn.txt"},  // an empty option stages at the image root, as "\"
      {"\\id", "sn.txt", "idsn.txt"},
      {"\\", "sub\\sn.txt", "sub/sn.txt"},
      {"..\\", "sn.txt", nullptr, "A"},
      {"\\id\\..\\..\\", "sn.txt", nullptr, "A"},
      {"C:\\ids\\", "sn.txt", nullptr, "A"},
      {"\\", "..\\sn.txt", nullptr},
      {"\\", "\\tmp\\sn.txt", nullptr},
      {"\\", "/tmp/sn.txt", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " + " + c.file);
    station.calls.clear();
    std::filesystem::remove_all(PathOf("privatedata"));
    ListConfig(c.path, {"A,a.txt,char", std::string("B,") + c.file + ",char"}, {"A1\n", "B1\n"});
    const int r = PrepareValues(station);
    if (c.staged != nullptr) {
      EXPECT_EQ(r, kPrepareOk);
      EXPECT_EQ(Staged(c.staged), "B1");
      continue;
    }
    EXPECT_EQ(r, kPrepareStagingRefused);
    EXPECT_EQ(LogCalls(), std::vector<std::string>{"red|clear|" +
                                                   WrapForLog(FormatLangText(
                                                       LangText(kTextStagingRefused), {c.named}))});
    EXPECT_FALSE(Exists("privatedata"));  // nothing written, not even the first item
    EXPECT_FALSE(Exists("sn.txt"));
    EXPECT_FALSE(Exists("privatedatasn.txt"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/sn.txt"));
  }
}

// Names the local file system takes but the image builder refuses are
// refused here, naming the item and its path in the image, before anything
// is staged: the burn would otherwise fail only at the image build.
TEST_F(PrepareValuesTest, ItemPathsTheImageCannotHoldAreRefusedBeforeStaging) {
  const std::string check = ", 请检查 velkids.ini 的 path 和文件名";
  std::string deep = "\\";
  for (int i = 0; i <= 64; ++i) deep += "d\\";
  std::string deepShown;
  for (int i = 0; i <= 64; ++i) deepShown += "d\\";
  struct Case {
    std::string path;
    const char* file;  // the second item's
    std::string log;   // empty: staged
  } cases[] = {
      {"\\", "...", "数据项 B 的文件 ... 不能存入镜像 (FAT 不允许的名称)" + check},
      {"\\", "a*b?.txt", "数据项 B 的文件 a*b?.txt 不能存入镜像 (FAT 不允许的名称)" + check},
      {"\\", "sub.\\sn.txt",
       "数据项 B 的文件 sub.\\sn.txt 不能存入镜像 (FAT 不允许的名称)" + check},
      {"\\id\\", "a|b ", "数据项 B 的文件 id\\a|b 不能存入镜像 (FAT 不允许的名称)" + check},
      {"\\", "A.TXT",
       "数据项 B 的文件 A.TXT 与另一数据项的文件名只差大小写, 镜像中无法并存" + check},
      {deep, "b.txt",
       "数据项 A 的文件 " + deepShown + "a.txt 的目录超过 64 层, 镜像无法存放" + check},
      {"\\", "x..y b.中文", ""},
      {"\\.\\", ".b", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " + " + c.file);
    station.calls.clear();
    std::filesystem::remove_all(PathOf("privatedata"));
    ListConfig(c.path, {"A,a.txt,char", std::string("B,") + c.file + ",char"}, {"A1\n", "B1\n"});
    const int r = PrepareValues(station);
    if (c.log.empty()) {
      EXPECT_EQ(r, kPrepareOk);
      EXPECT_TRUE(Exists(std::string("privatedata/") + c.file));
      continue;
    }
    EXPECT_EQ(r, kPrepareStagingRefused);
    EXPECT_EQ(LogCalls(), std::vector<std::string>{"red|clear|" + c.log});
    EXPECT_FALSE(Exists("privatedata"));
  }
}

TEST_F(PrepareValuesTest, AnItemFileThatCannotBeWrittenStopsThePreparation) {
  // The first item's folder takes the name the second item's file needs.
  ListConfig("\\", {"A,d\\a.txt,char", "B,d,char"}, {"A1\n", "B1\n"});
  EXPECT_EQ(PrepareValues(station), kPrepareFileNotWritten);
  EXPECT_EQ(LogCalls(), std::vector<std::string>{"red|clear|数据项 B 的文件无法写入暂存目录"});
}

}  // namespace
}  // namespace velk::test
