#include "workflow/gang_slots.h"

#include <gtest/gtest.h>

#include "ui/slot_view.h"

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

velk::ui::SlotView View(const char* name, velk::ui::SlotState state, int done = 0, int total = 0,
                        const char* values = "", const char* cause = "") {
  velk::ui::SlotView view;
  view.name = name;
  view.state = state;
  view.done = done;
  view.total = total;
  view.values = values;
  view.cause = cause;
  return view;
}

// The headless line of each state: what scripts and tests read.
TEST(GangSlots, EachStateHasItsHeadlessLine) {
  using velk::ui::SlotState;
  struct Case {
    velk::ui::SlotView view;
    const char* line;
  } cases[] = {
      {View("A1", SlotState::kBurning, 3, 16), "slot A1 burning 3/16"},
      {View("A1", SlotState::kVerifying, 16, 16), "slot A1 verifying 16/16"},
      {View("A1", SlotState::kBurning), "slot A1 burning"},
      {View("A1", SlotState::kPass, 0, 0, "SN:1 MAC:00:11:22:AA:BB:01"),
       "slot A1 pass SN:1 MAC:00:11:22:AA:BB:01"},
      {View("A1", SlotState::kPass, 0, 0, "SN:1", "not saved"), "slot A1 pass SN:1 (not saved)"},
      {View("A1", SlotState::kFail, 0, 0, "", "write failed"), "slot A1 fail write failed"},
      {View("A1", SlotState::kInDoubt, 0, 0, "SN:1"), "slot A1 in-doubt SN:1"},
      {View("", SlotState::kNotPermitted, 0, 0, "", "sim:x port x"),
       "unit not-permitted sim:x port x"},
      {View("B2", SlotState::kEmpty), "slot B2 empty"},
  };
  for (const Case& c : cases) EXPECT_EQ(velk::ui::SlotLine(c.view), c.line);
}

}  // namespace
