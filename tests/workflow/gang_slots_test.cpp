#include "workflow/gang_slots.h"

#include <gtest/gtest.h>

namespace {

using velk::SlotAccepts;
using velk::SlotSpec;
using velk::UnitPlace;

TEST(GangSlots, AUnitGoesToTheSlotThatAcceptsItsPlaceOrToNone) {
  const std::vector<SlotSpec> specs = {
      {"A1", SlotAccepts::kPort, "1-2.3"},
      {"A2", SlotAccepts::kSerial, "0042F1"},
      {"A3", SlotAccepts::kSim, "fixture-3"},
  };
  struct Case {
    UnitPlace place;
    int slot;
  } cases[] = {
      {{false, "1-2.3", ""}, 0},
      {{false, "1-2.3", "0042F1"}, 0},  // the port's slot is declared first
      {{false, "1-4", "0042F1"}, 1},
      {{false, "1-2", ""}, -1},  // a port path is matched whole, never by its start
      {{false, "1-2.3.1", ""}, -1},
      {{false, "", ""}, -1},
      {{true, "fixture-3", ""}, 2},
      {{true, "1-2.3", ""}, -1},  // a simulated device never takes a USB slot
      {{false, "fixture-3", ""}, -1},
      {{true, "", ""}, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(velk::SlotForPlace(specs, c.place), c.slot)
        << c.place.port << " " << c.place.serial << " sim " << c.place.simulated;
  }
}

TEST(GangSlots, ASimulatedUnitsPlaceIsItsName) {
  UnitPlace place;
  ASSERT_TRUE(velk::FindUnitPlace("sim:/run/velksn-sim/fixture-3.sock", place));
  EXPECT_TRUE(place.simulated);
  EXPECT_EQ(place.port, "fixture-3");
  ASSERT_TRUE(velk::FindUnitPlace("sim:C:\\sim\\A1.sock", place));
  EXPECT_EQ(place.port, "A1");
  EXPECT_FALSE(velk::FindUnitPlace("hid:1", place));
  EXPECT_EQ(velk::SimDeviceName("usb:1:2"), "");
}

}  // namespace
