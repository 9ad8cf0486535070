// The gang station on the shared ID pool: the real VelkSN --headless with
// a [slots] section and the pool option, against a real PostgreSQL server
// that the test program runs beside (tests/support/with-pg-server), each
// slot reserving its values from the pool on a session of its own. What
// the devices hold is read out of their images with mtools.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gang_lines.h"
#include "pool_lines.h"
#include "record/pool_journal.h"
#include "station_rig.h"

namespace velk::test {
namespace {

using ::testing::HasSubstr;

// List items from the pool, automatic operation, one slot per simulated
// name.
void WritePoolGang(StationProcess& station, const std::vector<std::string>& names,
                   const std::string& extraOption = "") {
  std::string ini =
      "[option]\nmode=0\nRW=0\nautoop=1\nBurnFlag=0\npath=\\id\\\nstation=gang-1\npool=" +
      std::string(kPoolSetting) + "\n" + extraOption +
      "[filelist]\nsn=SN,sn.txt,char\nmac=MAC,mac.txt,mac\n";
  // No names: a station of one unit on the same pool.
  if (!names.empty()) ini += "[slots]\n";
  for (const std::string& n : names) ini += "S-" + n + "=sim:" + n + "\n";
  station.Write("velkids.ini", ini);
}

void ImportValues(StationProcess& station, int count) {
  std::string serials;
  std::string macs;
  for (int k = 1; k <= count; ++k) {
    serials += Serial(k) + "\n";
    macs += "001122AABB" + Hex2(k) + "\n";
  }
  station.Write("serials.ids", serials);
  station.Write("macs.ids", macs);
  ImportListFiles(station);
}

// Waits until every unit named has left (in any order), counting the
// simulator's events from from on.
bool WaitUnplugged(Simulator& sim, std::size_t from, const std::vector<std::string>& units) {
  for (int tries = 0; tries < 100; ++tries) {
    std::size_t seen = 0;
    for (const std::string& u : units) {
      for (std::size_t i = from; i < sim.events().size(); ++i) {
        if (sim.events()[i] == "unplugged " + u) {
          ++seen;
          break;
        }
      }
    }
    if (seen == units.size()) return true;
    sim.WaitFor("(no such event)", 100);
  }
  return false;
}

class GangPoolLine : public EmptyPoolTest {};

TEST_F(GangPoolLine, EightSlotsReserveFromThePoolEachUnitItsOwnValuesUnderItsSlot) {
  StationRig rig;
  const std::vector<std::string> names = Names(8);
  WritePoolGang(rig.station(), names);
  ImportValues(rig.station(), 20);
  ASSERT_TRUE(rig.StartStation());
  auto sim = rig.StartSimulator(names);
  const std::map<std::string, std::string> ended = WaitForSlots(rig.station(), names);
  ASSERT_TRUE(rig.station().Sync());
  ASSERT_EQ(rig.CloseStation(), 0);
  sim->Stop();
  ASSERT_EQ(ended.size(), names.size()) << rig.Transcript();

  std::set<int> serials;
  std::set<std::string> macs;
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    const std::string& line = ended.at("S-" + n);
    ASSERT_THAT(line, HasSubstr(" pass SN:")) << rig.Transcript();
    // Each item's values are handed out on their own: a unit's SN and MAC
    // need not be the same line of their lists.
    const int k = SerialNumberIn(line);
    const std::string mac = line.substr(line.find("MAC:") + 4);
    EXPECT_TRUE(serials.insert(k).second) << "a value on two units: " << line;
    EXPECT_TRUE(macs.insert(mac).second) << "a value on two units: " << line;
    EXPECT_EQ(OnDevice(rig, n), std::make_pair(Serial(k), mac));
  }
  // None lost: the first eight of the pool.
  EXPECT_EQ(serials, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  std::set<std::string> first;
  for (int k = 1; k <= 8; ++k) first.insert(Mac(k));
  EXPECT_EQ(macs, first);
  auto pool = OpenPool();
  ASSERT_NE(pool, nullptr);
  const std::vector<record::BurnAttempt> attempts = Attempts(*pool);
  ASSERT_EQ(attempts.size(), names.size());
  for (const record::BurnAttempt& a : attempts) {
    EXPECT_EQ(a.state, record::AttemptState::kBurned);
    EXPECT_EQ(a.station, "gang-1");
    // The unit sat in the slot that accepts its simulated name.
    EXPECT_EQ(a.unit.slot, "S-" + a.unit.simName);
    EXPECT_EQ(OnDevice(rig, a.unit.simName), InRecord(a));
  }
  std::vector<record::PoolReservation> reserved;
  ASSERT_EQ(pool->Reservations(reserved), record::kJournalOk);
  EXPECT_TRUE(reserved.empty());

  // The record's tools name the slot: the find, and the export's last column.
  const std::string unit = attempts[0].unit.simName;
  ToolRun run = RunTool(rig.station(), {"--journal-find", InRecord(attempts[0]).first});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("slot        S-" + unit)) << run.out;
  run = RunTool(rig.station(), {"--journal-export", "all.csv", "--plain"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string csv = rig.station().Read("all.csv");
  EXPECT_THAT(csv.substr(0, csv.find('\n')), testing::EndsWith(",slot\r"));
  EXPECT_THAT(csv, HasSubstr(",S-" + unit + "\r\n"));
}

// A slot killed in the middle of its burn (its unit silent after the first
// write): the next start puts that slot's reservation in doubt, under its
// slot, before any slot reserves; the other slots' units keep theirs, and
// no value reaches two units.
TEST_F(GangPoolLine, AGangKilledMidBurnPutsOnlyTheKilledBurnInDoubtAtItsNextStart) {
  StationRig rig;
  const std::vector<std::string> names = Names(6);
  WritePoolGang(rig.station(), names);
  ImportValues(rig.station(), 20);
  ASSERT_TRUE(rig.StartStation());
  auto silent = rig.StartSimulator({"--fault", "silent:write:data", "g1"});
  ASSERT_TRUE(silent->WaitFor("plugged g1"));
  // g1 holds the first values, waiting for its write's answer.
  auto watch = OpenPool();
  ASSERT_NE(watch, nullptr);
  std::vector<record::PoolReservation> reserved;
  for (int i = 0; i < 400 && reserved.empty(); ++i) {
    ASSERT_EQ(watch->Reservations(reserved), record::kJournalOk) << watch->Detail();
    if (reserved.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_EQ(reserved.size(), 1u) << rig.Transcript();
  EXPECT_EQ(reserved[0].slot, "S-g1");
  auto sound = rig.StartSimulator({"g2", "g3"});
  std::map<std::string, std::string> ended = WaitForSlots(rig.station(), {"g2", "g3"});
  ASSERT_EQ(ended.size(), 2u) << rig.Transcript();
  rig.station().Signal(SIGKILL);
  rig.station().Wait();
  silent->Stop();
  sound->Stop();
  std::set<int> taken;
  for (const auto& [slot, line] : ended) {
    ASSERT_THAT(line, HasSubstr(" pass SN:")) << rig.Transcript();
    taken.insert(SerialNumberIn(line));
  }

  ASSERT_TRUE(rig.StartStation()) << rig.Transcript();
  // And a unit that leaves during its second write: in doubt with its
  // values, on its tile as in the record.
  auto next = rig.StartSimulator({"g4", "g5"});
  auto leaving = rig.StartSimulator({"--fault", "vanish:write:data:2", "g6"});
  ended = WaitForSlots(rig.station(), {"g4", "g5", "g6"});
  ASSERT_TRUE(rig.station().Sync());
  ASSERT_EQ(rig.CloseStation(), 0);
  next->Stop();
  leaving->Stop();
  ASSERT_EQ(ended.size(), 3u) << rig.Transcript();
  for (const auto& [slot, line] : ended) {
    ASSERT_THAT(line, HasSubstr(slot == "S-g6" ? " in-doubt SN:" : " pass SN:"))
        << rig.Transcript();
    EXPECT_TRUE(taken.insert(SerialNumberIn(line)).second) << "a value on two units: " << line;
  }
  auto pool = OpenPool();
  ASSERT_NE(pool, nullptr);
  std::set<std::string> inDoubt;
  for (const record::BurnAttempt& a : Attempts(*pool)) {
    EXPECT_EQ(a.unit.slot, "S-" + a.unit.simName);
    if (a.state == record::AttemptState::kInDoubt) {
      inDoubt.insert(a.unit.slot + " " + InRecord(a).first);
    } else {
      EXPECT_EQ(a.state, record::AttemptState::kBurned) << a.unit.slot;
    }
  }
  EXPECT_EQ(inDoubt, (std::set<std::string>{"S-g1 " + Serial(1),
                                            "S-g6 " + Serial(SerialNumberIn(ended["S-g6"]))}));
  reserved.clear();
  ASSERT_EQ(pool->Reservations(reserved), record::kJournalOk);
  EXPECT_TRUE(reserved.empty());
}

// The server stopped while a gang runs: every slot's burn that cannot
// reserve is refused before its unit is written; a completion that cannot
// be written is kept in that slot's spool and written when the server
// answers. Started with the server down, the gang burns nothing until its
// recovery has run, and then goes on.
TEST_F(GangPoolLine, AStoppedServerRefusesEverySlotsBurnAndTheGangGoesOnWhenItReturns) {
  const char* ctl = std::getenv("VELKSN_PG_CTL");
  ASSERT_NE(ctl, nullptr) << "run beside tests/support/with-pg-server";
  StationRig rig;
  const std::vector<std::string> names = Names(4);
  WritePoolGang(rig.station(), names);
  ImportValues(rig.station(), 20);
  ASSERT_TRUE(rig.StartStation());
  auto sim = rig.StartSimulator({"--control", "g1", "g2"});
  std::map<std::string, std::string> ended = WaitForSlots(rig.station(), {"g1", "g2"});
  for (const auto& [slot, line] : ended) EXPECT_THAT(line, HasSubstr(" pass SN:"));
  ASSERT_TRUE(WaitUnplugged(*sim, 0, {"g1", "g2"}));
  const auto plug = [&](const std::vector<std::string>& units) {
    const std::size_t from = sim->events().size();
    for (const std::string& u : units) sim->Command("plug-fresh " + u);
    std::map<std::string, std::string> lines = WaitForSlots(rig.station(), units);
    // A burned unit is finished, and leaves by itself.
    for (const std::string& u : units) {
      if (lines["S-" + u].find(" pass ") == std::string::npos) sim->Command("unplug " + u);
    }
    EXPECT_TRUE(WaitUnplugged(*sim, from, units));
    return lines;
  };

  ASSERT_EQ(std::system((std::string(ctl) + " stop").c_str()), 0);
  ended = plug({"g3", "g4"});
  ASSERT_EQ(ended.size(), 2u) << rig.Transcript();
  for (const auto& [slot, line] : ended) {
    EXPECT_THAT(line, HasSubstr(" fail ")) << line;
    EXPECT_THAT(line, HasSubstr("无法连接 ID 池的服务器")) << line;
  }
  EXPECT_EQ(OnDevice(rig, "g3"), std::make_pair(std::string(), std::string()));
  ASSERT_EQ(std::system((std::string(ctl) + " start").c_str()), 0);
  ended = plug({"g3", "g4"});
  std::set<int> serials;
  for (const auto& [slot, line] : ended) {
    EXPECT_THAT(line, HasSubstr(" pass SN:")) << rig.Transcript();
    serials.insert(SerialNumberIn(line));
  }
  EXPECT_EQ(serials, (std::set<int>{3, 4}));
  ASSERT_EQ(rig.CloseStation(), 0);

  // Started while the server is down: no slot burns before recovery.
  ASSERT_EQ(std::system((std::string(ctl) + " stop").c_str()), 0);
  ASSERT_TRUE(rig.StartStation()) << rig.Transcript();
  sim->Command("plug-fresh g1");
  ASSERT_TRUE(rig.station().WaitFor("slot S-g1 fail 本工位尚未恢复上次运行留在 ID 池中的预留数据",
                                    nullptr, kGangTimeoutMs))
      << rig.Transcript();
  sim->Command("unplug g1");
  ASSERT_TRUE(sim->WaitFor("unplugged g1"));
  EXPECT_EQ(OnDevice(rig, "g1").first, "") << "a unit burned before the recovery";
  ASSERT_EQ(std::system((std::string(ctl) + " start").c_str()), 0);
  ended = plug({"g2"});
  EXPECT_THAT(ended["S-g2"], HasSubstr(" pass SN:" + Serial(5))) << rig.Transcript();
  ASSERT_EQ(rig.CloseStation(), 0);
  sim->Stop();
}

// The server goes away while two slots' completions are on their way: each
// is kept in its slot's spool, said at closing, and written at the next
// start before the recovery, so that both units are recorded burned, not
// in doubt; also the spools of slots velkids.ini no longer declares when
// the station starts again with restartSlots (none: a station of one
// unit).
void KeepTwoCompletionsAndStartAgain(const std::vector<std::string>& restartSlots) {
  const char* ctl = std::getenv("VELKSN_PG_CTL");
  ASSERT_NE(ctl, nullptr) << "run beside tests/support/with-pg-server";
  StationRig rig;
  WritePoolGang(rig.station(), Names(2), "PoolTimeout=30000\n");
  ImportValues(rig.station(), 10);
  // Every completion as burned waits on the server until it is stopped.
  ASSERT_TRUE(
      AdminSql("CREATE FUNCTION velk.test_hold() RETURNS trigger LANGUAGE plpgsql AS "
               "$$ BEGIN PERFORM pg_sleep(60); RETURN NEW; END $$; "
               "CREATE TRIGGER test_hold BEFORE UPDATE ON velk.attempt FOR EACH ROW "
               "WHEN (NEW.state = 'burned') EXECUTE PROCEDURE velk.test_hold()"));
  ASSERT_TRUE(rig.StartStation());
  auto sim = rig.StartSimulator({"g1", "g2"});
  for (int i = 0; i < 400 && SleepingSessions() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(SleepingSessions(), 2) << rig.Transcript();
  const std::string start = std::string(ctl) + " start";
  std::unique_ptr<const char, void (*)(const char*)> serverBack(
      start.c_str(), [](const char* command) { (void)std::system(command); });
  ASSERT_EQ(std::system((std::string(ctl) + " stop").c_str()), 0);
  const std::map<std::string, std::string> ended = WaitForSlots(rig.station(), Names(2));
  ASSERT_EQ(ended.size(), 2u) << rig.Transcript();
  for (const auto& [slot, line] : ended) EXPECT_THAT(line, HasSubstr(" pass SN:")) << line;
  for (const char* slot : {"S-g1", "S-g2"}) {
    EXPECT_TRUE(rig.station().Exists(std::string("slots/") + slot + "/velkpool.pending")) << slot;
  }

  // Closed while the server is away: both said in red and in a box.
  rig.station().Send("close");
  std::string closing;
  ASSERT_TRUE(rig.station().WaitFor("log red append 以下烧写的结果还没有写入 ID 池", &closing))
      << rig.Transcript();
  for (const auto& [slot, line] : ended) {
    EXPECT_THAT(closing, HasSubstr(" burned " + line.substr(line.find("SN:")))) << closing;
  }
  EXPECT_THAT(closing, HasSubstr("slots/S-g1/velkpool.pending"));
  EXPECT_THAT(closing, HasSubstr("slots/S-g2/velkpool.pending"));
  ASSERT_TRUE(rig.station().WaitFor("box warning ok ")) << rig.Transcript();
  rig.station().Send("ok");
  ASSERT_EQ(rig.station().Wait(), 0);
  sim->Stop();

  serverBack.release();
  ASSERT_EQ(std::system(start.c_str()), 0);
  ASSERT_TRUE(AdminSql("DROP TRIGGER test_hold ON velk.attempt"));
  WritePoolGang(rig.station(), restartSlots, "PoolTimeout=30000\n");
  ASSERT_TRUE(rig.StartStation());
  EXPECT_TRUE(rig.startWarnings().empty()) << rig.Transcript();
  ASSERT_EQ(rig.CloseStation(), 0);
  for (const char* slot : {"S-g1", "S-g2"}) {
    EXPECT_FALSE(rig.station().Exists(std::string("slots/") + slot + "/velkpool.pending")) << slot;
  }
  auto pool = OpenPool();
  ASSERT_NE(pool, nullptr);
  for (const record::BurnAttempt& a : Attempts(*pool)) {
    EXPECT_EQ(a.state, record::AttemptState::kBurned) << a.unit.slot;
    EXPECT_EQ(OnDevice(rig, a.unit.simName), InRecord(a));
  }
  EXPECT_EQ(Attempts(*pool).size(), 2u);
}

TEST_F(GangPoolLine, CompletionsTheServerNeverGotAreKeptPerSlotAndWrittenAtTheNextStart) {
  KeepTwoCompletionsAndStartAgain(Names(2));
}

TEST_F(GangPoolLine, KeptCompletionsOfSlotsNoLongerDeclaredAreWrittenAtTheNextStart) {
  KeepTwoCompletionsAndStartAgain({"g1"});  // S-g2 taken out of [slots]
  SetUp();
  KeepTwoCompletionsAndStartAgain({});  // [slots] taken out: one unit at a time
}

}  // namespace
}  // namespace velk::test
