// The gang station's slots: velkids.ini's [slots] section names each slot
// and the one place or unit it accepts. Without the section the station
// serves one unit at a time, as it always has.
//
//   [slots]
//   A1=port:1-2.3         a USB port path (the location path on Windows)
//   A2=serial:0042F1      a USB serial number: a slot kept for one unit
//   A3=sim:fixture-3      a simulated device's name
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

enum class SlotAccepts : std::int32_t { kPort, kSerial, kSim };

struct SlotSpec {
  std::string name;  // letters, digits, '-' and '_' only: it names the slot's folder
  SlotAccepts accepts = SlotAccepts::kPort;
  std::string match;  // the port path, serial number or simulated name
};

// The section as read: declared tells whether velkids.ini has it at all;
// a line that cannot be read leaves badLine set to its line in the file
// (from 1) and badText to the line, and the gang must not start.
struct SlotSection {
  bool declared = false;
  std::vector<SlotSpec> specs;  // in the order of the section
  std::int32_t badLine = 0;
  std::string badText;
};

// The longest slot name (a folder name, shown on a tile).
inline constexpr std::size_t kMaxSlotName = 16;

// Whether name can name a slot (and so a folder under slots/): 1 to
// kMaxSlotName letters, digits, '-' or '_', and not a name Windows takes
// for a device (CON, NUL, COM1...). Anything else (a dot, a separator, a
// drive, a device) could lead the slot's files out of its folder.
bool IsSlotName(std::string_view name);

// Reads one slot line's key and value ("A1", "port:1-2.3"); false when the
// name, the kind word or the match (empty, or with a control byte) is not
// one a slot can have.
bool ParseSlotLine(std::string_view key, std::string_view value, SlotSpec& slot);

// Reads the [slots] section of the velkids.ini at iniPath into section. A
// line that cannot be read, or a name declared twice (in any case), stops
// the reading there (badLine). A missing file or section leaves declared
// false.
void ReadSlotSection(const char* iniPath, SlotSection& section);

}  // namespace velk
