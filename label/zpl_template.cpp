/*
 * Checks label templates and fills them with values written as field data. CheckZplTemplate walks
 * the text once, tracking whether the field has its ^FH and whether its data has begun.
 * FillZplTemplate leaves the placeholders to Expand and hands it WriteZplValue, which encodes
 * through ZplFieldData. Filling repeats no check, so the same text must have passed
 * CheckZplTemplate first.
 */
#include "label/zpl_template.h"

#include <cctype>

namespace velk::label {
namespace {

constexpr char kHexIndicator = '_';

bool IsPrefix(char c) { return c == '^' || c == '~'; }

// Takes an unsigned char because isalnum is undefined for negative values other than EOF.
bool Plain(unsigned char c) {
  return std::isalnum(c) != 0 || c == ' ' || c == '-' || c == '.' || c == ':' || c == '/' ||
         c == '+';
}

bool WriteZplValue(std::string_view value, std::string& out, std::string& why) {
  (void)why;
  out += ZplFieldData(value);
  return true;
}

}  // namespace

std::string ZplFieldData(std::string_view value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // The indicator is itself encoded, or a value's own "_" would start an escape: "A_1" becomes
  // "A_5F1". The unsigned type keeps c >> 4 within the 16 digits.
  for (const unsigned char c : value) {
    if (Plain(c)) {
      out += static_cast<char>(c);
    } else {
      out += kHexIndicator;
      out += kDigits[c >> 4];
      out += kDigits[c & 0x0F];
    }
  }
  return out;
}

bool CheckZplTemplate(std::string_view text, std::string& why) {
  bool hexField = false;  // ^FH seen in the field being built
  bool inData = false;    // between ^FD/^FV and the end of the field
  std::size_t line = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') ++line;
    if (c == '$' && i + 1 < text.size() && text[i + 1] == '{') {
      if (!inData || !hexField) {
        why = "line " + std::to_string(line) +
              ": a placeholder outside the data of a field that ^FH set its "
              "hexadecimal indicator for";
        return false;
      }
      continue;
    }
    if (!IsPrefix(c) || i + 2 >= text.size()) continue;
    const char a = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 1])));
    const char b = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 2])));
    if (a == 'C' && (b == 'C' || b == 'T' || b == 'D')) {
      why = "line " + std::to_string(line) + ": " + std::string(text.substr(i, 3)) +
            " changes a prefix the values' escaping relies on";
      return false;
    }
    if (c != '^') continue;
    // Any command ends field data: the printer reads it as a command.
    inData = false;
    if (a == 'F' && b == 'H') {
      // In "^FH^FD" the byte after ^FH starts the next command, so the default indicator holds.
      // The end of the text is treated alike.
      const char indicator = i + 3 < text.size() ? text[i + 3] : '^';
      if (indicator != kHexIndicator && !IsPrefix(indicator) && indicator != '\r' &&
          indicator != '\n') {
        why = "line " + std::to_string(line) +
              ": ^FH with another indicator than \"_\" (values are written with \"_\")";
        return false;
      }
      hexField = true;
    } else if (a == 'F' && (b == 'D' || b == 'V')) {
      inData = true;
    } else if (a == 'F' && b == 'S') {
      // The indicator lasts for one field only, so the next field needs its own ^FH before it may
      // hold a placeholder.
      hexField = false;
    }
    // Stops on the command's second letter; the loop's own step then reaches the byte after it,
    // the "$" in "^FD${".
    i += 2;
  }
  return true;
}

bool FillZplTemplate(std::string_view text, const LabelValues& values, std::string& out,
                     std::string& why) {
  return Expand(text, values, WriteZplValue, out, why);
}

}  // namespace velk::label
