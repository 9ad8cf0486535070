// The message log: the read-only multi-line edit of the main window through
// which the station tells the operator what happened. The whole log shows
// in the colour and font of its latest message: red and green messages in a
// large font, all others in a normal one.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "ui/window.h"
#include "workflow/log_append.h"
#include "workflow/station_host.h"

namespace velk {

class MessageLog {
 public:
  // Red, green and the keep value are those of workflow/station_host.h.
  static constexpr ui::Colour kBackground = 0x007D7D7D;
  // Past this many bytes a message pushes the log's first line out.
  static constexpr std::size_t kMaxBytes = kLogMaxBytes;

  // Sees every message as it is written (its colour resolved), and every
  // operator clear; for a window that reports them, such as the headless one.
  using Echo = std::function<void(std::string_view text, ui::Colour colour, bool replaced)>;
  using ClearEcho = std::function<void()>;

  explicit MessageLog(ui::Window& window) : window_(window) {}

  // Gives the log control its text and background colours.
  void Bind();
  // Creates the normal and the large log font.
  void CreateFonts();
  // Writes text (station text, may hold "\r\n") in colour, clearing the log
  // first when clearFirst, and scrolls it to its end, no further than keeps
  // the headline of the report in view (LogHeadline). Never fails.
  void Append(const char* text, ui::Colour colour, bool clearFirst);
  // Empties the log for the operator; colour and font stay.
  void Clear();

  void SetEcho(Echo echo, ClearEcho cleared) {
    echo_ = std::move(echo);
    clearEcho_ = std::move(cleared);
  }
  ui::Colour lastColour() const { return lastColour_; }
  ui::FontId normalFont() const { return normalFont_; }
  ui::FontId largeFont() const { return largeFont_; }

 private:
  ui::Window& window_;
  ui::Colour lastColour_ = 0;
  ui::FontId normalFont_ = 0;
  ui::FontId largeFont_ = 0;
  LogHeadline headline_;
  Echo echo_;
  ClearEcho clearEcho_;
};

}  // namespace velk
