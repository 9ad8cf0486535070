#include "platform/windows/class_devices.h"

#include <cstring>
#include <vector>

#include "platform/device_change.h"

namespace plat {

const SetupApiCalls& SystemSetupApi() {
  static const SetupApiCalls calls{&SetupDiGetClassDevsA, &SetupDiEnumDeviceInterfaces,
                                   &SetupDiGetDeviceInterfaceDetailA,
                                   &SetupDiDestroyDeviceInfoList};
  return calls;
}

bool ClassGuid(const char* identifier, GUID& out) {
  velk::ClassId id{};
  if (identifier == nullptr || !velk::ParseClassId(identifier, id)) return false;
  // The class identifier's bytes are laid out as a GUID is in memory.
  static_assert(sizeof(GUID) == sizeof(velk::ClassId));
  std::memcpy(&out, id.data(), sizeof out);
  return true;
}

void ForEachClassInterface(const SetupApiCalls& calls, const GUID& classGuid,
                           const std::function<bool(const std::string& path)>& visit) {
  const HDEVINFO set =
      calls.getClassDevs(&classGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return;
  constexpr DWORD kDetailBytes = 1024;
  // Aligned for the detail record; its size field is the record's own size
  // without the path, as the system requires.
  std::vector<std::uint64_t> storage(kDetailBytes / sizeof(std::uint64_t));
  auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(storage.data());
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA itf{};
    itf.cbSize = sizeof itf;
    if (!calls.enumInterfaces(set, nullptr, &classGuid, index, &itf)) break;
    std::memset(storage.data(), 0, kDetailBytes);
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (!calls.interfaceDetail(set, &itf, detail, kDetailBytes, nullptr, nullptr)) break;
    const std::size_t room = kDetailBytes - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    const std::string path(detail->DevicePath, strnlen(detail->DevicePath, room));
    if (!visit(path)) break;
  }
  calls.destroyList(set);
}

bool ClassEventFromMessage(WPARAM event, LPARAM broadcast, const GUID& classGuid,
                           DeviceEvent& out) {
  if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return false;
  const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(broadcast);
  if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
      header->dbch_size < sizeof(DEV_BROADCAST_DEVICEINTERFACE_W)) {
    return false;
  }
  const auto* itf = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
  if (!IsEqualGUID(itf->dbcc_classguid, classGuid)) return false;
  // The name runs to the end of the record, ended by a null within it.
  const std::size_t room =
      (header->dbch_size - offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name)) / sizeof(wchar_t);
  out = DeviceEvent{};
  out.source = DeviceEvent::Source::kClassDevice;
  out.arrival = event == DBT_DEVICEARRIVAL;
  for (std::size_t i = 0; i < room && itf->dbcc_name[i] != L'\0'; ++i) {
    const wchar_t c = itf->dbcc_name[i];
    // Interface paths are ASCII; anything else is not a path the
    // transport could open.
    if (c < 0x20 || c > 0x7E) {
      out.entry.clear();
      break;
    }
    out.entry.push_back(static_cast<char>(c));
  }
  return true;
}

}  // namespace plat
