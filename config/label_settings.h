// The [label] section of the configuration file: which template a verified
// unit's label is made from, which printer it goes to, and whether a burn
// waits until the last label is out. Read here and nowhere else.
#pragma once

#include <cstdint>
#include <string>

namespace velk {

class IniParasor;

struct LabelSettings {
  // True when the file has a [label] section at all (even an empty one: a
  // station asked for labels that cannot make them must say so).
  bool present = false;
  // Key "Template": the template file, a path as the file gives it (a
  // relative one is taken from the station folder). A name ending in
  // ".zpl" is printer-language text; anything else a layout the station
  // draws itself.
  std::string templateFile;
  // Key "Printer": "file:DIR", "raw:HOST:PORT" or "cups:QUEUE".
  std::string printer;
  // Key "LabelRequired": non-zero holds the next burn until every label
  // kept for later has been printed.
  std::int32_t required = 0;
  // Key "PrinterTimeout": how long, in milliseconds, one attempt to reach
  // the printer and hand it a label may take (connect, send, job state).
  std::int32_t timeoutMs = 5000;
};

// Reads the [label] section of ini into label (cleared first).
void ReadLabelSettings(const IniParasor& ini, LabelSettings& label);

}  // namespace velk
