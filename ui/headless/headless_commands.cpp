/*
 * Turns one operator line into an OperatorCommand and formats texts and colours for the output
 * lines. ParseOperatorCommand looks the first word up in a table, which tells it the action, the
 * control and the arguments to expect; small helpers then cut the arguments off the rest of the
 * line. Nothing here keeps state between calls, and whether the control exists or can be used is
 * left to the window.
 */
#include "ui/headless/headless_commands.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "ui/dialog_template.h"

namespace velk::ui {
namespace {

// What may follow the command word; ParseOperatorCommand has one case for each of these shapes.
enum class Arguments { kNone, kOnOff, kRow, kRowOnOff, kRowText };

// One command of the grammar. A new entry in kCommands is parsed at once, but the unknown-command
// message lists the commands in a text of its own and has to be extended with it.
struct CommandShape {
  const char* word;
  OperatorAction action;
  int controlId;  // for row commands: the id of row 1
  Arguments arguments;
  const char* usage;
};

constexpr std::array kCommands{
    CommandShape{"burn", OperatorAction::kClick, kIdBurn, Arguments::kNone, "burn"},
    CommandShape{"read", OperatorAction::kClick, kIdRead, Arguments::kNone, "read"},
    CommandShape{"clear", OperatorAction::kClick, kIdClearLog, Arguments::kNone, "clear"},
    CommandShape{"close", OperatorAction::kClick, kIdClose, Arguments::kNone, "close"},
    CommandShape{"write-mode", OperatorAction::kClick, kIdWriteMode, Arguments::kNone,
                 "write-mode"},
    CommandShape{"read-mode", OperatorAction::kClick, kIdReadMode, Arguments::kNone, "read-mode"},
    CommandShape{"auto", OperatorAction::kSetCheck, kIdAutoOperation, Arguments::kOnOff,
                 "auto on|off"},
    CommandShape{"noread", OperatorAction::kSetCheck, kIdNoReadFlag, Arguments::kOnOff,
                 "noread on|off"},
    CommandShape{"type", OperatorAction::kType, kIdValueFirst, Arguments::kRowText,
                 "type ROW TEXT"},
    CommandShape{"enter", OperatorAction::kEnter, kIdValueFirst, Arguments::kRow, "enter ROW"},
    CommandShape{"increase", OperatorAction::kSetCheck, kIdIncreaseFirst, Arguments::kRowOnOff,
                 "increase ROW on|off"},
    CommandShape{"browse", OperatorAction::kBrowse, kIdBrowseFirst, Arguments::kRowText,
                 "browse ROW [PATH]"},
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Lower(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for negative values other than EOF, hence the cast: bytes of UTF-8
  // text are negative where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Cuts the next blank-separated word off text.
std::string_view NextWord(std::string_view& text) {
  std::size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  std::size_t end = start;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  const std::string_view word = text.substr(start, end - start);
  // The blank that ends the word stays in text. The type command relies on this to tell that one
  // separator from blanks belonging to the value.
  text.remove_prefix(end);
  return word;
}

std::string_view SkipBlanks(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  return text.substr(start);
}

// Accepts one or two digits with a value from 1 to kPanelRows: "3" and "03" give 3, while "0",
// "11" and "010" are refused. The length limit also keeps value from overflowing. row is left
// alone on failure.
bool ParseRow(std::string_view word, int& row) {
  if (word.empty() || word.size() > 2) return false;
  int value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > kPanelRows) return false;
  row = value;
  return true;
}

bool ParseOnOff(std::string_view word, int& state) {
  const std::string w = Lower(word);
  if (w == "on")
    state = kChecked;
  else if (w == "off")
    state = kUnchecked;
  else
    return false;
  return true;
}

}  // namespace

bool IsBlankCommandLine(std::string_view line) {
  // Blanks before '#' are passed over too, so an indented comment counts as a comment.
  line = SkipBlanks(line);
  return line.empty() || line.front() == '#';
}

bool ParseOperatorCommand(std::string_view line, OperatorCommand& command, std::string& error) {
  std::string_view rest = line;
  const std::string word = Lower(NextWord(rest));
  const CommandShape* shape = nullptr;
  for (const CommandShape& c : kCommands) {
    if (word == c.word) shape = &c;
  }
  if (shape == nullptr) {
    error = "unknown command \"" + std::string(SkipBlanks(line)) +
            "\" (commands: burn, read, clear, write-mode, read-mode, auto on|off, noread on|off, "
            "type ROW TEXT, enter ROW, increase ROW on|off, browse ROW [PATH], close)";
    return false;
  }
  // Filled in place of command, so that the caller's object is unchanged when the line turns out
  // malformed.
  OperatorCommand parsed;
  parsed.word = word;
  parsed.action = shape->action;
  parsed.controlId = shape->controlId;
  const std::string usage = std::string("usage: ") + shape->usage;
  bool ok = true;
  switch (shape->arguments) {
    case Arguments::kNone:
      break;
    case Arguments::kOnOff:
      ok = ParseOnOff(NextWord(rest), parsed.state);
      break;
    case Arguments::kRow:
      ok = ParseRow(NextWord(rest), parsed.row);
      break;
    case Arguments::kRowOnOff:
      // The row has to be cut off first; && guarantees that order and skips the state when the row
      // is bad.
      ok = ParseRow(NextWord(rest), parsed.row) && ParseOnOff(NextWord(rest), parsed.state);
      break;
    case Arguments::kRowText:
      ok = ParseRow(NextWord(rest), parsed.row);
      if (parsed.action == OperatorAction::kType) {
        // The text is everything after the one blank that ends ROW: a value
        // may start with blanks, and the station's own rules decide about
        // them.
        if (!rest.empty()) rest.remove_prefix(1);
        parsed.text = std::string(rest);
      } else {
        // Blanks before the path are dropped, those after it are kept. An empty path is accepted
        // here and makes the window open its file dialog.
        parsed.text = std::string(SkipBlanks(rest));
      }
      // The text took all that was left, so the check for leftover words must not see it.
      rest = {};
      break;
  }
  // "burn now" fails here, since burn takes no arguments.
  if (ok && !SkipBlanks(rest).empty()) ok = false;  // words left over
  if (!ok) {
    error = "malformed command \"" + std::string(SkipBlanks(line)) + "\": " + usage;
    if (shape->arguments != Arguments::kNone && shape->arguments != Arguments::kOnOff) {
      error += " (ROW is 1 to " + std::to_string(kPanelRows) + ")";
    }
    return false;
  }
  // Row controls have consecutive ids: browse on row 3 aims at 1016 + 3 - 1 = 1018. Fixed controls
  // keep row 0 and their own id.
  if (parsed.row > 0) parsed.controlId += parsed.row - 1;
  command = std::move(parsed);
  return true;
}

// The backslash is doubled so that a written "\n" stays distinct from a line feed. Bytes from 0x80
// up pass unchanged, which keeps UTF-8 characters whole; byte 0x1B becomes "\x1B".
std::string EscapeLine(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
          out += hex;
        } else {
          out += c;
        }
    }
  }
  return out;
}

// A Colour keeps red in its lowest byte, then green, then blue, so 0x00FF8000 prints as "#0080ff".
// Red and green are tested before windowText and win if it equals one of them.
std::string ColourName(Colour colour, Colour windowText) {
  if (colour == 0x000000FFu) return "red";
  if (colour == 0x0000FF00u) return "green";
  if (colour == windowText) return "text";
  char name[16];
  std::snprintf(name, sizeof name, "#%02x%02x%02x", colour & 0xFFu, (colour >> 8) & 0xFFu,
                (colour >> 16) & 0xFFu);
  return name;
}

}  // namespace velk::ui
