/*
 * Reads the slot declarations of the ini file into a list of specs. ReadSlotSection walks the
 * first section with the right name and hands each key line to ParseSlotLine, which checks the
 * name with IsSlotName and splits the value into a kind word and a match text. The first bad line
 * ends the reading and is recorded for display.
 */
#include "config/slots.h"

#include "config/ini_parasor.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/settings_table.h"

namespace velk {

namespace {

struct KindWord {
  const char* word;
  SlotAccepts accepts;
};
constexpr KindWord kKindWords[] = {
    {"port", SlotAccepts::kPort},
    {"serial", SlotAccepts::kSerial},
    {"sim", SlotAccepts::kSim},
};

bool IsNameByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// The line as the red text shows it: a hostile line of any length is cut
// on a whole character, so the log gets a line, not the file.
constexpr std::size_t kShownLineBytes = 160;

std::string ShownLine(const std::string& line) {
  if (line.size() <= kShownLineBytes) return line;
  return line.substr(0, plat::FitLength(line, kShownLineBytes)) + "...";
}

}  // namespace

bool IsSlotName(std::string_view name) {
  if (name.empty() || name.size() > kMaxSlotName || plat::IsDeviceName(name)) return false;
  for (const char c : name) {
    if (!IsNameByte(c)) return false;
  }
  return true;
}

// Only the first colon separates: "Serial : AB:12" gives the kind kSerial and the match "AB:12",
// whose case is kept. slot is written only on success.
bool ParseSlotLine(std::string_view key, std::string_view value, SlotSpec& slot) {
  const std::string name(plat::Trim(key));
  const std::string text(plat::Trim(value));
  if (!IsSlotName(name)) return false;
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  const std::string word = plat::FoldLower(plat::Trim(std::string_view(text).substr(0, colon)));
  const std::string match(plat::Trim(std::string_view(text).substr(colon + 1)));
  if (match.empty()) return false;
  for (const char c : match) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and be refused
    // as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  for (const KindWord& k : kKindWords) {
    if (word == k.word) {
      slot = SlotSpec{name, k.accepts, match};
      return true;
    }
  }
  return false;
}

void ReadSlotSection(const char* iniPath, SlotSection& section) {
  section = SlotSection{};
  IniParasor ini(iniPath);
  const std::string wanted = plat::kSlotsSection;
  for (const IniSection& s : ini.sections()) {
    if (plat::FoldLower(plat::Trim(s.name)) != wanted) continue;
    section.declared = true;
    for (const IniEntry& e : s.entries) {
      if (e.kind == IniEntry::kText) continue;
      SlotSpec slot;
      bool fine = e.kind == IniEntry::kKey && ParseSlotLine(e.key, e.value, slot);
      // Names must differ in more than case: after "Left", a line named "left" is bad.
      for (const SlotSpec& other : section.specs) {
        if (fine && plat::FoldLower(other.name) == plat::FoldLower(slot.name)) fine = false;
      }
      if (!fine) {
        // Specs read before the bad line stay in the section, and declared stays true.
        section.badLine = e.line;
        section.badText =
            ShownLine(!e.whole.empty() ? e.whole : std::string(e.key) + "=" + e.value);
        return;
      }
      section.specs.push_back(std::move(slot));
    }
    return;
  }
}

}  // namespace velk
