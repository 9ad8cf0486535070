/*
 * Turns a Printer key into one entry of a table of printer kinds and hands the work to that
 * entry's functions. Both entry points look the kind up and run its check. Print calls the kind's
 * print function only once the check has passed, so a print function may rely on a well-formed
 * where.
 */
#include "label/printers.h"

#include "label/printer_kinds.h"

namespace velk::label {
namespace {

const PrinterKind* const kKinds[] = {&kFilePrinter, &kRawPrinter, &kCupsPrinter};

// Cuts at the first colon, so the rest may hold more: "raw:[::1]:9100" gives "raw" and
// "[::1]:9100". where is set only on success.
const PrinterKind* KindOf(const std::string& spec, std::string& where, std::string& why) {
  const std::size_t colon = spec.find(':');
  if (colon != std::string::npos) {
    const std::string scheme = spec.substr(0, colon);
    for (const PrinterKind* kind : kKinds) {
      if (scheme == kind->scheme) {
        where = spec.substr(colon + 1);
        return kind;
      }
    }
  }
  why = "Printer=" + spec + " names no printer (file:DIR, raw:HOST:PORT or cups:QUEUE)";
  return nullptr;
}

}  // namespace

bool CheckPrinter(const std::string& spec, const std::string& kind, std::string& why) {
  std::string where;
  const PrinterKind* printer = KindOf(spec, where, why);
  return printer != nullptr && printer->check(where, kind, why);
}

int Print(const std::string& spec, const LabelDocument& document, const std::string& name,
          int timeoutMs, std::string& why) {
  std::string where;
  const PrinterKind* printer = KindOf(spec, where, why);
  if (printer == nullptr || !printer->check(where, document.kind, why)) return kPrinterRefused;
  return printer->print(where, document, name, timeoutMs, why);
}

}  // namespace velk::label
