// Finding the station's devices: real ones are udev USB devices carrying the
// class mark of the station's udev rule ("usb:BUS:ADDRESS"); simulated ones,
// only while simulation is on, are the sockets of the simulator folder
// ("sim:<socket path>").
#pragma once

#include <string>
#include <vector>

namespace velk {

// The longest device path the enumeration hands out; a longer one ends the
// enumeration, as a path that does not fit the station's buffer would.
inline constexpr std::size_t kMaxDevicePath = 1019;

// Empties paths, then appends the path of every present device of the
// class, real ones first in udev's order, then simulated ones by name.
// Returns their number; errors end the enumeration early and the paths
// found so far count.
int EnumDevicePaths(std::vector<std::string>& paths);

// The first path EnumDevicePaths finds, or empty text.
std::string GetFirstDevicePath();

// The udev property value that marks a device as the station's, compared
// without regard to case.
bool IsStationClass(const char* value);

}  // namespace velk
