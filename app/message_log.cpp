#include "app/message_log.h"

#include <string>

#include "ui/dialog_template.h"
#include "workflow/log_append.h"

namespace velk {

void MessageLog::Bind() {
  window_.SetTextColour(ui::kIdLog, window_.WindowTextColour());
  window_.SetBackgroundColour(ui::kIdLog, kBackground);
}

void MessageLog::CreateFonts() {
  normalFont_ = window_.CreateFont(ui::FontSpec{"Arial", -20, 100, 0, 0x20});
  largeFont_ = window_.CreateFont(ui::FontSpec{"Arial", -30, 100, 1, 0x30});
}

void MessageLog::Append(const char* text, ui::Colour colour, bool clearFirst) {
  const std::string message = text != nullptr ? text : "";
  colour = LogColour(colour, lastColour_);
  const bool large = colour == kLogRed || colour == kLogGreen;
  window_.SetControlFont(ui::kIdLog, large ? largeFont_ : normalFont_);
  if (clearFirst) window_.SetControlText(ui::kIdLog, std::string());
  lastColour_ = colour;
  window_.SetTextColour(ui::kIdLog, colour);

  const std::string log = LogWithMessage(window_.ControlText(ui::kIdLog), message);
  window_.SetControlText(ui::kIdLog, log);
  headline_.Note(log, message.size(), colour, clearFirst);
  window_.ScrollLines(ui::kIdLog, headline_.ScrollFromTop(log, window_.LineCount(ui::kIdLog)));
  if (echo_) echo_(message, colour, clearFirst);
}

void MessageLog::Clear() {
  window_.SetControlText(ui::kIdLog, std::string());
  headline_.Clear();
  if (clearEcho_) clearEcho_();
}

}  // namespace velk
