// Labels on a station burning from the shared ID pool: the real VelkSN
// --headless against a real PostgreSQL server the test program runs beside
// (tests/support/with-pg-server). Each label's barcodes, read back from the
// printed page, are the values the pool handed out; the pool keeps when
// and where each label went, and a reprint with who and why.
#include <libpq-fe.h>

#include <chrono>
#include <csignal>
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

#include "gang_lines.h"
#include "record/pool_journal.h"
#include "station_rig.h"
#include "tests/support/cups_server.h"
#include "tests/support/temp_dir.h"

namespace velk::test {
namespace {

using ::testing::HasSubstr;

namespace fs = std::filesystem;

// Runs sql on the test's server with a connection of its own; the first
// column of the first row, or "(failed)" with the failure added.
std::string AdminSql(const std::string& sql) {
  PGconn* conn = PQconnectdb("dbname=postgres");
  PGresult* r = PQexec(conn, sql.c_str());
  std::string answer;
  if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0) {
    answer = PQgetvalue(r, 0, 0);
  } else if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK) {
    ADD_FAILURE() << sql << ": " << PQerrorMessage(conn);
    answer = "(failed)";
  }
  PQclear(r);
  PQfinish(conn);
  return answer;
}

bool ServerCtl(const char* what) {
  const char* ctl = std::getenv("VELKSN_PG_CTL");
  return ctl != nullptr && std::system((std::string("'") + ctl + "' " + what).c_str()) == 0;
}

// Waits until a session of the server sleeps in pg_sleep.
bool SomeoneSleeps() {
  for (int i = 0; i < 400; ++i) {
    if (AdminSql("SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'PgSleep'") != "0") {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Every label the pool keeps of an attempt waits on the server until it is stopped.
const char* const kHoldLabels =
    "CREATE OR REPLACE FUNCTION velk.test_hold() RETURNS trigger LANGUAGE plpgsql AS "
    "$$ BEGIN PERFORM pg_sleep(60); RETURN NEW; END $$; "
    "CREATE TRIGGER test_hold BEFORE INSERT ON velk.attempt_label FOR EACH ROW "
    "EXECUTE PROCEDURE velk.test_hold()";

class LabelPoolLine : public ::testing::Test {
 protected:
  void SetUp() override {
    PGconn* conn = PQconnectdb("dbname=postgres");
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    PQclear(PQexec(conn, "DROP SCHEMA IF EXISTS velk CASCADE"));
    PQfinish(conn);
  }
};

TEST_F(LabelPoolLine, EachLabelCarriesThePoolsValuesAndThePoolKeepsIt) {
  StationRig rig;
  StationProcess& station = rig.station();
  station.Write("serials.ids", "SN000101\nSN000102\nSN000103\n");
  station.Write("macs.ids", "0011223344B1\n0011223344B2\n0011223344B3\n");
  station.Write("label.lbl",
                "size 60 40\ntext 3 6 9 ${SN} ${ATTEMPT}\ncode128 3 8 54 12 ${SN}\n"
                "datamatrix 3 22 16 ${MAC}\n");
  station.Write("velkids.ini",
                "[option]\nmode=0\nRW=0\nautoop=1\nBurnFlag=0\npath=\\id\\\npool=dbname=postgres\n"
                "[filelist]\nsn=SN,sn.txt,char\nmac=MAC,mac.txt,mac\n"
                "[label]\nTemplate=label.lbl\nPrinter=file:labels\n");
  fs::create_directories(station.File("labels"));
  for (const auto& [item, file] : {std::pair{"SN", "serials.ids"}, std::pair{"MAC", "macs.ids"}}) {
    const ToolRun run = RunTool(station, {"--pool-import", item, file});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
  }
  ASSERT_TRUE(rig.StartStation()) << rig.Transcript();
  auto sim = rig.StartSimulator({"--control", "unit-1"});
  std::vector<Summary> burned;
  for (const char* unit : {"unit-1", "unit-2"}) {
    if (std::string(unit) != "unit-1") sim->Command(std::string("plug-fresh ") + unit);
    std::string summary;
    ASSERT_TRUE(station.WaitFor(kSummaryLine, &summary, 20000)) << rig.Transcript();
    ASSERT_TRUE(sim->WaitFor(std::string("unplugged ") + unit));
    burned.push_back(ParseSummary(summary));
  }
  ASSERT_EQ(rig.CloseStation(), 0);

  // Each label once, its barcodes the values its unit got from the pool.
  std::vector<std::string> barcodes;
  for (const auto& e : fs::directory_iterator(station.File("labels"))) {
    barcodes.push_back(PdfBarcodes(e.path(), station.File("")));
  }
  ASSERT_EQ(barcodes.size(), 2u) << rig.Transcript();
  for (const Summary& unit : burned) {
    ASSERT_EQ(unit.size(), 2u);
    int found = 0;
    for (const std::string& b : barcodes) {
      if (b.find("CODE-128:" + unit[0].second + "\n") == std::string::npos) continue;
      ++found;
      EXPECT_THAT(b, HasSubstr("DataMatrix:" + unit[1].second + "\n"));
    }
    EXPECT_EQ(found, 1) << unit[0].second;
  }
  EXPECT_EQ(burned[0][0].second, "SN000101");
  EXPECT_EQ(burned[1][1].second, "00:11:22:33:44:B2");

  // The pool keeps each label; a reprint keeps who and why.
  const ToolRun reprint = RunTool(station, {"--label-reprint", "SN000102", "--reason", "smudged"});
  ASSERT_EQ(reprint.status, 0) << reprint.out << reprint.err;
  EXPECT_THAT(reprint.out, HasSubstr(" reprinted to file:"));
  const ToolRun find = RunTool(station, {"--journal-find", "SN000102"});
  ASSERT_EQ(find.status, 0) << find.err;
  EXPECT_THAT(find.out, HasSubstr(" to file:"));
  EXPECT_THAT(find.out, HasSubstr(": smudged"));
  const ToolRun csv = RunTool(station, {"--journal-export", station.File("all.csv")});
  ASSERT_EQ(csv.status, 0) << csv.out << csv.err;
  EXPECT_THAT(station.Read("all.csv"), HasSubstr(",1,\r\n"));  // one reprint, no slot
  int files = 0;
  for (const auto& e : fs::directory_iterator(station.File("labels"))) {
    files += e.path().extension() == ".pdf" ? 1 : 0;
  }
  EXPECT_EQ(files, 3);
}

// The server goes away between a label's print and its record: the label is
// out once, its record waits in velklabel.pending and reaches the pool at
// the next burn once the server is back; a station killed in that moment
// writes it at its next start. Each attempt keeps its first label once.
TEST_F(LabelPoolLine, ALabelsRecordTheServerMissedIsWrittenLaterOnce) {
  ASSERT_NE(std::getenv("VELKSN_PG_CTL"), nullptr) << "run beside tests/support/with-pg-server";
  StationRig rig;
  StationProcess& station = rig.station();
  station.Write("serials.ids", "SN000201\nSN000202\nSN000203\nSN000204\n");
  station.Write("label.lbl", "size 60 30\ntext 3 6 9 ${SN}\ncode128 3 8 54 12 ${SN}\n");
  station.Write("velkids.ini",
                "[option]\nmode=0\nRW=0\nautoop=1\nBurnFlag=0\npath=\\id\\\n"
                "pool=dbname=postgres\nPoolTimeout=30000\n[filelist]\nsn=SN,sn.txt,char\n"
                "[label]\nTemplate=label.lbl\nPrinter=file:labels\n");
  fs::create_directories(station.File("labels"));
  const ToolRun import = RunTool(station, {"--pool-import", "SN", "serials.ids"});
  ASSERT_EQ(import.status, 0) << import.out << import.err;
  ASSERT_EQ(AdminSql(kHoldLabels), "");
  // Started again however the test ends.
  std::unique_ptr<const char, void (*)(const char*)> serverBack(
      "start", [](const char* what) { (void)ServerCtl(what); });
  const auto missed = [&](const std::string& unit) {
    ASSERT_TRUE(SomeoneSleeps()) << rig.Transcript();
    ASSERT_TRUE(ServerCtl("stop"));
    std::string said;
    ASSERT_TRUE(
        station.WaitFor("log red append 以下设备的标签已打印，烧写记录暂时无法记下", &said, 20000))
        << rig.Transcript();
    EXPECT_THAT(said, HasSubstr("SN:" + unit));
    EXPECT_TRUE(station.Exists("velklabel.pending"));
  };
  const auto serverBackWithoutHold = [&] {
    ASSERT_TRUE(ServerCtl("start"));
    ASSERT_EQ(AdminSql("DROP TRIGGER test_hold ON velk.attempt_label"), "");
  };

  ASSERT_TRUE(rig.StartStation()) << rig.Transcript();
  auto sim = rig.StartSimulator({"--control", "unit-1"});
  missed("SN000201");
  ASSERT_TRUE(sim->WaitFor("unplugged unit-1")) << rig.Transcript();
  serverBackWithoutHold();
  // The next burn writes the record first, then its own label's.
  sim->Command("plug-fresh unit-2");
  ASSERT_TRUE(
      station.WaitFor("log green append 以下设备已打印的标签已补记到烧写记录", nullptr, 20000))
      << rig.Transcript();
  ASSERT_TRUE(station.WaitFor(kSummaryLine, nullptr, 20000)) << rig.Transcript();
  ASSERT_TRUE(sim->WaitFor("unplugged unit-2"));
  // Its own label's record is written after the unit is done.
  std::string labels;
  for (int i = 0; i < 200 && (labels = AdminSql("SELECT count(*) FROM velk.attempt_label")) != "2";
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(labels, "2") << rig.Transcript();
  EXPECT_FALSE(station.Exists("velklabel.pending"));

  // Killed while the record is on its way.
  ASSERT_EQ(AdminSql(kHoldLabels), "");
  sim->Command("plug-fresh unit-3");
  ASSERT_TRUE(SomeoneSleeps()) << rig.Transcript();
  station.Signal(SIGKILL);
  station.Wait();
  ASSERT_TRUE(station.Exists("velklabel.pending"));
  // The killed station's statement ends with the server.
  ASSERT_TRUE(ServerCtl("stop"));
  serverBackWithoutHold();
  serverBack.release();
  if (!sim->WaitFor("unplugged unit-3", 2000)) {
    sim->Command("unplug unit-3");
    ASSERT_TRUE(sim->WaitFor("unplugged unit-3"));
  }
  ASSERT_TRUE(rig.StartStation()) << rig.Transcript();
  EXPECT_FALSE(station.Exists("velklabel.pending"));
  sim->Command("plug-fresh unit-4");
  ASSERT_TRUE(station.WaitFor(kSummaryLine, nullptr, 20000)) << rig.Transcript();
  ASSERT_TRUE(sim->WaitFor("unplugged unit-4"));
  ASSERT_EQ(rig.CloseStation(), 0);

  // Each label out once, and each attempt's first label kept once.
  std::map<std::string, int> printed;
  for (const auto& e : fs::directory_iterator(station.File("labels"))) {
    ++printed[PdfBarcodes(e.path(), station.File(""))];
  }
  const std::map<std::string, int> expected = {{"CODE-128:SN000201\n", 1},
                                               {"CODE-128:SN000202\n", 1},
                                               {"CODE-128:SN000203\n", 1},
                                               {"CODE-128:SN000204\n", 1}};
  EXPECT_EQ(printed, expected) << rig.Transcript();
  EXPECT_EQ(AdminSql("SELECT count(*) FROM velk.attempt WHERE state = 'burned'"), "4");
  EXPECT_EQ(AdminSql("SELECT count(DISTINCT attempt_id) || '/' || count(*) FROM "
                     "velk.attempt_label WHERE NOT reprint"),
            "4/4");
}

// A gang of four slots on the pool, every slot's session reserving its own
// values: each label printed through a CUPS queue names its slot, and its
// barcodes are the values the pool gave that slot's unit; the pool keeps
// each slot's first label once, nothing is said in red.
TEST_F(LabelPoolLine, AGangsLabelsCarryTheValuesThePoolGaveEachSlot) {
  StationRig rig;
  StationProcess& station = rig.station();
  TempDir cupsDir;
  CupsServer cups(fs::path(cupsDir.path()) / "cups", "labels");
  ASSERT_TRUE(cups.started()) << cups.problem();
  const std::vector<std::string> names = Names(4);
  std::string serials, macs;
  for (int k = 1; k <= 8; ++k) {
    serials += Serial(k) + "\n";
    macs += "001122AABB" + Hex2(k) + "\n";
  }
  station.Write("serials.ids", serials);
  station.Write("macs.ids", macs);
  std::string ini =
      "[option]\nmode=0\nRW=0\nautoop=1\nBurnFlag=0\npath=\\id\\\nstation=gang-1\n"
      "pool=dbname=postgres\n[filelist]\nsn=SN,sn.txt,char\nmac=MAC,mac.txt,mac\n"
      "[label]\nTemplate=label.lbl\nPrinter=cups:labels\n[slots]\n";
  for (const std::string& n : names) ini += "S-" + n + "=sim:" + n + "\n";
  station.Write("velkids.ini", ini);
  station.Write("label.lbl",
                "size 60 40\ntext 3 6 9 ${SLOT} ${SN}\ncode128 3 8 54 12 ${SN}\n"
                "datamatrix 3 22 16 ${MAC}\nqr 40 22 16 ${SLOT}\n");
  for (const auto& [item, file] : {std::pair{"SN", "serials.ids"}, std::pair{"MAC", "macs.ids"}}) {
    const ToolRun run = RunTool(station, {"--pool-import", item, file});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
  }
  ASSERT_TRUE(rig.StartStation({"CUPS_SERVER=" + cups.socket()})) << rig.Transcript();
  auto sim = rig.StartSimulator(names);
  const std::map<std::string, std::string> ended = WaitForSlots(station, names);
  for (int tries = 0; tries < 400 && cups.Jobs().size() < names.size(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(station.Sync());
  ASSERT_EQ(rig.CloseStation(), 0);
  sim->Stop();
  ASSERT_EQ(ended.size(), names.size()) << rig.Transcript();
  for (const auto& [slot, line] : ended) EXPECT_THAT(line, HasSubstr(" pass ")) << line;

  // What the pool gave each slot.
  std::unique_ptr<record::PoolJournal> pool;
  std::string detail;
  ASSERT_EQ(record::OpenPoolJournal("dbname=postgres", pool, detail), record::kJournalOk) << detail;
  std::map<std::string, std::pair<std::string, std::string>> given;  // slot -> SN, MAC
  ASSERT_EQ(pool->Export({},
                         [&given](const record::BurnAttempt& a) {
                           auto& [sn, mac] = given[a.unit.slot];
                           for (const record::ItemValue& v : a.items) {
                             (v.item == "SN" ? sn : mac) = v.value;
                           }
                           EXPECT_EQ(a.labels.size(), 1u) << a.unit.slot;
                           return record::kJournalOk;
                         }),
            record::kJournalOk);
  ASSERT_EQ(given.size(), names.size());
  const std::vector<fs::path> jobs = cups.Jobs();
  ASSERT_EQ(jobs.size(), names.size()) << rig.Transcript();
  std::set<std::string> slots;
  for (const fs::path& job : jobs) {
    const std::string barcodes = cups.Barcodes(job);
    const std::size_t qr = barcodes.find("QR-Code:");
    ASSERT_NE(qr, std::string::npos) << barcodes;
    const std::string slot = barcodes.substr(qr + 8, barcodes.find('\n', qr) - qr - 8);
    ASSERT_EQ(given.count(slot), 1u) << barcodes;
    EXPECT_TRUE(slots.insert(slot).second) << "two labels of " << slot;
    EXPECT_THAT(barcodes, HasSubstr("CODE-128:" + given[slot].first + "\n"));
    EXPECT_THAT(barcodes, HasSubstr("DataMatrix:" + given[slot].second + "\n"));
  }
  for (const std::string& l : station.lines()) EXPECT_NE(l.rfind("log red", 0), 0u) << l;
}

}  // namespace
}  // namespace velk::test
