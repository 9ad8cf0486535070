// The burn with its record and its verification: values reserved in the
// journal before anything is sent and completed afterwards, a value already
// burned refused in every source mode, a failed burn releasing its values,
// and every transfer read back before the device is flagged and finished.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "config/lang_format.h"
#include "config/station_texts.h"
#include "platform/codepage.h"
#include "platform/sha256.h"
#include "record/station_journal.h"
#include "tests/support/code_page_guard.h"
#include "tests/workflow/workflow_fixture.h"
#include "ui/dialog_template.h"
#include "workflow/burn.h"
#include "workflow/failure_cause.h"
#include "workflow/free_values.h"
#include "workflow/prepare_values.h"

namespace velk::test {
namespace {

using usb::SubCommand;

constexpr const char* kFailed = "red|append|烧写失败.";
constexpr const char* kDevicePath = "sim:/run/velk/velk0.sock";

class RecordedBurnTest : public WorkflowTest {
 protected:
  // Three items in list file mode with two IDs each; option lines go into
  // the option section.
  // count IDs each (SN001.., 0a1b2c3d4e5f.., 蓝牙-01..).
  void ListMode(const std::string& option, int count = 2) {
    std::string ini = "[option]\r\nmode=0\r\n" + option + "path=\\id\\\r\n[filelist]\r\n";
    const char* items[] = {"SN,sn.txt,char", "MAC,mac.txt,mac", "BT,bt.txt,char"};
    std::string lists[3];
    for (int n = 1; n <= count; ++n) {
      char line[3][32];
      std::snprintf(line[0], sizeof line[0], "SN%03d\n", n);
      std::snprintf(line[1], sizeof line[1], "0a1b2c3d4e%02x\n", 0x5e + n);
      std::snprintf(line[2], sizeof line[2], "蓝牙-%02d\n", n);
      for (int i = 0; i < 3; ++i) lists[i] += line[i];
    }
    for (std::size_t i = 0; i < 3; ++i) {
      ini += std::string("k=") + items[i] + "," +
             WriteFile("lists/" + std::to_string(i), lists[i]) + ",0\r\n";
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
  // Prepares past the values the record holds, as the burn command does,
  // and burns when that succeeds; the result of whichever ended.
  int BurnFree() {
    station.calls.clear();
    notices.clear();
    const int prepared = PrepareFreeValues(station, notices);
    return prepared != kPrepareOk ? prepared : BurnDevice(station);
  }
  std::vector<std::string> notices;
  std::vector<record::BurnAttempt> Attempts() {
    std::vector<record::BurnAttempt> all;
    EXPECT_NE(station.journal.journal, nullptr);
    if (station.journal.journal == nullptr) return all;
    EXPECT_EQ(station.journal.journal->Export({},
                                              [&](const record::BurnAttempt& a) {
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
  // The digest is of what the device holds, computed beside the transfers.
  plat::Sha256 held;
  plat::Sha256Digest digest{};
  ASSERT_TRUE(held.Update(model().area.bytes().data(), model().area.bytes().size()));
  ASSERT_TRUE(held.Final(digest));
  EXPECT_EQ(a.imageSha256, plat::DigestHex(digest));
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

// A failure after the first write command went out may have left the
// values on the device: the attempt goes in doubt, keeps its values, and
// the sources move past them (saved at once), so the next device gets new
// ones. A device that does not hold what was sent is neither flagged nor
// finished.
TEST_F(RecordedBurnTest, AFailureAfterTheFirstWritePutsItsValuesInDoubt) {
  auto mismatchAt = [&](int sector) {
    return "red|clear|" + WrapForLog(FormatLangText(LangText(kTextVerifyMismatch), {sector}));
  };
  auto because = [](FailureCause cause) { return "red|append|" + FailureCauseText(cause, 0); };
  const std::string stored = because(FailureCause::kStoredWrongly);
  const std::string refused = because(FailureCause::kRefused);
  const std::string wrong = because(FailureCause::kWrongAnswer);
  struct Case {
    const char* fault;
    int code;
    std::vector<std::string> lead;
    bool verified;
  } cases[] = {
      {"corrupt:write:data:1", kBurnVerifyMismatch, {mismatchAt(8), kFailed, stored}, false},
      {"corrupt:write:data:16",
       kBurnVerifyMismatch,
       {mismatchAt(15 * 128 + 8), kFailed, stored},
       false},
      {"corrupt:read:data:4",
       kBurnVerifyMismatch,
       {mismatchAt(3 * 128 + 8), kFailed, stored},
       false},
      {"status:read:status:2",
       kBurnVerifyReadFailed,
       {"red|clear|" + WrapForLog(FormatLangText(LangText(kTextVerifyReadFailed), {128, 307})),
        kFailed, refused},
       false},
      {"stall:write:data", kBurnWriteFailed, {kFailed, refused}, false},
      {"stall:write:data:5", kBurnWriteFailed, {kFailed, refused}, false},
      {"vanish:write:data:2",
       kBurnWriteFailed,
       {kFailed, because(FailureCause::kUnplugged)},
       false},
      {"setflag-reply", kBurnSetFlagFailed, {"red|clear|设置标志位失败\n", kFailed, wrong}, true},
      {"finish-reply", kBurnFinishFailed, {kFailed, wrong}, true},
  };
  ListMode("BurnFlag=1\r\n", 10);
  OpenRecord();
  int unit = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    ++unit;
    Attach({FaultOf(c.fault)});
    EXPECT_EQ(Burn(), c.code);
    std::vector<std::string> log = LogCalls();
    ASSERT_EQ(log.size(), c.lead.size() + 1);
    log.pop_back();
    EXPECT_EQ(log, c.lead);
    const std::string& doubt = station.calls.back().text;
    EXPECT_EQ(station.calls.back().colour, kLogRed);
    char value[16];
    std::snprintf(value, sizeof value, "SN%03d", unit);
    for (const std::string& part :
         {std::string("\r\n") + kDevicePath + "\r\n", "\r\nSN:" + std::string(value) + "\r\n",
          std::string("--journal-void")}) {
      EXPECT_NE(doubt.find(part), std::string::npos) << doubt;
    }
    if (c.code == kBurnVerifyMismatch || c.code == kBurnVerifyReadFailed) {
      EXPECT_EQ(Commands().back(), SubCommand::kRead);
      EXPECT_FALSE(model().area.noReadFlag());
    }
    EXPECT_NE(station.device.current, nullptr);
    EXPECT_EQ(station.device.path, kDevicePath);
    // Moved past and saved.
    EXPECT_EQ(station.config.items[0].nextListIndex, unit);
    EXPECT_NE(ReadFile("velkids.ini")
                  .find(",sn.txt,char," + PathOf("lists/0") + "," + std::to_string(unit)),
              std::string::npos);
    const auto attempts = Attempts();
    ASSERT_EQ(attempts.size(), static_cast<std::size_t>(unit));
    const record::BurnAttempt& a = attempts.back();
    EXPECT_EQ(a.state, record::AttemptState::kInDoubt);
    EXPECT_EQ(a.resultCode, c.code);
    EXPECT_FALSE(a.resultText.empty());
    EXPECT_FALSE(a.doubtTime.empty());
    EXPECT_EQ(a.verified, c.verified);
    EXPECT_EQ(a.items[0].value, value);
  }
  Attach();
  EXPECT_EQ(Burn(), kBurnOk);
  EXPECT_EQ(station.config.items[0].value, std::string("SN010"));
  EXPECT_EQ(Attempts().back().state, record::AttemptState::kBurned);
}

// A unit back for rework already carries the no-read flag, so reading it
// back fails after the writes: its new values may be on it, and the next
// unit must not get them. The log and the record name the flag, and the
// unit is not written again.
TEST_F(RecordedBurnTest, AReworkedUnitThatRefusesToBeReadKeepsItsNewValuesToItself) {
  ListMode("", 3);
  OpenRecord();
  Attach();
  model().area.SetNoReadFlag();
  EXPECT_EQ(Burn(), kBurnVerifyRefused);
  EXPECT_NE(LogCalls().front().find("禁读标志位"), std::string::npos) << LogCalls().front();
  EXPECT_EQ(Attempts().back().state, record::AttemptState::kInDoubt);
  EXPECT_EQ(Attempts().back().resultCode, kBurnVerifyRefused);
  EXPECT_NE(Attempts().back().resultText.find("no-read flag"), std::string::npos);
  const std::size_t attempts = Attempts().size();
  const std::size_t writes = recorder().Of(usb::SubCommand::kWrite).size();
  station.calls.clear();
  OnBurn(station);  // the same unit again
  EXPECT_EQ(recorder().Of(usb::SubCommand::kWrite).size(), writes);
  EXPECT_EQ(Attempts().size(), attempts);
  EXPECT_NE(LogCalls().back().find("Verify=0"), std::string::npos) << LogCalls().back();
  Attach();
  EXPECT_EQ(Burn(), kBurnOk);
  EXPECT_EQ(Attempts().back().items[0].value, "SN002");
}

// Failures before any write leave the device untouched: the record is
// completed as failed and the same values are offered again. Once a write
// went out the device may hold them: without a record too, the sources
// move past them, so that a value is lost rather than put on two units.
TEST_F(RecordedBurnTest, OnlyAFailureBeforeAnyWriteOffersTheSameValuesAgain) {
  struct Case {
    const char* option;
    const char* fault;  // null: the device's handle is gone before the first write
    int code;
    bool passed;  // the values are not offered again
  } cases[] = {
      {"", nullptr, kBurnWriteFailed, false},
      {"Journal=0\r\n", nullptr, kBurnWriteFailed, false},
      {"Journal=0\r\n", "stall:write:data:5", kBurnWriteFailed, true},
      {"Journal=0\r\n", "corrupt:write:data:2", kBurnVerifyMismatch, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + (c.fault != nullptr ? c.fault : "no handle"));
    std::filesystem::remove(PathOf("velkjournal.db"));
    ListMode(c.option);
    const std::string iniBefore = ReadFile("velkids.ini");
    OpenRecord();
    Attach(c.fault != nullptr ? std::vector<sim::Fault>{FaultOf(c.fault)}
                              : std::vector<sim::Fault>{});
    if (c.fault == nullptr) station.device.current = nullptr;
    EXPECT_EQ(Burn(), c.code);
    const std::vector<std::string> log = LogCalls();
    EXPECT_NE(std::find(log.begin(), log.end(), kFailed), log.end());
    EXPECT_EQ(ReadFile("velkids.ini") != iniBefore, c.passed);
    EXPECT_EQ(station.config.items[0].nextListIndex, c.passed ? 1 : 0);
    if (c.passed) {
      EXPECT_NE(log.back().find("\r\nSN:SN001\r\n"), std::string::npos);
    }
    if (station.journal.journal != nullptr) {
      EXPECT_EQ(Attempts().back().state, record::AttemptState::kFailed);
    }
    Attach();
    EXPECT_EQ(Burn(), kBurnOk);
    EXPECT_EQ(station.config.items[0].value, std::string(c.passed ? "SN002" : "SN001"));
    station.journal = record::StationJournal{};
  }
}

// A value the record holds for the same item is never burned again,
// whichever source offers it: a list loaded again from its start and a
// counter set back by hand pass over it to the next free value (and say
// so); a value scanned again, or a counter set back and then unticked,
// cannot move on and is refused before anything is sent.
TEST_F(RecordedBurnTest, AValueTheRecordHoldsIsPassedOverOrRefused) {
  struct Case {
    const char* mode;
    std::string ini;
    const char* typed;  // scan and auto increase: what the first field holds
    bool tickedAgain;   // auto increase: the increase box when offered again
    int result;         // of the second burn
    const char* item;
    const char* held;
    const char* burned;     // what the second burn burns instead
    unsigned codePage = 0;  // the station's, when not the test's (strings here in UTF-8)
  };
  const std::string counters =
      "[option]\r\nmode=2\r\npath=\\\r\n[auto]\r\na=N1,n1.txt,char,1,10,,0099\r\n"
      "b=Batch,batch.txt,char,0,10,,B2024\r\n";
  const Case cases[] = {
      {"list file", "", nullptr, true, kBurnOk, "SN", "SN001", "SN002"},
      {"counter", counters, "0099", true, kBurnOk, "N1", "0099", "0100"},
      {"scan", "[option]\r\nmode=1\r\npath=\\\r\n[scan]\r\na=SN,sn.txt,char,\r\n", "sn001", true,
       kHeldScanned, "SN", "SN001", nullptr},
      {"counter unticked", counters, "0099", false, kHeldShared, "N1", "0099", nullptr},
      {"scan in GBK", "[option]\r\nmode=1\r\npath=\\\r\n[scan]\r\na=序列号,sn.txt,char,\r\n",
       "编号01", true, kHeldScanned, "序列号", "编号01", nullptr, 936},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    CodePageGuard codePage(c.codePage != 0 ? c.codePage : plat::ActiveCodePage());
    const auto local = [&c](const std::string& text) {
      return c.codePage != 0 ? plat::Utf8ToAnsi(text) : text;
    };
    std::filesystem::remove(PathOf("velkjournal.db"));
    auto load = [&](bool ticked) {
      if (c.ini.empty()) {
        ListMode("");
      } else {
        LoadConfig(local(c.ini));
      }
      if (c.typed != nullptr) station.window.SetControlText(ui::kIdValueFirst, local(c.typed));
      station.window.SetCheck(ui::kIdIncreaseFirst, ticked ? ui::kChecked : ui::kUnchecked);
    };
    load(true);
    OpenRecord();
    Attach();
    ASSERT_EQ(BurnFree(), kBurnOk);
    const std::string iniAfterBurn = ReadFile("velkids.ini");

    // The same value offered again.
    load(c.tickedAgain);
    WriteFile("velkids.ini", iniAfterBurn);
    Attach();
    EXPECT_EQ(BurnFree(), c.result);
    const std::string heldLine = "\r\n" + local(std::string(c.item) + ":" + c.held);
    if (c.burned != nullptr) {
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_NE(notices[0].find(heldLine), std::string::npos) << notices[0];
      const auto attempts = Attempts();
      ASSERT_EQ(attempts.size(), 2u);
      EXPECT_EQ(attempts[1].items[0].value, c.burned);
      EXPECT_EQ(attempts[1].state, record::AttemptState::kBurned);
      continue;
    }
    // Refused: nothing sent, nothing recorded, the holder named.
    EXPECT_TRUE(recorder().exchanges.empty());
    EXPECT_EQ(Attempts().size(), 1u);
    ASSERT_EQ(station.calls.size(), 1u);
    EXPECT_EQ(station.calls[0].colour, kLogRed);
    EXPECT_TRUE(station.calls[0].clearFirst);
    const std::string& refusal = station.calls[0].text;
    for (const std::string& part : {heldLine, "\r\n" + std::string(kDevicePath)}) {
      EXPECT_NE(refusal.find(part), std::string::npos) << refusal;
    }
    station.journal = record::StationJournal{};
  }
}

// A list that holds a value twice burns past the repeat; past the skip
// limit in one burn the burn is refused instead (probably the wrong list).
TEST_F(RecordedBurnTest, AListHoldingARepeatBurnsPastItWithinTheSkipLimit) {
  for (const char* limit : {"", "SkipLimit=0\r\n"}) {
    SCOPED_TRACE(limit);
    std::filesystem::remove(PathOf("velkjournal.db"));
    LoadConfig(std::string("[option]\r\nmode=0\r\n") + limit +
               "path=\\\r\n[filelist]\r\nk=SN,sn.txt,char," +
               WriteFile("lists/repeat", "D1\nD2\nD1\nD3\n") + ",0\r\n");
    OpenRecord();
    std::vector<std::string> burned;
    int last = kBurnOk;
    for (int unit = 0; unit < 3 && last == kBurnOk; ++unit) {
      Attach();
      last = BurnFree();
      if (last == kBurnOk) burned.push_back(Attempts().back().items[0].value);
    }
    if (limit[0] == '\0') {
      EXPECT_EQ(burned, (std::vector<std::string>{"D1", "D2", "D3"}));
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_NE(notices[0].find("\r\nSN:D1"), std::string::npos);
      EXPECT_NE(ReadFile("velkids.ini").find("repeat,4"), std::string::npos);
    } else {
      EXPECT_EQ(last, kHeldTooMany);
      EXPECT_EQ(burned, (std::vector<std::string>{"D1", "D2"}));
      EXPECT_TRUE(recorder().exchanges.empty());
      EXPECT_NE(station.calls.at(0).text.find("SkipLimit"), std::string::npos);
    }
    station.journal = record::StationJournal{};
  }
}

// A counter that does not count gives every unit the same value by design;
// it is recorded, never refused.
TEST_F(RecordedBurnTest, AValueEveryUnitSharesIsNotRefused) {
  LoadConfig(
      "[option]\r\nmode=2\r\npath=\\\r\n[auto]\r\na=N1,n1.txt,char,1,10,,0099\r\n"
      "b=Batch,batch.txt,char,0,10,,B2024\r\n");
  OpenRecord();
  station.window.SetControlText(ui::kIdValueFirst, "0099");
  station.window.SetControlText(ui::kIdValueFirst + 1, "B2024");
  station.window.SetCheck(ui::kIdIncreaseFirst, ui::kChecked);
  for (int unit = 0; unit < 2; ++unit) {
    Attach();
    EXPECT_EQ(BurnFree(), kBurnOk) << station.log;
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
