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

}  // namespace velk
