// A complete burn of three items onto a velk-devsim device with a 1 MiB
// private area, from the burn command to the summary, against building the
// same image with mkfs.fat -C and mcopy alone (no device); and the read-back
// of those items against mcopy extracting them from the image.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "config/settings.h"
#include "device/device_control.h"
#include "device/plugin_center.h"
#include "ids/id_list.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "sim/device_model.h"
#include "sim/private_area.h"
#include "tests/device/devsim_process.h"
#include "tests/device/model_transport.h"
#include "tests/support/program_folder.h"
#include "tests/workflow/test_station.h"
#include "workflow/burn.h"
#include "workflow/read_back.h"

namespace {

namespace fs = std::filesystem;
using velk::test::DevSim;
using velk::test::TestStation;

// The program folder: copies of the components, made once.
const std::string& Folder() {
  static std::string folder;
  if (folder.empty()) {
    folder = velk::test::MakeProgramFolder("velk-bench");
    plat::SetActiveCodePage(plat::kCodePageUtf8);
    std::atexit([] { fs::remove_all(fs::path(folder).parent_path()); });
  }
  return folder;
}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Runs a program with its arguments and waits; its exit code, -1 when it
// could not run.
int Run(const std::vector<std::string>& args) {
  static std::vector<std::string> env = {"HOME=" + Folder(), "MTOOLSRC=/dev/null",
                                         "MTOOLS_SKIP_CHECK=1", "TZ=UTC",
                                         "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A station in list file mode with three items (a serial number, a MAC
// address, a Bluetooth name) and lists long enough for every run.
void SetUpStation(TestStation& station) {
  const std::string& folder = Folder();
  for (const char* name : {"tmp.data", "private", "privatedata", "readitem.txt"})
    fs::remove_all(folder + name);
  std::string sn, mac, bt;
  for (int i = 0; i < 20000; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "SN2024%06d\n", i);
    sn += line;
    std::snprintf(line, sizeof line, "0011%08X\n", i);
    mac += line;
    std::snprintf(line, sizeof line, "BT-%05d\n", i);
    bt += line;
  }
  Write(folder + "sn.ids", sn);
  Write(folder + "mac.ids", mac);
  Write(folder + "bt.ids", bt);
  Write(folder + "velkids.ini",
        "[option]\r\nmode=0\r\nBurnFlag=0\r\nVerify=0\r\npath=\\\r\n[filelist]\r\n"
        "a=SN,SN.TXT,char," +
            folder +
            "sn.ids,0\r\n"
            "b=MAC,MAC.TXT,mac," +
            folder +
            "mac.ids,0\r\n"
            "c=BT,BT.TXT,char," +
            folder + "bt.ids,0\r\n");
  station.iniPath = folder + "velkids.ini";
  velk::ReadConfiguration(
      station.iniPath.c_str(), station.config,
      [](velk::IdList& list, const char* path) { return velk::LoadIdList(list, path); });
  station.MakeRows();
  station.fs = static_cast<const FSOpFun*>(
      velk::RequestPluginInterface(velk::LoadPluginCenter(), VELK_ID_DSKAP, "Dskap"));
  station.device.transport = static_cast<const DeviceTransport*>(
      velk::RequestPluginInterface(velk::LoadPluginCenter(), VELK_ID_EZUB, "eZub"));
}

// Opens and greets the simulated device; false when it does not answer.
bool Connect(TestStation& station, DevSim& sim) {
  void* handle = nullptr;
  if (station.device.transport->Zub_Open(&handle, sim.PathOf("velk0").c_str()) != 0) return false;
  station.device.current = handle;
  return velk::EZub_Dev_ShankeHand(station.device.transport, handle, station.device.handshake) == 0;
}

bool BurnedOk(const TestStation& station) {
  return station.logColour == velk::kLogGreen && station.log.find("SN:SN2024") != std::string::npos;
}

void BM_BurnThreeItems(benchmark::State& state) {
  TestStation station;
  SetUpStation(station);
  DevSim sim({"--size", "1048576", "velk0"});
  if (station.fs == nullptr || station.device.transport == nullptr ||
      !sim.WaitFor("plugged velk0")) {
    state.SkipWithError("no components or simulator");
    return;
  }
  bool plugged = true;
  for (auto _ : state) {
    state.PauseTiming();
    if (!plugged) {
      sim.WaitFor("unplugged velk0");  // a finished device leaves by itself
      sim.Command("plug velk0");
      sim.WaitFor("plugged velk0");
    }
    if (!Connect(station, sim)) {
      state.SkipWithError("cannot connect");
      break;
    }
    station.calls.clear();
    state.ResumeTiming();
    velk::OnBurn(station);
    plugged = false;
    if (!BurnedOk(station)) {
      state.SkipWithError(("burn failed: " + station.log).c_str());
      break;
    }
  }
}
BENCHMARK(BM_BurnThreeItems)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same burn onto the simulator's device model in-process: the
// station's own work, without the socket link and the simulator process.
void BM_BurnThreeItemsInProcess(benchmark::State& state) {
  TestStation station;
  SetUpStation(station);
  station.device.transport = velk::test::ModelTransport();
  velk::sim::MemoryArea area(1024 * 1024);
  std::unique_ptr<velk::sim::DeviceModel> model;
  for (auto _ : state) {
    state.PauseTiming();
    model = std::make_unique<velk::sim::DeviceModel>(area);  // a new device, the same memory
    station.device.current = model.get();
    velk::EZub_Dev_ShankeHand(station.device.transport, model.get(), station.device.handshake);
    station.calls.clear();
    state.ResumeTiming();
    velk::OnBurn(station);
    if (!BurnedOk(station)) {
      state.SkipWithError(("burn failed: " + station.log).c_str());
      break;
    }
  }
}
BENCHMARK(BM_BurnThreeItemsInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the same three files into a fresh 1 MiB FAT image.
void BM_MkfsMcopyThreeFiles(benchmark::State& state) {
  const std::string& folder = Folder();
  const std::string files = folder + "peer-files/";
  fs::create_directories(files);
  Write(files + "SN.TXT", "SN2024000001");
  Write(files + "MAC.TXT", "00:11:00:00:00:01");
  Write(files + "BT.TXT", "BT-00001");
  const std::string image = folder + "peer.img";
  for (auto _ : state) {
    ::unlink(image.c_str());
    if (Run({"mkfs.fat", "-C", image, "1024"}) != 0 ||
        Run({"mcopy", "-i", image, files + "SN.TXT", files + "MAC.TXT", files + "BT.TXT", "::/"}) !=
            0) {
      state.SkipWithError("mkfs.fat or mcopy failed");
      break;
    }
  }
}
BENCHMARK(BM_MkfsMcopyThreeFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadBackThreeItems(benchmark::State& state) {
  TestStation station;
  SetUpStation(station);
  DevSim sim({"--size", "1048576", "velk0"});
  if (station.fs == nullptr || station.device.transport == nullptr ||
      !sim.WaitFor("plugged velk0") || !Connect(station, sim)) {
    state.SkipWithError("no components or simulator");
    return;
  }
  velk::OnBurn(station);
  sim.WaitFor("unplugged velk0");
  sim.Command("plug velk0");
  if (!BurnedOk(station) || !sim.WaitFor("plugged velk0") || !Connect(station, sim)) {
    state.SkipWithError("cannot burn the device to read");
    return;
  }
  for (auto _ : state) {
    if (velk::ReadDevice(station) != 0) {
      state.SkipWithError(("read failed: " + station.log).c_str());
      break;
    }
  }
  if (station.log.find("SN:SN2024000000\r\nMAC:00:11:00:00:00:00\r\n") == std::string::npos) {
    state.SkipWithError(("wrong values: " + station.log).c_str());
  }
  station.device.transport->Zub_Close(&station.device.current);
}
BENCHMARK(BM_ReadBackThreeItems)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the same three files taken out of the burned image.
void BM_McopyExtractThreeFiles(benchmark::State& state) {
  const std::string& folder = Folder();
  const std::string image = folder + "read.img";
  const std::string out = folder + "peer-out/";
  fs::create_directories(out);
  // The image a burn builds for these values.
  TestStation station;
  SetUpStation(station);
  DevSim sim({"--size", "1048576", "velk0"});
  if (!sim.WaitFor("plugged velk0") || !Connect(station, sim)) {
    state.SkipWithError("no simulator");
    return;
  }
  velk::OnBurn(station);
  fs::copy_file(folder + "tmp.data", image, fs::copy_options::overwrite_existing);
  for (auto _ : state) {
    if (Run({"mcopy", "-n", "-i", image, "::/SN.TXT", "::/MAC.TXT", "::/BT.TXT", out}) != 0) {
      state.SkipWithError("mcopy failed");
      break;
    }
  }
}
BENCHMARK(BM_McopyExtractThreeFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
