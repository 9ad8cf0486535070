#include "config/slots.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace {

using velk::SlotAccepts;

TEST(SlotLine, ReadsWhatASlotCanAccept) {
  struct Case {
    const char* key;
    const char* value;
    bool read;
    SlotAccepts accepts;
    const char* match;
  } cases[] = {
      {"A1", "port:1-2.3", true, SlotAccepts::kPort, "1-2.3"},
      {" A2 ", " Serial : 0042F1 ", true, SlotAccepts::kSerial, "0042F1"},
      {"fix_3", "sim:fixture-3", true, SlotAccepts::kSim, "fixture-3"},
      {"A1", "port:", false, {}, ""},
      {"A1", "1-2.3", false, {}, ""},
      {"A1", "usb:1-2.3", false, {}, ""},
      {"A1", "port:1-2\x01", false, {}, ""},
      // The name becomes a folder: nothing that could lead out of slots/.
      {"..", "port:1-2", false, {}, ""},
      {"a/b", "port:1-2", false, {}, ""},
      {"a\\b", "port:1-2", false, {}, ""},
      {"C:", "port:1-2", false, {}, ""},
      {"", "port:1-2", false, {}, ""},
      {"A1234567890123456", "port:1-2", false, {}, ""},
      // Names Windows takes for a device wherever they stand in a path.
      {"CON", "port:1-2", false, {}, ""},
      {"nul", "port:1-2", false, {}, ""},
      {"Com1", "port:1-2", false, {}, ""},
      {"LPT9", "port:1-2", false, {}, ""},
      {"COM10", "port:1-2", true, SlotAccepts::kPort, "1-2"},
      {"CON1", "port:1-2", true, SlotAccepts::kPort, "1-2"},
  };
  for (const Case& c : cases) {
    velk::SlotSpec slot;
    ASSERT_EQ(velk::ParseSlotLine(c.key, c.value, slot), c.read) << c.key << "=" << c.value;
    if (!c.read) continue;
    EXPECT_EQ(slot.accepts, c.accepts) << c.value;
    EXPECT_EQ(slot.match, c.match) << c.value;
  }
}

TEST(SlotSection, InTheOrderOfTheFileAndOnlyWhenDeclared) {
  TempDir dir;
  velk::SlotSection section;
  velk::ReadSlotSection(dir.Write("none.ini", "[option]\nsourcemode=0\n").c_str(), section);
  EXPECT_FALSE(section.declared);
  velk::ReadSlotSection(dir.File("missing.ini").c_str(), section);
  EXPECT_FALSE(section.declared);

  velk::ReadSlotSection(
      dir.Write("gang.ini",
                "[option]\nsourcemode=0\n[Slots]\n; the fixture\nB2=sim:b\nA1=port:1-1\n")
          .c_str(),
      section);
  ASSERT_TRUE(section.declared);
  EXPECT_EQ(section.badLine, 0);
  ASSERT_EQ(section.specs.size(), 2u);
  EXPECT_EQ(section.specs[0].name, "B2");
  EXPECT_EQ(section.specs[1].name, "A1");
}

TEST(SlotSection, StopsAtALineItCannotReadOrATwiceNamedSlot) {
  TempDir dir;
  velk::SlotSection section;
  velk::ReadSlotSection(dir.Write("bad.ini", "[slots]\nA1=sim:a\nA2 sim:b\nA3=sim:c\n").c_str(),
                        section);
  EXPECT_TRUE(section.declared);
  EXPECT_EQ(section.badLine, 3);
  EXPECT_EQ(section.specs.size(), 1u);
  velk::ReadSlotSection(dir.Write("twice.ini", "[slots]\nA1=sim:a\na1=sim:b\n").c_str(), section);
  EXPECT_EQ(section.badLine, 3);
  EXPECT_EQ(section.badText, "a1=sim:b");
  // A hostile line is shown cut (on a whole character: FitLength), not whole.
  const std::string name(99999, 'A');
  velk::ReadSlotSection(dir.Write("long.ini", "[slots]\n" + name + "=sim:a\n").c_str(), section);
  EXPECT_EQ(section.badLine, 2);
  EXPECT_LE(section.badText.size(), 200u);
  EXPECT_EQ(section.badText.substr(0, 4), "AAAA");
}

}  // namespace
