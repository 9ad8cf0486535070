// The workflow tests' station: a temporary program folder holding copies of
// the real components (plug-in manager, transport, FAT libraries, image
// builder), a velkids.ini written by the test, and a device: the device
// model in-process, or a velk-devsim process reached through eZub.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/transport_interface.h"
#include "image/fsop_fun.h"
#include "sim/device_model.h"
#include "sim/private_area.h"
#include "tests/device/devsim_process.h"
#include "tests/workflow/recording_transport.h"
#include "tests/workflow/test_station.h"

namespace velk::test {

// The program folder of the test program, made on first use and kept for
// its life (the plug-in manager loads each library once per process).
const std::string& ProgramFolder();
// The libraries' interfaces, loaded from it.
const FSOpFun* FileSystemLibrary();
const DeviceTransport* EzubTransport();

// An in-process device: the model over a private area in memory.
struct ModelDevice {
  explicit ModelDevice(std::uint32_t areaSize) : area(areaSize) {}
  sim::MemoryArea area;
  std::unique_ptr<sim::DeviceModel> model;
};

class WorkflowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes velkids.ini and reads the configuration from it as the station
  // does (list files through LoadIdList), and gives every item its row.
  void LoadConfig(const std::string& ini);
  // Writes a file beside the program; returns its path.
  std::string WriteFile(const std::string& name, const std::string& bytes);
  std::string ReadFile(const std::string& name) const;
  bool Exists(const std::string& name) const;
  std::string PathOf(const std::string& name) const { return ProgramFolder() + name; }

  // Connects the station to an in-process device of areaSize with faults
  // and greets it; recorder() then sees every command.
  void AttachModel(std::uint32_t areaSize = 1024 * 1024, std::vector<sim::Fault> faults = {});
  // Plugs the same device in again (what it stored stays) with faults.
  void ReplugModel(std::vector<sim::Fault> faults = {});
  // Connects the station to the velk-devsim device at path (through eZub)
  // and greets it.
  void AttachDevSim(const std::string& path);
  Recorder& recorder() { return *recorder_; }
  ModelDevice& model() { return *model_; }

  // The log's calls as "colour|clear|text" lines, for comparing whole
  // sequences.
  std::vector<std::string> LogCalls() const;

  TestStation station;

 private:
  std::unique_ptr<ModelDevice> model_;
  std::unique_ptr<Recorder> recorder_;
};

// Parses a fault ("stall:write:data") for a table of cases.
sim::Fault FaultOf(const char* text);

}  // namespace velk::test
