/*
 * Computes a log's next colour and text from plain values, without touching a window.
 */
#include "workflow/log_append.h"

#include "platform/codepage.h"
#include "workflow/station_host.h"

namespace velk {

ui::Colour LogColour(ui::Colour colour, ui::Colour previous) {
  return colour == kLogKeepColour ? previous : colour;
}

std::string LogWithMessage(std::string log, std::string_view message) {
  if (!log.empty()) log += "\r\n";
  log += message;
  if (log.size() > kLogMaxBytes) {
    const std::size_t lineEnd = log.find("\r\n");
    // The 2 removes the line break along with its line, so no empty first line remains.
    log.erase(0, lineEnd != std::string::npos ? lineEnd + 2 : plat::CharLength(log));
  }
  return log;
}

}  // namespace velk
