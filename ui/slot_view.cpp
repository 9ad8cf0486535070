/*
 * Looks up the word and tile colour of a slot state and writes a slot view as one line of text.
 * Both lookups scan the same table, and the line takes its word from there before adding the
 * details that fit the state.
 */
#include "ui/slot_view.h"

namespace velk::ui {

namespace {

struct StateLook {
  SlotState state;
  const char* word;
  Colour colour;
};
// Searched by state, not indexed, so rows may stand in any order; a state without a row gets the
// lookups' fallback values.
constexpr StateLook kStateLooks[] = {
    {SlotState::kEmpty, "empty", RgbColour(0xC0, 0xC0, 0xC0)},
    {SlotState::kDetected, "detected", RgbColour(0x40, 0x80, 0xFF)},
    {SlotState::kBurning, "burning", RgbColour(0xFF, 0xD0, 0x00)},
    {SlotState::kVerifying, "verifying", RgbColour(0xFF, 0xD0, 0x00)},
    {SlotState::kPass, "pass", RgbColour(0x00, 0xC0, 0x00)},
    {SlotState::kRead, "read", RgbColour(0x00, 0xC0, 0x00)},
    {SlotState::kFail, "fail", RgbColour(0xFF, 0x00, 0x00)},
    {SlotState::kInDoubt, "in-doubt", RgbColour(0xFF, 0x80, 0x00)},
    {SlotState::kSameUnitBack, "same-unit-back", RgbColour(0x40, 0x80, 0xFF)},
    {SlotState::kNotPermitted, "not-permitted", RgbColour(0x80, 0x00, 0x80)},
};

}  // namespace

const char* SlotStateWord(SlotState state) {
  for (const StateLook& s : kStateLooks) {
    if (s.state == state) return s.word;
  }
  return "unknown";
}

Colour SlotStateColour(SlotState state) {
  for (const StateLook& s : kStateLooks) {
    if (s.state == state) return s.colour;
  }
  return 0;
}

std::string SlotLine(const SlotView& view) {
  std::string line = view.name.empty() ? "unit" : "slot " + view.name;
  line += ' ';
  line += SlotStateWord(view.state);
  switch (view.state) {
    case SlotState::kBurning:
    case SlotState::kVerifying:
      // With no total the line ends at the state's word, so "0/0" never appears.
      if (view.total > 0)
        line += ' ' + std::to_string(view.done) + '/' + std::to_string(view.total);
      break;
    case SlotState::kPass:
    case SlotState::kRead:
    case SlotState::kInDoubt:
      if (!view.values.empty()) line += ' ' + view.values;
      // Values and cause are independent: with no values, cause "x" gives "slot A1 in-doubt (x)".
      if (!view.cause.empty()) line += " (" + view.cause + ')';
      break;
    case SlotState::kFail:
    case SlotState::kNotPermitted:
    case SlotState::kSameUnitBack:
      if (!view.cause.empty()) line += ' ' + view.cause;
      break;
    // Empty and detected add nothing after the word.
    default:
      break;
  }
  return line;
}

}  // namespace velk::ui
