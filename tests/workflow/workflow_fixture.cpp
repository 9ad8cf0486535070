/*
 * Runs the workflow tests on a station in one program folder, made on first use and shared by the
 * whole process. SetUp therefore clears out what earlier tests left, apart from the station
 * components, and LoadConfig then fills the configuration from an ini text. AttachModel and
 * AttachDevSim place a Recorder between the station and its device, shake hands and empty the log,
 * so a test counts only its own commands. TearDown closes the device through that same chain.
 */
#include "tests/workflow/workflow_fixture.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "config/ini_parasor.h"
#include "device/device_control.h"
#include "device/plugin_center.h"
#include "device/plugin_manager.h"
#include "ids/id_list.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "tests/device/model_transport.h"
#include "tests/support/program_folder.h"

namespace velk::test {

namespace fs = std::filesystem;

namespace {

// Removes the program folder when the test program ends.
struct FolderOwner {
  std::string path;
  ~FolderOwner() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing, which matters inside a destructor.
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

int LoadList(IdList& list, const char* path) { return LoadIdList(list, path); }

}  // namespace

const std::string& ProgramFolder() {
  static FolderOwner owner;
  if (owner.path.empty()) owner.path = MakeProgramFolder("velk-station");
  return owner.path;
}

const FSOpFun* FileSystemLibrary() {
  // Called only for its effect: the folder must exist before the plug-in center is loaded.
  ProgramFolder();
  return static_cast<const FSOpFun*>(
      RequestPluginInterface(LoadPluginCenter(), VELK_ID_DSKAP, "Dskap"));
}

const DeviceTransport* EzubTransport() {
  ProgramFolder();
  return static_cast<const DeviceTransport*>(
      RequestPluginInterface(LoadPluginCenter(), VELK_ID_EZUB, "eZub"));
}

sim::Fault FaultOf(const char* text) {
  sim::Fault f;
  // A text that does not parse fails the test but does not stop it.
  EXPECT_TRUE(sim::ParseFault(text, f)) << text;
  return f;
}

void WorkflowTest::SetUp() {
  plat::SetActiveCodePage(plat::kCodePageUtf8);
  SetIniMessageBox([](const char*) {});
  const std::string& folder = ProgramFolder();
  plat::SetProgramFolderForTesting(folder);
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // The components stay because the folder is built just once per process.
    if (std::find(std::begin(kStationComponents), std::end(kStationComponents), name) !=
        std::end(kStationComponents))
      continue;
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
  // WriteFile creates no folders, and list configurations write files such as lists/0.ids.
  fs::create_directory(folder + "lists");
  station.fs = FileSystemLibrary();
  ASSERT_NE(station.fs, nullptr);
  station.iniPath = folder + "velkids.ini";
  // Indexing the map creates the control in its default, enabled state; an absent one would read
  // as disabled.
  station.window.controls[ui::kIdBurn];
  station.window.controls[ui::kIdRead];
}

void WorkflowTest::TearDown() {
  // A device still held is let go the way the station lets it go.
  if (station.device.transport != nullptr && station.device.current != nullptr) {
    // This reaches Recorder::Close, which nulls current and closes the inner handle. The recorder
    // is still alive here, since members are destroyed after TearDown.
    station.device.transport->Zub_Close(&station.device.current);
  }
  SetIniMessageBox({});
}

void WorkflowTest::LoadConfig(const std::string& ini) {
  WriteFile("velkids.ini", ini);
  // Starts from an empty configuration, so a second call in one test keeps no items from the
  // first.
  station.config = StationConfig{};
  ASSERT_EQ(ReadConfiguration(station.iniPath.c_str(), station.config, LoadList), kConfigOk);
  station.MakeRows();
}

std::string WorkflowTest::WriteFile(const std::string& name, const std::string& bytes) {
  const std::string path = PathOf(name);
  // The temporary stream is closed at the end of the statement, so the bytes can be read back at
  // once.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string WorkflowTest::ReadFile(const std::string& name) const {
  std::ifstream in(PathOf(name), std::ios::binary);
  // A missing file gives an empty string, so absence has to be tested with Exists.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WorkflowTest::Exists(const std::string& name) const { return fs::exists(PathOf(name)); }

void WorkflowTest::AttachModel(std::uint32_t areaSize, std::vector<sim::Fault> faults) {
  model_ = std::make_unique<ModelDevice>(areaSize);
  ReplugModel(std::move(faults));
}

void WorkflowTest::ReplugModel(std::vector<sim::Fault> faults) {
  // Only the model is new; the area stays, so an image written to it survives a replug with
  // faults. AttachModel must have run first.
  model_->model = std::make_unique<sim::DeviceModel>(model_->area, std::move(faults));
  recorder_ = std::make_unique<Recorder>(ModelTransport(), model_->model.get());
  station.device.transport = Recorder::Table();
  station.device.current = recorder_->handle();
  ASSERT_EQ(EZub_Dev_ShankeHand(station.device.transport, station.device.current,
                                station.device.handshake),
            0);
  // Drops the handshake's exchanges: reading a 1 MiB image then shows exactly 16 reads of 65536
  // bytes.
  recorder_->exchanges.clear();
}

void WorkflowTest::AttachDevSim(const std::string& path) {
  const DeviceTransport* ezub = EzubTransport();
  ASSERT_NE(ezub, nullptr);
  void* handle = nullptr;
  ASSERT_EQ(ezub->Zub_Open(&handle, path.c_str()), 0) << path;
  recorder_ = std::make_unique<Recorder>(ezub, handle);
  station.device.transport = Recorder::Table();
  station.device.current = recorder_->handle();
  ASSERT_EQ(EZub_Dev_ShankeHand(station.device.transport, station.device.current,
                                station.device.handshake),
            0);
  recorder_->exchanges.clear();
}

std::vector<std::string> WorkflowTest::LogCalls() const {
  std::vector<std::string> out;
  for (const LogCall& c : station.calls) {
    const char* colour = c.colour == kLogRed                   ? "red"
                         : c.colour == kLogGreen               ? "green"
                         : c.colour == FakeWindow::kWindowText ? "text"
                                                               : "other";
    // A red message "x" that clears the log becomes "red|clear|x".
    out.push_back(std::string(colour) + (c.clearFirst ? "|clear|" : "|append|") + c.text);
  }
  return out;
}

}  // namespace velk::test
