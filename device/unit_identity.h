// Which unit a device path is, beyond the path itself: a USB device's path
// ("usb:BUS:ADDRESS") changes whenever the device re-enumerates, so a unit
// that restarts after its burn comes back under a new path. Its serial
// number names the unit; without one, only the port it sits in is known.
// A simulated device has a serial number of its own (the simulator's
// NAME.serial, new for every fresh unit); without one it is named by its
// socket, which names a place as a port does.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace velk {

struct UnitIdentity {
  // "serial VVVV:PPPP:TEXT", "port 1-2.3", "sim serial HEX", "sim SOCKET";
  // empty when unknown.
  std::string text;
  bool namesUnit = false;  // a serial number: the same unit whenever it is seen
};

// The identity of the device at path; empty when it cannot be told (the
// device left, or the path is of no known kind).
UnitIdentity IdentifyUnit(const std::string& path);

// What the system tells of the USB unit at a "usb:" device path ("usb:BUS:
// ADDRESS" on Linux, "usb:" and the interface path on Windows): the one
// reading of a USB unit, for the identity above and for the burn record
// alike, on every system.
struct UsbUnit {
  std::string vendorId;  // four lower-case hex digits, empty when unknown
  std::string productId;
  std::string portPath;  // "1-2.3" on Linux, the location path on Windows; empty when unknown
  std::string serial;    // as KeptUsbSerial keeps it; empty when the unit reports none
};

// The unit at path; false when path is not a USB one or no unit is there.
bool FindUsbUnit(const std::string& path, UsbUnit& unit);

// Where a unit sits and the serial number it tells, for the gang's slots
// and the burn record alike (one reading of a unit's place): a USB unit's
// port path (FindUsbUnit) and serial, a simulated device's name and the
// serial the simulator keeps for the unit (SimUnitSerial).
struct UnitPlace {
  bool simulated = false;
  std::string port;    // "1-2.3", the location path on Windows, the simulated name; may be empty
  std::string serial;  // as KeptUsbSerial keeps it, or the simulator's; empty when none
};

// The place of the device at path; false when path is of no known kind or
// no USB unit is there.
bool FindUnitPlace(const std::string& path, UnitPlace& place);

// The simulated device's name in a "sim:" path: its socket's file name
// without the suffix (a Windows station's folder ends in a backslash);
// empty for any other path.
std::string SimDeviceName(const std::string& path);

// A serial number as the station keeps it: each control byte as '?', and at
// most 255 bytes, cut in front of a UTF-8 character that would not fit.
std::string KeptUsbSerial(std::string_view serial);

// The serial number the simulator keeps for the simulated unit at socket
// (the path after "sim:"): hexadecimal digits; empty when it has none.
std::string SimUnitSerial(const std::string& socket);

// How long after its finish a device that names only its place (a port, a
// simulator socket) still counts as the unit just burned when it arrives
// there: a unit that restarts after its burn is back well within it, an
// operator seldom takes a unit off and puts the next one in as fast.
inline constexpr std::chrono::milliseconds kDefaultComeBackWindow{5000};

// kDefaultComeBackWindow, or VELKSN_SAME_UNIT_WINDOW_MS when it holds a
// number of milliseconds from 0 (a port never names the unit) to 600000:
// how long a device takes to come back is a property of the devices on the
// line, like the transport's bounds.
std::chrono::milliseconds ComeBackWindow();

// The unit the station burned last, as its finish left it.
struct FinishedUnit {
  UnitIdentity identity;
  std::chrono::steady_clock::time_point at{};
};

// Whether arriving is the unit last finished: the same serial number at any
// time, the same port or simulator socket within ComeBackWindow() of the
// finish. An unknown identity is never the same unit.
bool IsJustFinishedUnit(const FinishedUnit& finished, const UnitIdentity& arriving,
                        std::chrono::steady_clock::time_point now);

}  // namespace velk
