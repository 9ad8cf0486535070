// file:DIR: each label a file of its own in the folder, written whole
// under a temporary name and renamed (a site's tools never see half a
// label). The name is the label's own, so a label tried again replaces
// itself rather than appearing twice.
#include "label/printer_kinds.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace velk::label {
namespace {

bool CheckFile(const std::string& where, const std::string& kind, std::string& why) {
  (void)kind;
  if (where.empty()) {
    why = "Printer=file: names no folder";
    return false;
  }
  return true;
}

int PrintFile(const std::string& where, const LabelDocument& document, const std::string& name,
              int timeoutMs, std::string& why) {
  (void)timeoutMs;
  const std::string folder = plat::NativePath(where);
  if (!plat::PathExists(folder)) {
    why = "the folder " + where + " is not there";
    return kPrinterAway;
  }
  const std::string path = folder + "/" + name + "." + document.kind;
  if (!plat::WriteFileAtomically(path, document.bytes)) {
    why = path + " cannot be written";
    return kPrinterAway;
  }
  return kPrinted;
}

}  // namespace

const PrinterKind kFilePrinter = {"file", CheckFile, PrintFile};

}  // namespace velk::label
