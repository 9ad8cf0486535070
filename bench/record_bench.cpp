// What the burn record and the read-back check cost: a complete burn of
// three items onto a velk-devsim device with a 1 MiB private area, from the
// burn command to the summary, with the journal and verification on (the
// station's default), against the same burn with both off (Journal=0,
// Verify=0: the plain sequence). The journal is an SQLite file on the
// program folder's file system, kept across the runs so that it grows as a
// station's does.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/settings.h"
#include "device/device_control.h"
#include "device/plugin_center.h"
#include "ids/id_list.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "record/station_journal.h"
#include "tests/device/devsim_process.h"
#include "tests/support/program_folder.h"
#include "tests/workflow/test_station.h"
#include "workflow/burn.h"

namespace {

namespace fs = std::filesystem;
using velk::test::DevSim;
using velk::test::TestStation;

// The program folder: copies of the components, made once; under
// $VELKSN_BENCH_DIR when set (to put the journal on another file system).
const std::string& Folder() {
  static std::string folder;
  if (folder.empty()) {
    const char* base = std::getenv("VELKSN_BENCH_DIR");
    folder = velk::test::MakeProgramFolder("velk-bench", base != nullptr ? base : "/tmp");
    plat::SetActiveCodePage(plat::kCodePageUtf8);
    std::atexit([] { fs::remove_all(fs::path(folder).parent_path()); });
  }
  return folder;
}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A station in list file mode with three items, its own configuration file
// and lists of values no earlier run of the process used (the journal
// refuses a value burned before).
void SetUpStation(TestStation& station, const std::string& name, bool recordOn) {
  const std::string& folder = Folder();
  static int runs = 0;
  const int run = ++runs;
  std::string sn, mac, bt;
  for (int i = 0; i < 2000; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "SN%03d%06d\n", run, i);
    sn += line;
    std::snprintf(line, sizeof line, "%04X%08X\n", run, i);
    mac += line;
    std::snprintf(line, sizeof line, "BT-%03d-%05d\n", run, i);
    bt += line;
  }
  Write(folder + name + "-sn.ids", sn);
  Write(folder + name + "-mac.ids", mac);
  Write(folder + name + "-bt.ids", bt);
  const std::string options = recordOn ? "" : "Journal=0\r\nVerify=0\r\n";
  // The value preparation reads the image folder from velkids.ini.
  Write(folder + "velkids.ini", "[option]\r\npath=\\\r\n");
  station.iniPath = folder + name + ".ini";
  Write(station.iniPath, "[option]\r\nmode=0\r\nBurnFlag=1\r\n" + options +
                             "path=\\\r\n[filelist]\r\n"
                             "a=SN,SN.TXT,char," +
                             folder + name +
                             "-sn.ids,0\r\n"
                             "b=MAC,MAC.TXT,mac," +
                             folder + name +
                             "-mac.ids,0\r\n"
                             "c=BT,BT.TXT,char," +
                             folder + name + "-bt.ids,0\r\n");
  velk::ReadConfiguration(
      station.iniPath.c_str(), station.config,
      [](velk::IdList& list, const char* path) { return velk::LoadIdList(list, path); });
  station.MakeRows();
  station.journal = velk::record::OpenStationJournal(station.iniPath.c_str());
  station.fs = static_cast<const FSOpFun*>(
      velk::RequestPluginInterface(velk::LoadPluginCenter(), VELK_ID_DSKAP, "Dskap"));
  station.device.transport = static_cast<const DeviceTransport*>(
      velk::RequestPluginInterface(velk::LoadPluginCenter(), VELK_ID_EZUB, "eZub"));
}

bool Connect(TestStation& station, DevSim& sim) {
  void* handle = nullptr;
  station.device.path = sim.PathOf("velk0");
  if (station.device.transport->Zub_Open(&handle, station.device.path.c_str()) != 0) return false;
  station.device.current = handle;
  return velk::EZub_Dev_ShankeHand(station.device.transport, handle, station.device.handshake) == 0;
}

constexpr int kHandOverMs = 30000;

void BM_Burn(benchmark::State& state, bool recordOn) {
  TestStation station;
  SetUpStation(station, recordOn ? "recorded" : "plain", recordOn);
  DevSim sim({"--size", "1048576", "velk0"});
  if (station.fs == nullptr || station.device.transport == nullptr ||
      !sim.WaitFor("plugged velk0") || station.journal.CanBurn() == false ||
      (station.journal.journal != nullptr) != recordOn) {
    state.SkipWithError("no components, simulator or journal");
    return;
  }
  bool plugged = true;
  for (auto _ : state) {
    state.PauseTiming();
    if (!plugged) {
      // A finished device leaves by itself; a fresh one (no no-read flag,
      // which would forbid the read-back) comes in its place.
      // A missed step would leave the next burn on the device that is
      // leaving, which then fails as unplugged mid-burn: stop here instead,
      // naming the step. The waits are generous for a loaded machine.
      if (!sim.WaitFor("unplugged velk0", kHandOverMs)) {
        state.SkipWithError("hand-over: the finished device did not leave");
        break;
      }
      sim.Command("plug-fresh velk0");
      if (!sim.WaitFor("plugged velk0", kHandOverMs)) {
        state.SkipWithError("hand-over: the fresh device was not plugged");
        break;
      }
    }
    if (!Connect(station, sim)) {
      state.SkipWithError("cannot connect");
      break;
    }
    station.calls.clear();
    state.ResumeTiming();
    velk::OnBurn(station);
    plugged = false;
    if (station.logColour != velk::kLogGreen || station.calls.size() != 1) {
      state.SkipWithError(("burn failed: " + station.log).c_str());
      break;
    }
  }
}
BENCHMARK_CAPTURE(BM_Burn, plain, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Burn, recorded_verified, true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
