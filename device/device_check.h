// VelkSN --check-devices: what this machine shows of the station's devices,
// for the day a real device is first attached. Every USB device that
// carries the station's class mark, or whose ids the station's udev rule
// (or VELKSN_USB_IDS) names, is listed with where it sits, its ids, the
// mark, its device node's permissions and whether this user can open it,
// the kernel drivers bound to it, the programs that hold it open, and why
// the station would not use it. While simulation is on, the simulated
// devices follow.
#pragma once

#include <string>
#include <vector>

namespace velk {

// The installed rule, unless VELKSN_UDEV_RULES names another file.
inline constexpr const char* kInstalledUdevRules = "/etc/udev/rules.d/70-velksn.rules";

// "vvvv:pppp" pairs (lower-case hex) named by a rule file's
// ENV{PRODUCT}=="v/p/*" matches (the kernel's hex, without leading zeros)
// or ATTR{idVendor}=="vvvv", ATTR{idProduct}=="pppp" matches, in order,
// without repeats; empty when the file cannot be read.
std::vector<std::string> UdevRuleIds(const std::string& rulesPath);

// "vvvv:pppp" pairs of a VELKSN_USB_IDS-style setting: separated by spaces
// or commas; words that are not two groups of four hex digits are left out.
std::vector<std::string> ParseUsbIds(const std::string& setting);

// Appends the report to out. Returns the number of devices the station
// would use.
int WriteDeviceCheck(std::string& out);

}  // namespace velk
