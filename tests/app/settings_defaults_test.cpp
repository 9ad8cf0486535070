// The settings table's defaults for what the record, the device layer and
// the transport read: the values those readers fall back on.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "components/eZub/link.h"
#include "components/eZub/usb_timeouts.h"
#include "config/label_settings.h"
#include "device/unit_identity.h"
#include "platform/settings_table.h"
#include "record/station_journal.h"

namespace {

TEST(SettingsTable, DefaultsAreTheReadersOwn) {
  const ezub::CommandTimeouts usb;
  struct Case {
    const plat::Setting& setting;
    long long readersDefault;
  } cases[] = {
      {plat::kSettingPoolTimeout, velk::record::kPoolTimeoutMs},
      {plat::kEnvUsbHandshakeTimeout, usb.handshakeMs},
      {plat::kEnvUsbWriteTimeout, usb.writeMs},
      {plat::kEnvUsbReadTimeout, usb.readMs},
      {plat::kEnvUsbSetFlagTimeout, usb.setFlagMs},
      {plat::kEnvUsbFinishTimeout, usb.finishMs},
      {plat::kEnvSameUnitWindow, velk::kDefaultComeBackWindow.count()},
      {plat::kSettingPrinterTimeout, velk::LabelSettings{}.timeoutMs},
      {plat::kSettingLabelRequired, velk::LabelSettings{}.required},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::to_string(c.readersDefault), c.setting.defaultValue) << c.setting.name;
  }
  EXPECT_EQ(velk::record::PoolTimeoutMs(""), velk::record::kPoolTimeoutMs);
  if (plat::EnvironmentValue(plat::kEnvTransferTimeout) == nullptr) {
    EXPECT_EQ(std::to_string(ezub::TransferTimeoutMs()), plat::kEnvTransferTimeout.defaultValue);
  }
}

TEST(SettingsTable, EveryEntryIsWhole) {
  for (const plat::Setting* s : plat::kSettings) {
    EXPECT_NE(s->meaning[0], '\0') << s->name;
    if (s->IsEnvironment()) {
      EXPECT_EQ(std::string(s->name).rfind("VELKSN_", 0), 0u) << s->name;
    } else {
      EXPECT_NE(std::find(std::begin(plat::kSections), std::end(plat::kSections), s->section),
                std::end(plat::kSections))
          << s->name;
      EXPECT_STRNE(s->section, plat::kSlotsSection) << s->name;  // its keys are the slots
      EXPECT_EQ(plat::EnvironmentValue(*s), nullptr) << s->name;
    }
  }
}

}  // namespace
