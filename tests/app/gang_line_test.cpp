// The gang station on the line: the real VelkSN --headless with a [slots]
// section burning several velk-devsim units at once, one per slot, the
// images judged with fsck.fat and mtools and every value found in the
// journal under its slot.
#include <signal.h>

#include <chrono>
#include <memory>
#include <thread>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/station_texts.h"
#include "record/burn_journal.h"
#include "record/sqlite/sqlite_journal.h"
#include "gang_lines.h"
#include "station_rig.h"

namespace velk::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr int kEntries = 40;
// List file mode, automatic operation, the journal on, and one slot per
// simulated name.
void WriteGangSetup(StationProcess& station, const std::vector<std::string>& names,
                    const std::string& extraOption = "") {
  std::string serials;
  std::string macs;
  for (int k = 1; k <= kEntries; ++k) {
    serials += Serial(k) + "\n";
    macs += "001122AABB" + Hex2(k) + "\n";
  }
  station.Write("serials.ids", serials);
  station.Write("macs.ids", macs);
  std::string ini =
      "[option]\nmode=0\nRW=0\nautoop=1\nBurnFlag=0\npath=\\id\\\n" + extraOption +
      "[filelist]\nsn=SN,sn.txt,char,serials.ids,0\nmac=MAC,mac.txt,mac,macs.ids,0\n[slots]\n";
  for (const std::string& n : names) ini += "S-" + n + "=sim:" + n + "\n";
  station.Write("velkids.ini", ini);
}

class GangLineTest : public ::testing::Test {
 protected:
  // The slot the journal keeps for the unit that holds serial.
  std::string SlotOfSerial(StationRig& rig, const std::string& serial) {
    std::unique_ptr<record::BurnJournal> journal;
    std::string detail;
    if (record::OpenSqliteJournal(rig.station().File("velkjournal.db"), {}, journal, detail) !=
        record::kJournalOk) {
      return "(no journal: " + detail + ")";
    }
    std::vector<record::BurnAttempt> found;
    if (journal->Find("SN", serial, {}, found) != record::kJournalOk) return "(not asked)";
    std::string slots;
    for (const record::BurnAttempt& a : found) {
      if (a.state == record::AttemptState::kBurned) slots += a.unit.slot;
    }
    return slots;
  }
};

TEST_F(GangLineTest, EightSlotsBurnAtOnceEachUnitItsOwnValues) {
  StationRig rig;
  const std::vector<std::string> names = Names(8);
  WriteGangSetup(rig.station(), names);
  ASSERT_TRUE(rig.StartStation());
  std::vector<std::string> args = names;
  args.push_back("stray");  // in no slot: shown, never burned
  auto sim = rig.StartSimulator(args);
  const std::map<std::string, std::string> ended = WaitForSlots(rig.station(), names);
  ASSERT_TRUE(rig.station().Sync());
  ASSERT_EQ(rig.CloseStation(), 0);
  sim->Stop();

  ASSERT_EQ(ended.size(), names.size()) << rig.Transcript();
  bool strayShown = false;
  for (const std::string& l : rig.station().lines()) {
    strayShown = strayShown || l.rfind("unit not-permitted sim:", 0) == 0;
  }
  EXPECT_TRUE(strayShown) << rig.Transcript();
  std::set<int> serials;
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    const std::string& line = ended.at("S-" + n);
    ASSERT_THAT(line, HasSubstr(" pass SN:")) << rig.Transcript();
    const int k = SerialNumberIn(line);
    ASSERT_GE(k, 1);
    EXPECT_TRUE(serials.insert(k).second) << "a value on two units: " << line;
    EXPECT_THAT(line, HasSubstr("MAC:" + Mac(k)));
    EXPECT_EQ(rig.CheckImage(n, {{"id/sn.txt", Serial(k)}, {"id/mac.txt", Mac(k)}}), "");
    EXPECT_EQ(SlotOfSerial(rig, Serial(k)), "S-" + n);
  }
  // None lost: the eight units took the first eight values.
  EXPECT_EQ(*serials.begin(), 1);
  EXPECT_EQ(*serials.rbegin(), 8);
  EXPECT_EQ(rig.ImageOf("stray"), "") << "the unit in no slot was burned";
  const std::string ini = rig.station().Read("velkids.ini");
  EXPECT_THAT(ini, HasSubstr("serials.ids,8")) << ini;
  EXPECT_THAT(ini, HasSubstr("macs.ids,8")) << ini;
}

// Many units arriving at the same instant, each burning with the device
// time of a USB bus: a slot opens its own unit only, so no slot's connect
// is turned away by another slot's knocks at a busy simulator.
TEST_F(GangLineTest, UnitsPluggedAtOnceAreEachOpenedAndBurnedOnce) {
  for (const int count : {8, 24}) {
    SCOPED_TRACE(count);
    StationRig rig;
    const std::vector<std::string> names = Names(count);
    WriteGangSetup(rig.station(), names);
    ASSERT_TRUE(rig.StartStation());
    // The units listen in a folder of their own first and are all moved
    // into the station's at once.
    const std::string staging = rig.station().File("staging");
    std::vector<std::string> args = {"--bus-rate", "40000000", "--latency-us",
                                     "200",        "--buses",  "4"};
    args.insert(args.end(), names.begin(), names.end());
    Simulator sim(staging, args);
    ASSERT_TRUE(sim.WaitFor("plugged " + names.back()));
    for (const std::string& n : names) {
      for (const char* suffix : {".serial", ".sock"}) {
        ASSERT_EQ(std::rename((staging + "/" + n + suffix).c_str(),
                              (rig.simDir() + "/" + n + suffix).c_str()),
                  0);
      }
    }
    const std::map<std::string, std::string> ended = WaitForSlots(rig.station(), names);
    ASSERT_TRUE(rig.station().Sync());
    ASSERT_EQ(rig.CloseStation(), 0);
    sim.Stop();

    ASSERT_EQ(ended.size(), names.size()) << rig.Transcript();
    std::set<int> serials;
    for (const auto& [slot, line] : ended) {
      ASSERT_THAT(line, HasSubstr(" pass SN:")) << rig.Transcript();
      EXPECT_TRUE(serials.insert(SerialNumberIn(line)).second) << "a value on two units: " << line;
    }
    EXPECT_EQ(serials.size(), names.size());
    EXPECT_EQ(*serials.rbegin(), count);
    for (const std::string& l : rig.station().lines()) {
      EXPECT_THAT(l, Not(HasSubstr("cannot be opened"))) << rig.Transcript();
    }
  }
}

// The red text for a unit that no slot accepts is laid out in lines the
// log shows whole (it does not wrap): none wider than the log but a path
// that cannot break, which stays whole on its line.
TEST_F(GangLineTest, AUnitInNoSlotIsToldInLinesTheLogShowsWhole) {
  StationRig rig;
  WriteGangSetup(rig.station(), {"g1"});
  ASSERT_TRUE(rig.StartStation());
  const std::string stray = "stray-unit-on-the-bench";
  auto sim = rig.StartSimulator({stray});
  ASSERT_TRUE(sim->WaitFor("plugged " + stray));
  std::string told;
  while (told.find(stray) == std::string::npos &&
         rig.station().WaitFor("log red append ", &told, kGangTimeoutMs)) {
  }
  ASSERT_TRUE(rig.station().Sync());
  ASSERT_EQ(rig.CloseStation(), 0);
  sim->Stop();
  ASSERT_NE(told.find(stray), std::string::npos) << rig.Transcript();
  told.erase(0, std::string("log red append ").size());
  const std::string path = "sim:" + rig.simDir() + "/" + stray + ".sock";
  bool pathWhole = false;
  std::size_t lines = 0;
  for (std::size_t start = 0; start <= told.size(); ++lines) {
    std::size_t end = told.find("\\r\\n", start);
    if (end == std::string::npos) end = told.size();
    const std::string line = told.substr(start, end - start);
    pathWhole = pathWhole || line.find(path) != std::string::npos;
    std::size_t columns = 0;
    for (const char c : line) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x80) ++columns;
      if (byte >= 0xC0) columns += 2;  // a double-byte character in the log
    }
    EXPECT_TRUE(columns <= kLogColumns || line == path) << line;
    start = end + 4;
  }
  EXPECT_TRUE(pathWhole) << told;
  EXPECT_GT(lines, 1u) << told;
  EXPECT_THAT(told, HasSubstr("不在任何槽位上")) << told;
}

TEST_F(GangLineTest, ASlotWhoseUnitStopsAnsweringLeavesTheOthersBurning) {
  StationRig rig;
  const std::vector<std::string> names = Names(4);
  WriteGangSetup(rig.station(), names);
  ASSERT_TRUE(rig.StartStation());
  // g1 stops answering in its first write; the others are sound.
  auto silent = rig.StartSimulator({"--fault", "silent:write:data", "g1"});
  ASSERT_TRUE(silent->WaitFor("plugged g1"));
  auto sound = rig.StartSimulator({"g2", "g3", "g4"});
  std::vector<std::string> order;
  const std::map<std::string, std::string> ended = WaitForSlots(rig.station(), names, &order);
  ASSERT_TRUE(rig.station().Sync());
  ASSERT_EQ(rig.CloseStation(), 0);
  silent->Stop();
  sound->Stop();

  ASSERT_EQ(ended.size(), names.size()) << rig.Transcript();
  // The silent unit waits out its time-out while the others finish.
  ASSERT_EQ(order.size(), names.size());
  EXPECT_EQ(order.back(), "S-g1") << rig.Transcript();
  const std::string& hung = ended.at("S-g1");
  EXPECT_THAT(hung, HasSubstr(" in-doubt SN:")) << hung;
  std::set<int> serials = {SerialNumberIn(hung)};
  for (const std::string n : {"g2", "g3", "g4"}) {
    SCOPED_TRACE(n);
    const std::string& line = ended.at("S-" + n);
    ASSERT_THAT(line, HasSubstr(" pass SN:")) << rig.Transcript();
    const int k = SerialNumberIn(line);
    EXPECT_TRUE(serials.insert(k).second) << "a value on two units: " << line;
    EXPECT_EQ(rig.CheckImage(n, {{"id/sn.txt", Serial(k)}, {"id/mac.txt", Mac(k)}}), "");
  }
  // The values the silent unit may hold are kept from every other unit and
  // the sources stand past all four.
  EXPECT_EQ(serials, (std::set<int>{1, 2, 3, 4}));
  EXPECT_THAT(rig.station().Read("velkids.ini"), HasSubstr("serials.ids,4"));
}

// A unit that leaves in the middle of its second write, and one that
// greets wrongly, each in a slot of its own while two others burn: the one
// that left may hold its values (in doubt), the one that never took values
// uses none up, and no value goes to two units.
TEST_F(GangLineTest, AUnitThatLeavesAndOneThatGreetsWronglyTouchNoOtherSlot) {
  StationRig rig;
  const std::vector<std::string> names = Names(4);
  WriteGangSetup(rig.station(), names);
  ASSERT_TRUE(rig.StartStation());
  auto leaving = rig.StartSimulator({"--fault", "vanish:write:data:2", "g1"});
  ASSERT_TRUE(leaving->WaitFor("plugged g1"));
  auto wrong = rig.StartSimulator({"--fault", "greeting", "g2"});
  ASSERT_TRUE(wrong->WaitFor("plugged g2"));
  auto sound = rig.StartSimulator({"g3", "g4"});
  const std::map<std::string, std::string> ended = WaitForSlots(rig.station(), names);
  ASSERT_TRUE(rig.station().Sync());
  ASSERT_EQ(rig.CloseStation(), 0);
  leaving->Stop();
  wrong->Stop();
  sound->Stop();

  ASSERT_EQ(ended.size(), names.size()) << rig.Transcript();
  EXPECT_THAT(ended.at("S-g1"), HasSubstr(" in-doubt SN:"));
  EXPECT_THAT(ended.at("S-g2"), HasSubstr(" fail ")) << ended.at("S-g2");
  std::set<int> serials = {SerialNumberIn(ended.at("S-g1"))};
  for (const std::string n : {"g3", "g4"}) {
    const std::string& line = ended.at("S-" + n);
    ASSERT_THAT(line, HasSubstr(" pass SN:")) << rig.Transcript();
    EXPECT_TRUE(serials.insert(SerialNumberIn(line)).second) << "a value on two units: " << line;
  }
  EXPECT_EQ(serials, (std::set<int>{1, 2, 3}));
  EXPECT_THAT(rig.station().Read("velkids.ini"), HasSubstr("serials.ids,3"));
}

// The serial list edited while a slot's values are in flight (its unit
// silent after the first write): the next slot takes the line put in at
// the top, the value in flight is kept from every other slot wherever the
// edit moved it, and once its burn ends in doubt the sources pass over it.
TEST_F(GangLineTest, AListEditedWhileASlotBurnsIsTakenUpAndTheValueInFlightStaysItsOwn) {
  StationRig rig;
  const std::vector<std::string> names = Names(4);
  WriteGangSetup(rig.station(), names);
  ASSERT_TRUE(rig.StartStation());
  auto silent = rig.StartSimulator({"--fault", "silent:write:data", "g1"});
  ASSERT_TRUE(silent->WaitFor("plugged g1"));
  // g1 holds SN000001 once its attempt is reserved.
  std::unique_ptr<record::BurnJournal> journal;
  std::string detail;
  std::vector<record::BurnAttempt> reserved;
  for (int i = 0; i < 400 && reserved.empty(); ++i) {
    if (journal == nullptr) {
      record::OpenSqliteJournal(rig.station().File("velkjournal.db"), {}, journal, detail);
    }
    if (journal != nullptr) journal->Unsettled(reserved);
    if (reserved.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_EQ(reserved.size(), 1u) << rig.Transcript();
  journal.reset();
  // A line at the top, as an editor writes it: every entry moves down one.
  std::string serials = "SN000100\n";
  for (int k = 1; k <= kEntries; ++k) serials += Serial(k) + "\n";
  rig.station().Write("serials.ids", serials);
  auto sound = rig.StartSimulator({"g2", "g3"});
  std::map<std::string, std::string> ended = WaitForSlots(rig.station(), {"g2", "g3", "g1"});
  ASSERT_EQ(ended.size(), 3u) << rig.Transcript();
  EXPECT_THAT(ended.at("S-g1"), HasSubstr(" in-doubt SN:" + Serial(1)));
  std::set<std::string> taken;
  for (const char* n : {"S-g2", "S-g3"}) {
    const std::string& line = ended.at(n);
    ASSERT_THAT(line, HasSubstr(" pass SN:")) << rig.Transcript();
    taken.insert(line.substr(line.find("SN:") + 3, 8));
  }
  EXPECT_EQ(taken, (std::set<std::string>{"SN000100", Serial(2)}));
  // Said in the station's log as the station of one unit says it.
  bool said = false;
  for (const std::string& l : rig.station().lines()) {
    said = said || (l.rfind("log red append 数据项 SN 的列表文件在工位运行时被修改", 0) == 0 &&
                    l.find("SN000100") != std::string::npos);
  }
  EXPECT_TRUE(said) << rig.Transcript();
  auto next = rig.StartSimulator({"g4"});
  ended = WaitForSlots(rig.station(), {"g4"});
  ASSERT_TRUE(rig.station().Sync());
  ASSERT_EQ(rig.CloseStation(), 0);
  silent->Stop();
  sound->Stop();
  next->Stop();
  EXPECT_THAT(ended["S-g4"], HasSubstr(" pass SN:" + Serial(3))) << rig.Transcript();
  // The saved position is past every value done: SN000100 and SN000001 to
  // SN000003 are the file's first four lines.
  EXPECT_THAT(rig.station().Read("velkids.ini"), HasSubstr("serials.ids,4"));
}

// A station killed while one slot's unit is being written: at the next
// start that unit's values are in doubt, the values the other slots burned
// stay theirs, and the next units take only values no unit may hold.
// Automatic increase: a burn moves its slot's counters on before it ends;
// what the slot reports (pass, in doubt) are the values its unit was given.
TEST_F(GangLineTest, CountersReportTheValuesTheUnitWasGiven) {
  StationRig rig;
  rig.station().Write("velkids.ini",
                      "[option]\nmode=2\nRW=0\nautoop=1\nBurnFlag=0\npath=\\id\\\n[auto]\n"
                      "sn=SN,sn.txt,char,1,10,SN??????,SN000001\n[slots]\nS-g1=sim:g1\n"
                      "S-g2=sim:g2\n");
  ASSERT_TRUE(rig.StartStation());
  auto leaving = rig.StartSimulator({"--fault", "vanish:write:data:2", "g1"});
  ASSERT_TRUE(leaving->WaitFor("plugged g1"));
  const std::map<std::string, std::string> first = WaitForSlots(rig.station(), {"g1"});
  auto sound = rig.StartSimulator({"g2"});
  const std::map<std::string, std::string> second = WaitForSlots(rig.station(), {"g2"});
  ASSERT_TRUE(rig.station().Sync());
  ASSERT_EQ(rig.CloseStation(), 0);
  leaving->Stop();
  sound->Stop();

  ASSERT_EQ(first.size(), 1u) << rig.Transcript();
  ASSERT_EQ(second.size(), 1u) << rig.Transcript();
  EXPECT_EQ(first.at("S-g1"), "slot S-g1 in-doubt SN:SN000001") << rig.Transcript();
  EXPECT_EQ(second.at("S-g2"), "slot S-g2 pass SN:SN000002") << rig.Transcript();
  EXPECT_EQ(rig.CheckImage("g2", {{"id/sn.txt", "SN000002"}}), "");
}

TEST_F(GangLineTest, AStationKilledMidBurnHandsOutNoValueAUnitMayHold) {
  StationRig rig;
  std::vector<std::string> names = Names(8);
  WriteGangSetup(rig.station(), names);
  ASSERT_TRUE(rig.StartStation());
  auto silent = rig.StartSimulator({"--fault", "silent:write:data", "g1"});
  ASSERT_TRUE(silent->WaitFor("plugged g1"));
  auto sound = rig.StartSimulator({"g2", "g3", "g4"});
  const std::vector<std::string> first = {"g2", "g3", "g4"};
  std::map<std::string, std::string> ended = WaitForSlots(rig.station(), first);
  ASSERT_EQ(ended.size(), first.size()) << rig.Transcript();
  // g1 waits for its write's answer (the transport's time-out) while the
  // others finish at once.
  bool g1Burning = false;
  for (const std::string& l : rig.station().lines()) {
    if (l.rfind("slot S-g1 burning", 0) == 0) g1Burning = true;
    if (l.rfind("slot S-g1 in-doubt", 0) == 0 || l.rfind("slot S-g1 fail", 0) == 0) {
      g1Burning = false;
    }
  }
  ASSERT_TRUE(g1Burning) << rig.Transcript();
  rig.station().Signal(SIGKILL);
  rig.station().Wait();
  silent->Stop();
  sound->Stop();
  std::set<int> taken;
  for (const auto& [slot, line] : ended) taken.insert(SerialNumberIn(line));

  ASSERT_TRUE(rig.StartStation()) << rig.Transcript();
  auto next = rig.StartSimulator({"g5", "g6", "g7", "g8"});
  const std::vector<std::string> second = {"g5", "g6", "g7", "g8"};
  ended = WaitForSlots(rig.station(), second);
  ASSERT_TRUE(rig.station().Sync());
  ASSERT_EQ(rig.CloseStation(), 0);
  next->Stop();
  ASSERT_EQ(ended.size(), second.size()) << rig.Transcript();
  for (const auto& [slot, line] : ended) {
    ASSERT_THAT(line, HasSubstr(" pass SN:")) << rig.Transcript();
    const int k = SerialNumberIn(line);
    EXPECT_TRUE(taken.insert(k).second) << "a value on two units: " << line;
    EXPECT_NE(k, 1) << "the value the killed burn may have written: " << line;
  }
  EXPECT_EQ(taken, (std::set<int>{2, 3, 4, 5, 6, 7, 8}));
  // The killed burn is in doubt under its slot.
  std::unique_ptr<record::BurnJournal> journal;
  std::string detail;
  ASSERT_EQ(record::OpenSqliteJournal(rig.station().File("velkjournal.db"), {}, journal, detail),
            record::kJournalOk)
      << detail;
  std::vector<record::BurnAttempt> found;
  ASSERT_EQ(journal->Find("SN", Serial(1), {}, found), record::kJournalOk);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].state, record::AttemptState::kInDoubt);
  EXPECT_EQ(found[0].unit.slot, "S-g1");
}

// velk-devsim's device time: the units on one simulated bus share its
// rate, so a gang burning two of them (each image written and read back)
// takes at least their bytes at that rate.
TEST_F(GangLineTest, UnitsOnOneSimulatedBusShareItsRate) {
  constexpr std::uint64_t kRate = 16000000;  // bytes a second
  StationRig rig;
  const std::vector<std::string> names = Names(2);
  WriteGangSetup(rig.station(), names);
  ASSERT_TRUE(rig.StartStation());
  const auto start = std::chrono::steady_clock::now();
  auto sim = rig.StartSimulator({"--bus-rate", std::to_string(kRate), "g1", "g2"});
  const std::map<std::string, std::string> ended = WaitForSlots(rig.station(), names);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(rig.station().Sync());
  ASSERT_EQ(rig.CloseStation(), 0);
  sim->Stop();
  ASSERT_EQ(ended.size(), names.size()) << rig.Transcript();
  for (const auto& [slot, line] : ended) EXPECT_THAT(line, HasSubstr(" pass SN:"));
  const std::uint64_t bytes = 2 * 2 * (1u << 20);  // two units, written and verified
  EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(took).count(),
            static_cast<std::int64_t>(bytes * 1000000 / kRate));
}

// Read mode reads each slot's unit back the same way: the units burned by
// the gang before, plugged again, show what they hold.
TEST_F(GangLineTest, ReadModeReadsEachSlotsUnitBack) {
  StationRig rig;
  const std::vector<std::string> names = Names(3);
  WriteGangSetup(rig.station(), names);
  ASSERT_TRUE(rig.StartStation());
  std::map<std::string, std::string> burned;
  {
    auto sim = rig.StartSimulator(names);
    burned = WaitForSlots(rig.station(), names);
    ASSERT_TRUE(rig.station().Sync());
    ASSERT_EQ(rig.CloseStation(), 0);
    sim->Stop();
  }
  ASSERT_EQ(burned.size(), names.size()) << rig.Transcript();
  std::string ini = rig.station().Read("velkids.ini");
  ini.replace(ini.find("RW=0"), 4, "RW=1");
  rig.station().Write("velkids.ini", ini);

  ASSERT_TRUE(rig.StartStation());
  auto again = rig.StartSimulator(names);
  std::map<std::string, std::string> read;
  std::string line;
  while (read.size() < names.size() && rig.station().WaitFor("slot ", &line, kGangTimeoutMs)) {
    const std::size_t at = line.find(" read ");
    if (at != std::string::npos) read[line.substr(5, at - 5)] = line;
    ASSERT_EQ(line.find(" fail "), std::string::npos) << rig.Transcript();
  }
  ASSERT_TRUE(rig.station().Sync());
  ASSERT_EQ(rig.CloseStation(), 0);
  again->Stop();
  ASSERT_EQ(read.size(), names.size()) << rig.Transcript();
  for (const std::string& n : names) {
    const int k = SerialNumberIn(burned.at("S-" + n));
    EXPECT_THAT(read.at("S-" + n), HasSubstr("SN:" + Serial(k))) << read.at("S-" + n);
    EXPECT_THAT(read.at("S-" + n), HasSubstr("MAC:" + Mac(k))) << read.at("S-" + n);
  }
}

// Each refusal is said in red at start, and then no unit is burned at all:
// the one-unit station does not take over.
TEST_F(GangLineTest, AGangThatCannotStartSaysWhyAndBurnsNothing) {
  struct Case {
    const char* from;  // in the gang's velkids.ini
    const char* to;
    const char* said;
  } cases[] = {
      {"[option]\n", "[option]\nJournal=0\n", "log red append 多槽位烧写需要烧写记录"},
      {"[slots]\n", "[slots]\nS-x=sim:x\nS-y sim:y\n",
       "log red append velkids.ini 第 12 行（[slots] 段）无法读取"},
      {"mode=0", "mode=1", "log red append 多槽位不支持扫描模式"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    StationRig rig;
    WriteGangSetup(rig.station(), {"g1"});
    std::string ini = rig.station().Read("velkids.ini");
    ini.replace(ini.find(c.from), std::string(c.from).size(), c.to);
    rig.station().Write("velkids.ini", ini);
    ASSERT_TRUE(rig.StartStation());
    auto sim = rig.StartSimulator({"g1"});
    ASSERT_TRUE(sim->WaitFor("plugged g1"));
    ASSERT_TRUE(rig.station().Sync());
    ASSERT_EQ(rig.CloseStation(), 0);
    sim->Stop();
    bool said = false;
    for (const std::string& l : rig.station().lines()) said = said || l.rfind(c.said, 0) == 0;
    EXPECT_TRUE(said) << rig.Transcript();
    EXPECT_EQ(rig.ImageOf("g1"), "") << "a unit was burned by a gang that did not start";
  }
}

}  // namespace
}  // namespace velk::test
