// Finding the station's devices: real ones are USB devices of the station's
// class ("usb:BUS:ADDRESS"); simulated ones, only while simulation is on,
// are the device sockets of the simulator folder that accept connections
// ("sim:<socket path>").
#pragma once

#include <string>
#include <vector>

namespace velk {

// The longest device path the enumeration hands out; a longer one ends the
// enumeration, as a path that does not fit the station's buffer would.
inline constexpr std::size_t kMaxDevicePath = 1019;

// Empties paths, then appends the path of every present device of the
// class, real ones first in the system's order, then simulated ones by
// name. A simulated device's socket that refuses connections (what a
// killed simulator leaves) is passed over. Returns their number; errors end
// the enumeration early and the paths found so far count.
int EnumDevicePaths(std::vector<std::string>& paths);

// The first path EnumDevicePaths finds, or empty text.
std::string GetFirstDevicePath();

// Whether the device at path (one EnumDevicePaths hands out) is present.
// Only that device is looked at: a simulated device serves one connection
// at a time, and looking at the others would take theirs for a moment from
// whoever is opening them (another slot of a gang).
bool DevicePresent(const std::string& path);

// Whether the device entry at socketPath (a socket, or a file naming a
// loopback port: wire/sim_entry.h) counts as a simulated device: it is
// there and does not refuse connections. Looks with a connection attempt
// that never waits for long.
bool SimDeviceAnswers(const std::string& socketPath);

}  // namespace velk
