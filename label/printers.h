// The printers a label can go to, named by the [label] section's Printer
// key: "file:DIR" (a folder, one file per label), "raw:HOST:PORT" (a label
// printer's raw TCP port, printer-language labels only) and "cups:QUEUE"
// (a CUPS queue through libcups). Every attempt is bounded in time: a
// printer that is away makes the attempt fail, never wait for ever.
#pragma once

#include <string>

#include "label/label_template.h"

namespace velk::label {

// Results of Print.
inline constexpr int kPrinted = 0;
inline constexpr int kPrinterAway = 1;     // not printed now; worth trying again later
inline constexpr int kPrinterRefused = 2;  // this printer never takes this label

// Whether spec names a printer that takes documents of kind ("zpl" or
// "pdf"). False with why set.
bool CheckPrinter(const std::string& spec, const std::string& kind, std::string& why);

// Prints document at spec. name is the label's own name, the same each
// time the same label is tried (the file name in a folder, the job's name
// in a queue). Returns kPrinted, or another result with why set.
int Print(const std::string& spec, const LabelDocument& document, const std::string& name,
          int timeoutMs, std::string& why);

}  // namespace velk::label
