/*
 * Turns a template file into printable labels: Load picks the format from the file name and keeps
 * the checked text or parsed layout, which Make, after a Load that returned true, fills for a unit
 * without changing it.
 */
#include "label/label_template.h"

#include "label/zpl_template.h"
#include "platform/codepage.h"
#include "platform/files.h"

namespace velk::label {
namespace {

constexpr std::uint64_t kMaxTemplateBytes = 256 * 1024;

bool EndsWithZpl(const std::string& path) {
  // The length test must come first: on a path under four characters the subtraction wraps and
  // substr throws.
  return path.size() >= 4 && plat::FoldUpper(path.substr(path.size() - 4)) == ".ZPL";
}

}  // namespace

bool LabelTemplate::Load(const std::string& path, std::string& why) {
  zpl_ = EndsWithZpl(path);
  text_.clear();
  layout_ = DrawnLayout{};
  if (!plat::ReadWholeFile(path, text_, kMaxTemplateBytes)) {
    why = path + " cannot be read (missing, not a regular file, or larger than " +
          std::to_string(kMaxTemplateBytes) + " bytes)";
    return false;
  }
  std::string refusal;
  const bool ok = zpl_ ? CheckZplTemplate(text_, refusal) : ParseLayout(text_, layout_, refusal);
  if (!ok) why = path + ": " + refusal;
  return ok;
}

bool LabelTemplate::Make(const LabelValues& values, LabelDocument& document,
                         std::string& why) const {
  document.kind = kind();
  document.bytes.clear();
  if (zpl_) return FillZplTemplate(text_, values, document.bytes, why);
  return DrawLayout(layout_, values, document.bytes, why);
}

}  // namespace velk::label
