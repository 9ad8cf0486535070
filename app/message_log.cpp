#include "app/message_log.h"

#include <string>

#include "platform/codepage.h"
#include "ui/dialog_template.h"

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
  if (colour == kLogKeepColour) colour = lastColour_;
  const bool large = colour == kLogRed || colour == kLogGreen;
  window_.SetControlFont(ui::kIdLog, large ? largeFont_ : normalFont_);
  if (clearFirst) window_.SetControlText(ui::kIdLog, std::string());
  lastColour_ = colour;
  window_.SetTextColour(ui::kIdLog, colour);

  std::string log = window_.ControlText(ui::kIdLog);
  if (!log.empty()) log += "\r\n";
  log += message;
  if (log.size() > kMaxBytes) {
    // Once per message: the oldest line goes, or, in a log without line
    // breaks, its first character (never half of a double-byte one).
    const std::size_t lineEnd = log.find("\r\n");
    log.erase(0, lineEnd != std::string::npos ? lineEnd + 2 : plat::CharLength(log));
  }
  window_.SetControlText(ui::kIdLog, log);
  window_.ScrollLines(ui::kIdLog, window_.LineCount(ui::kIdLog));
  if (echo_) echo_(message, colour, clearFirst);
}

void MessageLog::Clear() {
  window_.SetControlText(ui::kIdLog, std::string());
  if (clearEcho_) clearEcho_();
}

}  // namespace velk
