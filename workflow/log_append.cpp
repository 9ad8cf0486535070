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

void LogHeadline::Note(std::string_view log, std::size_t messageBytes, ui::Colour colour,
                       bool clearedFirst) {
  const bool report = colour == kLogRed || colour == kLogGreen;
  if (!report) {
    fromEnd_ = kNone;
  } else if (clearedFirst || !reportColour_) {
    fromEnd_ = messageBytes;
  } else if (fromEnd_ != kNone) {
    // The message went on below the headline: the headline is further from
    // the end by the message and its line break.
    fromEnd_ += messageBytes + 2;
  }
  // The headline went with the log's beginning (past kLogMaxBytes): the
  // report scrolls to its end from now on.
  if (fromEnd_ != kNone && fromEnd_ > log.size()) fromEnd_ = kNone;
  reportColour_ = report;
}

int LogHeadline::ScrollFromTop(std::string_view log, int lineCount) const {
  if (fromEnd_ == kNone || fromEnd_ > log.size()) return lineCount;
  int line = 0;
  const std::string_view before = log.substr(0, log.size() - fromEnd_);
  for (std::size_t at = before.find("\r\n"); at != std::string_view::npos;
       at = before.find("\r\n", at + 2)) {
    ++line;
  }
  return line < lineCount ? line : lineCount;
}

}  // namespace velk
