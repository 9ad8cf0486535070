// Where the keyboard focus goes when the control holding it is disabled or
// hidden (the burn button disables itself when clicked), decided alike for
// every window.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace velk::ui {

struct FocusCandidate {
  int id = 0;
  bool radio = false;    // a radio button
  bool tabStop = false;  // the Tab key stops on it
  bool usable = false;   // shown and enabled
};

// controls in tab order; from indexes the control losing the focus. The
// next control after it (round to the first) that the Tab key would stop
// on, leaving out radio buttons, where an arrow key would switch the
// operating mode; else the first usable control with id fallbackId (the
// message log). Nothing when neither exists.
std::optional<std::size_t> NextFocusAfter(std::span<const FocusCandidate> controls,
                                          std::size_t from, int fallbackId);

}  // namespace velk::ui
