// The WinUSB setup file that packaging/windows/make-velksn-inf writes, read
// by the system's own setup-file parser: the devices it names get WinUSB and
// exactly the device-interface class the station looks for.
#include <windows.h>
#include <setupapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/device_notice.h"

namespace {

// The file the build made with the ids "1234:abcd 0fce:51e0".
constexpr const char* kInfPath = VELKSN_TEST_INF;

std::wstring Wide(const char* text) {
  return std::wstring(text, text + std::char_traits<char>::length(text));
}

class WinUsbInf : public ::testing::Test {
 protected:
  void SetUp() override {
    unsigned line = 0;
    inf_ = SetupOpenInfFileW(Wide(kInfPath).c_str(), nullptr, INF_STYLE_WIN4, &line);
    ASSERT_NE(inf_, INVALID_HANDLE_VALUE) << "error " << GetLastError() << " at line " << line;
  }
  void TearDown() override {
    if (inf_ != INVALID_HANDLE_VALUE) SetupCloseInfFile(inf_);
  }

  // Every line of section with key (or every line, key null): its fields,
  // strings substituted.
  std::vector<std::vector<std::wstring>> Lines(const wchar_t* section, const wchar_t* key) {
    std::vector<std::vector<std::wstring>> lines;
    INFCONTEXT at{};
    if (!SetupFindFirstLineW(inf_, section, key, &at)) return lines;
    do {
      std::vector<std::wstring> fields;
      const DWORD count = SetupGetFieldCount(&at);
      for (DWORD i = 0; i <= count; ++i) {
        wchar_t text[512] = {};
        DWORD size = 0;
        if (!SetupGetStringFieldW(&at, i, text, 512, &size)) text[0] = L'\0';
        fields.emplace_back(text);
      }
      lines.push_back(fields);
    } while (key == nullptr ? SetupFindNextLine(&at, &at) : SetupFindNextMatchLineW(&at, key, &at));
    return lines;
  }

  std::wstring Value(const wchar_t* section, const wchar_t* key) {
    const auto lines = Lines(section, key);
    return lines.empty() || lines[0].size() < 2 ? L"" : lines[0][1];
  }

  HINF inf_ = INVALID_HANDLE_VALUE;
};

TEST_F(WinUsbInf, IsADriverPackageForTheUsbDeviceClass) {
  EXPECT_EQ(Value(L"Version", L"Signature"), L"$Windows NT$");
  EXPECT_EQ(Value(L"Version", L"Class"), L"USBDevice");
  EXPECT_EQ(Value(L"Version", L"ClassGuid"), L"{88BAE032-5A81-49F0-BC3D-A4FF138216D6}");
  // Windows installs a package only with its signed catalog.
  EXPECT_EQ(Value(L"Version", L"CatalogFile"), L"velksn-winusb.cat");
}

TEST_F(WinUsbInf, NamesEveryIdForTheInstallSection) {
  const auto manufacturer = Lines(L"Manufacturer", nullptr);
  ASSERT_EQ(manufacturer.size(), 1u);
  ASSERT_EQ(manufacturer[0].size(), 3u);
  EXPECT_EQ(manufacturer[0][0], L"VelkSN station");  // %Site% substituted
  EXPECT_EQ(manufacturer[0][2], L"NTamd64");         // the station is built for x64 only
  const std::wstring models = manufacturer[0][1] + L"." + manufacturer[0][2];
  const auto devices = Lines(models.c_str(), nullptr);
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0][1], L"BurnDevice");
  EXPECT_EQ(devices[0][2], L"USB\\VID_1234&PID_ABCD");
  EXPECT_EQ(devices[1][2], L"USB\\VID_0FCE&PID_51E0");
}

TEST_F(WinUsbInf, BindsWinUsbWithTheStationsInterfaceClass) {
  EXPECT_EQ(Value(L"BurnDevice", L"Include"), L"winusb.inf");
  EXPECT_EQ(Value(L"BurnDevice", L"Needs"), L"WINUSB.NT");
  EXPECT_EQ(Value(L"BurnDevice.Services", L"Needs"), L"WINUSB.NT.Services");
  const std::wstring addReg = Value(L"BurnDevice.HW", L"AddReg");
  const auto entries = Lines(addReg.c_str(), nullptr);
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_EQ(entries[0].size(), 6u);
  EXPECT_EQ(entries[0][1], L"HKR");
  EXPECT_EQ(entries[0][3], L"DeviceInterfaceGUIDs");
  EXPECT_EQ(entries[0][4], L"0x10000");  // REG_MULTI_SZ
  EXPECT_EQ(entries[0][5], L"{" + Wide(velk::kDeviceClassText) + L"}");
}

}  // namespace
