// A USB device for libusb and libudev without hardware: a umockdev test bed
// holds a burn-mode device in its /sys and /dev, and an ioctl handler plays
// the device model behind its usbfs node, URB by URB, through a strict
// bulk-only device (strict_usb_device.h). The test program must run with
// libumockdev-preload in LD_PRELOAD (ctest sets it).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/device_model.h"
#include "strict_usb_device.h"

namespace velk::test {

class UsbTestbed {
 public:
  // The device at bus 1 address 2 carries the station's mark; faults go to
  // its model, wire faults to its endpoints.
  explicit UsbTestbed(std::vector<sim::Fault> faults = {}, std::vector<WireFault> wireFaults = {});
  ~UsbTestbed();
  UsbTestbed(const UsbTestbed&) = delete;
  UsbTestbed& operator=(const UsbTestbed&) = delete;

  // True when the preload is in place, so the test bed is what libusb sees.
  static bool Active();

  static constexpr const char* kPath = "usb:1:2";
  const std::string& devicePath() const { return sysPath_; }  // its /sys path

  // Adds another device (marked or not, with a serial number when one is
  // given) at bus 1 address, which nothing serves; returns its /sys path.
  // Every device has the ids f055:5e1f.
  std::string AddDevice(int address, bool marked, const std::string& serial = "");
  // Adds another marked burn-mode device at bus 1 address, with a device
  // model of its own and no serial number; returns its /sys path.
  std::string AddServedDevice(int address);
  // Gives the device at sysPath an interface the mass-storage driver is
  // bound to, as the system shows it.
  void AddStorageInterface(const std::string& sysPath);
  // Takes the device at sysPath out of /sys (no event is sent).
  void RemoveDevice(const std::string& sysPath);
  // Sends a uevent ("add", "remove") for a /sys path. A removal goes out
  // as udev sends a real one under a rule matched on sysfs attributes:
  // without the class mark.
  void Uevent(const std::string& sysPath, const char* action);

  // From now on bulk-in transfers deliver one byte less than the device sent.
  void ShortenReads();

  // The kernel's mass-storage driver is loaded and holds the interface
  // whenever no program claims it (as it would without the udev rule).
  void BindStorageDriver();
  struct DriverMoves {
    int detaches = 0;
    int attaches = 0;
    bool storageBound = false;
  };
  DriverMoves driverMoves() const;

  // From now on another program holds the device's interface: a claim
  // finds it busy.
  void HoldForAnotherProgram();

  // From now on the device stalls the bulk-only reset request, as one that
  // does not know it would.
  void RefuseBulkOnlyReset();

  // From now on the device keeps what it queued for the host across the
  // bulk-only reset (it does not empty its endpoint).
  void KeepAnswersAcrossReset();

  // The recovery requests the device saw.
  struct Recoveries {
    int clearHalts = 0;
    int bulkOnlyResets = 0;
    int portResets = 0;
  };
  Recoveries recoveries() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
  std::vector<std::unique_ptr<State>> others_;  // the devices AddServedDevice added
  std::string sysPath_;
};

}  // namespace velk::test
