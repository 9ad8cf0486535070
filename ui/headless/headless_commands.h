// The headless station's operator commands, one a line on its input, and
// the form of the lines it prints. Both are a contract with the people and
// scripts that drive a station without a display, so they stay stable.
//
// Commands (words in any letter case; ROW counts the rows from 1):
//   burn | read | clear | close        click that button
//   write-mode | read-mode             click that radio button
//   auto on|off | noread on|off        tick or clear that check box
//   type ROW TEXT                      put TEXT into row ROW's value field
//                                      (all after the blank that ends ROW,
//                                      leading and trailing blanks kept)
//   enter ROW                          press Enter in row ROW's value field
//   increase ROW on|off                tick or clear row ROW's increase box
//   browse ROW PATH                    click row ROW's browse button; the
//                                      file dialog answers PATH
// Empty lines and lines starting with '#' are passed over. While a message
// box is open the next line answers it with one of its buttons: ok, cancel,
// retry, continue (also abort, ignore, yes, no for other boxes).
#pragma once

#include <string>
#include <string_view>

#include "ui/window.h"

namespace velk::ui {

enum class OperatorAction { kClick, kSetCheck, kType, kEnter, kBrowse };

struct OperatorCommand {
  std::string word;  // the command word, in lower case
  OperatorAction action = OperatorAction::kClick;
  int controlId = 0;
  int row = 0;       // 1-based; 0 for the fixed controls
  int state = 0;     // kSetCheck: kChecked or kUnchecked
  std::string text;  // kType, kBrowse: as written (UTF-8)
};

// Parses one line. Returns true with command filled; false with error set to
// a one-line explanation for an unknown or malformed command.
bool ParseOperatorCommand(std::string_view line, OperatorCommand& command, std::string& error);

// True for an empty line or a comment line.
bool IsBlankCommandLine(std::string_view line);

// The lines of the headless output put a text on one line: a backslash
// becomes "\\", CR "\r", LF "\n", tab "\t", other control bytes "\xHH".
std::string EscapeLine(std::string_view utf8);

// How a log colour is named in the output: "red", "green", "text" (the
// window-text colour), otherwise "#rrggbb".
std::string ColourName(Colour colour, Colour windowText);

}  // namespace velk::ui
