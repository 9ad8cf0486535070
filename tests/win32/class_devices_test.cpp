// Device discovery and device events on Windows: the listing against a
// fake of SetupAPI, device-change messages decoded, and the watch's own
// thread delivering class notices from its window and folder entries from
// the system's change notifications.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/windows/class_devices.h"
#include "platform/windows/interface_path.h"

namespace plat {
namespace {

// Tests device discovery from the listing up to the live watch. The listing runs on a table of
// fake calls that answer from g_paths and g_validSet and count in g_destroyed; these globals
// outlive a test, so a test sets what it relies on before it calls List. Path parsing and message
// decoding are checked against tables of cases. Broadcast builds the message record for both the
// decoding test and the live one, where Collected hands events from the watch's callback to the
// waiting test.
constexpr const char* kClassText = "7C1D3E95-2B48-4F6A-9E07-D5A81C64B3F2";

// The fake device manager's interfaces, in its order.
std::vector<std::string> g_paths;
// When false, FakeClassDevs returns INVALID_HANDLE_VALUE, the way SetupAPI reports that it could
// not make a set.
bool g_validSet = true;
int g_destroyed = 0;

// The handle 5 is only a token: the other fakes ignore the set they are given. The flags must ask
// for interfaces of devices that are present now.
HDEVINFO WINAPI FakeClassDevs(const GUID*, PCSTR, HWND, DWORD flags) {
  EXPECT_EQ(flags, static_cast<DWORD>(DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
  return g_validSet ? reinterpret_cast<HDEVINFO>(static_cast<INT_PTR>(5)) : INVALID_HANDLE_VALUE;
}
BOOL WINAPI FakeEnum(HDEVINFO, PSP_DEVINFO_DATA, const GUID*, DWORD index,
                     PSP_DEVICE_INTERFACE_DATA data) {
  if (index >= g_paths.size()) return FALSE;
  // Carries the index over to FakeDetail, which has no index parameter and looks the path up by
  // this field.
  data->Reserved = index;
  return TRUE;
}
BOOL WINAPI FakeDetail(HDEVINFO, PSP_DEVICE_INTERFACE_DATA data,
                       PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size, PDWORD,
                       PSP_DEVINFO_DATA) {
  // SetupAPI wants the size of the fixed structure here, not that of the whole buffer, which comes
  // separately in size.
  EXPECT_EQ(detail->cbSize, sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A));
  const std::string& path = g_paths[data->Reserved];
  // The path needs room after the header and for its terminator: with DevicePath at offset 4, 1100
  // characters take 1105 bytes.
  if (offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1 > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(detail->DevicePath, path.c_str(), path.size() + 1);
  return TRUE;
}
BOOL WINAPI FakeDestroy(HDEVINFO) {
  ++g_destroyed;
  return TRUE;
}
const SetupApiCalls kFake{&FakeClassDevs, &FakeEnum, &FakeDetail, &FakeDestroy};

std::vector<std::string> List() {
  GUID guid{};
  EXPECT_TRUE(ClassGuid(kClassText, guid));
  std::vector<std::string> found;
  ForEachClassInterface(kFake, guid, [&](const std::string& p) {
    found.push_back(p);
    // Returning true lets the listing go on to the next interface.
    return true;
  });
  return found;
}

TEST(ClassDevices, ListsInTheSystemsOrderAndStopsAtAPathTooLongForTheDetail) {
  g_destroyed = 0;
  g_paths = {"\\\\?\\usb#vid_1&pid_2#b", "\\\\?\\usb#vid_1&pid_2#a"};
  EXPECT_EQ(List(), g_paths);
  // The long path goes between the two short ones, so finding only the first shows that the
  // listing ends there and does not skip to the next.
  g_paths.insert(g_paths.begin() + 1, std::string(1100, 'x'));
  EXPECT_EQ(List(), std::vector<std::string>{"\\\\?\\usb#vid_1&pid_2#b"});
  g_validSet = false;
  EXPECT_EQ(List(), std::vector<std::string>{});
  g_validSet = true;
  // Of the three listings, the one that got no set has nothing to give back.
  EXPECT_EQ(g_destroyed, 2);  // every set made is given back
}

TEST(ClassDevices, TheClassIdentifierIsTheSystemsGuid) {
  GUID guid{};
  // Braces and lower case are accepted here, while kClassText has neither; below, a text cut short
  // and a null pointer are refused.
  ASSERT_TRUE(ClassGuid("{7c1d3e95-2b48-4f6a-9e07-d5a81c64b3f2}", guid));
  EXPECT_EQ(guid.Data1, 0x7C1D3E95u);
  EXPECT_EQ(guid.Data2, 0x2B48u);
  EXPECT_EQ(guid.Data3, 0x4F6Au);
  EXPECT_EQ(guid.Data4[0], 0x9E);
  EXPECT_EQ(guid.Data4[7], 0xF2);
  EXPECT_FALSE(ClassGuid("7C1D3E95-2B48-4F6A-9E07", guid));
  EXPECT_FALSE(ClassGuid(nullptr, guid));
}

// A device-interface broadcast as the system sends it, name included.
std::vector<std::uint8_t> Broadcast(DWORD type, const GUID& guid, const std::wstring& name) {
  std::vector<std::uint8_t> record(offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) +
                                   (name.size() + 1) * sizeof(wchar_t));
  // Padding can make the structure larger than its used part: an empty name needs 28 + 2 = 30
  // bytes, while the structure takes 32.
  if (record.size() < sizeof(DEV_BROADCAST_DEVICEINTERFACE_W)) {
    record.resize(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W));
  }
  auto* b = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(record.data());
  b->dbcc_size = static_cast<DWORD>(record.size());
  b->dbcc_devicetype = type;
  b->dbcc_classguid = guid;
  std::memcpy(b->dbcc_name, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
  return record;
}

TEST(ClassDevices, AnInterfacePathNamesTheIdsAndTheSerialWhenItHoldsOne) {
  const std::string kClass = "#{7c1d3e95-2b48-4f6a-9e07-d5a81c64b3f2}";
  struct Case {
    std::string path;
    bool parsed;
    const char* vendor;
    const char* product;
    const char* serial;
  };
  // Ids are expected in lower case whatever the path has (VID_0FCE gives 0fce). The refused paths
  // have another bus, a letter G in an id, no product id, one '#' too many, or nothing at all.
  const std::vector<Case> cases = {
      {"\\\\?\\usb#vid_1234&pid_abcd#SN0042" + kClass, true, "1234", "abcd", "SN0042"},
      {"\\\\?\\USB#VID_0FCE&PID_51E0#a1b2" + kClass, true, "0fce", "51e0", "a1b2"},
      // A name the system made up for a device without a usable serial.
      {"\\\\?\\usb#vid_1234&pid_abcd#5&2c4b9f3&0&2" + kClass, true, "1234", "abcd", ""},
      // One function of a composite device: the serial is not in its path.
      {"\\\\?\\usb#vid_1234&pid_abcd&mi_01#6&1e2d&0&0001" + kClass, true, "1234", "abcd", ""},
      {"\\\\?\\hid#vid_1234&pid_abcd#SN0042" + kClass, false, "", "", ""},
      {"\\\\?\\usb#vid_12G4&pid_abcd#SN0042" + kClass, false, "", "", ""},
      {"\\\\?\\usb#vid_1234#SN0042" + kClass, false, "", "", ""},
      {"\\\\?\\usb#vid_1234&pid_abcd#SN#0042" + kClass, false, "", "", ""},
      {"", false, "", "", ""},
  };
  for (const Case& c : cases) {
    plat::win::InterfacePathParts parts;
    EXPECT_EQ(plat::win::ParseInterfacePath(c.path, parts), c.parsed) << c.path;
    if (!c.parsed) continue;
    EXPECT_EQ(parts.vendorId, c.vendor) << c.path;
    EXPECT_EQ(parts.productId, c.product) << c.path;
    EXPECT_EQ(parts.serial, c.serial) << c.path;
  }
}

TEST(ClassDevices, DeviceChangeMessagesOfTheClassBecomeEvents) {
  GUID mine{};
  GUID other{};
  ASSERT_TRUE(ClassGuid(kClassText, mine));
  // Differs from the first identifier only in its first group, so the comparison has to take that
  // group in.
  ASSERT_TRUE(ClassGuid("00000000-2B48-4F6A-9E07-D5A81C64B3F2", other));
  const std::wstring path = L"\\\\?\\usb#vid_1&pid_2#1#{x}";
  const struct {
    WPARAM event;
    DWORD type;
    const GUID* guid;
    std::wstring name;
    // Whether the message yields an event; arrival and entry are checked only if it does. In the
    // last case the name holds a character outside ASCII: the event is still told, but with an
    // empty entry.
    bool told;
    bool arrival;
    std::string entry;
  } cases[] = {
      {DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE, &mine, path, true, true,
       "\\\\?\\usb#vid_1&pid_2#1#{x}"},
      {DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE, &mine, path, true, false,
       "\\\\?\\usb#vid_1&pid_2#1#{x}"},
      {DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE, &other, path, false, false, ""},
      {DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, &mine, path, false, false, ""},
      {DBT_DEVICEQUERYREMOVE, DBT_DEVTYP_DEVICEINTERFACE, &mine, path, false, false, ""},
      {DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE, &mine, L"usb#\u00e9", true, true, ""},
  };
  for (const auto& c : cases) {
    const auto record = Broadcast(c.type, *c.guid, c.name);
    DeviceEvent event;
    EXPECT_EQ(ClassEventFromMessage(c.event, reinterpret_cast<LPARAM>(record.data()), mine, event),
              c.told);
    if (c.told) {
      EXPECT_EQ(event.arrival, c.arrival);
      EXPECT_EQ(event.entry, c.entry);
      EXPECT_EQ(event.source, DeviceEvent::Source::kClassDevice);
    }
  }
  DeviceEvent event;
  // A message may carry no record at all; a zero LPARAM must be refused, not read through.
  EXPECT_FALSE(ClassEventFromMessage(DBT_DEVICEARRIVAL, 0, mine, event));
}

// Add and WaitFor may run on different threads, so the mutex guards the list, and WaitFor returns
// a copy made while it is held.
class Collected {
 public:
  void Add(const DeviceEvent& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back((e.arrival ? "+" : "-") + e.entry);
    changed_.notify_all();
  }
  std::vector<std::string> WaitFor(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition also covers events that came before the wait began. After ten seconds the list
    // is returned as it is, perhaps shorter than count, so callers compare its contents.
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return events_.size() >= count; });
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

TEST(DeviceWatch, TheWatchTellsTheClassNoticesOfItsWindowAndTheFoldersEntries) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("velk-watch-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(folder);
  // Declared before the watch, and so destroyed after it even when an assertion leaves the test
  // early: the callback holds a reference to it.
  Collected seen;
  const DeviceClass deviceClass{kClassText, "VELKSN_CLASS"};
  auto watch =
      WatchDeviceEvents(deviceClass, folder.string(), [&](const DeviceEvent& e) { seen.Add(e); });
  ASSERT_NE(watch, nullptr);
  // The temporary stream closes the file at the end of this statement, before the removal below.
  std::ofstream(folder / "unit0.port") << "1";
  std::filesystem::remove(folder / "unit0.port");
  ASSERT_EQ(seen.WaitFor(2), (std::vector<std::string>{"+unit0.port", "-unit0.port"}));

  // The system's notice, sent to the watch's window as the system sends it.
  const HWND window = FindWindowExW(HWND_MESSAGE, nullptr, L"VelkSNDeviceWatch", nullptr);
  ASSERT_NE(window, nullptr);
  GUID guid{};
  ASSERT_TRUE(ClassGuid(kClassText, guid));
  const auto record = Broadcast(DBT_DEVTYP_DEVICEINTERFACE, guid, L"\\\\?\\usb#dev");
  // SendMessageW returns only once the window has handled the message, so record outlives the use
  // of its pointer.
  SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(record.data()));
  EXPECT_EQ(seen.WaitFor(3).back(), "+\\\\?\\usb#dev");
  // Ends the watch first, so that it is not still watching the folder while that is removed.
  watch.reset();
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace plat
