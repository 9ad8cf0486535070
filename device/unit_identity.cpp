#include "device/unit_identity.h"

#include <cerrno>
#include <cstdlib>

#include "device/device_notice.h"
#include "device/transport_interface.h"
#include "platform/files.h"
#include "platform/usb_inventory.h"
#include "wire/sim_names.h"

namespace velk {

namespace {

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
      id.text = "sim " + socket;
    }
    return id;
  }
  if (!StartsWith(path, ZUB_PATH_USB)) return id;
  plat::UsbDeviceInfo info;
  if (!plat::FindUsbDevice(path.substr(std::char_traits<char>::length(ZUB_PATH_USB)),
                           {kDeviceClassText, kDeviceClassProperty}, info)) {
    return id;
  }
  if (!info.serial.empty()) {
    // Serial numbers are unique only within a vendor's product.
    id.text = "serial " + info.vendorId + ":" + info.productId + ":" + info.serial;
    id.namesUnit = true;
  } else if (!info.portPath.empty()) {
    id.text = "port " + info.portPath;
  }
  return id;
}

std::string SimUnitSerial(const std::string& socket) {
  std::string serial;
  const std::string serialPath = wire::SerialPathOfSocket(socket);
  if (serialPath.empty() || !plat::ReadWholeFile(serialPath, serial, 64) || serial.empty() ||
      serial.find_first_not_of("0123456789ABCDEF") != std::string::npos) {
    return "";
  }
  return serial;
}

std::chrono::milliseconds ComeBackWindow() {
  const char* text = std::getenv("VELKSN_SAME_UNIT_WINDOW_MS");
  if (text == nullptr || *text == '\0') return kDefaultComeBackWindow;
  char* end = nullptr;
  errno = 0;
  const long long ms = std::strtoll(text, &end, 10);
  if (*end != '\0' || errno != 0 || ms < 0 || ms > 600000) return kDefaultComeBackWindow;
  return std::chrono::milliseconds(ms);
}

bool IsJustFinishedUnit(const FinishedUnit& finished, const UnitIdentity& arriving,
                        std::chrono::steady_clock::time_point now) {
  if (arriving.text.empty() || arriving.text != finished.identity.text) return false;
  return arriving.namesUnit || now - finished.at <= ComeBackWindow();
}

}  // namespace velk
