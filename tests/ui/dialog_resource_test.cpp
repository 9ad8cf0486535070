// The Windows window is drawn from a resource script compiled by the
// resource compiler; every other window from the table in
// ui/dialog_template.cpp. These tests read the script and hold it equal to
// the table, control by control, so the two windows cannot drift apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ui/dialog_template.h"

namespace velk::ui {
namespace {

// Reads the dialog script line by line into an RcDialog and compares it with what
// MainDialogTemplate() holds. ReadScript drives the parsing: Arguments cuts a CONTROL line into
// fields, Style turns one of them into bits, and Kind needs those bits to tell one button from
// another, so it runs after Style. A CONTROL line that cannot be understood ends the reading with
// a failure that quotes it. Each test reads the script afresh and asserts that this worked before
// it compares.
struct RcControl {
  std::string text;
  int id = 0;
  std::string windowClass;
  std::uint32_t style = 0;
  Rect units{};
  ControlKind kind = ControlKind::kStatic;
};

// The three strings stay empty when the script has no such line, so the comparison with the table
// fails instead of passing unnoticed.
struct RcDialog {
  std::string header;   // the DIALOGEX line
  std::string caption;  // CAPTION's text
  std::string font;     // FONT's line
  std::vector<RcControl> controls;
};

// The carriage return counts as a blank because ReadScript opens the script in binary mode, which
// leaves one at the end of a CR LF line.
std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// Splits a CONTROL line's arguments at commas outside quotes.
std::vector<std::string> Arguments(const std::string& rest) {
  // Starts with one empty argument so that out.back() is valid from the first character; n
  // separating commas give n + 1 arguments.
  std::vector<std::string> out(1);
  bool quoted = false;
  for (char c : rest) {
    // The quote is also appended below, so an argument keeps its quotes: "a,b", 5 gives "a,b" with
    // them and 5.
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  for (auto& a : out) a = Trim(a);
  return out;
}

// The style names the script uses, with the values the window layer has.
std::optional<std::uint32_t> StyleBit(const std::string& name) {
  static const std::map<std::string, std::uint32_t> bits{
      {"WS_CHILD", kWsChild},           {"WS_VISIBLE", kWsVisible},
      {"WS_BORDER", kWsBorder},         {"WS_VSCROLL", kWsVScroll},
      {"WS_GROUP", kWsGroup},           {"WS_TABSTOP", kWsTabStop},
      {"ES_MULTILINE", kEsMultiline},   {"ES_AUTOHSCROLL", kEsAutoHScroll},
      {"BS_PUSHBUTTON", kBsPushButton}, {"BS_AUTOCHECKBOX", kBsAutoCheckBox},
      {"BS_GROUPBOX", kBsGroupBox},     {"BS_AUTORADIOBUTTON", kBsAutoRadioButton},
      {"SS_CENTER", kSsCenter},
  };
  const auto it = bits.find(name);
  if (it == bits.end()) return std::nullopt;
  return it->second;
}

// A CONTROL statement starts as WS_CHILD | WS_VISIBLE; "NOT X" clears X.
std::optional<std::uint32_t> Style(const std::string& expression) {
  // For example, NOT WS_VISIBLE | WS_TABSTOP ends as kWsChild | kWsTabStop.
  std::uint32_t style = kWsChild | kWsVisible;
  std::istringstream words(expression);
  std::string word;
  bool clear = false;
  while (words >> word) {
    // Words are split at blanks only, so a bar has to stand between blanks; A|B would be looked up
    // as one unknown name.
    if (word == "|") continue;
    if (word == "NOT") {
      clear = true;
      continue;
    }
    const auto bit = StyleBit(word);
    if (!bit) return std::nullopt;
    style = clear ? (style & ~*bit) : (style | *bit);
    clear = false;
  }
  return style;
}

std::optional<ControlKind> Kind(const std::string& windowClass, std::uint32_t style) {
  if (windowClass == "\"Edit\"") return ControlKind::kEdit;
  if (windowClass == "\"Static\"") return ControlKind::kStatic;
  if (windowClass != "\"Button\"") return std::nullopt;
  // A button's type is one value in the low four bits, not a set of flags: in Windows a group box
  // is 7 and an automatic check box 3, so testing single bits would confuse them.
  switch (style & 0xF) {
    case kBsPushButton:
      return ControlKind::kPushButton;
    case kBsAutoCheckBox:
      return ControlKind::kCheckBox;
    case kBsAutoRadioButton:
      return ControlKind::kRadioButton;
    case kBsGroupBox:
      return ControlKind::kGroupBox;
    default:
      return std::nullopt;
  }
}

::testing::AssertionResult ReadScript(RcDialog& dialog) {
  std::ifstream in(VELK_MAIN_DIALOG_RC, std::ios::binary);
  if (!in) return ::testing::AssertionFailure() << "cannot open " << VELK_MAIN_DIALOG_RC;
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.rfind("102 DIALOGEX", 0) == 0) dialog.header = line;
    if (line.rfind("CAPTION ", 0) == 0) dialog.caption = line.substr(8);
    if (line.rfind("FONT ", 0) == 0) dialog.font = line;
    if (line.rfind("CONTROL ", 0) != 0) continue;
    const auto args = Arguments(line.substr(8));
    // Text, id, class, style, x, y, width and height, all on the one line.
    if (args.size() != 8) return ::testing::AssertionFailure() << "CONTROL line: " << line;
    RcControl c;
    c.text = args[0].size() >= 2 ? args[0].substr(1, args[0].size() - 2) : "";
    c.id = std::stoi(args[1]);
    c.windowClass = args[2];
    const auto style = Style(args[3]);
    if (!style) return ::testing::AssertionFailure() << "unknown style in: " << line;
    c.style = *style;
    const int x = std::stoi(args[4]), y = std::stoi(args[5]);
    // The script gives a size where Rect holds edges: 10, 20, 50, 14 becomes left 10, top 20,
    // right 60, bottom 34.
    c.units = Rect{x, y, x + std::stoi(args[6]), y + std::stoi(args[7])};
    const auto kind = Kind(c.windowClass, c.style);
    if (!kind) return ::testing::AssertionFailure() << "unknown control kind in: " << line;
    c.kind = *kind;
    dialog.controls.push_back(c);
  }
  return ::testing::AssertionSuccess();
}

TEST(DialogResource, DialogLineCaptionAndFontAreTheTables) {
  RcDialog dialog;
  ASSERT_TRUE(ReadScript(dialog));
  const DialogTemplate& table = MainDialogTemplate();
  EXPECT_EQ(dialog.header, "102 DIALOGEX 0, 0, " + std::to_string(table.widthUnits) + ", " +
                               std::to_string(table.heightUnits));
  EXPECT_EQ(dialog.caption, std::string("\"") + table.caption + "\"");
  EXPECT_EQ(dialog.font,
            "FONT " + std::to_string(table.fontPoints) + ", \"" + table.fontFace + "\", 0, 0, 0x1");
}

TEST(DialogResource, EveryControlMatchesTheTableInTabOrder) {
  RcDialog dialog;
  ASSERT_TRUE(ReadScript(dialog));
  const auto table = MainDialogTemplate().controls;
  // Stops the test on a difference, since the loop indexes both lists by the table's size.
  ASSERT_EQ(dialog.controls.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    const RcControl& rc = dialog.controls[i];
    const TemplateControl& t = table[i];
    SCOPED_TRACE("control " + std::to_string(t.id));
    EXPECT_EQ(rc.id, t.id);
    EXPECT_EQ(rc.kind, t.kind);
    EXPECT_EQ(rc.style, t.style);
    EXPECT_EQ(rc.text, t.text);
    EXPECT_EQ(rc.units.left, t.units.left);
    EXPECT_EQ(rc.units.top, t.units.top);
    EXPECT_EQ(rc.units.right, t.units.right);
    EXPECT_EQ(rc.units.bottom, t.units.bottom);
  }
}

}  // namespace
}  // namespace velk::ui
