/*
 * Works out which unit sits behind a device path and whether an arriving unit is the one just
 * burned. The path's prefix picks the source: a simulated unit's serial comes from a file located
 * through its socket, a USB unit's details from a system lookup in FindUsbUnit, which IdentifyUnit
 * and FindUnitPlace share. IsJustFinishedUnit then compares identity texts, and namesUnit decides
 * whether a match also has to be recent.
 */
#include "device/unit_identity.h"

#include <cerrno>
#include <cstdlib>

#include "device/device_notice.h"
#include "device/transport_interface.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/settings_table.h"
#include "platform/usb_inventory.h"
#include "wire/sim_names.h"

namespace velk {

namespace {

// A text shorter than the prefix simply compares unequal, so "usb" does not match "usb:".
bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

}  // namespace

UnitIdentity IdentifyUnit(const std::string& path) {
  UnitIdentity id;
  if (StartsWith(path, ZUB_PATH_SIM)) {
    const std::string socket = path.substr(std::char_traits<char>::length(ZUB_PATH_SIM));
    if (const std::string serial = SimUnitSerial(socket); !serial.empty()) {
      id.text = "sim serial " + serial;
      id.namesUnit = true;
    } else {
      // namesUnit stays false, so this identity matches only within the come-back window.
      id.text = "sim " + socket;
    }
    return id;
  }
  UsbUnit unit;
  if (!FindUsbUnit(path, unit)) return id;
  if (!unit.serial.empty()) {
    // Serial numbers are unique only within a vendor's product.
    id.text = "serial " + unit.vendorId + ":" + unit.productId + ":" + unit.serial;
    id.namesUnit = true;
  } else if (!unit.portPath.empty()) {
    // With neither serial nor port the text stays empty, which never matches a finished unit.
    id.text = "port " + unit.portPath;
  }
  return id;
}

bool FindUsbUnit(const std::string& path, UsbUnit& unit) {
  // Cleared first, so a failed lookup cannot leave a previous unit's details behind.
  unit = UsbUnit{};
  if (!StartsWith(path, ZUB_PATH_USB)) return false;
  plat::UsbDeviceInfo info;
  if (!plat::FindUsbDevice(path.substr(std::char_traits<char>::length(ZUB_PATH_USB)),
                           {kDeviceClassText, kDeviceClassProperty}, info)) {
    return false;
  }
  unit.vendorId = info.vendorId;
  unit.productId = info.productId;
  unit.portPath = info.portPath;
  unit.serial = KeptUsbSerial(info.serial);
  return true;
}

bool FindUnitPlace(const std::string& path, UnitPlace& place) {
  place = UnitPlace{};
  if (StartsWith(path, ZUB_PATH_SIM)) {
    place.simulated = true;
    place.port = SimDeviceName(path);
    place.serial = SimUnitSerial(path.substr(std::char_traits<char>::length(ZUB_PATH_SIM)));
    return true;
  }
  UsbUnit unit;
  if (!FindUsbUnit(path, unit)) return false;
  place.port = unit.portPath;
  place.serial = unit.serial;
  return true;
}

std::string SimDeviceName(const std::string& path) {
  if (!StartsWith(path, ZUB_PATH_SIM)) return "";
  const std::size_t slash = path.find_last_of("/\\");
  std::string name = path.substr(
      slash == std::string::npos ? std::char_traits<char>::length(ZUB_PATH_SIM) : slash + 1);
  const std::string_view suffix = wire::kSocketSuffix;
  // The name must be longer than the suffix, so a file called just the suffix keeps its name
  // instead of ending up empty.
  if (name.size() > suffix.size() &&
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
    name.resize(name.size() - suffix.size());
  }
  return name;
}

std::string KeptUsbSerial(std::string_view serial) {
  constexpr std::size_t kMaxBytes = 255;
  std::string kept;
  while (!serial.empty()) {
    const std::size_t n = plat::CharLength(serial, plat::kCodePageUtf8);
    // With 254 bytes kept, a two-byte character would make 256, so the loop stops at 254 rather
    // than splitting it.
    if (kept.size() + n > kMaxBytes) break;
    for (std::size_t i = 0; i < n; ++i) {
      const auto byte = static_cast<unsigned char>(serial[i]);
      // One byte replaces one byte, which keeps the size check above exact.
      kept += byte < 0x20 || byte == 0x7F ? '?' : serial[i];
    }
    serial.remove_prefix(n);
  }
  return kept;
}

std::string SimUnitSerial(const std::string& socket) {
  std::string serial;
  const std::string serialPath = wire::SerialPathOfSocket(socket);
  // A lower-case digit or a line end in the text read counts as no serial at all.
  if (serialPath.empty() || !plat::ReadWholeFile(serialPath, serial, 64) || serial.empty() ||
      serial.find_first_not_of("0123456789ABCDEF") != std::string::npos) {
    return "";
  }
  return serial;
}

std::chrono::milliseconds ComeBackWindow() {
  const char* text = plat::EnvironmentValue(plat::kEnvSameUnitWindow);
  if (text == nullptr || *text == '\0') return kDefaultComeBackWindow;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old value would look
  // like a failure.
  errno = 0;
  const long long ms = std::strtoll(text, &end, 10);
  // The whole text must be a number in range: "600000" is taken, while "5s" and "600001" fall back
  // to the default.
  if (*end != '\0' || errno != 0 || ms < 0 || ms > 600000) return kDefaultComeBackWindow;
  return std::chrono::milliseconds(ms);
}

bool IsJustFinishedUnit(const FinishedUnit& finished, const UnitIdentity& arriving,
                        std::chrono::steady_clock::time_point now) {
  // Each text begins with its kind, so a port never equals a serial number, and a FinishedUnit not
  // yet filled in matches nothing.
  if (arriving.text.empty() || arriving.text != finished.identity.text) return false;
  // With the default window, the same port counts 5000 ms after the finish but no longer at 5001
  // ms.
  return arriving.namesUnit || now - finished.at <= ComeBackWindow();
}

}  // namespace velk
