// One kind of printer: what its part of the Printer key looks like and how
// a label reaches it. printers.cpp holds the table of kinds.
#pragma once

#include <string>

#include "label/label_template.h"
#include "label/printers.h"

namespace velk::label {

struct PrinterKind {
  const char* scheme;  // "file", "raw", "cups"
  // Checks where (the key after "scheme:") and that the printer takes kind.
  bool (*check)(const std::string& where, const std::string& kind, std::string& why);
  int (*print)(const std::string& where, const LabelDocument& document, const std::string& name,
               int timeoutMs, std::string& why);
};

extern const PrinterKind kFilePrinter;
extern const PrinterKind kRawPrinter;
extern const PrinterKind kCupsPrinter;

}  // namespace velk::label
