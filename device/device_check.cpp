#include "device/device_check.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "device/device_check_parts.h"
#include "device/device_notice.h"
#include "device/discovery.h"
#include "device/sim_folder.h"
#include "device/transport_interface.h"
#include "platform/settings_table.h"
#include "platform/usb_inventory.h"

namespace velk {

// Accepts upper-case digits as well, so callers lower the text before storing it. The cast matters
// because isxdigit is undefined for negative char values.
bool IsHex4(const std::string& text) {
  return text.size() == 4 && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c)) != 0;
         });
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Compares exactly and keeps first-seen order; ids must already be lower-case or the same id could
// be stored twice.
void AddOnce(std::vector<std::string>& ids, const std::string& id) {
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
}

namespace {

// The value of the first KEY=="value" match in line, or empty.
std::string MatchValue(const std::string& line, const char* key) {
  // The key, "==" and the opening quote must stand together without spaces. ATTRS{idVendor} does
  // not match ATTR{idVendor}, nor does an assignment with a single "=".
  const std::string pattern = std::string(key) + "==\"";
  const std::size_t at = line.find(pattern);
  if (at == std::string::npos) return {};
  const std::size_t start = at + pattern.size();
  const std::size_t end = line.find('"', start);
  // A value without its closing quote counts as absent.
  return end == std::string::npos ? std::string() : line.substr(start, end - start);
}

// "vvvv:pppp" of a match on the kernel's PRODUCT ("v/p/*", hex without
// leading zeros), or empty.
std::string KernelProductId(const std::string& value) {
  const std::size_t slash = value.find('/');
  const std::size_t second = slash == std::string::npos ? slash : value.find('/', slash + 1);
  if (second == std::string::npos) return {};
  std::string vendor = value.substr(0, slash);
  std::string product = value.substr(slash + 1, second - slash - 1);
  if (vendor.empty() || vendor.size() > 4 || product.empty() || product.size() > 4) return {};
  vendor.insert(0, 4 - vendor.size(), '0');
  product.insert(0, 4 - product.size(), '0');
  return IsHex4(vendor) && IsHex4(product) ? Lower(vendor + ":" + product) : std::string();
}

}  // namespace

std::string Joined(const std::vector<std::string>& words, const char* none) {
  if (words.empty()) return none;
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : ", ") + w;
  return text;
}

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
      // The rules name a device by the kernel's PRODUCT, or (as earlier
      // rule files do) by its idVendor and idProduct attributes.
      std::string vendor = Lower(MatchValue(joined, "ATTR{idVendor}"));
      std::string product = Lower(MatchValue(joined, "ATTR{idProduct}"));
      if (IsHex4(vendor) && IsHex4(product)) AddOnce(ids, vendor + ":" + product);
      const std::string kernelId = KernelProductId(MatchValue(joined, "ENV{PRODUCT}"));
      if (!kernelId.empty()) AddOnce(ids, kernelId);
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
    // The length test comes before substr(5), which would throw on a word shorter than five
    // characters. "1A2B:00FF" is lowered, has its colon at 4 and nine characters, and is stored as
    // "1a2b:00ff".
    if (colon == 4 && word.size() == 9 && IsHex4(word.substr(0, 4)) && IsHex4(word.substr(5))) {
      AddOnce(ids, word);
    }
  }
  return ids;
}

int WriteDeviceCheck(std::string& out) {
  const std::vector<std::string> setupIds = WriteSystemSetup(out);
  std::vector<std::string> ids = setupIds;
  const char* setting = plat::EnvironmentValue(plat::kEnvUsbIds);
  if (setting != nullptr) {
    const std::vector<std::string> extra = ParseUsbIds(setting);
    out += std::string(plat::kEnvUsbIds.name) + ": " + Joined(extra, "(no ids)") + "\n";
    for (const std::string& id : extra) AddOnce(ids, id);
  }
  int listed = 0;
  int usable = 0;
  for (const plat::UsbDeviceInfo& d :
       plat::ListUsbDevices({kDeviceClassText, kDeviceClassProperty})) {
    const std::string id = d.vendorId + ":" + d.productId;
    if (d.mark.empty() && std::find(ids.begin(), ids.end(), id) == ids.end()) continue;
    out += "\n";
    ++listed;
    if (DescribeDevice(d, setupIds, out)) ++usable;
  }
  if (listed == 0) out += std::string("\n") + kNoDeviceText + "\n";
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
