#include "device/device_check.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "device/device_notice.h"
#include "device/discovery.h"
#include "device/sim_folder.h"
#include "device/transport_interface.h"
#include "platform/usb_inventory.h"

namespace velk {

namespace {

bool IsHex4(const std::string& text) {
  return text.size() == 4 && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c)) != 0;
         });
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void AddOnce(std::vector<std::string>& ids, const std::string& id) {
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
}

// The value of the first KEY=="value" match in line, or empty.
std::string MatchValue(const std::string& line, const char* key) {
  const std::string pattern = std::string(key) + "==\"";
  const std::size_t at = line.find(pattern);
  if (at == std::string::npos) return {};
  const std::size_t start = at + pattern.size();
  const std::size_t end = line.find('"', start);
  return end == std::string::npos ? std::string() : line.substr(start, end - start);
}

std::string Joined(const std::vector<std::string>& words, const char* none) {
  if (words.empty()) return none;
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : ", ") + w;
  return text;
}

// One device's lines; true when the station would use it.
bool Describe(const plat::UsbDeviceInfo& d, const std::vector<std::string>& ruleIds,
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
      problems.push_back("no class mark: the udev rule does not name " + id +
                         " (fill in the ids and install it, see the README) or is not installed");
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

}  // namespace

std::vector<std::string> UdevRuleIds(const std::string& rulesPath) {
  std::vector<std::string> ids;
  std::ifstream in(rulesPath);
  std::string line;
  std::string joined;
  while (std::getline(in, line)) {
    // A rule continues over lines that end in a backslash.
    if (!line.empty() && line.back() == '\\') {
      joined += line.substr(0, line.size() - 1);
      continue;
    }
    joined += line;
    const std::size_t hash = joined.find_first_not_of(" \t");
    if (hash == std::string::npos || joined[hash] != '#') {
      std::string vendor = Lower(MatchValue(joined, "ATTR{idVendor}"));
      std::string product = Lower(MatchValue(joined, "ATTR{idProduct}"));
      if (IsHex4(vendor) && IsHex4(product)) AddOnce(ids, vendor + ":" + product);
    }
    joined.clear();
  }
  return ids;
}

std::vector<std::string> ParseUsbIds(const std::string& setting) {
  std::vector<std::string> ids;
  std::string text = setting;
  std::replace(text.begin(), text.end(), ',', ' ');
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    word = Lower(word);
    const std::size_t colon = word.find(':');
    if (colon == 4 && word.size() == 9 && IsHex4(word.substr(0, 4)) && IsHex4(word.substr(5))) {
      AddOnce(ids, word);
    }
  }
  return ids;
}

int WriteDeviceCheck(std::string& out) {
  const char* rulesSetting = std::getenv("VELKSN_UDEV_RULES");
  const std::string rulesPath =
      rulesSetting != nullptr && *rulesSetting != '\0' ? rulesSetting : kInstalledUdevRules;
  const std::vector<std::string> ruleIds = UdevRuleIds(rulesPath);
  std::vector<std::string> ids = ruleIds;
  const bool ruleFound = std::ifstream(rulesPath).is_open();
  out += std::string("The station's devices carry the udev property ") + kDeviceClassProperty +
         "=" + kDeviceClassText + ".\n";
  out += "udev rule " + rulesPath + ": " +
         (ruleFound ? "ids " + Joined(ruleIds, "(none filled in)") : std::string("not installed")) +
         "\n";
  const char* setting = std::getenv("VELKSN_USB_IDS");
  if (setting != nullptr) {
    const std::vector<std::string> extra = ParseUsbIds(setting);
    out += "VELKSN_USB_IDS: " + Joined(extra, "(no ids)") + "\n";
    for (const std::string& id : extra) AddOnce(ids, id);
  }
  int listed = 0;
  int usable = 0;
  for (const plat::UsbDeviceInfo& d : plat::ListUsbDevices(kDeviceClassProperty)) {
    const std::string id = d.vendorId + ":" + d.productId;
    if (d.mark.empty() && std::find(ids.begin(), ids.end(), id) == ids.end()) continue;
    out += "\n";
    ++listed;
    if (Describe(d, ruleIds, out)) ++usable;
  }
  if (listed == 0) out += "\nNo USB device with the mark or with those ids is attached.\n";
  if (SimulationEnabled()) {
    // Simulated devices answer on their sockets; the station uses them as
    // they are.
    std::vector<std::string> paths;
    EnumDevicePaths(paths);
    out += "\nSimulated devices in " + SimFolder() + ":\n";
    int simulated = 0;
    for (const std::string& path : paths) {
      if (path.rfind(ZUB_PATH_SIM, 0) != 0) continue;
      out += path + "  used by the station: yes\n";
      ++simulated;
    }
    if (simulated == 0) out += "none\n";
    listed += simulated;
    usable += simulated;
  }
  out += "\n" + std::to_string(usable) + " of " + std::to_string(listed) +
         " device(s) would be used by the station.\n";
  return usable;
}

}  // namespace velk
