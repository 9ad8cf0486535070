// Labels on a gang station: the real VelkSN --headless with [slots] and
// [label], velk-devsim serving a unit per slot. Each verified unit's label
// names its slot and its barcodes (Code 128, Data Matrix, QR) read back
// from the printed page equal what the unit was given; labels come out in
// the order the units finished; a printer that is away keeps every slot's
// label in the one spool, holds only the slot whose label is pending, and
// survives a kill.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "station_rig.h"
#include "tests/support/cups_server.h"
#include "tests/support/temp_dir.h"

namespace velk::test {
namespace {

using ::testing::HasSubstr;

namespace fs = std::filesystem;

constexpr int kSlotTimeoutMs = 30000;

const char* const kLayout =
    "size 60 40\ntext 3 6 9 ${SLOT} ${SN}\ncode128 3 8 54 12 ${SN}\n"
    "datamatrix 3 22 16 ${MAC}\nqr 40 22 16 ${SLOT}\n";

// The sample setup with a slot per simulated name and a [label] section.
void SetUpGang(StationProcess& station, const char* setup, const std::vector<std::string>& names,
               const std::string& label) {
  station.CopyExample(setup);
  std::string ini = station.Read("velkids.ini") + "\r\n[label]\r\n" + label + "\r\n[slots]\r\n";
  for (const std::string& n : names) ini += "S-" + n + "=sim:" + n + "\r\n";
  station.Write("velkids.ini", ini);
}

// Waits for the next line of each slot named that ends its unit ("slot
// S-g1 pass ..."); each slot's line, missing for a slot that said none.
std::map<std::string, std::string> WaitForSlots(StationProcess& station,
                                                const std::vector<std::string>& slots) {
  std::map<std::string, std::string> ended;
  std::string line;
  while (ended.size() < slots.size() && station.WaitFor("slot ", &line, kSlotTimeoutMs)) {
    for (const std::string& slot : slots) {
      if (line.rfind("slot " + slot + " ", 0) != 0) continue;
      for (const char* word : {" pass", " fail", " in-doubt"}) {
        if (line.find(word) != std::string::npos) ended.emplace(slot, line);
      }
    }
  }
  return ended;
}

std::string WaitForSlot(StationProcess& station, const std::string& slot) {
  const std::map<std::string, std::string> ended = WaitForSlots(station, {slot});
  return ended.count(slot) != 0 ? ended.at(slot) : "";
}

// "slot S-g1 pass SN:SN000003 MAC:00:11:22:AA:BB:03 ...": each item's value.
std::map<std::string, std::string> ValuesIn(const std::string& line) {
  std::map<std::string, std::string> values;
  std::size_t at = line.find(" pass ");
  if (at == std::string::npos) return values;
  at += 6;
  while (at < line.size()) {
    std::size_t end = line.find(' ', at);
    if (end == std::string::npos) end = line.size();
    const std::string pair = line.substr(at, end - at);
    const std::size_t colon = pair.find(':');
    if (colon != std::string::npos) values[pair.substr(0, colon)] = pair.substr(colon + 1);
    at = end + 1;
  }
  return values;
}

// Whether the station has said count lines starting with prefix, within 10 s
// (a text of the label printer's thread comes when it comes).
int Count(const StationProcess& station, const std::string& prefix) {
  int n = 0;
  for (const std::string& l : station.lines()) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
  return n;
}
bool Said(StationProcess& station, const std::string& prefix, int count = 1) {
  for (int tries = 0; tries < 100; ++tries) {
    if (!station.Sync()) return false;
    if (Count(station, prefix) >= count) return true;
    usleep(100000);
  }
  return false;
}

// The labels a folder printer wrote whole (not one it is writing now).
std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().extension() == ".zpl") files.push_back(e.path().string());
  }
  return files;
}

// Units plugged one at a time, in an order that is not the slots' order,
// and then two at once: through a CUPS queue each label comes out once, in
// the order its unit finished, naming its slot, and its barcodes are the
// unit's values; for list file and counting items alike.
TEST(GangLabelLineTest, EachSlotsUnitGetsItsOwnLabelInTheOrderUnitsFinish) {
  for (const char* setup : {"list-file", "auto-increase"}) {
    SCOPED_TRACE(setup);
    StationRig rig;
    StationProcess& station = rig.station();
    TempDir cupsDir;
    test::CupsServer cups(fs::path(cupsDir.path()) / "cups", "labels");
    ASSERT_TRUE(cups.started()) << cups.problem();
    const std::vector<std::string> names = {"g1", "g2", "g3"};
    SetUpGang(station, setup, names, "Template=label.lbl\r\nPrinter=cups:labels");
    station.Write("label.lbl", kLayout);
    ASSERT_TRUE(rig.StartStation({"CUPS_SERVER=" + cups.socket()})) << rig.Transcript();
    auto sim = rig.StartSimulator({"--control"});
    // slot -> each unit's values, in the order the units finished.
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> finished;
    for (const char* n : {"g3", "g1", "g2"}) {
      sim->Command(std::string("plug-fresh ") + n);
      const std::string line = WaitForSlot(station, std::string("S-") + n);
      ASSERT_THAT(line, HasSubstr(" pass ")) << rig.Transcript();
      ASSERT_TRUE(sim->WaitFor(std::string("unplugged ") + n));
      finished.emplace_back(std::string("S-") + n, ValuesIn(line));
      // Out before the next unit: the order of the queue is the order here.
      for (int tries = 0; tries < 200 && cups.Jobs().size() < finished.size(); ++tries) {
        usleep(50000);
      }
    }
    // The sample list holds five values.
    const std::vector<std::string> atOnce = {"g1", "g2"};
    for (const std::string& n : atOnce) sim->Command("plug-fresh " + n);
    const std::map<std::string, std::string> ended = WaitForSlots(station, {"S-g1", "S-g2"});
    for (const std::string& n : atOnce) {
      ASSERT_EQ(ended.count("S-" + n), 1u) << rig.Transcript();
      ASSERT_THAT(ended.at("S-" + n), HasSubstr(" pass ")) << rig.Transcript();
      finished.emplace_back("S-" + n, ValuesIn(ended.at("S-" + n)));
    }
    for (int tries = 0; tries < 400 && cups.Jobs().size() < finished.size(); ++tries) {
      usleep(50000);
    }
    ASSERT_TRUE(station.Sync());
    ASSERT_EQ(rig.CloseStation(), 0);
    sim->Stop();

    const std::vector<fs::path> jobs = cups.Jobs();
    ASSERT_EQ(jobs.size(), finished.size()) << rig.Transcript();
    std::set<std::string> serials;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      SCOPED_TRACE(jobs[i].string());
      const std::string barcodes = cups.Barcodes(jobs[i]);
      if (i < 3) {  // one at a time: the label of the i-th unit to finish
        const auto& [slot, values] = finished[i];
        EXPECT_THAT(barcodes, HasSubstr("QR-Code:" + slot + "\n"));
        EXPECT_THAT(barcodes, HasSubstr("CODE-128:" + values.at("SN") + "\n"));
        EXPECT_THAT(barcodes, HasSubstr("DataMatrix:" + values.at("MAC") + "\n"));
        continue;
      }
      // At once: whichever unit it is, its slot's values.
      bool matched = false;
      for (std::size_t k = 3; k < finished.size(); ++k) {
        const auto& [slot, values] = finished[k];
        if (barcodes.find("QR-Code:" + slot + "\n") == std::string::npos) continue;
        matched = true;
        EXPECT_THAT(barcodes, HasSubstr("CODE-128:" + values.at("SN") + "\n"));
        EXPECT_THAT(barcodes, HasSubstr("DataMatrix:" + values.at("MAC") + "\n"));
      }
      EXPECT_TRUE(matched) << barcodes;
      const std::size_t sn = barcodes.find("CODE-128:");
      ASSERT_NE(sn, std::string::npos) << barcodes;
      serials.insert(barcodes.substr(sn, barcodes.find('\n', sn) - sn));
    }
    EXPECT_EQ(serials.size(), atOnce.size()) << "a label twice";
  }
}

// The folder printer is away: every slot's label is kept in the one spool
// and said in red; LabelRequired=1 holds the next burn of a slot whose
// label is pending, never another slot's. Killed with labels pending, the
// station prints each once at its next start; a printer that comes back
// while the gang runs gets its pending labels without a burn asking.
TEST(GangLabelLineTest, AnAwayPrinterHoldsOnlyItsSlotAndTheSpoolSurvivesAKill) {
  StationRig rig;
  StationProcess& station = rig.station();
  const fs::path out = station.File("labels");
  SetUpGang(station, "auto-increase", {"g1", "g2"},
            "Template=label.zpl\r\nPrinter=file:labels\r\nPrinterTimeout=500\r\nLabelRequired=1");
  station.Write("label.zpl",
                "^XA\r\n^FO20,20^BCN,80^FH^FD${SN}^FS\r\n^FO20,140^FH^FD${SLOT}^FS\r\n^XZ\r\n");
  ASSERT_TRUE(rig.StartStation()) << rig.Transcript();
  auto sim = rig.StartSimulator({"--control"});
  const auto burn = [&](const std::string& n) {
    sim->Command("plug-fresh " + n);
    const std::string line = WaitForSlot(station, "S-" + n);
    if (line.find(" pass ") != std::string::npos) sim->WaitFor("unplugged " + n);
    return line;
  };
  const std::string pending = "log red append 以下设备的标签没有打印出来";
  ASSERT_THAT(burn("g1"), HasSubstr(" pass SN:SN000001")) << rig.Transcript();
  ASSERT_TRUE(Said(station, pending)) << rig.Transcript();
  ASSERT_THAT(burn("g2"), HasSubstr(" pass SN:SN000002")) << rig.Transcript();  // not held
  // Its own label is pending: held, nothing burned.
  EXPECT_THAT(burn("g1"), HasSubstr(" fail LabelRequired=1")) << rig.Transcript();
  ASSERT_TRUE(station.Exists("velklabel.pending"));
  EXPECT_THAT(station.Read("velklabel.pending"), HasSubstr("S-g2"));
  station.Signal(SIGKILL);
  ASSERT_EQ(station.Wait(), 128 + SIGKILL);
  // Nothing plugged at the next start (the simulator's own first unit
  // sat in no slot).
  for (const char* n : {"g1", "velk0"}) {
    sim->Command(std::string("unplug ") + n);
    ASSERT_TRUE(sim->WaitFor(std::string("unplugged ") + n));
  }

  fs::create_directories(out);  // the printer is back
  ASSERT_TRUE(rig.StartStation()) << rig.Transcript();
  EXPECT_EQ(FilesIn(out).size(), 2u) << rig.Transcript();  // printed at start
  EXPECT_FALSE(station.Exists("velklabel.pending"));
  ASSERT_THAT(burn("g1"), HasSubstr(" pass SN:SN000003")) << rig.Transcript();

  // Out before the folder goes (not taken away in the middle of its write).
  for (int tries = 0; tries < 100 && FilesIn(out).size() < 3; ++tries) usleep(50000);
  ASSERT_EQ(FilesIn(out).size(), 3u) << rig.Transcript();
  // Away again while the gang runs, and back: printed by the printer
  // thread on its own.
  fs::rename(out, station.File("labels.away"));
  const int pendingBefore = Count(station, pending);
  ASSERT_THAT(burn("g2"), HasSubstr(" pass SN:SN000004")) << rig.Transcript();
  ASSERT_TRUE(Said(station, pending, pendingBefore + 1)) << rig.Transcript();
  const std::string printed = "log green append 以下设备保存的标签已打印";
  const int before = Count(station, printed);
  fs::rename(station.File("labels.away"), out);
  ASSERT_TRUE(Said(station, printed, before + 1)) << rig.Transcript();
  ASSERT_TRUE(station.Sync());
  ASSERT_EQ(rig.CloseStation(), 0);
  sim->Stop();

  std::map<std::string, int> labels;  // serial -> labels
  std::map<std::string, std::string> slotOf;
  for (const std::string& file : FilesIn(out)) {
    const std::string zpl = station.Read("labels/" + fs::path(file).filename().string());
    const std::size_t sn = zpl.find("^FDSN");
    ASSERT_NE(sn, std::string::npos) << zpl;
    const std::string serial = zpl.substr(sn + 3, 8);
    ++labels[serial];
    slotOf[serial] = zpl.find("^FDS-g1^FS") != std::string::npos ? "S-g1" : "S-g2";
  }
  const std::map<std::string, int> once = {
      {"SN000001", 1}, {"SN000002", 1}, {"SN000003", 1}, {"SN000004", 1}};
  EXPECT_EQ(labels, once) << rig.Transcript();
  EXPECT_EQ(slotOf["SN000001"], "S-g1");
  EXPECT_EQ(slotOf["SN000002"], "S-g2");
  EXPECT_EQ(slotOf["SN000004"], "S-g2");
  const ToolRun find = RunTool(station, {"--journal-find", "SN000002"});
  ASSERT_EQ(find.status, 0) << find.err;
  EXPECT_THAT(find.out, HasSubstr(" to file:"));
  // A reprint names the slot the unit sat in.
  const ToolRun reprint = RunTool(station, {"--label-reprint", "SN000002", "--reason", "torn"});
  ASSERT_EQ(reprint.status, 0) << reprint.out << reprint.err;
  EXPECT_THAT(station.Read("labels/label-2-reprint-1.zpl"), HasSubstr("^FDS-g2^FS"));
}

}  // namespace
}  // namespace velk::test
