// A gang slot as the window shows it: one tile per slot, in the order of
// velkids.ini's [slots] section, described in the window interface's terms
// (texts in the ANSI code page, colours as 0x00BBGGRR) so that every
// backend draws the same thing. The headless window prints one line per
// change ("slot A1 burning 3/16").
#pragma once

#include <cstdint>
#include <string>

#include "ui/window.h"

namespace velk::ui {

enum class SlotState : std::int32_t {
  kEmpty,         // no unit
  kDetected,      // a unit arrived and answered
  kBurning,       // done of total transfers sent
  kVerifying,     // reading back what was sent
  kPass,          // burned: values holds what it got
  kRead,          // read back: values holds what it holds
  kFail,          // cause says why in one line; nothing on the unit holds a value
  kInDoubt,       // failed after a write: values may be on the unit
  kSameUnitBack,  // the unit just burned came back: not burned again
  kNotPermitted,  // a unit no slot accepts (the tile of no slot: name empty)
};

// The state's word in the headless line ("burning", "pass", ...).
const char* SlotStateWord(SlotState state);
// The state's tile colour, readable from a step away.
Colour SlotStateColour(SlotState state);

struct SlotView {
  std::string name;  // the slot's name; empty for a unit that no slot accepts
  SlotState state = SlotState::kEmpty;
  int done = 0;  // kBurning, kVerifying: transfers done of total
  int total = 0;
  std::string values;  // kPass, kInDoubt: "SN:SN000001 MAC:00:11:22:AA:BB:01"
  std::string cause;   // kFail, kNotPermitted: one line; kPass, kInDoubt: what else went wrong
  Colour colour = 0;   // the tile's colour
  int passed = 0;      // the slot's counters, kept while its unit is away
  int failed = 0;
  std::string unit;  // pass, fail, in doubt: the unit's identity, for the line's totals
};

// The headless line of view, without a line break: "slot A1 burning 3/16",
// "slot A1 pass SN:... (<cause>)", "slot A1 fail <cause>", "unit
// not-permitted <cause>". Station text.
std::string SlotLine(const SlotView& view);

}  // namespace velk::ui
