// Recovery after a burn that never ended: the sources move past the values
// in doubt, and the operator is told which values and which device; and the
// station's use of the journal (option, start-up, attempts).
#include "record/recovery.h"

#include <gtest/gtest.h>

#include "config/station_texts.h"
#include "ids/id_list.h"
#include "journal_test_util.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "record/code_page_edge.h"
#include "record/station_journal.h"
#include "tests/support/code_page_guard.h"
#include "tests/support/temp_dir.h"

namespace velk::record::test {
namespace {

// Both positions start at index. Next is given idList alone and cannot see nextListIndex, so a
// test has to check that recovery moves the two together. The ids go in as they are, so a test
// under another code page passes them already converted.
IdItem ListItem(const char* name, std::int32_t kind, std::vector<std::string> ids,
                std::int32_t index) {
  IdItem item;
  plat::CopyBounded(item.name, name);
  item.kind = kind;
  for (const std::string& id : ids) item.idList.Append(id);
  item.idList.currentIndex = index;
  item.nextListIndex = index;
  return item;
}

// The values are pairs of item name and value in the form that was burned, and mode is the source
// mode the burn ran in, which need not be the one the station is set to now. The first list test
// looks for this device path in the red text.
BurnAttempt InDoubt(std::int32_t mode, std::vector<std::pair<std::string, std::string>> values) {
  BurnAttempt a = MakeTestAttempt(std::move(values));
  a.state = AttemptState::kInDoubt;
  a.sourceMode = mode;
  a.unit.devicePath = "usb:1:7";
  a.startTime = "2024-05-01T08:30:12.345Z";
  return a;
}

// The result of the call is dropped and text starts empty, so a take that writes nothing gives an
// empty string, which matches no id the tests expect.
std::string Next(IdItem& item) {
  std::string text;
  TakeNextListValue(item.idList, text);
  return text;
}

TEST(Recovery, ListPositionsMovePastTheValuesInDoubt) {
  StationConfig config;
  config.settings.sourceMode = kSourceListFile;
  config.items.push_back(ListItem("SN", kKindText, {"A0", "A1", "A2", "A3", "A4"}, 1));
  config.items.push_back(ListItem("MAC", kKindMac, {"0A1B2C3D4E00", "0a1b2c3d4e01"}, 0));

  const RecoveryOutcome outcome = ApplyRecovery(
      config, {InDoubt(kSourceListFile, {{"SN", "A1"}, {"MAC", "0a:1b:2c:3d:4e:00"}}),
               // A value further down the list (an edited list): marked, not jumped to.
               InDoubt(kSourceListFile, {{"SN", "A3"}})});
  EXPECT_TRUE(outcome.sourcesMoved);
  ASSERT_EQ(outcome.redTexts.size(), 2u);
  EXPECT_NE(outcome.redTexts[0].find("usb:1:7"), std::string::npos) << outcome.redTexts[0];
  EXPECT_NE(outcome.redTexts[0].find("\r\nSN:A1\r\n"), std::string::npos) << outcome.redTexts[0];
  EXPECT_EQ(outcome.attemptsInDoubt, 2u);
  EXPECT_NE(outcome.redTexts[0].find("--journal-void"), std::string::npos);

  IdItem& sn = config.items[0];
  EXPECT_EQ(sn.nextListIndex, 2);
  EXPECT_EQ(sn.idList.currentIndex, 2);
  EXPECT_EQ(Next(sn), "A2");
  sn.idList.setUsed(2, 1);
  EXPECT_EQ(Next(sn), "A4") << "A3 is in doubt";
  IdItem& mac = config.items[1];
  EXPECT_EQ(mac.nextListIndex, 1)
      << "the list's 12 digits in upper case match the colon form burned in lower case";
}

TEST(Recovery, CountersMovePastTheValuesInDoubt) {
  struct Case {
    const char* name;
    std::int32_t kind;
    std::int32_t radix;
    std::int32_t increase;
    const char* counter;
    const char* doubt;
    const char* after;
    bool moved;
  };
  const Case cases[] = {
      {"at the value", kKindText, 10, 1, "0099", "0099", "0100", true},
      // Further on: the held-value skip passes it when the counter gets
      // there; jumping would lose 0099 to 0104.
      {"behind the value", kKindText, 10, 1, "0099", "0105", "0099", false},
      {"already past", kKindText, 10, 1, "0099", "0097", "0099", false},
      {"lower-case hex", kKindText, 16, 1, "00ff", "00FF", "0100", true},
      {"mac typed plain", kKindMac, 16, 1, "001122334455", "00:11:22:33:44:55", "001122334456",
       true},
      {"increase off", kKindText, 10, 0, "0099", "0099", "0099", false},
      {"radix that never moves", kKindText, 8, 1, "0099", "0099", "0099", false},
      {"other width", kKindText, 10, 1, "099", "0099", "099", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StationConfig config;
    config.settings.sourceMode = kSourceAutoIncrease;
    IdItem item;
    plat::CopyBounded(item.name, "SN");
    item.kind = c.kind;
    item.radix = c.radix;
    item.increase = c.increase;
    plat::CopyBounded(item.value, c.counter);
    config.items.push_back(std::move(item));
    const RecoveryOutcome outcome =
        ApplyRecovery(config, {InDoubt(kSourceAutoIncrease, {{"SN", c.doubt}})});
    EXPECT_STREQ(config.items[0].value, c.after);
    EXPECT_EQ(outcome.sourcesMoved, c.moved);
    EXPECT_EQ(outcome.redTexts.size(), 1u);
  }
}

// A gang stopped with 0152 and 0154 in doubt and 0153 taken by a slot that
// had not reserved it yet: the counter passes the run at its position only,
// so 0153 is still burned and 0154 is left to the held-value skip.
TEST(Recovery, ACounterPassesOnlyTheRunOfValuesInDoubtAtItsPosition) {
  StationConfig config;
  config.settings.sourceMode = kSourceAutoIncrease;
  IdItem item;
  plat::CopyBounded(item.name, "SN");
  item.kind = kKindText;
  item.radix = 10;
  item.increase = 1;
  plat::CopyBounded(item.value, "0152");
  config.items.push_back(std::move(item));
  const RecoveryOutcome outcome =
      ApplyRecovery(config, {InDoubt(kSourceAutoIncrease, {{"SN", "0154"}}),
                             InDoubt(kSourceAutoIncrease, {{"SN", "0152"}})});
  EXPECT_STREQ(config.items[0].value, "0153");
  EXPECT_TRUE(outcome.sourcesMoved);
}

// The counter holds the very value in doubt, 0005, and would go to 0006 if the attempts had been
// made in auto-increase mode. They came from a list and from a scan, so the counter stays and each
// attempt still gets its red text.
TEST(Recovery, ScanAndOtherModesOnlyTell) {
  StationConfig config;
  config.settings.sourceMode = kSourceAutoIncrease;
  IdItem item;
  plat::CopyBounded(item.name, "SN");
  item.radix = 10;
  item.increase = 1;
  plat::CopyBounded(item.value, "0005");
  config.items.push_back(std::move(item));
  const RecoveryOutcome outcome = ApplyRecovery(
      config, {InDoubt(kSourceListFile, {{"SN", "0005"}}), InDoubt(kSourceScan, {{"SN", "0005"}})});
  EXPECT_FALSE(outcome.sourcesMoved);
  EXPECT_STREQ(config.items[0].value, "0005");
  ASSERT_EQ(outcome.redTexts.size(), 2u);
  EXPECT_NE(outcome.redTexts[0].find("另一种数据来源模式"), std::string::npos)
      << outcome.redTexts[0];
}

// Records are UTF-8; the station's items and log are in its code page.
// The attempts recovery finds cross to station text once, then match.
TEST(Recovery, ItemsAreMatchedInTheStationsCodePage) {
  // 936 is GBK. The guard has to come before the conversions below, because Utf8ToAnsi converts to
  // the code page in force when it is called.
  CodePageGuard gbk(936);
  StationConfig config;
  config.settings.sourceMode = kSourceListFile;
  const std::string name = plat::Utf8ToAnsi("序列号");
  const std::string id = plat::Utf8ToAnsi("编号1");
  config.items.push_back(ListItem(name.c_str(), kKindText, {id, "X"}, 0));
  BurnAttempt record = InDoubt(kSourceListFile, {{"序列号", "编号1"}});
  record.unit.devicePath = "sim:/run/设备/velk0.sock";
  // The item name and list ids in config are GBK bytes while the record holds UTF-8. Without
  // AttemptsToStation the same characters would differ byte for byte, and the list would stay at
  // index 0.
  const RecoveryOutcome outcome = ApplyRecovery(config, AttemptsToStation({record}));
  EXPECT_EQ(config.items[0].nextListIndex, 1);
  ASSERT_EQ(outcome.redTexts.size(), 1u);
  EXPECT_NE(outcome.redTexts[0].find("\r\n" + name + ":" + id), std::string::npos);
  EXPECT_NE(outcome.redTexts[0].find(plat::Utf8ToAnsi("sim:/run/设备/velk0.sock")),
            std::string::npos);
}

// The crossing both ways under a double-byte code page: an attempt made in
// station text reaches the record as UTF-8 and comes back the same; a
// value the code page cannot spell is flagged; the USB identity, UTF-8
// from the kernel, is never converted.
TEST(CodePageEdge, AnAttemptCrossesOnceEachWay) {
  CodePageGuard gbk(936);
  BurnAttempt local;
  local.station = plat::Utf8ToAnsi("产线一");
  local.operatorLogin = plat::Utf8ToAnsi("张三");
  local.unit.devicePath = plat::Utf8ToAnsi("sim:/run/设备/velk0.sock");
  local.unit.simName = plat::Utf8ToAnsi("设备");
  local.unit.usbSerial = "序列";  // UTF-8 bytes GBK would read as other text
  // The last two values of the MAC entry are checked below as fromPool and kind, to show that the
  // crossing keeps the fields that are not converted text.
  local.items = {ItemValue{plat::Utf8ToAnsi("序列号"), plat::Utf8ToAnsi("编号1")},
                 ItemValue{"MAC", "00:11:22:33:44:55", false, true, "mac"}};
  // AttemptToRecord converts in place, so it works on a copy and local stays in station text for
  // the comparison after the way back.
  BurnAttempt record = local;
  AttemptToRecord(record);
  EXPECT_EQ(record.station, "产线一");
  EXPECT_EQ(record.operatorLogin, "张三");
  EXPECT_EQ(record.unit.devicePath, "sim:/run/设备/velk0.sock");
  EXPECT_EQ(record.unit.simName, "设备");
  EXPECT_EQ(record.unit.usbSerial, "序列");
  EXPECT_EQ(record.items[0].item, "序列号");
  EXPECT_EQ(record.items[0].value, "编号1");
  EXPECT_EQ(record.items[1].kind, "mac");
  EXPECT_TRUE(record.items[1].fromPool);

  record.items.push_back(ItemValue{"SN", "A\U0001F600"});  // GBK has no emoji
  std::vector<bool> exact;
  // The vector gets one flag per item in item order. The emoji item was added to the record alone,
  // so back has three items where local has two, and the third flag is the false one.
  const BurnAttempt back = AttemptToStation(record, &exact);
  EXPECT_EQ(back.station, local.station);
  EXPECT_EQ(back.unit.devicePath, local.unit.devicePath);
  EXPECT_EQ(back.unit.usbSerial, "序列");
  EXPECT_EQ(back.items[0].item, local.items[0].item);
  EXPECT_EQ(back.items[0].value, local.items[0].value);
  EXPECT_EQ(exact, (std::vector<bool>{true, true, false}));
}

// The program folder points at the test's own temporary folder, so the journal file is created
// there. Each test gets a new fixture object and with it a new dir_, so no test sees the records
// of another.
class StationJournalTest : public ::testing::Test {
 protected:
  void SetUp() override { plat::SetProgramFolderForTesting(dir_.path() + "/"); }
  // The folder is kept outside the fixture, so it must be set again here, or later tests in the
  // same process would go on using this test's folder.
  void TearDown() override { plat::SetProgramFolderForTesting(""); }
  std::string Ini(const std::string& text) { return dir_.Write("velkids.ini", text); }

  TempDir dir_;
};

TEST_F(StationJournalTest, TheOptionTurnsTheJournalOff) {
  struct Case {
    const char* ini;
    bool on;
  };
  // The journal is on unless the option says 0: a missing key and an empty file both leave it on.
  // The key is matched without regard to case, blanks around the equals sign are allowed, and text
  // after a semicolon is not part of the value.
  const Case cases[] = {
      {"[option]\r\nmode=0\r\n", true},
      {"[option]\r\nJournal=0\r\n", false},
      {"[option]\r\njournal = 0 ; off for a trial\r\n", false},
      {"[option]\r\nJournal=1\r\n", true},
      {"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    const std::string ini = Ini(c.ini);
    EXPECT_EQ(JournalOptionOn(ini.c_str()), c.on);
    StationJournal station = OpenStationJournal(ini.c_str());
    EXPECT_EQ(station.enabled, c.on);
    // A journal turned off still lets the station burn. What tells the two states apart is the
    // journal pointer, which is null when the option is off, so it must be checked before use.
    EXPECT_TRUE(station.CanBurn());
    EXPECT_EQ(station.journal != nullptr, c.on);
  }
  EXPECT_EQ(JournalFilePath(), dir_.File("velkjournal.db"));
}

TEST_F(StationJournalTest, AJournalThatCannotBeOpenedStopsBurning) {
  // A folder under the journal's name makes the open fail, since SQLite cannot open a folder as a
  // database file.
  std::filesystem::create_directory(dir_.File("velkjournal.db"));
  const std::string ini = Ini("[option]\r\n");
  StationJournal station = OpenStationJournal(ini.c_str());
  EXPECT_TRUE(station.enabled);
  EXPECT_FALSE(station.CanBurn());
  EXPECT_EQ(station.openResult, kJournalCannotOpen);
  const std::string text = JournalUnavailableText(station);
  EXPECT_NE(text.find("velkjournal.db"), std::string::npos) << text;
  EXPECT_NE(text.find("Journal=0"), std::string::npos) << text;
}

// A build without the pool (VELKSN_POOL off, the Windows build): a station
// set up for one opens nothing and burns nothing, and says why.
#if defined(VELKSN_NO_POOL)
TEST_F(StationJournalTest, APoolSettingWithoutThePoolInTheBuildStopsBurning) {
  const std::string ini = Ini("[option]\r\npool=host=pool.example dbname=velk\r\n");
  StationJournal station = OpenStationJournal(ini.c_str());
  EXPECT_TRUE(station.poolConfigured);
  EXPECT_FALSE(station.CanBurn());
  EXPECT_EQ(station.pool, nullptr);
  EXPECT_EQ(station.openResult, kJournalCannotOpen);
  EXPECT_EQ(station.detail, plat::AnsiToUtf8(LangText(kTextPoolNotInBuild)));
  // The log breaks long texts into lines: their beginnings are whole.
  const std::string text = JournalUnavailableText(station);
  EXPECT_NE(text.find(LangText(kTextPoolNotInBuild).substr(0, 12)), std::string::npos) << text;
  EXPECT_NE(text.find(LangText(kTextPoolUnavailable).substr(0, 12)), std::string::npos) << text;
  // The local journal is not used as a substitute for the pool, so its file must not have been
  // created either.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("velkjournal.db")));
}
#endif

// A station killed between reserve and complete: the next start puts the
// attempt in doubt and moves the list past its value.
TEST_F(StationJournalTest, StartUpRecoversWhatTheLastRunLeftReserved) {
  const std::string ini = Ini("[option]\r\n");
  StationConfig config;
  config.settings.sourceMode = kSourceListFile;
  config.items.push_back(ListItem("SN", kKindText, {"S1", "S2", "S3"}, 0));
  // MakeAttempt takes the value from the item's value field, not from the list position, so it is
  // set to the list's first id here.
  plat::CopyBounded(config.items[0].value, "S1");
  {
    // Leaving this block destroys the first journal object with the attempt reserved and never
    // completed, which is the state a killed station leaves behind.
    StationJournal first = OpenStationJournal(ini.c_str());
    BurnAttempt a = MakeAttempt(config, "sim:/tmp/velk-sim/velk3.sock");
    EXPECT_EQ(a.unit.simName, "velk3");
    EXPECT_FALSE(a.station.empty());
    EXPECT_FALSE(a.operatorLogin.empty());
    ASSERT_EQ(a.items.size(), 1u);
    EXPECT_EQ(a.items[0].value, "S1");
    ASSERT_EQ(first.journal->Reserve(a, nullptr), kJournalOk);
  }
  StationJournal second = OpenStationJournal(ini.c_str());
  RecoveryOutcome outcome;
  // Settings that cannot be saved leave the attempt reserved, to be
  // recovered again at the next start.
  int saves = 0;
  // The callback returns nonzero for a failed save and counts its calls. The operator is told even
  // though the save failed.
  ASSERT_EQ(RecoverStation(
                second, config, [&] { return ++saves, 1; }, outcome),
            kRecoveryNotSaved);
  EXPECT_TRUE(outcome.settingsNotSaved);
  EXPECT_EQ(outcome.redTexts.size(), 1u);
  std::vector<BurnAttempt> held;
  ASSERT_EQ(second.journal->Find("", "S1", {}, held), kJournalOk);
  ASSERT_EQ(held.size(), 1u);
  // The attempt leaves the reserved state after the settings are saved, not before. The other
  // order could lose the recovery: the attempt would no longer be found, while the saved list
  // still stood at S1.
  EXPECT_EQ(held[0].state, AttemptState::kReserved);
  // The failed run has already moved the list in memory, so both positions and the used mark of S1
  // are put back; otherwise the second run would not show that it moves them itself.
  config.items[0].nextListIndex = 0;  // as the next start reads it
  config.items[0].idList.currentIndex = 0;
  config.items[0].idList.setUsed(0, 0);

  ASSERT_EQ(RecoverStation(
                second, config, [&] { return ++saves, 0; }, outcome),
            kJournalOk);
  EXPECT_EQ(saves, 2);
  EXPECT_FALSE(outcome.settingsNotSaved);
  EXPECT_TRUE(outcome.sourcesMoved);
  ASSERT_EQ(outcome.redTexts.size(), 1u);
  EXPECT_NE(outcome.redTexts[0].find("sim:/tmp/velk-sim/velk3.sock"), std::string::npos);
  EXPECT_EQ(config.items[0].nextListIndex, 1);

  // The value stays refused until the operator releases it.
  BurnAttempt again = MakeAttempt(config, "usb:1:9");
  Conflict conflict;
  ASSERT_EQ(second.journal->Reserve(again, &conflict), kJournalDuplicate);
  const std::string text = DuplicateText(ConflictToStation(conflict));
  EXPECT_NE(text.find("S1"), std::string::npos) << text;
  EXPECT_NE(text.find("待确认"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\nsim:/tmp/velk-sim/velk3.sock\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("未向设备发送任何数据"), std::string::npos) << text;

  // A later start has nothing more to recover.
  ASSERT_EQ(RecoverStation(
                second, config, [&] { return ++saves, 0; }, outcome),
            kJournalOk);
  // The same outcome object held a red text from the run before, so the empty list also shows that
  // RecoverStation starts it afresh. With nothing to recover the save callback is not called, and
  // saves stays at 2.
  EXPECT_TRUE(outcome.redTexts.empty());
  EXPECT_EQ(saves, 2);
}

// What the burn calls around its transfers: reserve before the first
// write, complete after; a refusal leaves nothing recorded or sent.
TEST_F(StationJournalTest, ABurnIsReservedBeforeItsFirstWriteAndCompletedAfter) {
  const std::string ini = Ini("[option]\r\n");
  const std::string image = dir_.Write("tmp.data", "abc");
  StationConfig config;
  config.settings.sourceMode = kSourceScan;
  IdItem item;
  plat::CopyBounded(item.name, "SN");
  plat::CopyBounded(item.value, "sn-7");  // as typed; burned upper-cased
  config.items.push_back(std::move(item));

  StationJournal journal = OpenStationJournal(ini.c_str());
  std::int64_t id = 0;
  std::string text;
  ASSERT_EQ(ReserveBurn(journal, config, "usb:1:9", image, id, text), kJournalOk) << text;
  ASSERT_GT(id, 0);
  std::vector<BurnAttempt> found;
  // The search uses SN-7, the form that is burned, because the record holds the prepared value and
  // not the typed one.
  ASSERT_EQ(journal.journal->Find("SN", "SN-7", TimeRange{}, found), kJournalOk);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].state, AttemptState::kReserved);
  EXPECT_EQ(found[0].imageSha256,
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");  // "abc"
  EXPECT_EQ(found[0].sourceMode, kSourceScan);
  Completion done;
  done.burned = true;
  done.verified = true;
  ASSERT_EQ(CompleteBurn(journal, id, done, text), kJournalOk) << text;

  // It starts at 5 so that the 0 expected after the refusal proves that ReserveBurn cleared it and
  // left no old id for a caller to complete.
  std::int64_t second = 5;
  EXPECT_EQ(ReserveBurn(journal, config, "usb:1:10", image, second, text), kJournalDuplicate);
  EXPECT_EQ(second, 0);
  // A search with rfind from position 0 matches at the start of the text alone, so the item and
  // value must come first.
  EXPECT_EQ(text.rfind("SN:SN-7\r\n已于 ", 0), 0u) << text;
  EXPECT_NE(text.find("\r\nusb:1:9\r\n"), std::string::npos) << text;
  // Still one attempt: the refused burn left no record. The vector held an entry from the first
  // search, so the count also shows that Find replaces its contents.
  ASSERT_EQ(journal.journal->Find("", "SN-7", TimeRange{}, found), kJournalOk);
  EXPECT_EQ(found.size(), 1u);

  // Off: nothing is recorded and nothing stops the burn.
  StationJournal off = OpenStationJournal(Ini("[option]\r\nJournal=0\r\n").c_str());
  // With the journal off the reserve succeeds with id 0, and CompleteBurn accepts that id, so the
  // burn can make the same calls in either case.
  EXPECT_EQ(ReserveBurn(off, config, "usb:1:10", image, second, text), kJournalOk);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(CompleteBurn(off, second, done, text), kJournalOk);

  // On but unusable: the burn is refused with the reason.
  StationJournal broken;
  broken.enabled = true;
  broken.openResult = kJournalCannotWrite;
  broken.detail = "velkjournal.db: disk I/O error";
  EXPECT_EQ(ReserveBurn(broken, config, "usb:1:10", image, second, text), kJournalCannotWrite);
  EXPECT_NE(text.find("disk I/O error"), std::string::npos) << text;
}

// Under a double-byte code page a burn refused for a value the record
// holds names the item, the value and the holder's device in station text.
TEST_F(StationJournalTest, ARefusalNamesAChineseValueInTheStationsCodePage) {
  CodePageGuard gbk(936);
  const std::string ini = Ini("[option]\r\n");
  const std::string image = dir_.Write("tmp.data", "abc");
  StationConfig config;
  config.settings.sourceMode = kSourceScan;
  IdItem item;
  plat::CopyBounded(item.name, plat::Utf8ToAnsi("序列号"));
  plat::CopyBounded(item.value, plat::Utf8ToAnsi("编号-7"));
  config.items.push_back(std::move(item));
  const std::string device = plat::Utf8ToAnsi("sim:/run/设备/velk0.sock");

  StationJournal journal = OpenStationJournal(ini.c_str());
  std::int64_t id = 0;
  std::string text;
  ASSERT_EQ(ReserveBurn(journal, config, device, image, id, text), kJournalOk) << text;
  ASSERT_EQ(CompleteBurn(journal, id, Completion{true, 0, "", true, ""}, text), kJournalOk);
  std::vector<BurnAttempt> found;
  // The search terms are plain UTF-8 literals, so a hit shows that ReserveBurn converted the GBK
  // name and value before storing them.
  ASSERT_EQ(journal.journal->Find("序列号", "编号-7", TimeRange{}, found), kJournalOk);
  EXPECT_EQ(found.size(), 1u) << "recorded in UTF-8";

  EXPECT_EQ(ReserveBurn(journal, config, "usb:1:10", image, id, text), kJournalDuplicate);
  EXPECT_EQ(text.rfind(plat::Utf8ToAnsi("序列号:编号-7\r\n已于 "), 0), 0u) << text;
  // The path is that of the first burn, which holds the value, and not usb:1:10, which was
  // refused.
  EXPECT_NE(text.find("\r\n" + device + "\r\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace velk::record::test
