// The device check where udev gives the station its devices: a rule marks
// them with the station's class property and lets the seat's user open
// their device nodes.
#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "device/device_check.h"
#include "device/device_check_parts.h"
#include "device/device_notice.h"
#include "device/transport_interface.h"
#include "platform/settings_table.h"

namespace velk {

const char* const kNoDeviceText = "No USB device with the mark or with those ids is attached.";

std::vector<std::string> WriteSystemSetup(std::string& out) {
  const char* rulesSetting = plat::EnvironmentValue(plat::kEnvUdevRules);
  const std::string rulesPath =
      rulesSetting != nullptr && *rulesSetting != '\0' ? rulesSetting : kInstalledUdevRules;
  const std::vector<std::string> ruleIds = UdevRuleIds(rulesPath);
  const bool ruleFound = std::ifstream(rulesPath).is_open();
  out += std::string("The station's devices carry the udev property ") + kDeviceClassProperty +
         "=" + kDeviceClassText + ".\n";
  out += "udev rule " + rulesPath + ": " +
         (ruleFound ? "ids " + Joined(ruleIds, "(none filled in)") : std::string("not installed")) +
         "\n";
  return ruleIds;
}

bool DescribeDevice(const plat::UsbDeviceInfo& d, const std::vector<std::string>& ruleIds,
                    std::string& out) {
  const std::string id = d.vendorId + ":" + d.productId;
  const bool marked = Lower(d.mark) == Lower(kDeviceClassText);
  std::vector<std::string> problems;
  out += std::string(ZUB_PATH_USB) + std::to_string(d.bus) + ":" + std::to_string(d.address) +
         "  bus " + std::to_string(d.bus) + " address " + std::to_string(d.address) + "  port " +
         d.portPath + "  id " + id + "  serial " + (d.serial.empty() ? "(none)" : d.serial) + "\n";
  out += std::string("  class mark: ") +
         (marked           ? "yes"
          : d.mark.empty() ? "no"
                           : "other value " + d.mark) +
         "\n";
  if (!marked) {
    if (std::find(ruleIds.begin(), ruleIds.end(), id) != ruleIds.end()) {
      problems.push_back("no class mark although the rule names " + id +
                         ": load the rule again (udevadm control --reload && udevadm trigger "
                         "--subsystem-match=usb) or replug the device");
    } else {
      problems.push_back(
          "no class mark: the udev rule does not name " + id +
          " (fill in the ids and install it, see docs/usb-devices.md) or is not installed");
    }
  }
  const plat::DeviceNodeAccess node = plat::InspectDeviceNode(d.devNode);
  if (!node.exists) {
    out += "  device node: " + (d.devNode.empty() ? std::string("none") : d.devNode + " missing") +
           "\n";
    problems.push_back("no device node to open");
  } else {
    out += "  device node: " + d.devNode + "  " + node.mode + "  owner " +
           std::to_string(node.owner) + ":" + std::to_string(node.group) +
           "  this user can open it: " + (node.canOpen ? "yes" : "no") + "\n";
    if (!node.canOpen) {
      problems.push_back(
          "this user cannot open " + d.devNode +
          ": the rule's uaccess tag lets only a user with a local seat session open it "
          "(loginctl list-sessions: the station user on seat0, active); otherwise give the node "
          "a group the user is in (GROUP=, MODE=)");
    }
  }
  out += "  kernel driver: " + Joined(d.drivers, "none");
  if (std::find(d.drivers.begin(), d.drivers.end(), "usb-storage") != d.drivers.end()) {
    out +=
        " (the station detaches it while it holds the device; the rule's second line should "
        "release it at once)";
  }
  out += "\n";
  const std::vector<std::string> holders = plat::ProcessesHolding(d.devNode);
  out += "  held open by: " + Joined(holders, "no other program") + "\n";
  if (!holders.empty()) {
    problems.push_back("another program holds the device open (" + Joined(holders, "") +
                       "): close it; the device is then busy for the station");
  }
  if (problems.empty()) {
    out += "  used by the station: yes\n";
    return true;
  }
  out += "  used by the station: no\n";
  for (const std::string& p : problems) out += "    - " + p + "\n";
  return false;
}

}  // namespace velk
