/*
 * Splits a device-interface path at its '#' signs and checks the pieces by position, ignoring
 * case. The output is written only after every check has passed, so a refused path leaves it
 * untouched.
 */
#include "platform/windows/interface_path.h"

#include <cctype>
#include <vector>

namespace plat::win {

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool IsHex4(const std::string& text) {
  if (text.size() != 4) return false;
  for (char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

}  // namespace

bool ParseInterfacePath(const std::string& path, InterfacePathParts& out) {
  std::string rest = path;
  if (rest.rfind("\\\\?\\", 0) == 0 || rest.rfind("\\\\.\\", 0) == 0) rest.erase(0, 4);
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t hash = rest.find('#', start);
    // For the last part hash is npos, and substr clips the huge count to the end of the text.
    parts.push_back(rest.substr(start, hash - start));
    if (hash == std::string::npos) break;
    start = hash + 1;
  }
  // usb # hardware part # instance # {class}
  if (parts.size() != 4 || Lower(parts[0]) != "usb") return false;
  const std::string hardware = Lower(parts[1]);
  // "vid_1234&pid_abcd" is 17 characters with its digits at 4 and 13; the size test keeps the
  // fixed offsets in range.
  if (hardware.size() < 17 || hardware.compare(0, 4, "vid_") != 0 ||
      hardware.compare(8, 5, "&pid_") != 0) {
    return false;
  }
  const std::string vendor = hardware.substr(4, 4);
  const std::string product = hardware.substr(13, 4);
  if (!IsHex4(vendor) || !IsHex4(product)) return false;
  const bool function = hardware.size() > 17;  // "&mi_NN": one function of a composite device
  const std::string& instance = parts[2];
  // Clears a serial left by an earlier call, since the one below is set only conditionally.
  out = InterfacePathParts{};
  out.vendorId = vendor;
  out.productId = product;
  if (!function && !instance.empty() && instance.find('&') == std::string::npos) {
    out.serial = instance;
  }
  return true;
}

}  // namespace plat::win
