// The pieces of the device check that each system words its own way (how
// the system marks the station's devices and what to do when one is not
// marked or cannot be opened), and the small text helpers they share.
#pragma once

#include <string>
#include <vector>

#include "platform/usb_inventory.h"

namespace velk {

// The check's line when no device of the station is attached.
extern const char* const kNoDeviceText;

// Writes how this system gives the station its devices and returns the
// "vvvv:pppp" ids that set-up names (the installed udev rule on Linux).
std::vector<std::string> WriteSystemSetup(std::string& out);

// One device's lines; true when the station would use it. setupIds are
// what WriteSystemSetup returned.
bool DescribeDevice(const plat::UsbDeviceInfo& d, const std::vector<std::string>& setupIds,
                    std::string& out);

bool IsHex4(const std::string& text);
std::string Lower(std::string text);
void AddOnce(std::vector<std::string>& ids, const std::string& id);
std::string Joined(const std::vector<std::string>& words, const char* none);

}  // namespace velk
