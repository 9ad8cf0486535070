// A label template as the [label] section names it: printer-language text
// (a file ending in ".zpl") or a layout the station draws into a PDF.
#pragma once

#include <string>

#include "label/drawn_layout.h"
#include "label/label_values.h"

namespace velk::label {

// A label made for one unit, ready for a printer.
struct LabelDocument {
  std::string kind;   // "zpl" or "pdf": the file name extension too
  std::string bytes;  // the whole document
};

class LabelTemplate {
 public:
  // Reads and checks the template file at path (native path; at most
  // 256 KiB). False with why set when it cannot be read or is refused.
  bool Load(const std::string& path, std::string& why);

  // The label for values. False with why set when a placeholder names
  // nothing values holds or a value cannot be encoded: no part of it is
  // then printed.
  bool Make(const LabelValues& values, LabelDocument& document, std::string& why) const;

  // The kind of document Make gives.
  const char* kind() const { return zpl_ ? "zpl" : "pdf"; }

 private:
  bool zpl_ = false;
  std::string text_;
  DrawnLayout layout_;
};

}  // namespace velk::label
