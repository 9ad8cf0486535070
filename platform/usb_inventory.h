// What the system knows of the USB devices present: where each sits, its
// ids and serial number, the class mark a udev rule gave it, its device
// node and the kernel drivers bound to its interfaces. For the station's
// look at its devices (which unit is which, and why one would not be used);
// transfers go through the transport, never through this.
#pragma once

#include <string>
#include <vector>

#include "platform/device_events.h"

namespace plat {

struct UsbDeviceInfo {
  std::string portPath;  // the kernel's name of the port chain: "1-2.3"
  int bus = 0;
  int address = 0;
  std::string vendorId;  // four lower-case hex digits, empty when unknown
  std::string productId;
  std::string serial;                // the device's serial number text, empty without one
  std::string mark;                  // the value of the class mark property, empty without
  std::string devNode;               // "/dev/bus/usb/001/002", empty when there is none
  std::vector<std::string> drivers;  // kernel drivers bound to its interfaces
};

// The present USB devices, in the system's order; mark holds the
// device's class identifier when it is of deviceClass. Linux lists every USB
// device (not its interfaces), mark read from the udev property the class
// names. Windows lists the devices registered under the class's interface
// (a device without the driver that registers it is not seen there), bus
// and address 0, the interface path as devNode, the location path as
// portPath. Empty when the devices cannot be listed.
std::vector<UsbDeviceInfo> ListUsbDevices(const DeviceClass& deviceClass);

// The device at location, as ForEachClassDevice gives it ("BUS:ADDRESS" on
// Linux, the interface path on Windows); false when none is there.
bool FindUsbDevice(const std::string& location, const DeviceClass& deviceClass, UsbDeviceInfo& out);

// What a device node allows: its permissions, owner and whether this
// process may open it for reading and writing.
struct DeviceNodeAccess {
  bool exists = false;
  std::string mode;  // "crw-rw-r--"
  unsigned owner = 0;
  unsigned group = 0;
  bool canOpen = false;
};
DeviceNodeAccess InspectDeviceNode(const std::string& node);

// The other processes that hold node open, each as "PID (NAME)". Only the
// processes this user may look into are seen (none on Windows, which does
// not tell).
std::vector<std::string> ProcessesHolding(const std::string& node);

}  // namespace plat
