// The burn with its record and its verification: values reserved in the
// journal before anything is sent and completed afterwards, a value already
// burned refused in every source mode, a failed burn releasing its values,
// and every transfer read back before the device is flagged and finished.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ids/prepare_values.h"
#include "record/station_journal.h"
#include "tests/workflow/workflow_fixture.h"
#include "ui/dialog_template.h"
#include "workflow/burn.h"

namespace velk::test {
namespace {

using usb::SubCommand;

constexpr const char* kFailed = "red|append|烧写失败.";
constexpr const char* kDevicePath = "sim:/run/velk/velk0.sock";

class RecordedBurnTest : public WorkflowTest {
 protected:
  // Three items in list file mode with two IDs each; option lines go into
  // the option section.
  void ListMode(const std::string& option) {
    std::string ini = "[option]\r\nmode=0\r\n" + option + "path=\\id\\\r\n[filelist]\r\n";
    const char* items[] = {"SN,sn.txt,char", "MAC,mac.txt,mac", "BT,bt.txt,char"};
    const char* lists[] = {"SN001\nSN002\n", "0a1b2c3d4e5f\n0a1b2c3d4e60\n", "蓝牙-01\n蓝牙-02\n"};
    for (std::size_t i = 0; i < 3; ++i) {
      ini += std::string("k=") + items[i] + "," + WriteFile("lists/" + std::to_string(i), lists[i]) +
             ",0\r\n";
    }
    LoadConfig(ini);
  }
  // Opens the record the way the station does, as velkids.ini asks.
  void OpenRecord() { station.journal = record::OpenStationJournal(station.iniPath.c_str()); }
  void Attach(std::vector<sim::Fault> faults = {}) {
    AttachModel(1024 * 1024, std::move(faults));
    station.device.path = kDevicePath;
  }
  // Prepares and burns; the burn's result.
  int Burn() {
    station.calls.clear();
    EXPECT_EQ(PrepareValues(station), kPrepareOk);
    return BurnDevice(station);
  }
  std::vector<record::BurnAttempt> Attempts() {
    std::vector<record::BurnAttempt> all;
    EXPECT_NE(station.journal.journal, nullptr);
    if (station.journal.journal == nullptr) return all;
    EXPECT_EQ(station.journal.journal->Export({}, [&](const record::BurnAttempt& a) {
      all.push_back(a);
      return 0;
    }),
              record::kJournalOk);
    return all;
  }
  std::vector<SubCommand> Commands() {
    std::vector<SubCommand> out;
    for (const Exchange& e : recorder().exchanges) out.push_back(e.command);
    return out;
  }
  static std::vector<SubCommand> Plain(bool flag) {
    std::vector<SubCommand> plain(16, SubCommand::kWrite);
    if (flag) plain.push_back(SubCommand::kSetFlag);
    plain.push_back(SubCommand::kFinish);
    return plain;
  }
};

TEST_F(RecordedBurnTest, AVerifiedBurnIsRecordedAsBurned) {
  ListMode("BurnFlag=1\r\n");
  OpenRecord();
  ASSERT_TRUE(station.journal.CanBurn());
  Attach();
  EXPECT_EQ(Burn(), kBurnOk);
  EXPECT_EQ(station.device.path, "");  // closed and forgotten

  const auto attempts = Attempts();
  ASSERT_EQ(attempts.size(), 1u);
  const record::BurnAttempt& a = attempts[0];
  EXPECT_EQ(a.state, record::AttemptState::kBurned);
  EXPECT_TRUE(a.verified);
  EXPECT_EQ(a.resultCode, 0);
  EXPECT_EQ(a.unit.devicePath, kDevicePath);
  EXPECT_EQ(a.unit.simName, "velk0");
  EXPECT_EQ(a.sourceMode, kSourceListFile);
  ASSERT_EQ(a.items.size(), 3u);
  EXPECT_EQ(a.items[0].value, "SN001");
  EXPECT_EQ(a.items[1].value, "0a:1b:2c:3d:4e:5f");
  EXPECT_EQ(a.items[2].value, "蓝牙-01");
  EXPECT_EQ(a.imageSha256.size(), 64u);
  EXPECT_FALSE(a.endTime.empty());
}

// Verify=0 gives the plain sequence; with the record off as well no
// journal file is made either.
TEST_F(RecordedBurnTest, VerifyOffSendsExactlyThePlainCommands) {
  struct Case {
    const char* option;
    bool flag;
    bool recordOn;
  } cases[] = {
      {"Verify=0\r\nBurnFlag=1\r\n", true, true},
      {"Verify=0\r\nJournal=0\r\n", false, false},
      {"Verify=0\r\nJournal=0\r\nBurnFlag=2\r\n", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    std::filesystem::remove(PathOf("velkjournal.db"));
    ListMode(c.option);
    OpenRecord();
    Attach();
    EXPECT_EQ(Burn(), kBurnOk);
    EXPECT_EQ(Commands(), Plain(c.flag));
    EXPECT_EQ(Exists("velkjournal.db"), c.recordOn);
    if (c.recordOn) {
      const auto attempts = Attempts();
      ASSERT_EQ(attempts.size(), 1u);
      EXPECT_EQ(attempts[0].state, record::AttemptState::kBurned);
      EXPECT_FALSE(attempts[0].verified);
    }
    station.journal = record::StationJournal{};
  }
}

// Every failure after the values were reserved completes the record as
// failed, which releases them: the next device gets the same IDs. A device
// that does not hold what was sent is neither flagged nor finished.
TEST_F(RecordedBurnTest, AFailedBurnIsRecordedAndReleasesItsValues) {
  const std::string mismatch = "red|clear|校验失败: 设备在扇区 %d 存储的数据与写入的不同, 未设置标志, 未结束烧写";
  auto mismatchAt = [&](int sector) {
    std::string text = mismatch;
    text.replace(text.find("%d"), 2, std::to_string(sector));
    return text;
  };
  struct Case {
    const char* fault;
    int code;
    std::vector<std::string> log;
    bool verified;
  } cases[] = {
      {"corrupt:write:data:1", kBurnVerifyMismatch, {mismatchAt(8), kFailed}, false},
      {"corrupt:write:data:16", kBurnVerifyMismatch, {mismatchAt(15 * 128 + 8), kFailed}, false},
      {"corrupt:read:data:4", kBurnVerifyMismatch, {mismatchAt(3 * 128 + 8), kFailed}, false},
      {"status:read:status:2",
       kBurnVerifyReadFailed,
       {"red|clear|校验失败: 回读扇区 128 出错, 返回:307, 未设置标志, 未结束烧写", kFailed},
       false},
      {"stall:write:data", kBurnWriteFailed, {kFailed}, false},
      {"vanish:write:data:2", kBurnWriteFailed, {kFailed}, false},
      {"setflag-reply", kBurnSetFlagFailed, {"red|clear|设置标志位失败\n", kFailed}, true},
      {"finish-reply", kBurnFinishFailed, {kFailed}, true},
  };
  ListMode("BurnFlag=1\r\n");
  const std::string iniBefore = ReadFile("velkids.ini");
  OpenRecord();
  std::size_t recorded = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    Attach({FaultOf(c.fault)});
    EXPECT_EQ(Burn(), c.code);
    EXPECT_EQ(LogCalls(), c.log);
    if (c.code == kBurnVerifyMismatch || c.code == kBurnVerifyReadFailed) {
      EXPECT_EQ(Commands().back(), SubCommand::kRead);
      EXPECT_FALSE(model().area.noReadFlag());
    }
    EXPECT_NE(station.device.current, nullptr);
    EXPECT_EQ(station.device.path, kDevicePath);
    EXPECT_EQ(ReadFile("velkids.ini"), iniBefore);
    const auto attempts = Attempts();
    ASSERT_EQ(attempts.size(), ++recorded);
    const record::BurnAttempt& a = attempts.back();
    EXPECT_EQ(a.state, record::AttemptState::kFailed);
    EXPECT_EQ(a.resultCode, c.code);
    EXPECT_FALSE(a.resultText.empty());
    EXPECT_EQ(a.verified, c.verified);
    EXPECT_EQ(a.items[0].value, "SN001");
  }
  Attach();
  EXPECT_EQ(Burn(), kBurnOk);
  EXPECT_EQ(station.log, "烧写完成:\r\nSN:SN001\r\nMAC:0a:1b:2c:3d:4e:5f\r\nBT:蓝牙-01\r\n");
  EXPECT_EQ(Attempts().back().state, record::AttemptState::kBurned);
}

// A value the record holds as burned for the same item is refused before
// anything is sent, whichever source offers it again: a list loaded again
// from its start, a value scanned again, a counter set back by hand.
TEST_F(RecordedBurnTest, AValueBurnedBeforeIsRefusedInEverySourceMode) {
  struct Case {
    const char* mode;
    std::string ini;
    const char* typed;  // scan and auto increase: what the first field holds
    const char* item;
    const char* value;
  };
  const Case cases[] = {
      {"list file", "", nullptr, "SN", "SN001"},
      {"scan", "[option]\r\nmode=1\r\npath=\\\r\n[scan]\r\na=SN,sn.txt,char,\r\n", "sn001", "SN",
       "SN001"},
      {"auto increase",
       "[option]\r\nmode=2\r\npath=\\\r\n[auto]\r\na=N1,n1.txt,char,1,10,,0099\r\n"
       "b=Batch,batch.txt,char,0,10,,B2024\r\n",
       "0099", "N1", "0099"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    std::filesystem::remove(PathOf("velkjournal.db"));
    auto load = [&] {
      if (c.ini.empty()) {
        ListMode("");
      } else {
        LoadConfig(c.ini);
      }
      if (c.typed != nullptr) station.window.SetControlText(ui::kIdValueFirst, c.typed);
      station.window.SetCheck(ui::kIdIncreaseFirst, ui::kChecked);
    };
    load();
    OpenRecord();
    Attach();
    ASSERT_EQ(Burn(), kBurnOk);
    const std::string iniAfterBurn = ReadFile("velkids.ini");
    const std::string burnedAt = Attempts().at(0).endTime;

    // The same value offered again.
    load();
    WriteFile("velkids.ini", iniAfterBurn);
    Attach();
    EXPECT_EQ(Burn(), kBurnNotRecorded);
    EXPECT_TRUE(recorder().exchanges.empty());
    ASSERT_EQ(station.calls.size(), 2u);
    EXPECT_EQ(station.calls[0].colour, kLogRed);
    EXPECT_TRUE(station.calls[0].clearFirst);
    const std::string& refusal = station.calls[0].text;
    EXPECT_EQ(refusal.rfind(std::string(c.item) + " " + c.value + ": already burned " + burnedAt, 0),
              0u)
        << refusal;
    EXPECT_NE(refusal.find(kDevicePath), std::string::npos) << refusal;
    EXPECT_EQ(LogCalls().back(), kFailed);
    EXPECT_EQ(ReadFile("velkids.ini"), iniAfterBurn);  // nothing used up
    EXPECT_EQ(Attempts().size(), 1u);
    station.journal = record::StationJournal{};
  }
}

// A counter that does not count gives every unit the same value by design;
// it is recorded, never refused.
TEST_F(RecordedBurnTest, AValueEveryUnitSharesIsNotRefused) {
  LoadConfig("[option]\r\nmode=2\r\npath=\\\r\n[auto]\r\na=N1,n1.txt,char,1,10,,0099\r\n"
             "b=Batch,batch.txt,char,0,10,,B2024\r\n");
  OpenRecord();
  station.window.SetControlText(ui::kIdValueFirst, "0099");
  station.window.SetControlText(ui::kIdValueFirst + 1, "B2024");
  station.window.SetCheck(ui::kIdIncreaseFirst, ui::kChecked);
  for (int unit = 0; unit < 2; ++unit) {
    Attach();
    EXPECT_EQ(Burn(), kBurnOk) << station.log;
  }
  const auto attempts = Attempts();
  ASSERT_EQ(attempts.size(), 2u);
  EXPECT_EQ(attempts[1].items[0].value, "0100");
  EXPECT_EQ(attempts[1].items[1].value, "B2024");
  EXPECT_TRUE(attempts[1].items[1].shared);
  EXPECT_FALSE(attempts[1].items[0].shared);
}

TEST_F(RecordedBurnTest, ARecordThatCannotBeOpenedRefusesEveryBurn) {
  ListMode("");
  WriteFile("velkjournal.db", std::string(4096, 'x'));  // not a database
  OpenRecord();
  EXPECT_FALSE(station.journal.CanBurn());
  Attach();
  EXPECT_EQ(Burn(), kBurnNotRecorded);
  EXPECT_TRUE(recorder().exchanges.empty());
  ASSERT_EQ(station.calls.size(), 2u);
  EXPECT_EQ(station.calls[0].text, record::JournalUnavailableText(station.journal));
  EXPECT_EQ(station.config.items[0].nextListIndex, 0);
}

}  // namespace
}  // namespace velk::test
