// Labels on a station burning from the shared ID pool: the real VelkSN
// --headless against a real PostgreSQL server the test program runs beside
// (tests/support/with-pg-server). Each label's barcodes, read back from the
// printed page, are the values the pool handed out; the pool keeps when
// and where each label went, and a reprint with who and why.
#include <libpq-fe.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "station_rig.h"
#include "tests/support/cups_server.h"

namespace velk::test {
namespace {

using ::testing::HasSubstr;

namespace fs = std::filesystem;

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

}  // namespace
}  // namespace velk::test
