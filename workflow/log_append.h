// How a message joins the station's message log: the rule the main
// window's log follows, kept apart from any window so that every log the
// station writes to (and the tests' stand-ins for it) grows the same way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ui/window.h"

namespace velk {

// Past this many bytes a message pushes the log's first line out.
inline constexpr std::size_t kLogMaxBytes = 8192;

// The colour the whole log shows in once a message is written in colour:
// colour itself, or for kLogKeepColour (station_host.h) previous, the
// colour of the message before.
ui::Colour LogColour(ui::Colour colour, ui::Colour previous);

// The log's text once message (station text, may hold "\r\n") is written
// after log (empty when the log was cleared first): on a line of its own.
// Past kLogMaxBytes the oldest line goes, once per message, or, in a log
// without line breaks, its first character (never half of a double-byte
// one).
std::string LogWithMessage(std::string log, std::string_view message);

// The headline of the report the operator is reading: the first line of
// the first red or green message written on a cleared log or after a
// message in another colour (a failure's "烧写失败." after the arrival's
// notice, a summary). The log scrolls towards its end only as far as the
// headline stays in view: the lines of a long report that follow it (the
// values in doubt, the warnings) are below, one scroll away, while the
// headline that says what happened is never scrolled off the top.
class LogHeadline {
 public:
  // Notes a message written in colour (resolved; red and green are the
  // report colours) onto the log, cleared first or not; log is the log's
  // text once the message is in it, message the bytes of the message.
  void Note(std::string_view log, std::size_t messageBytes, ui::Colour colour, bool clearedFirst);
  // The log was emptied by the operator.
  void Clear() {
    fromEnd_ = kNone;
    reportColour_ = false;
  }
  // How many lines the log (its text log, lineCount lines) is scrolled
  // down from its top: to its end, or no further than puts the headline at
  // the top.
  int ScrollFromTop(std::string_view log, int lineCount) const;

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // Bytes from the headline's first byte to the end of the log; kNone when
  // no report is in the log, or its headline was cut off.
  std::size_t fromEnd_ = kNone;
  bool reportColour_ = false;  // the last message was red or green
};

}  // namespace velk
