// A simulated device for the tests of the running station: velk-devsim
// serves it from a folder of its own, and plugging moves the unit's serial
// file and then its socket into the station's simulator folder, so the
// station never meets a socket that does not answer yet and finds the
// unit's serial number beside it, as each unit of its own has one.
// Unplugging moves the socket out first (what the station sees as the
// removal), then the serial file; plugged again, it is the same unit.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/device/devsim_process.h"
#include "tests/support/temp_dir.h"
#include "wire/usb_protocol.h"

namespace velk::test {

class SimulatedDevice {
 public:
  // Starts the device velk0 with velk-devsim's args and plugs it into
  // stationSimDir once it listens; plugged() tells whether it is.
  SimulatedDevice(const std::string& stationSimDir, std::vector<std::string> args) {
    args.insert(args.begin(), {"--dir", stage_.path()});
    args.push_back("velk0");
    sim_ = std::make_unique<DevSim>(args);
    served_ = {stage_.File("velk0.serial"), stage_.File("velk0.sock")};
    watched_ = {stationSimDir + "/velk0.serial", stationSimDir + "/velk0.sock"};
    if (sim_->WaitFor("plugged velk0")) Plug();
  }
  bool plugged() const { return plugged_; }
  void Plug() {
    plugged_ = std::rename(served_.first.c_str(), watched_.first.c_str()) == 0 &&
               std::rename(served_.second.c_str(), watched_.second.c_str()) == 0;
  }
  void Unplug() {
    if (std::rename(watched_.second.c_str(), served_.second.c_str()) != 0) return;
    std::rename(watched_.first.c_str(), served_.first.c_str());
    plugged_ = false;
  }
  // The image length the device holds in bytes 1024 to 1027 of its area:
  // non-zero once the first write command has reached it.
  std::uint32_t StoredLength() const {
    std::ifstream in(stage_.File("velk0.area"), std::ios::binary);
    unsigned char bytes[1028] = {};
    in.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    return in ? usb::Load32(bytes + 1024) : 0;
  }
  // The device has been flagged as burned.
  bool Flagged() const { return std::filesystem::exists(stage_.File("velk0.area.flag")); }
  DevSim& sim() { return *sim_; }

 private:
  TempDir stage_;
  std::unique_ptr<DevSim> sim_;
  // The serial file's and the socket's paths: where velk-devsim serves
  // them, and where the station watches.
  std::pair<std::string, std::string> served_;
  std::pair<std::string, std::string> watched_;
  bool plugged_ = false;
};

}  // namespace velk::test
