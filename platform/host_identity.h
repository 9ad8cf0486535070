// Who and where: the machine's host name, the operator's login name, and
// what identifies a USB device beyond its bus address (the port path it is
// plugged into and the serial string it reports).
#pragma once

#include <string>

namespace plat {

// The machine's host name; "unknown" when the system does not tell.
std::string HostName();

// The name the operator logged in with: the session's login name, else the
// account of the real user id, else $USER or $LOGNAME, else "uid N".
std::string LoginName();

// What identifies the USB device at bus and address (the numbers of a
// "usb:BUS:ADDRESS" device path): its port path ("1-1.2", bus and the hub
// ports on the way to it) and, where it reports one, its serial string
// (UTF-8, at most 255 bytes, control bytes replaced by '?'; empty when the
// device has none). Returns false when no such device is present; both
// texts are then empty.
bool UsbDeviceIdentity(int bus, int address, std::string& portPath, std::string& serial);

// The same over another copy of the USB device folder of sysfs (normally
// /sys/bus/usb/devices), for tests.
bool UsbDeviceIdentityIn(const std::string& usbDevicesFolder, int bus, int address,
                         std::string& portPath, std::string& serial);

}  // namespace plat
