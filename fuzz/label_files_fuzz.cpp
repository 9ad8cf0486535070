// Feeds arbitrary bytes to the readers of the label files a station takes
// from outside: the label spool (what it accepts is written back to the
// same text), a drawn layout (drawn with values that hold every byte) and
// a ZPL template (once accepted, no value adds a command). None crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "label/drawn_layout.h"
#include "label/label_spool.h"
#include "label/zpl_template.h"

namespace {

// How many command and control prefixes text holds.
std::size_t Prefixes(const std::string& text) {
  std::size_t n = 0;
  for (const char c : text) n += c == '^' || c == '~' ? 1 : 0;
  return n;
}

// text without its placeholders (each "${" to the next "}").
std::string Unfilled(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t open = text.find("${", i);
    if (open == std::string::npos) return out + text.substr(i);
    out += text.substr(i, open - i);
    const std::size_t close = text.find('}', open + 2);
    if (close == std::string::npos) return out;
    i = close + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  using namespace velk::label;
  std::vector<PendingLabel> labels;
  std::vector<PendingRecord> records;
  std::string why;
  if (ReadLabelSpoolText(text, labels, records, why)) {
    const std::string again = LabelSpoolText(labels, records);
    std::vector<PendingLabel> labels2;
    std::vector<PendingRecord> records2;
    if (!ReadLabelSpoolText(again, labels2, records2, why) ||
        LabelSpoolText(labels2, records2) != again) {
      std::abort();
    }
  } else if (!labels.empty() || !records.empty() || why.empty()) {
    std::abort();
  }
  // The input itself as the value of every placeholder.
  LabelValues values;
  values.items = {{"SN", text.substr(0, 300)}, {"MAC", text.substr(0, 40)}};
  DrawnLayout layout;
  if (ParseLayout(text, layout, why) && layout.elements.size() <= 16) {
    std::string pdf;
    DrawLayout(layout, values, pdf, why);
  }
  if (CheckZplTemplate(text, why)) {
    std::string out;
    if (FillZplTemplate(text, values, out, why) && Prefixes(out) != Prefixes(Unfilled(text))) {
      std::abort();  // a value added a command
    }
  }
  const std::string field = ZplFieldData(text);
  if (field.find_first_of("^~") != std::string::npos) std::abort();
  return 0;
}
