// The operator's texts about devices the station cannot use: what went
// wrong, what to check, and the device on a line of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/device_texts.h"
#include "device/transport_interface.h"

namespace velk {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(DeviceTextsTest, AnUnopenedDeviceSaysWhyAndWhatToCheck) {
  const std::string path = "usb:1:7";
  struct Case {
    std::int32_t result;
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {ZUB_ERROR_ACCESS,
       {"没有访问权限", "70-velksn.rules", "idVendor", "uaccess", "--check-devices"}},
      {ZUB_ERROR_BUSY, {"另一个程序占用", "--check-devices"}},
      {ZUB_ERROR_IO, {"返回:-6", "--check-devices"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    const std::string text = UnopenedDeviceText(path, c.result);
    EXPECT_THAT(text, StartsWith("设备无法打开"));
    for (const std::string& s : c.says) EXPECT_THAT(text, HasSubstr(s));
    EXPECT_THAT(text, EndsWith("\r\n" + path));
  }
}

TEST(DeviceTextsTest, AUnitBackShowsWhatMadeItTheSameOnlyWhereThePathChanged) {
  const UnitIdentity serial{"serial f055:5e1f:AB12", true};
  EXPECT_THAT(SameUnitBackText("usb:1:9", serial),
              EndsWith("\r\nusb:1:9\r\nserial f055:5e1f:AB12"));
  const std::string sim =
      SameUnitBackText("sim:/run/velk0.sock", UnitIdentity{"sim /run/velk0.sock", false});
  EXPECT_THAT(sim, StartsWith("刚烧写完成的设备又连接上了"));
  EXPECT_THAT(sim, EndsWith("：\r\nsim:/run/velk0.sock"));  // its path says it all
}

}  // namespace
}  // namespace velk
