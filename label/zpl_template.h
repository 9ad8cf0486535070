// Printer-language templates (ZPL): the template's own commands, with the
// unit's values written into its field data so that no value can ever add
// a command of its own.
//
// A value goes only where ZPL reads data, never commands: a placeholder
// must stand in the data of a field (after ^FD or ^FV, before ^FS) whose
// field set the hexadecimal indicator with ^FH (the default indicator "_",
// written "^FH" or "^FH_"). The value is then written with every byte other
// than a letter, a digit, space and "-.:/+" as "_" and two hexadecimal
// digits: "^", "~" and "_" themselves, control bytes and double-byte text
// included, so the printer prints the bytes and reads no command from them.
// A template that changes the command or control prefix or the delimiter
// (^CC ~CC ^CT ~CT ^CD ~CD) is refused: its "^" and "~" would no longer be
// the prefixes the check above relies on.
#pragma once

#include <string>
#include <string_view>

#include "label/label_values.h"

namespace velk::label {

// Checks template text as above. Returns true, or false with why set.
bool CheckZplTemplate(std::string_view text, std::string& why);

// The label: text with its placeholders filled (CheckZplTemplate passed).
// False with why set when a placeholder names nothing values holds.
bool FillZplTemplate(std::string_view text, const LabelValues& values, std::string& out,
                     std::string& why);

// A value as ZPL field data under ^FH with the indicator "_".
std::string ZplFieldData(std::string_view value);

}  // namespace velk::label
