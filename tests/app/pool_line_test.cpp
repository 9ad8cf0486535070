// A line of stations sharing one ID pool: the real VelkSN run headless, each
// station with its own simulator folder and velk-devsim, against a real
// PostgreSQL server that the test program runs beside
// (tests/support/with-pg-server). Where stations run at the same time each
// has namespaces of its own, so that it has a host name of its own (the
// name the pool knows it by) and sees no other station at start-up. What
// the devices hold is read out of their private areas with mtools.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/host_identity.h"
#include "record/pool_journal.h"
#include "record/pg/pg_schema.h"
#include "pool_lines.h"
#include "station_rig.h"

namespace velk::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Where a station keeps the completions the pool has not taken yet.
constexpr const char* kPoolSpool = record::kPoolSpoolFileName;

std::string PoolIni(const std::string& pool = kPoolSetting) {
  return "[option]\nmode=0\nRW=0\nautoop=1\nBurnFlag=0\npath=\\id\\\npool=" + pool +
         "\n[filelist]\nsn=SN,sn.txt,char\nmac=MAC,mac.txt,mac\n";
}

// As a MAC list holds it, and as the device's file holds it.
std::string MacListed(int k) {
  char text[32];
  std::snprintf(text, sizeof text, "00112233%04X", k);
  return text;
}
std::string MacBurned(int k) {
  char text[32];
  std::snprintf(text, sizeof text, "00:11:22:33:%02X:%02X", (k >> 8) & 0xFF, k & 0xFF);
  return text;
}

std::string Device(const char* prefix, int k) {
  char name[32];
  std::snprintf(name, sizeof name, "%s-%04d", prefix, k);
  return name;
}

// The launcher of a station with a host name of its own, in namespaces of
// its own; the station dies with the launcher.
std::vector<std::string> OwnHost(const std::string& host) {
  return StationProcess::OwnNamespace(host);
}

bool NamespacesAvailable() { return StationProcess::NamespacesAvailable(true); }

void WriteLists(StationProcess& station, int from, int to) {
  std::string serials;
  std::string macs;
  for (int k = from; k <= to; ++k) {
    serials += Serial(k) + "\n";
    macs += MacListed(k) + "\r\n";
  }
  station.Write("serials.ids", serials);
  station.Write("macs.ids", macs);
}

void ImportLists(StationProcess& station, int from, int to) {
  WriteLists(station, from, to);
  ImportListFiles(station);
}

std::map<std::string, record::PoolItemCounts> Counts(record::PoolJournal& pool) {
  std::vector<record::PoolItemCounts> counts;
  EXPECT_EQ(pool.Status(counts), record::kJournalOk) << pool.Detail();
  std::map<std::string, record::PoolItemCounts> byItem;
  for (const auto& c : counts) byItem[c.item] = c;
  return byItem;
}

std::string AttemptsText(record::PoolJournal& pool) {
  std::string text;
  for (const record::BurnAttempt& a : Attempts(pool)) {
    text += std::to_string(a.id) + " " + record::StateName(a.state) + " " + a.station + " " +
            a.unit.simName;
    for (const record::ItemValue& v : a.items) text += " " + v.item + "=" + v.value;
    text += " " + a.resultText + "\n";
  }
  return text;
}

bool WaitForReserved(record::PoolJournal& pool, std::int64_t count) {
  for (int tries = 0; tries < 200; ++tries) {
    if (Counts(pool)["SN"].reserved == count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// A log line's text with the line breaks the station put in it as spaces.
std::string Unwrapped(std::string line) {
  for (std::size_t at = line.find("\\r\\n"); at != std::string::npos;
       at = line.find("\\r\\n", at)) {
    line.replace(at, 4, " ");
  }
  return line;
}

int CountLines(const std::vector<std::string>& lines, const std::string& prefix) {
  int n = 0;
  for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}

class PoolLine : public EmptyPoolTest {};

// Waits for the burn of device, which has just arrived at a station in
// automatic operation, and for its removal; the summary's values.
UnitValues WaitBurned(StationRig& rig, Simulator& sim, const std::string& device) {
  std::string summary;
  if (!rig.station().WaitFor(kSummaryLine, &summary, 20000)) return {};
  sim.WaitFor("unplugged " + device);
  UnitValues v;
  for (const auto& [name, value] : ParseSummary(summary)) {
    (name == "SN" ? v.first : v.second) = value;
  }
  return v;
}

// Plugs device in fresh and waits for its burn.
UnitValues BurnNext(StationRig& rig, Simulator& sim, const std::string& device) {
  sim.Command("plug-fresh " + device);
  return WaitBurned(rig, sim, device);
}

TEST_F(PoolLine, FourStationsBurnTwoHundredDevicesFromOnePoolEachValueOnce) {
  if (!NamespacesAvailable()) GTEST_SKIP() << "no namespaces can be made here";
  constexpr int kStations = 4;
  constexpr int kDevices = 50;
  std::vector<std::unique_ptr<StationRig>> rigs;
  for (int i = 0; i < kStations; ++i) {
    rigs.push_back(std::make_unique<StationRig>());
    rigs.back()->station().Write("velkids.ini", PoolIni());
  }
  // More values than the line needs: the rest stay free.
  ImportLists(rigs[0]->station(), 1, kStations * kDevices + 10);

  for (int i = 0; i < kStations; ++i) {
    rigs[static_cast<std::size_t>(i)]->station().SetLauncher(
        OwnHost("line" + std::to_string(i + 1)));
    ASSERT_TRUE(rigs[static_cast<std::size_t>(i)]->StartStation());
  }
  std::vector<std::unique_ptr<Simulator>> sims;
  for (auto& rig : rigs) {
    sims.push_back(
        rig->StartSimulator({"--scenario", std::to_string(kDevices), "--interval", "0"}));
  }
  for (std::size_t i = 0; i < sims.size(); ++i) {
    ASSERT_EQ(sims[i]->Wait(240000), 0) << "line" << i + 1 << " did not end its stream\n"
                                        << rigs[i]->Transcript();
  }
  for (auto& rig : rigs) {
    ASSERT_TRUE(rig->station().Sync());
    ASSERT_EQ(rig->CloseStation(), 0);
  }

  // What the devices hold: every value once across the line.
  std::map<std::string, UnitValues> devices;  // "HOST DEVICE"
  std::set<std::string> serials;
  std::set<std::string> macs;
  for (int i = 0; i < kStations; ++i) {
    StationRig& rig = *rigs[static_cast<std::size_t>(i)];
    const std::vector<std::string>& lines = rig.station().lines();
    EXPECT_EQ(SummariesIn(lines).size(), static_cast<std::size_t>(kDevices)) << rig.Transcript();
    EXPECT_EQ(CountLines(lines, "log red"), CountLines(lines, "log red append 设备弹出"))
        << rig.Transcript();
    for (int k = 1; k <= kDevices; ++k) {
      const std::string device = Device("scene", k);
      const UnitValues v = OnDevice(rig, device);
      EXPECT_FALSE(v.first.empty()) << device << " of line" << i + 1;
      devices["line" + std::to_string(i + 1) + " " + device] = v;
      serials.insert(v.first);
      macs.insert(v.second);
    }
  }
  EXPECT_EQ(serials.size(), static_cast<std::size_t>(kStations * kDevices));
  EXPECT_EQ(macs.size(), static_cast<std::size_t>(kStations * kDevices));

  // The pool's burned rows are exactly what the devices hold.
  auto pool = OpenPool();
  ASSERT_NE(pool, nullptr);
  std::map<std::string, UnitValues> recorded;
  for (const record::BurnAttempt& a : Attempts(*pool)) {
    EXPECT_EQ(a.state, record::AttemptState::kBurned) << "attempt " << a.id;
    recorded[a.station + " " + a.unit.simName] = InRecord(a);
  }
  EXPECT_EQ(recorded, devices);
  auto counts = Counts(*pool);
  EXPECT_EQ(counts["SN"].burned, kStations * kDevices);
  EXPECT_EQ(counts["SN"].free, 10);
  EXPECT_EQ(counts["MAC"].burned, kStations * kDevices);
  EXPECT_EQ(counts["SN"].reserved + counts["SN"].inDoubt + counts["MAC"].reserved, 0);
}

TEST_F(PoolLine, AStationKilledMidBurnLeavesItsValuesInDoubtUntilASupervisorReleasesThem) {
  if (!NamespacesAvailable()) GTEST_SKIP() << "no namespaces can be made here";
  StationRig a;
  StationRig b;
  a.station().Write("velkids.ini", PoolIni());
  b.station().Write("velkids.ini", PoolIni());
  ImportLists(a.station(), 1, 20);
  auto pool = OpenPool();
  ASSERT_NE(pool, nullptr);

  // The first device of line1 never answers its first write: the burn
  // holds its reservation when the station is killed.
  a.station().SetLauncher(OwnHost("line1"));
  b.station().SetLauncher(OwnHost("line2"));
  ASSERT_TRUE(a.StartStation({"VELKSN_TRANSFER_TIMEOUT_MS=60000"}));
  auto silent = a.StartSimulator({"--control", Device("a", 1), "--fault", "silent:write:data"});
  ASSERT_TRUE(WaitForReserved(*pool, 1)) << a.Transcript();
  a.station().Signal(SIGKILL);
  EXPECT_NE(a.station().Wait(), 0);
  silent->Stop();
  {
    // The supervisor sees the reservation left behind, with its station.
    StationProcess supervisor;
    supervisor.Write("velkids.ini", PoolIni());
    const ToolRun stuck = RunTool(supervisor, {"--pool-status"});
    EXPECT_EQ(stuck.status, 0) << stuck.err;
    EXPECT_THAT(stuck.out, HasSubstr("Reserved attempts (1):"));
    EXPECT_THAT(stuck.out, HasSubstr(" line1 "));
  }

  // Line2 never gets the reserved value, nor, after line1's restart, the
  // value in doubt.
  ASSERT_TRUE(b.StartStation());
  auto simB = b.StartSimulator({"--control", Device("b", 1)});
  EXPECT_EQ(WaitBurned(b, *simB, Device("b", 1)), UnitValues(Serial(2), MacBurned(2)));
  ASSERT_TRUE(a.StartStation());
  bool named = false;
  for (const std::string& l : a.station().lines()) {
    named = named || (l.rfind("log red", 0) == 0 && l.find(Serial(1)) != std::string::npos);
  }
  EXPECT_TRUE(named) << "the value in doubt is shown in red\n" << a.Transcript();
  auto counts = Counts(*pool);
  EXPECT_EQ(counts["SN"].inDoubt, 1);
  EXPECT_EQ(counts["MAC"].inDoubt, 1);
  EXPECT_EQ(BurnNext(b, *simB, Device("b", 2)), UnitValues(Serial(3), MacBurned(3)));
  auto simA = a.StartSimulator({"--control", Device("a", 2)});
  EXPECT_EQ(WaitBurned(a, *simA, Device("a", 2)), UnitValues(Serial(4), MacBurned(4)))
      << AttemptsText(*pool) << a.Transcript();

  // The supervisor finds the unit empty and releases the values: the next
  // burn of any station takes them first.
  StationProcess supervisor;  // the supervisor's own copy of the tools
  supervisor.Write("velkids.ini", PoolIni());
  const ToolRun status = RunTool(supervisor, {"--pool-status"});
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_THAT(status.out, HasSubstr(Serial(1)));
  // The record's status tool shows the pool's listing.
  const ToolRun journalStatus = RunTool(supervisor, {"--journal-status"});
  EXPECT_EQ(journalStatus.status, 0) << journalStatus.err;
  EXPECT_EQ(journalStatus.out, status.out);
  // A release of many lists what it would take first.
  const ToolRun dryRun = RunTool(supervisor, {"--pool-release-all", "in-doubt", "--item", "SN",
                                              "--station", "line1", "--dry-run", "--reason", "x"});
  ASSERT_EQ(dryRun.status, 0) << dryRun.out << dryRun.err;
  EXPECT_THAT(dryRun.out, HasSubstr(Serial(1)));
  EXPECT_THAT(dryRun.out, HasSubstr("1 attempt would be released"));
  EXPECT_THAT(dryRun.out, HasSubstr("Nothing was changed (--dry-run)."));
  const ToolRun release =
      RunTool(supervisor, {"--pool-release", Serial(1), "--reason", "unit a-0001 checked: empty"});
  ASSERT_EQ(release.status, 0) << release.out << release.err;
  EXPECT_EQ(BurnNext(b, *simB, Device("b", 3)), UnitValues(Serial(1), MacBurned(1)))
      << AttemptsText(*pool) << b.Transcript();
  ASSERT_EQ(a.CloseStation(), 0);
  ASSERT_EQ(b.CloseStation(), 0);

  std::vector<record::BurnAttempt> found;
  ASSERT_EQ(pool->Find("SN", Serial(1), {}, found), record::kJournalOk);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].state, record::AttemptState::kVoid);
  EXPECT_EQ(found[0].station, "line1");
  EXPECT_THAT(found[0].voidReason, HasSubstr("unit a-0001 checked: empty"));
  EXPECT_EQ(found[1].state, record::AttemptState::kBurned);
  EXPECT_EQ(found[1].station, "line2");
  EXPECT_EQ(OnDevice(b, Device("b", 3)), UnitValues(Serial(1), MacBurned(1)));

  // The record's tools read the pool.
  const ToolRun find = RunTool(supervisor, {"--journal-find", Serial(1)});
  EXPECT_EQ(find.status, 0) << find.err;
  EXPECT_THAT(find.out, HasSubstr("released to the pool: unit a-0001 checked: empty"));
  EXPECT_THAT(find.out, HasSubstr("station     line2"));
  const ToolRun csv = RunTool(supervisor, {"--journal-export", "-"});
  EXPECT_EQ(csv.status, 0) << csv.err;
  EXPECT_THAT(csv.out, HasSubstr(",burned,"));
  EXPECT_THAT(csv.out, HasSubstr(",void,"));
}

TEST_F(PoolLine, WhileTheServerIsDownBurnsAreRefusedAndWorkGoesOnWhenItReturns) {
  const char* ctl = std::getenv("VELKSN_PG_CTL");
  ASSERT_NE(ctl, nullptr) << "run beside tests/support/with-pg-server";
  StationRig rig;
  rig.station().Write("velkids.ini", PoolIni());
  ImportLists(rig.station(), 1, 10);
  ASSERT_TRUE(rig.StartStation());
  auto sim = rig.StartSimulator({"--control", Device("unit", 1)});
  EXPECT_EQ(WaitBurned(rig, *sim, Device("unit", 1)), UnitValues(Serial(1), MacBurned(1)));

  ASSERT_EQ(std::system((std::string(ctl) + " stop").c_str()), 0);
  for (const int k : {2, 3}) {
    sim->Command("plug-fresh " + Device("unit", k));
    std::string refusal;
    ASSERT_TRUE(rig.station().WaitFor("log red replace 无法连接 ID 池的服务器：", &refusal, 20000))
        << rig.Transcript();
    EXPECT_THAT(Unwrapped(refusal), HasSubstr("PostgreSQL server"));
    EXPECT_THAT(refusal, HasSubstr("未向设备发送任何数据"));
    ASSERT_TRUE(rig.station().WaitFor(kBurnFailedLine));
    EXPECT_EQ(OnDevice(rig, Device("unit", k)), UnitValues()) << "nothing was written";
    sim->Command("unplug " + Device("unit", k));
    ASSERT_TRUE(sim->WaitFor("unplugged " + Device("unit", k)));
  }
  ASSERT_EQ(std::system((std::string(ctl) + " start").c_str()), 0);
  EXPECT_EQ(BurnNext(rig, *sim, Device("unit", 4)), UnitValues(Serial(2), MacBurned(2)));
  EXPECT_EQ(BurnNext(rig, *sim, Device("unit", 5)), UnitValues(Serial(3), MacBurned(3)));
  ASSERT_EQ(rig.CloseStation(), 0);

  auto pool = OpenPool();
  ASSERT_NE(pool, nullptr);
  std::map<std::string, UnitValues> recorded;
  for (const record::BurnAttempt& a : Attempts(*pool)) {
    EXPECT_EQ(a.state, record::AttemptState::kBurned);
    recorded[a.unit.simName] = InRecord(a);
  }
  const std::map<std::string, UnitValues> expected = {
      {Device("unit", 1), {Serial(1), MacBurned(1)}},
      {Device("unit", 4), {Serial(2), MacBurned(2)}},
      {Device("unit", 5), {Serial(3), MacBurned(3)}}};
  EXPECT_EQ(recorded, expected);
  for (const auto& [device, values] : expected) EXPECT_EQ(OnDevice(rig, device), values);
}

TEST_F(PoolLine, AStationStartedWhileTheServerIsDownRecoversBeforeItsFirstBurn) {
  const char* ctl = std::getenv("VELKSN_PG_CTL");
  ASSERT_NE(ctl, nullptr) << "run beside tests/support/with-pg-server";
  StationRig rig;
  rig.station().Write("velkids.ini", PoolIni());
  ImportLists(rig.station(), 1, 10);
  // An earlier run of this station reserved SN000001 and never ended.
  {
    auto pool = OpenPool();
    ASSERT_NE(pool, nullptr);
    record::BurnAttempt left;
    left.station = plat::HostName();
    left.operatorLogin = "earlier run";
    left.unit.devicePath = "sim:" + rig.simDir() + "/unit-0000.sock";
    for (const char* item : {"SN", "MAC"}) {
      left.items.push_back(
          record::ItemValue{item, "", false, true, item == std::string("MAC") ? "mac" : "char"});
    }
    ASSERT_EQ(pool->Reserve(left, nullptr), record::kJournalOk) << pool->Detail();
  }
  ASSERT_EQ(std::system((std::string(ctl) + " stop").c_str()), 0);
  ASSERT_TRUE(rig.StartStation());
  bool said = false;
  for (const std::string& l : rig.station().lines()) {
    said = said || (l.rfind("log red append 无法连接 ID 池的服务器：", 0) == 0 &&
                    Unwrapped(l).find("PostgreSQL server") != std::string::npos);
  }
  EXPECT_TRUE(said) << rig.Transcript();
  auto sim = rig.StartSimulator({"--control", Device("unit", 1)});
  ASSERT_TRUE(rig.station().WaitFor(kBurnFailedLine, nullptr, 20000)) << rig.Transcript();
  EXPECT_EQ(OnDevice(rig, Device("unit", 1)), UnitValues());
  sim->Command("unplug " + Device("unit", 1));
  ASSERT_TRUE(sim->WaitFor("unplugged " + Device("unit", 1)));

  // The server is back: the first burn puts the earlier reservation in
  // doubt, says so in red, and burns the next value.
  ASSERT_EQ(std::system((std::string(ctl) + " start").c_str()), 0);
  EXPECT_EQ(BurnNext(rig, *sim, Device("unit", 2)), UnitValues(Serial(2), MacBurned(2)));
  ASSERT_EQ(rig.CloseStation(), 0);
  bool doubt = false;
  for (const std::string& l : rig.station().lines()) {
    doubt = doubt || (l.rfind("log red", 0) == 0 && l.find(Serial(1)) != std::string::npos &&
                      l.find("--pool-release") != std::string::npos);
  }
  EXPECT_TRUE(doubt) << rig.Transcript();
  auto pool = OpenPool();
  ASSERT_NE(pool, nullptr);
  auto counts = Counts(*pool);
  EXPECT_EQ(counts["SN"].inDoubt, 1);
  EXPECT_EQ(counts["SN"].burned, 1);
  EXPECT_EQ(counts["SN"].reserved, 0);
}

// Two stations started under one station= name: the second refuses every
// burn in red, naming the first one's address, and recovers nothing (the
// first one's running burns stay reserved) until the first is gone.
TEST_F(PoolLine, ASecondStationUnderTheSameNameRefusesToBurnUntilTheFirstIsGone) {
  if (!NamespacesAvailable()) GTEST_SKIP() << "no namespaces here (run as root)";
  std::string ini = PoolIni();
  ini.replace(ini.find("[filelist]"), 0, "station=bench-7\n");
  StationRig a;
  StationRig b;
  a.station().Write("velkids.ini", ini);
  b.station().Write("velkids.ini", ini);
  ImportLists(a.station(), 1, 10);
  a.station().SetLauncher(OwnHost("line1"));
  b.station().SetLauncher(OwnHost("line2"));
  ASSERT_TRUE(a.StartStation());
  auto simA = a.StartSimulator({"--control", Device("a", 1)});
  EXPECT_EQ(WaitBurned(a, *simA, Device("a", 1)), UnitValues(Serial(1), MacBurned(1)));

  ASSERT_TRUE(b.StartStation());
  bool said = false;
  for (const std::string& l : b.station().lines()) {
    said = said || (l.rfind("log red", 0) == 0 && l.find("bench-7") != std::string::npos &&
                    l.find("local socket, server process") != std::string::npos);
  }
  EXPECT_TRUE(said) << b.Transcript();
  auto simB = b.StartSimulator({"--control", Device("b", 1)});
  ASSERT_TRUE(b.station().WaitFor(kBurnFailedLine, nullptr, 20000)) << b.Transcript();
  EXPECT_EQ(OnDevice(b, Device("b", 1)), UnitValues());
  simB->Command("unplug " + Device("b", 1));
  ASSERT_TRUE(simB->WaitFor("unplugged " + Device("b", 1)));

  // A supervisor cannot recover a connected station's reservations.
  StationProcess supervisor;
  supervisor.Write("velkids.ini", PoolIni());
  const ToolRun refused = RunTool(supervisor, {"--pool-recover", "bench-7", "--reason", "moved"});
  EXPECT_EQ(refused.status, 3);
  EXPECT_THAT(refused.err, HasSubstr("bench-7 is connected"));

  // The first one goes: the second claims the name at its next burn.
  ASSERT_EQ(a.CloseStation(), 0);
  EXPECT_EQ(BurnNext(b, *simB, Device("b", 2)), UnitValues(Serial(2), MacBurned(2)))
      << b.Transcript();
  ASSERT_EQ(b.CloseStation(), 0);
  auto pool = OpenPool();
  ASSERT_NE(pool, nullptr);
  std::vector<record::BurnAttempt> found;
  ASSERT_EQ(pool->Find("SN", Serial(2), {}, found), record::kJournalOk);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].station, "bench-7");
  EXPECT_EQ(Counts(*pool)["SN"].inDoubt, 0);
}

// A list file in each encoding the station reads lists in.
struct Encoded {
  const char* name;
  std::string bytes;
};

std::string Utf16(const std::string& ascii, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char c : ascii) {
    if (bigEndian) out += '\0';
    out += c;
    if (!bigEndian) out += '\0';
  }
  return out;
}

TEST_F(PoolLine, ImportReadsListsAsTheStationDoesAndRefusesValuesAlreadyInThePool) {
  StationRig rig;
  StationProcess& station = rig.station();
  station.Write("velkids.ini", PoolIni());
  const std::vector<Encoded> files = {
      {"utf-8", "U8-01\nU8-02\n\n  U8-03 \n"},
      {"utf-8 with mark", "\xEF\xBB\xBFU8M-01\r\nU8M-02\r\n"},
      {"utf-16le", Utf16("LE-01\r\nLE-02\r\n", false)},
      {"utf-16be", Utf16("BE-01\r\nBE-02\r\n", true)},
      {"utf-8 chinese", "序列-01\n序列-02\n"},
  };
  int expected = 0;
  for (const Encoded& f : files) {
    SCOPED_TRACE(f.name);
    station.Write("list.ids", f.bytes);
    const ToolRun run = RunTool(station, {"--pool-import", "SN", "list.ids"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const int added = f.bytes.find("03") != std::string::npos ? 3 : 2;
    expected += added;
    EXPECT_THAT(run.out, HasSubstr(std::to_string(added) + " values of SN added"));
  }

  // Again, with one new value: the rest are refused and listed.
  station.Write("again.ids", "U8-01\nU8-02\nU8-04\nU8-01\n");
  const ToolRun again = RunTool(station, {"--pool-import", "SN", "again.ids"});
  EXPECT_EQ(again.status, 1);
  EXPECT_THAT(again.out, HasSubstr("1 values of SN added"));
  EXPECT_THAT(again.out, HasSubstr("refused, already in the pool (2):\n  U8-01\n  U8-02\n"));
  EXPECT_THAT(again.out, HasSubstr("more than once in the file, added once (1):\n  U8-01\n"));

  // MAC values go in in the form burned; a list with an entry that is no
  // MAC address goes in not at all.
  station.Write("macs.ids", "001122334455\n00:11:22:33:44:55\n");
  const ToolRun macs = RunTool(station, {"--pool-import", "MAC", "macs.ids"});
  EXPECT_EQ(macs.status, 1);
  EXPECT_THAT(macs.out, HasSubstr("1 values of MAC added"));
  EXPECT_THAT(macs.out, HasSubstr("added once (1):\n  00:11:22:33:44:55\n"));
  station.Write("bad.ids", "001122334466\nnot-a-mac\n");
  const ToolRun bad = RunTool(station, {"--pool-import", "MAC", "bad.ids"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_THAT(bad.err, HasSubstr("not-a-mac"));

  const ToolRun unknown = RunTool(station, {"--pool-import", "Batch", "again.ids"});
  EXPECT_EQ(unknown.status, 3);
  EXPECT_THAT(unknown.err, HasSubstr("no item Batch"));

  const ToolRun status = RunTool(station, {"--pool-status"});
  EXPECT_EQ(status.status, 0) << status.err;
  auto pool = OpenPool();
  ASSERT_NE(pool, nullptr);
  auto counts = Counts(*pool);
  EXPECT_EQ(counts["SN"].free, expected + 1);
  EXPECT_EQ(counts["MAC"].free, 1);
  std::vector<record::BurnAttempt> none;
  EXPECT_EQ(pool->Find("", "x", {}, none), record::kJournalOk);
}

// A value the station cannot burn (here one put in the pool by hand
// before the pool kept kinds, first in line) is set aside with its reason
// and the burn refused in red; the next burn takes the next values. A
// station that declares an item as another kind than the pool's refuses
// every burn in red.
TEST_F(PoolLine, AValueNoStationCanBurnIsSetAsideAndAnotherKindIsRefused) {
  StationRig rig;
  StationProcess& station = rig.station();
  station.Write("velkids.ini", PoolIni());
  const ToolRun layout = RunTool(station, {"--pool-layout"});
  ASSERT_EQ(layout.status, 0) << layout.out << layout.err;
  EXPECT_THAT(layout.out, HasSubstr("is laid out (version " +
                                    std::to_string(record::pg::kPoolSchemaVersion) + ")"));
  ASSERT_TRUE(
      AdminSql("INSERT INTO velk.pool_value (item, value, import_time, import_by, "
               "import_source) VALUES ('MAC', '00-11-22', 'then', 'old', 'old.ids')"));
  ImportLists(station, 1, 5);
  ASSERT_TRUE(rig.StartStation());
  auto sim = rig.StartSimulator({"--control", Device("unit", 1)});
  std::string refusal;
  ASSERT_TRUE(
      station.WaitFor("log red replace ID 池的以下数据本工位无法烧写，已搁置", &refusal, 20000))
      << rig.Transcript();
  EXPECT_THAT(refusal, HasSubstr("MAC:00-11-22 (not a MAC address in the colon form)"));
  EXPECT_THAT(refusal, HasSubstr("--pool-release"));
  ASSERT_TRUE(station.WaitFor(kBurnFailedLine));
  EXPECT_EQ(OnDevice(rig, Device("unit", 1)), UnitValues()) << "nothing was written";
  sim->Command("unplug " + Device("unit", 1));
  ASSERT_TRUE(sim->WaitFor("unplugged " + Device("unit", 1)));
  EXPECT_EQ(BurnNext(rig, *sim, Device("unit", 2)), UnitValues(Serial(1), MacBurned(1)));
  EXPECT_EQ(BurnNext(rig, *sim, Device("unit", 3)), UnitValues(Serial(2), MacBurned(2)));
  ASSERT_EQ(rig.CloseStation(), 0);

  ToolRun status = RunTool(station, {"--pool-status"});
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_THAT(status.out, HasSubstr("  MAC 00-11-22\n    not a MAC address in the colon form; "
                                    "station " +
                                    plat::HostName() + ", login postgres, "));
  const ToolRun voided =
      RunTool(station, {"--journal-void", "00-11-22", "--reason", "no such MAC"});
  EXPECT_EQ(voided.status, 0) << voided.out << voided.err;
  EXPECT_THAT(voided.out, HasSubstr("value 00-11-22 of MAC: was set-aside: retired (void)"));
  auto pool = OpenPool();
  ASSERT_NE(pool, nullptr);
  auto counts = Counts(*pool);
  EXPECT_EQ(counts["MAC"].setAside, 0);
  EXPECT_EQ(counts["MAC"].voided, 1);
  EXPECT_EQ(counts["MAC"].burned, 2);

  // The same station declaring MAC a char item burns nothing.
  std::string ini = PoolIni();
  ini.replace(ini.find("mac.txt,mac"), 11, "mac.txt,char");
  station.Write("velkids.ini", ini);
  ASSERT_TRUE(rig.StartStation());
  sim->Command("plug-fresh " + Device("unit", 4));
  ASSERT_TRUE(station.WaitFor("log red replace ID 池中该数据项的类型与本工位", &refusal, 20000))
      << rig.Transcript();
  EXPECT_THAT(refusal, HasSubstr("MAC: mac"));
  ASSERT_TRUE(station.WaitFor(kBurnFailedLine));
  ASSERT_EQ(rig.CloseStation(), 0);
  EXPECT_EQ(OnDevice(rig, Device("unit", 4)), UnitValues());
  EXPECT_EQ(Counts(*pool)["MAC"].free, 3);
}

// PoolLowWarn: an item with fewer free values than it is said in red after
// every burn that leaves it so and at start, and --pool-status marks it.
TEST_F(PoolLine, AnItemRunningLowIsSaidAfterEachBurnAndAtStart) {
  constexpr const char* kLow = "log red append ID 池中以下数据项的可用数据少于 3 个";
  StationRig rig;
  StationProcess& station = rig.station();
  const auto times = [&station, kLow] {
    int n = 0;
    for (const std::string& l : station.lines()) n += l.rfind(kLow, 0) == 0 ? 1 : 0;
    return n;
  };
  std::string ini = PoolIni();
  ini.insert(ini.find('\n') + 1, "PoolLowWarn=3\n");
  station.Write("velkids.ini", ini);
  ImportLists(station, 1, 4);
  {
    ASSERT_TRUE(rig.StartStation()) << rig.Transcript();
    auto sim = rig.StartSimulator({"--control", Device("unit", 1)});
    ASSERT_NE(WaitBurned(rig, *sim, Device("unit", 1)).first, "") << rig.Transcript();
    ASSERT_NE(BurnNext(rig, *sim, Device("unit", 2)).first, "") << rig.Transcript();
    std::string said;
    ASSERT_TRUE(station.WaitFor(kLow, &said, 5000)) << rig.Transcript();
    EXPECT_THAT(Unwrapped(said), HasSubstr("SN: 2"));
    EXPECT_THAT(Unwrapped(said), HasSubstr("MAC: 2"));
    EXPECT_THAT(Unwrapped(said), HasSubstr("--pool-import"));
    ASSERT_EQ(rig.CloseStation(), 0);
    // Not at start (4 free) nor after the first burn (3 free).
    EXPECT_EQ(times(), 1) << rig.Transcript();
  }
  ASSERT_TRUE(rig.StartStation()) << rig.Transcript();
  if (times() < 2) station.WaitFor(kLow, nullptr, 5000);
  EXPECT_EQ(times(), 2) << rig.Transcript();  // and at start
  ASSERT_EQ(rig.CloseStation(), 0);
  const ToolRun status = RunTool(station, {"--pool-status"});
  ASSERT_EQ(status.status, 0) << status.out << status.err;
  EXPECT_THAT(status.out, HasSubstr("LOW: fewer than PoolLowWarn=3 free")) << status.out;
}

// An item's own PoolLowWarn in the [PoolLowWarn] section wins over the
// option section's: MAC is low under 10 from the start, SN under 3 only
// after its second burn, each said under its own bound; an item's own 0
// never says it, whatever the option section says.
TEST_F(PoolLine, EachItemRunsLowUnderItsOwnBound) {
  constexpr const char* kLowPrefix = "log red append ID 池中以下数据项的可用数据少于 ";
  StationRig rig;
  StationProcess& station = rig.station();
  // The red low texts said so far, unwrapped.
  const auto said = [&station, kLowPrefix] {
    std::vector<std::string> texts;
    for (const std::string& l : station.lines()) {
      if (l.rfind(kLowPrefix, 0) == 0) texts.push_back(Unwrapped(l));
    }
    return texts;
  };
  std::string ini = PoolIni();
  ini.insert(ini.find('\n') + 1, "PoolLowWarn=3\n");
  station.Write("velkids.ini", ini + "[PoolLowWarn]\nmac=10\n");
  ImportLists(station, 1, 4);
  // Waits until n have been said (the station's output is read while it
  // is waited for).
  const auto saidTimes = [&said, &station, kLowPrefix](std::size_t n) {
    for (int i = 0; i < 50 && said().size() < n; ++i) station.WaitFor(kLowPrefix, nullptr, 100);
    return said().size() == n;
  };
  ASSERT_TRUE(rig.StartStation()) << rig.Transcript();
  ASSERT_TRUE(saidTimes(1)) << rig.Transcript();
  EXPECT_THAT(said().back(), HasSubstr("少于 10 个"));
  EXPECT_THAT(said().back(), HasSubstr("MAC: 4"));
  EXPECT_THAT(said().back(), Not(HasSubstr("SN: ")));
  auto sim = rig.StartSimulator({"--control", Device("unit", 1)});
  ASSERT_NE(WaitBurned(rig, *sim, Device("unit", 1)).first, "") << rig.Transcript();
  ASSERT_NE(BurnNext(rig, *sim, Device("unit", 2)).first, "") << rig.Transcript();
  ASSERT_TRUE(saidTimes(3)) << rig.Transcript();
  EXPECT_THAT(said()[1], HasSubstr("MAC: 3"));  // SN's 3 left are not fewer than 3
  EXPECT_THAT(said()[1], Not(HasSubstr("SN: ")));
  // One list under each bound, in the items' order.
  const std::string both = said()[2];
  const std::size_t under3 = both.find("少于 3 个"), sn = both.find("SN: 2");
  const std::size_t under10 = both.find("少于 10 个"), mac = both.find("MAC: 2");
  ASSERT_NE(mac, std::string::npos) << both;
  EXPECT_TRUE(under3 < sn && sn < under10 && under10 < mac) << both;
  ASSERT_EQ(rig.CloseStation(), 0);
  const auto statusLine = [](const std::string& out, const std::string& item) {
    const std::size_t at = out.find("\n" + item + " ");
    return at == std::string::npos ? "" : out.substr(at + 1, out.find('\n', at + 1) - at - 1);
  };
  ToolRun status = RunTool(station, {"--pool-status"});
  ASSERT_EQ(status.status, 0) << status.out << status.err;
  EXPECT_THAT(statusLine(status.out, "SN"), HasSubstr("LOW: fewer than PoolLowWarn=3 free"))
      << status.out;
  EXPECT_THAT(statusLine(status.out, "MAC"), HasSubstr("LOW: fewer than PoolLowWarn=10 free"))
      << status.out;

  station.Write("velkids.ini", ini + "[PoolLowWarn]\nMAC=10\nSN=0\n");
  status = RunTool(station, {"--pool-status"});
  ASSERT_EQ(status.status, 0) << status.out << status.err;
  EXPECT_THAT(statusLine(status.out, "SN"), Not(HasSubstr("LOW"))) << status.out;
  EXPECT_THAT(statusLine(status.out, "MAC"), HasSubstr("LOW: fewer than PoolLowWarn=10 free"));
}

TEST_F(PoolLine, APasswordInVelkidsIniIsRefusedAndNothingIsBurned) {
  StationRig rig;
  rig.station().Write("velkids.ini", PoolIni("dbname=postgres password=secret"));
  const ToolRun tool = RunTool(rig.station(), {"--pool-status"});
  EXPECT_EQ(tool.status, 3);
  EXPECT_THAT(tool.err, HasSubstr("holds a password"));
  EXPECT_THAT(tool.err, Not(HasSubstr("secret")));

  ASSERT_TRUE(rig.StartStation());
  std::string said;
  for (const std::string& l : rig.station().lines()) {
    if (l.rfind("log red append ID 池的连接字符串中含有密码", 0) == 0) said = l;
  }
  EXPECT_THAT(said, HasSubstr("pool 选项修正之前不烧写")) << rig.Transcript();
  EXPECT_THAT(said, Not(HasSubstr("secret")));
  auto sim = rig.StartSimulator({"--control", Device("unit", 1)});
  ASSERT_TRUE(rig.station().WaitFor(kBurnFailedLine, nullptr, 20000)) << rig.Transcript();
  ASSERT_EQ(rig.CloseStation(), 0);
  EXPECT_EQ(OnDevice(rig, Device("unit", 1)), UnitValues());
}

std::string WithOption(const std::string& ini, const std::string& line) {
  std::string out = ini;
  out.replace(out.find("[filelist]"), 0, line + "\n");
  return out;
}

// The server goes away while the unit's completion is on its way: the
// burned unit's completion is kept in the spool beside velkids.ini, the
// close says so in red (and in a box), and the next start writes it before
// its recovery, so that the unit is burned, not in doubt.
// A read-back with the pool says what the pool knows of every value, as
// with the local journal: burned on this unit, held by another unit (red),
// unknown to it once a supervisor voided it.
TEST_F(PoolLine, AReadBackSaysWhatThePoolKnowsOfEveryValue) {
  StationRig rig;
  StationProcess& station = rig.station();
  station.Write("velkids.ini", PoolIni());
  ImportLists(station, 1, 5);
  ASSERT_TRUE(rig.StartStation());
  auto sim = rig.StartSimulator({"--control", Device("unit", 1)});
  EXPECT_EQ(WaitBurned(rig, *sim, Device("unit", 1)), UnitValues(Serial(1), MacBurned(1)));
  EXPECT_EQ(BurnNext(rig, *sim, Device("unit", 2)), UnitValues(Serial(2), MacBurned(2)));
  ASSERT_EQ(rig.CloseStation(), 0);
  const ToolRun voided = RunTool(station, {"--journal-void", Serial(2), "--reason", "scrapped"});
  ASSERT_EQ(voided.status, 0) << voided.out << voided.err;

  ASSERT_TRUE(rig.StartStation());
  station.Send("read-mode");
  ASSERT_TRUE(station.Sync());
  std::filesystem::copy_file(rig.simDir() + "/" + Device("unit", 1) + ".area",
                             rig.simDir() + "/clone.area");
  struct Case {
    std::string unit;
    std::string start;  // of the record's word
    std::string has;
  };
  const Case cases[] = {
      {Device("unit", 1), "log green append 烧写记录：", "SN:" + Serial(1) + "\\r\\n已于 "},
      {"clone", "log red append 烧写记录：", "属于另一台设备"},
      {Device("unit", 2), "log text append 烧写记录：",
       "SN:" + Serial(2) + "\\r\\n烧写记录中没有这个数据"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    sim->Command("plug " + c.unit);
    ASSERT_TRUE(station.WaitFor(kReadLine, nullptr, 20000)) << rig.Transcript();
    std::string word;
    ASSERT_TRUE(station.WaitFor("log ", &word, 20000)) << rig.Transcript();
    EXPECT_EQ(word.rfind(c.start, 0), 0u) << word;
    EXPECT_THAT(word, HasSubstr(c.has));
    sim->Command("unplug " + c.unit);
    ASSERT_TRUE(sim->WaitFor("unplugged " + c.unit));
  }
  ASSERT_EQ(rig.CloseStation(), 0);
}

TEST_F(PoolLine, ACompletionTheServerNeverGotIsWrittenAtTheNextStartNotPutInDoubt) {
  const char* ctl = std::getenv("VELKSN_PG_CTL");
  ASSERT_NE(ctl, nullptr) << "run beside tests/support/with-pg-server";
  StationRig rig;
  rig.station().Write("velkids.ini", WithOption(PoolIni(), "PoolTimeout=30000"));
  ImportLists(rig.station(), 1, 5);
  // Every completion as burned waits on the server until it is stopped.
  ASSERT_TRUE(
      AdminSql("CREATE FUNCTION velk.test_hold() RETURNS trigger LANGUAGE plpgsql AS "
               "$$ BEGIN PERFORM pg_sleep(60); RETURN NEW; END $$; "
               "CREATE TRIGGER test_hold BEFORE UPDATE ON velk.attempt FOR EACH ROW "
               "WHEN (NEW.state = 'burned') EXECUTE PROCEDURE velk.test_hold()"));
  ASSERT_TRUE(rig.StartStation());
  auto sim = rig.StartSimulator({"--control", Device("unit", 1)});
  bool held = false;
  for (int i = 0; i < 400 && !held; ++i) {
    held = SleepingSessions() > 0;
    if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(held) << rig.Transcript();
  // Started again however the test ends.
  const std::string start = std::string(ctl) + " start";
  std::unique_ptr<const char, void (*)(const char*)> serverBack(
      start.c_str(), [](const char* command) { (void)std::system(command); });
  ASSERT_EQ(std::system((std::string(ctl) + " stop").c_str()), 0);
  std::string kept;
  ASSERT_TRUE(rig.station().WaitFor("log red append 无法连接 ID 池的服务器：", &kept, 20000))
      << rig.Transcript();
  EXPECT_THAT(Unwrapped(kept), HasSubstr(kPoolSpool)) << kept;
  ASSERT_TRUE(sim->WaitFor("unplugged " + Device("unit", 1))) << rig.Transcript();
  EXPECT_EQ(OnDevice(rig, Device("unit", 1)), UnitValues(Serial(1), MacBurned(1)));
  EXPECT_TRUE(rig.station().Exists(kPoolSpool));

  // Closed while the server is away: said in red and in a box.
  rig.station().Send("close");
  std::string closing;
  ASSERT_TRUE(rig.station().WaitFor("log red append 以下烧写的结果还没有写入 ID 池", &closing))
      << rig.Transcript();
  EXPECT_THAT(closing, HasSubstr(" burned SN:" + Serial(1) + " MAC:" + MacBurned(1)));
  EXPECT_THAT(closing, HasSubstr(kPoolSpool));
  EXPECT_THAT(Unwrapped(closing), HasSubstr("下次启动时首先写入 ID 池"));
  ASSERT_TRUE(rig.station().WaitFor("box warning ok ")) << rig.Transcript();
  rig.station().Send("ok");
  ASSERT_EQ(rig.station().Wait(), 0);
  EXPECT_TRUE(rig.station().Exists(kPoolSpool));

  serverBack.release();
  ASSERT_EQ(std::system(start.c_str()), 0);
  ASSERT_TRUE(AdminSql("DROP TRIGGER test_hold ON velk.attempt"));
  {
    auto pool = OpenPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(Counts(*pool)["SN"].reserved, 1) << "not written while the station was closed";
  }
  const std::size_t firstRun = rig.station().lines().size();
  ASSERT_TRUE(rig.StartStation());
  EXPECT_FALSE(rig.station().Exists(kPoolSpool));
  EXPECT_TRUE(rig.startWarnings().empty()) << rig.Transcript();
  ASSERT_EQ(rig.CloseStation(), 0);
  const std::vector<std::string> secondRun(
      rig.station().lines().begin() + static_cast<long>(firstRun), rig.station().lines().end());
  EXPECT_EQ(CountLines(secondRun, "log red"), 0) << rig.Transcript();
  auto pool = OpenPool();
  ASSERT_NE(pool, nullptr);
  const std::vector<record::BurnAttempt> all = Attempts(*pool);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].state, record::AttemptState::kBurned) << AttemptsText(*pool);
  EXPECT_EQ(InRecord(all[0]), UnitValues(Serial(1), MacBurned(1)));
  auto counts = Counts(*pool);
  EXPECT_EQ(counts["SN"].burned, 1);
  EXPECT_EQ(counts["SN"].inDoubt + counts["SN"].reserved, 0);
}

// A spool file cut short or garbled is set aside and said in red; the
// attempt it named is treated as any left reserved: put in doubt.
TEST_F(PoolLine, ASpoolFileCutShortOrGarbledIsSetAsideAndItsBurnGoesInDoubt) {
  StationRig rig;
  rig.station().Write("velkids.ini", PoolIni());
  ImportLists(rig.station(), 1, 10);
  const std::pair<const char*, int> cases[] = {{"cut short", 0}, {"garbled", 1}};
  int k = 0;
  for (const auto& [name, garble] : cases) {
    SCOPED_TRACE(name);
    ++k;
    record::BurnAttempt left;
    {
      auto pool = OpenPool();
      ASSERT_NE(pool, nullptr);
      left.station = plat::HostName();
      left.operatorLogin = "earlier run";
      left.unit.devicePath = "sim:" + rig.simDir() + "/unit-0000.sock";
      for (const char* item : {"SN", "MAC"}) {
        left.items.push_back(
            record::ItemValue{item, "", false, true, item == std::string("MAC") ? "mac" : "char"});
      }
      ASSERT_EQ(pool->Reserve(left, nullptr), record::kJournalOk) << pool->Detail();
    }
    std::string text = record::SpoolText(
        plat::HostName(),
        {record::KeptCompletion{left.id, record::Completion{true, 0, "", true, ""},
                                "2026-01-02T03:04:05.678Z", ""}});
    if (garble != 0) {
      text[text.find("\nc ") + 5] ^= 1;
    } else {
      text.resize(text.size() - 12);
    }
    rig.station().Write(kPoolSpool, text);
    ASSERT_TRUE(rig.StartStation());
    bool said = false;
    bool doubt = false;
    for (const std::string& l : rig.station().lines()) {
      said = said || (l.rfind("log red append 待写入 ID 池的烧写结果文件无法使用", 0) == 0 &&
                      l.find(std::string(kPoolSpool) + ".damaged") != std::string::npos);
      doubt = doubt || (l.rfind("log red", 0) == 0 && l.find(Serial(k)) != std::string::npos);
    }
    EXPECT_TRUE(said) << rig.Transcript();
    EXPECT_TRUE(doubt) << rig.Transcript();
    EXPECT_FALSE(rig.station().Exists(kPoolSpool));
    // The second set beside the first, which stays as it was.
    EXPECT_EQ(rig.station().Read(std::string(kPoolSpool) + (k == 1 ? ".damaged" : ".damaged.2")),
              text);
    ASSERT_EQ(rig.CloseStation(), 0);
    auto pool = OpenPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(Counts(*pool)["SN"].inDoubt, k);
  }
}

// A pool over TCP without encryption is said in red once at start, naming
// the server; over the local socket it is not.
TEST_F(PoolLine, AnUnencryptedNetworkConnectionToThePoolIsSaidOnceAtStart) {
  const char* port = std::getenv("VELKSN_PG_TCP_PORT");
  ASSERT_NE(port, nullptr) << "run beside tests/support/with-pg-server --tcp";
  const std::string warning = "log red append 与 ID 池服务器的网络连接没有加密";
  {
    StationRig tcp;
    tcp.station().Write("velkids.ini",
                        PoolIni(std::string("host=127.0.0.1 port=") + port + " dbname=postgres"));
    ImportLists(tcp.station(), 1, 5);
    ASSERT_TRUE(tcp.StartStation());
    auto sim = tcp.StartSimulator({"--control", Device("unit", 1)});
    EXPECT_EQ(WaitBurned(tcp, *sim, Device("unit", 1)), UnitValues(Serial(1), MacBurned(1)));
    ASSERT_EQ(tcp.CloseStation(), 0);
    EXPECT_EQ(CountLines(tcp.station().lines(), warning), 1) << tcp.Transcript();
    for (const std::string& l : tcp.station().lines()) {
      if (l.rfind(warning, 0) == 0) {
        EXPECT_THAT(Unwrapped(l), HasSubstr("sslmode=verify-full"));
        EXPECT_THAT(l, HasSubstr(std::string("127.0.0.1:") + port));
      }
    }
  }
  StationRig local;
  local.station().Write("velkids.ini", PoolIni());
  ASSERT_TRUE(local.StartStation());
  ASSERT_EQ(local.CloseStation(), 0);
  EXPECT_EQ(CountLines(local.station().lines(), warning), 0) << local.Transcript();
}

// libpq quotes what it cannot read of a connection string, a URI whole: no
// part of a secret in one reaches the station's log, its errors, or the
// tools' output.
TEST_F(PoolLine, AnUnreadableConnectionStringIsNeverShownInAnyPart) {
  const char* cases[] = {
      "postgresql://line:Zq9%zzSecret@localhost/postgres",
      "postgresql://line:Zq9Secret@localhost/postgres?sslmode==x",
      "host=localhost password=Zq9 Secret",
      "host=localhost dbname=postgres passwordZq9Secret",
  };
  for (const char* conninfo : cases) {
    SCOPED_TRACE(conninfo);
    StationRig rig;
    rig.station().Write("velkids.ini", PoolIni(conninfo));
    const ToolRun tool = RunTool(rig.station(), {"--pool-status"});
    EXPECT_EQ(tool.status, 3);
    EXPECT_THAT(tool.err, HasSubstr("velkids.ini pool"));
    ASSERT_TRUE(rig.StartStation());
    ASSERT_EQ(rig.CloseStation(), 0);
    std::string all = tool.out + tool.err + rig.Transcript();
    for (const char* part : {"Zq9", "Secret", "%zz"}) {
      EXPECT_THAT(all, Not(HasSubstr(part))) << all;
    }
    EXPECT_THAT(rig.Transcript(), HasSubstr("log red append ")) << "the refusal is said";
  }
}

// A unit burned at one station of the line is brought to another: the pool
// knows it by its serial number, so automatic operation leaves it alone
// and the log names what it holds; the operator's rework gives it new
// values and supersedes the first station's burn in the pool.
TEST_F(PoolLine, AUnitBurnedAtAnotherStationIsBurnedAgainOnlyAsAReworkThatSupersedesItsBurn) {
  StationRig a;
  StationRig b;
  for (auto [rig, name] : {std::pair{&a, "bench-a"}, std::pair{&b, "bench-b"}}) {
    std::string ini = PoolIni();
    ini.replace(ini.find("[filelist]"), 0, std::string("station=") + name + "\n");
    rig->station().Write("velkids.ini", ini);
  }
  ImportLists(a.station(), 1, 10);
  ASSERT_TRUE(a.StartStation());
  {
    auto sim = a.StartSimulator({"--control", "unit"});
    EXPECT_EQ(WaitBurned(a, *sim, "unit"), UnitValues(Serial(1), MacBurned(1)));
  }
  ASSERT_EQ(a.CloseStation(), 0);
  // The unit, as it is, goes to the other station's bench.
  for (const char* file : {"unit.area", "unit.serial"}) {
    ASSERT_TRUE(std::filesystem::copy_file(a.simDir() + "/" + file, b.simDir() + "/" + file));
  }
  ASSERT_TRUE(b.StartStation());
  auto sim = b.StartSimulator({"--control", "unit"});
  std::string notice;
  ASSERT_TRUE(b.station().WaitFor("log red append 该设备已于 ", &notice, 20000)) << b.Transcript();
  EXPECT_THAT(notice, HasSubstr("\\r\\nSN:" + Serial(1) + "\\r\\nMAC:" + MacBurned(1)));
  ASSERT_TRUE(b.station().Sync());
  EXPECT_TRUE(SummariesIn(b.station().lines()).empty());
  b.station().Send("burn");
  EXPECT_EQ(WaitBurned(b, *sim, "unit"), UnitValues(Serial(2), MacBurned(2)));
  ASSERT_EQ(b.CloseStation(), 0);
  EXPECT_EQ(OnDevice(b, "unit"), UnitValues(Serial(2), MacBurned(2)));

  auto pool = OpenPool();
  ASSERT_NE(pool, nullptr);
  const std::vector<record::BurnAttempt> attempts = Attempts(*pool);
  ASSERT_EQ(attempts.size(), 2u) << AttemptsText(*pool);
  EXPECT_EQ(attempts[0].station, "bench-a");
  EXPECT_EQ(attempts[0].state, record::AttemptState::kBurned);
  EXPECT_EQ(attempts[0].supersededBy, attempts[1].id);
  EXPECT_EQ(attempts[1].station, "bench-b");
  EXPECT_EQ(attempts[1].supersededBy, 0);
  EXPECT_EQ(attempts[0].unit.usbSerial, attempts[1].unit.usbSerial);
  EXPECT_FALSE(attempts[0].unit.usbSerial.empty());
  // The first values stay burned, never handed out again.
  auto counts = Counts(*pool);
  EXPECT_EQ(counts["SN"].burned, 2);
  EXPECT_EQ(counts["SN"].free, 8);
}

// A unit burned with the no-read flag, back for a rework while
// verification is on, is refused before anything is taken from the pool or
// written to it.
TEST_F(PoolLine, AUnitWithTheNoReadFlagTakesNoValueFromThePoolWhenVerificationIsOn) {
  StationRig rig;
  std::string ini = PoolIni();
  ini.replace(ini.find("BurnFlag=0"), 10, "BurnFlag=2");  // always set
  rig.station().Write("velkids.ini", ini);
  ImportLists(rig.station(), 1, 10);
  ASSERT_TRUE(rig.StartStation());
  auto sim = rig.StartSimulator({"--control", "unit"});
  EXPECT_EQ(WaitBurned(rig, *sim, "unit"), UnitValues(Serial(1), MacBurned(1)));
  sim->Command("plug unit");
  ASSERT_TRUE(rig.station().WaitFor(kArrivedLine));
  ASSERT_TRUE(rig.station().Sync());
  rig.station().Send("burn");
  std::string refused;
  ASSERT_TRUE(rig.station().WaitFor("log red replace 该设备已设置禁读标志位", &refused, 20000))
      << rig.Transcript();
  EXPECT_THAT(refused, HasSubstr("Verify=0"));
  ASSERT_TRUE(rig.station().Sync());
  ASSERT_EQ(rig.CloseStation(), 0);
  auto pool = OpenPool();
  ASSERT_NE(pool, nullptr);
  auto counts = Counts(*pool);
  EXPECT_EQ(counts["SN"].burned, 1);
  EXPECT_EQ(counts["SN"].free, 9) << AttemptsText(*pool);
  EXPECT_EQ(counts["SN"].inDoubt + counts["SN"].reserved, 0);
  EXPECT_EQ(Attempts(*pool).size(), 1u) << AttemptsText(*pool);
}

// A supervisor's copy of the tools beside a running station.
std::unique_ptr<StationProcess> Supervisor() {
  auto supervisor = std::make_unique<StationProcess>();
  supervisor->Write("velkids.ini", PoolIni());
  return supervisor;
}

// The red log lines that hold piece.
std::vector<std::string> RedLinesWith(const std::vector<std::string>& lines,
                                      const std::string& piece) {
  std::vector<std::string> found;
  for (const std::string& l : lines) {
    if (l.rfind("log red", 0) == 0 && Unwrapped(l).find(piece) != std::string::npos) {
      found.push_back(l);
    }
  }
  return found;
}

// One MAC address in several spellings is one value of the pool: an import
// adds it once, a later import of another spelling is refused although the
// value is burned by then, one unit gets it, spelled as the pool holds it,
// and the record's tools find it in any spelling.
TEST_F(PoolLine, OneMacInSeveralSpellingsReachesOneUnitSpelledAsThePoolHoldsIt) {
  StationRig rig;
  StationProcess& station = rig.station();
  station.Write("velkids.ini", PoolIni());
  auto supervisor = Supervisor();
  WriteLists(*supervisor, 1, 5);
  ASSERT_EQ(RunTool(*supervisor, {"--pool-import", "SN", "serials.ids"}).status, 0);
  supervisor->Write("macs.ids",
                    "001122aabb01\r\n001122AABB01\r\n00:11:22:Aa:bB:01\r\n001122AABB02\r\n");
  const ToolRun first = RunTool(*supervisor, {"--pool-import", "MAC", "macs.ids"});
  EXPECT_EQ(first.status, 1) << first.out << first.err;
  EXPECT_THAT(first.out, HasSubstr("2 values of MAC added"));
  EXPECT_THAT(first.out, HasSubstr("added once (2):\n  00:11:22:AA:BB:01\n  00:11:22:Aa:bB:01\n"));

  ASSERT_TRUE(rig.StartStation());
  auto sim = rig.StartSimulator({"--control", Device("unit", 1)});
  EXPECT_EQ(WaitBurned(rig, *sim, Device("unit", 1)), UnitValues(Serial(1), "00:11:22:aa:bb:01"));
  EXPECT_EQ(BurnNext(rig, *sim, Device("unit", 2)), UnitValues(Serial(2), "00:11:22:AA:BB:02"));
  // Burned by now, the address in yet another spelling is refused.
  supervisor->Write("more.ids", "00:11:22:aA:Bb:01\r\n001122AABB03\r\n");
  const ToolRun again = RunTool(*supervisor, {"--pool-import", "MAC", "more.ids"});
  EXPECT_EQ(again.status, 1) << again.out << again.err;
  EXPECT_THAT(again.out, HasSubstr("1 values of MAC added"));
  EXPECT_THAT(again.out, HasSubstr("refused, already in the pool (1):\n  00:11:22:aA:Bb:01\n"));
  EXPECT_EQ(BurnNext(rig, *sim, Device("unit", 3)), UnitValues(Serial(3), "00:11:22:AA:BB:03"));
  ASSERT_EQ(rig.CloseStation(), 0);
  EXPECT_EQ(OnDevice(rig, Device("unit", 1)), UnitValues(Serial(1), "00:11:22:aa:bb:01"));

  for (const char* spelling : {"001122AABB01", "00:11:22:Aa:bB:01", "00-11-22-AA-BB-01"}) {
    SCOPED_TRACE(spelling);
    const ToolRun find = RunTool(*supervisor, {"--journal-find", spelling});
    EXPECT_EQ(find.status, 0) << find.out << find.err;
    EXPECT_THAT(find.out, HasSubstr("attempt 1 burned"));
    EXPECT_THAT(find.out, HasSubstr("00:11:22:aa:bb:01"));
    EXPECT_THAT(find.out, Not(HasSubstr("attempt 2")));
  }
  auto pool = OpenPool();
  ASSERT_NE(pool, nullptr);
  auto counts = Counts(*pool);
  EXPECT_EQ(counts["MAC"].burned, 3) << AttemptsText(*pool);
  EXPECT_EQ(counts["MAC"].free, 0);
}

// A value this station cannot burn never reaches a unit: one its code page
// cannot spell (a list meant for another station), or a MAC address whose
// digits are not all hexadecimal put in the pool by hand (an import refuses
// it). It is set aside, the burn refused naming it, and the next unit gets
// the next values.
TEST_F(PoolLine, AValueThisStationCannotSpellOrThatIsNoMacIsSetAsideNeverBurned) {
  struct Case {
    const char* name;
    const char* codePage;
    const char* item;
    std::string value;  // UTF-8
    const char* shown;  // of the value, as the station's log shows it
    const char* why;
  };
  const Case cases[] = {
      {"GBK station", "936", "SN",
       "W3-B\xC3\xA4"
       "cker-0001",
       "-0001", "cannot be written in this station's code page"},
      {"Western station", "1252", "SN", "W3-\xE5\x8C\x97\xE4\xBA\xAC-0001", "-0001",
       "cannot be written in this station's code page"},
      {"no MAC", "65001", "MAC", "02:AB:00:00:00:1G", "MAC:02:AB:00:00:00:1G",
       "a MAC address whose digits are not all hexadecimal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    StationRig rig;
    StationProcess& station = rig.station();
    station.Write("velkids.ini", PoolIni());
    if (c.item == std::string("MAC")) {
      station.Write("bad.ids", c.value + "\n");
      const ToolRun refused = RunTool(station, {"--pool-import", "MAC", "bad.ids"});
      EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
      EXPECT_THAT(refused.err, HasSubstr(c.value));
      ASSERT_EQ(RunTool(station, {"--pool-layout"}).status, 0);
      ASSERT_TRUE(
          AdminSql("INSERT INTO velk.pool_value (item, value, import_time, import_by, "
                   "import_source) VALUES ('MAC', '" +
                   c.value + "', 'then', 'old', 'old.ids')"));
    } else {
      station.Write("other.ids", c.value + "\n");
      ASSERT_EQ(RunTool(station, {"--pool-import", "SN", "other.ids"}).status, 0);
    }
    ImportLists(station, 1, 5);
    ASSERT_TRUE(rig.StartStation({std::string("VELKSN_CODEPAGE=") + c.codePage}));
    auto sim = rig.StartSimulator({"--control", Device("unit", 1)});
    std::string refusal;
    bool refused = false;
    while (!refused && station.WaitFor("log red replace ", &refusal, 20000)) {
      refused = Unwrapped(refusal).find(c.why) != std::string::npos;
    }
    ASSERT_TRUE(refused) << rig.Transcript();
    EXPECT_THAT(refusal, HasSubstr(c.shown));
    ASSERT_TRUE(station.Sync());
    EXPECT_EQ(OnDevice(rig, Device("unit", 1)), UnitValues()) << "nothing was written";
    sim->Command("unplug " + Device("unit", 1));
    ASSERT_TRUE(sim->WaitFor("unplugged " + Device("unit", 1)));
    // The summary's heading is '?' in a Western code page: the device is
    // read instead.
    sim->Command("plug-fresh " + Device("unit", 2));
    ASSERT_TRUE(sim->WaitFor("unplugged " + Device("unit", 2), 20000)) << rig.Transcript();
    ASSERT_TRUE(station.Sync());
    EXPECT_EQ(OnDevice(rig, Device("unit", 2)), UnitValues(Serial(1), MacBurned(1)))
        << rig.Transcript();
    ASSERT_EQ(rig.CloseStation(), 0);
    auto pool = OpenPool();
    ASSERT_NE(pool, nullptr);
    auto counts = Counts(*pool);
    EXPECT_EQ(counts[c.item].setAside, 1) << AttemptsText(*pool);
    EXPECT_EQ(counts["SN"].burned, 1);
    EXPECT_EQ(counts["MAC"].burned, 1);
  }
}

// A MAC address scanned with a digit that is not hexadecimal is refused
// naming it before anything goes to the pool; the unit stays ready and the
// next complete scan burns it.
TEST_F(PoolLine, AScannedMacThatIsNoneIsRefusedByNameAndNeverReachesThePool) {
  StationRig rig("scan");
  StationProcess& station = rig.station();
  std::string ini = station.Read("velkids.ini");
  ini.replace(ini.find("path="), 0, std::string("pool=") + kPoolSetting + "\n");
  station.Write("velkids.ini", ini);
  ASSERT_TRUE(rig.StartStation());
  auto sim = rig.StartSimulator({"--control", "unit"});
  ASSERT_TRUE(station.WaitFor(kArrivedLine));
  for (const char* command :
       {"type 1 SN000101", "enter 1", "type 2 02:AB:00:00:00:1G", "enter 2"}) {
    station.Send(command);
  }
  ASSERT_TRUE(station.Sync());
  EXPECT_EQ(SummariesIn(station.lines()).size(), 0u) << rig.Transcript();
  EXPECT_EQ(RedLinesWith(station.lines(), "02:AB:00:00:00:1G").size(), 1u) << rig.Transcript();
  EXPECT_EQ(rig.ImageOf("unit"), "");
  for (const char* command :
       {"type 1 SN000101", "enter 1", "type 2 00:11:22:33:44:55", "enter 2"}) {
    station.Send(command);
  }
  ASSERT_TRUE(station.WaitFor(kSummaryLine, nullptr, 20000)) << rig.Transcript();
  ASSERT_TRUE(station.Sync());
  ASSERT_EQ(rig.CloseStation(), 0);
  EXPECT_EQ(OnDevice(rig, "unit"), UnitValues("SN000101", "00:11:22:33:44:55"));
  auto pool = OpenPool();
  ASSERT_NE(pool, nullptr);
  const std::vector<record::BurnAttempt> attempts = Attempts(*pool);
  ASSERT_EQ(attempts.size(), 1u) << AttemptsText(*pool);
  EXPECT_EQ(attempts[0].state, record::AttemptState::kBurned);
  EXPECT_EQ(InRecord(attempts[0]), UnitValues("SN000101", "00:11:22:33:44:55"));
}

// An auto-increase station keeps its record in the pool: units that got a
// counter's value while it was unticked keep it, and ticked again the
// counter passes over it (the station's own look-up in the pool) instead of
// giving it to a further unit.
TEST_F(PoolLine, ACounterTickedAgainNeverGivesAValueUnitsInThePoolAlreadyHave) {
  StationRig rig("auto-increase");
  StationProcess& station = rig.station();
  std::string ini = station.Read("velkids.ini");
  ini.replace(ini.find("path="), 0, std::string("pool=") + kPoolSetting + "\n");
  station.Write("velkids.ini", ini);
  ASSERT_TRUE(rig.StartStation());
  auto sim = rig.StartSimulator({"--control", Device("unit", 1)});
  std::vector<std::string> serials;
  for (const char* step : {"", "increase 1 off", "", "increase 1 on"}) {
    if (*step != '\0') station.Send(step);
    const std::string device = Device("unit", static_cast<int>(serials.size()) + 1);
    if (!serials.empty()) sim->Command("plug-fresh " + device);
    serials.push_back(WaitBurned(rig, *sim, device).first);
    ASSERT_FALSE(serials.back().empty()) << rig.Transcript();
    ASSERT_TRUE(station.Sync());
  }
  ASSERT_EQ(rig.CloseStation(), 0);
  EXPECT_EQ(serials, (std::vector<std::string>{"SN000001", "SN000002", "SN000002", "SN000003"}));
  EXPECT_EQ(RedLinesWith(station.lines(), "SN:SN000002").size(), 1u) << rig.Transcript();
  EXPECT_EQ(OnDevice(rig, Device("unit", 4)).first, "SN000003");
  auto pool = OpenPool();
  ASSERT_NE(pool, nullptr);
  std::vector<record::BurnAttempt> found;
  ASSERT_EQ(pool->Find("SN", "SN000002", {}, found), record::kJournalOk);
  ASSERT_EQ(found.size(), 2u) << AttemptsText(*pool);
  for (const record::BurnAttempt& a : found) {
    EXPECT_EQ(a.state, record::AttemptState::kBurned);
    EXPECT_TRUE(a.items[0].shared) << "attempt " << a.id;
  }
}

}  // namespace
}  // namespace velk::test
