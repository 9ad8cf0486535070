// Labels on the line: the real VelkSN --headless burning units velk-devsim
// serves, each verified unit's label going to a printer: a raw listener on
// loopback receiving the ZPL with the unit's values, and a folder that is
// away, whose pending label a killed station prints exactly once at its
// next start.
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/local_connection.h"
#include "tests/support/cups_server.h"
#include "tests/support/temp_dir.h"
#include "station_rig.h"

namespace velk::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

const char* const kZpl =
    "^XA\r\n^FO20,20^BCN,80^FH^FD${SN}^FS\r\n^FO20,140^BXN,6,200^FH^FD${MAC}^FS\r\n"
    "^FO20,300^A0N,30,30^FH^FD${Batch} ${ATTEMPT}^FS\r\n^XZ\r\n";

// The auto-increase sample with a [label] section.
void SetUpLabels(StationProcess& station, const std::string& printer, int required = 0) {
  station.CopyExample("auto-increase");
  station.Write("label.zpl", kZpl);
  station.Write("velkids.ini", station.Read("velkids.ini") +
                                   "\r\n[label]\r\nTemplate=label.zpl\r\n" + "Printer=" + printer +
                                   "\r\nPrinterTimeout=1000\r\n" +
                                   "LabelRequired=" + std::to_string(required) + "\r\n");
}

// Everything the connections to listener bring within timeoutMs, each
// connection's bytes one string.
std::vector<std::string> Receive(plat::Listener& listener, std::size_t connections, int timeoutMs) {
  std::vector<std::string> got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (got.size() < connections && std::chrono::steady_clock::now() < deadline) {
    std::unique_ptr<plat::Connection> c = listener.Accept();
    if (!c) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    c->SetWaitLimit(2000);
    std::string bytes;
    for (;;) {
      char buffer[4096];
      const plat::InPiece piece{buffer, sizeof buffer};
      std::size_t size = 0;
      bool truncated = false;
      if (c->Receive(&piece, 1, true, size, truncated) != plat::IoStatus::kOk || size == 0) break;
      bytes.append(buffer, size);
    }
    got.push_back(bytes);
  }
  return got;
}

TEST(LabelLineTest, EachVerifiedUnitsLabelCarriesItsOwnValues) {
  std::string problem;
  const std::unique_ptr<plat::Listener> printer = plat::Listener::OnLoopback(problem);
  ASSERT_TRUE(printer) << problem;
  StationRig rig;
  SetUpLabels(rig.station(), "raw:127.0.0.1:" + std::to_string(printer->port()));
  ASSERT_TRUE(rig.StartStation()) << rig.Transcript();
  std::vector<std::string> labels;
  std::thread peer([&] { labels = Receive(*printer, 2, 20000); });
  auto sim = rig.StartSimulator({"--control", "unit-0001"});
  ASSERT_TRUE(rig.station().WaitFor(kSummaryLine)) << rig.Transcript();
  ASSERT_TRUE(sim->WaitFor("unplugged unit-0001"));
  sim->Command("plug-fresh unit-0002");
  ASSERT_TRUE(rig.station().WaitFor(kSummaryLine)) << rig.Transcript();
  ASSERT_TRUE(sim->WaitFor("unplugged unit-0002"));
  peer.join();
  ASSERT_EQ(rig.CloseStation(), 0);
  ASSERT_EQ(labels.size(), 2u) << rig.Transcript();
  EXPECT_THAT(labels[0], HasSubstr("^FH^FDSN000001^FS"));
  EXPECT_THAT(labels[0], HasSubstr("^FH^FD00:11:22:33:44:A0^FS"));
  EXPECT_THAT(labels[1], HasSubstr("^FH^FDSN000002^FS"));
  EXPECT_THAT(labels[1], HasSubstr("^FH^FD00:11:22:33:44:A1^FS"));
  EXPECT_THAT(labels[1], HasSubstr("^FH^FDB2024 "));
  EXPECT_EQ(rig.CheckImage("unit-0002", {{"id/sn.txt", "SN000002"},
                                         {"id/mac.txt", "00:11:22:33:44:A1"},
                                         {"id/batch.txt", "B2024"}}),
            "");
}

// The drawn label through a CUPS queue, its page read back: the barcodes
// hold what the simulated unit was given, for list file and counter items.
TEST(LabelLineTest, TheBarcodesOnThePrintedPageAreTheUnitsValues) {
  for (const char* setup : {"list-file", "auto-increase"}) {
    SCOPED_TRACE(setup);
    StationRig rig;
    StationProcess& station = rig.station();
    // Not in the station's private folder: cupsd's backend runs as another user.
    TempDir cupsDir;
    test::CupsServer cups(fs::path(cupsDir.path()) / "cups", "labels");
    ASSERT_TRUE(cups.started()) << cups.problem();
    station.CopyExample(setup);
    station.Write("label.lbl",
                  "size 60 40\ntext 3 6 9 ${SN}  ${STATION}\ncode128 3 8 54 12 ${SN}\n"
                  "qr 3 22 16 ${MAC}\ndatamatrix 40 22 16 ${MAC}\n");
    std::string ini = station.Read("velkids.ini");
    const std::size_t autoop = ini.find("autoop=0");
    if (autoop != std::string::npos) ini.replace(autoop, 8, "autoop=1");
    station.Write("velkids.ini",
                  ini + "\r\n[label]\r\nTemplate=label.lbl\r\nPrinter=cups:labels\r\n");
    ASSERT_TRUE(rig.StartStation({"CUPS_SERVER=" + cups.socket()})) << rig.Transcript();
    auto sim = rig.StartSimulator({"--control", "unit-0001"});
    std::string summary;
    ASSERT_TRUE(station.WaitFor(kSummaryLine, &summary)) << rig.Transcript();
    ASSERT_TRUE(sim->WaitFor("unplugged unit-0001"));
    ASSERT_EQ(rig.CloseStation(), 0);
    const Summary values = ParseSummary(summary);
    ASSERT_GE(values.size(), 2u);
    ASSERT_EQ(values[0].first, "SN");
    ASSERT_EQ(values[1].first, "MAC");
    const std::vector<fs::path> jobs = cups.Jobs();
    ASSERT_EQ(jobs.size(), 1u) << rig.Transcript();
    const std::string barcodes = cups.Barcodes(jobs[0]);
    EXPECT_THAT(barcodes, HasSubstr("CODE-128:" + values[0].second + "\n"));
    EXPECT_THAT(barcodes, HasSubstr("QR-Code:" + values[1].second + "\n"));
    EXPECT_THAT(barcodes, HasSubstr("DataMatrix:" + values[1].second + "\n"));
    std::map<std::string, std::string> files;  // each item's file: its name in lower case
    for (const auto& [name, value] : values) {
      std::string file = name;
      for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      files["id/" + file + ".txt"] = value;
    }
    EXPECT_EQ(rig.CheckImage("unit-0001", files), "");
  }
}

// A unit whose burn failed, was put in doubt or did not verify gets no
// label; the next good unit gets its own.
TEST(LabelLineTest, NoLabelForAFailedInDoubtOrUnverifiedUnit) {
  for (const char* fault : {"status:finish", "finish-reply", "corrupt:write:data:2"}) {
    SCOPED_TRACE(fault);
    StationRig rig;
    StationProcess& station = rig.station();
    SetUpLabels(station, "file:labels");
    fs::create_directories(station.File("labels"));
    ASSERT_TRUE(rig.StartStation({"VELKSN_TRANSFER_TIMEOUT_MS=500"})) << rig.Transcript();
    {
      auto faulty = rig.StartSimulator({"--control", "--fault", fault, "bad"});
      ASSERT_TRUE(station.WaitFor(kBurnFailedLine, nullptr, 8000)) << rig.Transcript();
      ASSERT_TRUE(station.Sync());
    }  // the faulty simulator ends: its device leaves
    auto good = rig.StartSimulator({"--control", "good"});
    std::string summary;
    ASSERT_TRUE(station.WaitFor(kSummaryLine, &summary)) << rig.Transcript();
    ASSERT_TRUE(good->WaitFor("unplugged good"));
    ASSERT_EQ(rig.CloseStation(), 0);
    const Summary values = ParseSummary(summary);
    ASSERT_FALSE(values.empty());
    std::vector<std::string> printed;
    for (const auto& e : fs::directory_iterator(station.File("labels"))) {
      printed.push_back(station.Read("labels/" + e.path().filename().string()));
    }
    ASSERT_EQ(printed.size(), 1u) << rig.Transcript();
    EXPECT_THAT(printed[0], HasSubstr("^FH^FD" + values[0].second + "^FS"));
    EXPECT_THAT(rig.Transcript(), Not(HasSubstr("以下设备的标签")));
  }
}

TEST(LabelLineTest, ALabelPendingWhenTheStationIsKilledPrintsOnceAtItsNextStart) {
  StationRig rig;
  StationProcess& station = rig.station();
  const std::string out = station.File("labels");
  SetUpLabels(station, "file:labels", 1);  // the folder is not there yet
  ASSERT_TRUE(rig.StartStation()) << rig.Transcript();
  auto sim = rig.StartSimulator({"--control", "unit-0001"});
  ASSERT_TRUE(station.WaitFor(kSummaryLine)) << rig.Transcript();
  ASSERT_TRUE(station.WaitFor("log red append 以下设备的标签没有打印出来")) << rig.Transcript();
  EXPECT_THAT(rig.Transcript(),
              HasSubstr("\\r\\nSN:SN000001 MAC:00:11:22:33:44:A0 Batch:B2024\\r\\nthe folder "));
  ASSERT_TRUE(station.Exists("velklabel.pending"));
  ASSERT_TRUE(sim->WaitFor("unplugged unit-0001"));
  // LabelRequired=1: the next unit waits while the label is pending.
  sim->Command("plug-fresh unit-0002");
  ASSERT_TRUE(station.WaitFor("log red append LabelRequired=1")) << rig.Transcript();
  // Held, not used up: the burn button stays usable for when the label is out.
  station.Send("burn");
  ASSERT_TRUE(station.WaitFor("log red append LabelRequired=1")) << rig.Transcript();
  EXPECT_THAT(station.Errors(), Not(HasSubstr("the burn button is disabled")));
  station.Signal(SIGKILL);
  ASSERT_EQ(station.Wait(), 128 + SIGKILL);
  sim->Command("unplug unit-0002");
  ASSERT_TRUE(sim->WaitFor("unplugged unit-0002"));

  fs::create_directories(out);  // the printer is back
  ASSERT_TRUE(rig.StartStation()) << rig.Transcript();
  sim->Command("plug-fresh unit-0003");
  ASSERT_TRUE(station.WaitFor(kSummaryLine)) << rig.Transcript();
  ASSERT_TRUE(sim->WaitFor("unplugged unit-0003"));
  ASSERT_EQ(rig.CloseStation(), 0);
  EXPECT_FALSE(station.Exists("velklabel.pending"));
  EXPECT_THAT(
      rig.Transcript(),
      HasSubstr("以下设备保存的标签已打印：\\r\\nSN:SN000001 MAC:00:11:22:33:44:A0 Batch:B2024"));
  std::vector<std::string> printed;
  for (const auto& e : fs::directory_iterator(out))
    printed.push_back(station.Read("labels/" + e.path().filename().string()));
  ASSERT_EQ(printed.size(), 2u) << rig.Transcript();  // the pending one once, and the new unit's
  int first = 0, second = 0;
  for (const std::string& label : printed) {
    if (label.find("^FH^FDSN000001^FS") != std::string::npos) ++first;
    if (label.find("^FH^FDSN000002^FS") != std::string::npos) ++second;
  }
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);  // the unit burned after the restart has the next value

  // A reprint is kept with its attempt (who, when, why), as are the prints.
  const ToolRun reprint = RunTool(station, {"--label-reprint", "SN000001", "--reason", "torn"});
  ASSERT_EQ(reprint.status, 0) << reprint.out << reprint.err;
  EXPECT_THAT(reprint.out, HasSubstr("label of attempt 1 "));
  EXPECT_THAT(station.Read("labels/label-1-reprint-1.zpl"), HasSubstr("^FH^FDSN000001^FS"))
      << reprint.out;
  const ToolRun find = RunTool(station, {"--journal-find", "SN000001"});
  ASSERT_EQ(find.status, 0) << find.err;
  EXPECT_THAT(find.out, HasSubstr("label"));
  EXPECT_THAT(find.out, HasSubstr(" to file:"));
  EXPECT_THAT(find.out, HasSubstr(": torn"));
  const ToolRun missing = RunTool(station, {"--label-reprint", "SN000099", "--reason", "x"});
  EXPECT_EQ(missing.status, 1) << missing.out << missing.err;
  const ToolRun test = RunTool(station, {"--label-test"});
  ASSERT_EQ(test.status, 0) << test.out << test.err;
  EXPECT_THAT(test.out, HasSubstr("test label printed to file:"));
}

}  // namespace
}  // namespace velk::test
