// What a message box's flags ask for, decoded once for every window: the
// buttons in the order shown, the default button, what Escape or the close
// button answers, and the icon. Flags are the dialog framework's: the button
// set in the low four bits, the icon in the next four, the default button in
// the four after those.
#pragma once

#include <array>

#include "ui/window.h"

namespace velk::ui {

// Answers of the button sets beyond those of window.h.
inline constexpr int kAnswerAbort = 3;
inline constexpr int kAnswerRetry = 4;
inline constexpr int kAnswerIgnore = 5;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;

enum class BoxIcon { kNone, kError, kQuestion, kWarning, kInformation };

struct MessageBoxLayout {
  std::array<int, 3> answers{};  // the buttons' answers, left to right
  int count = 0;
  int defaultIndex = 0;  // the button Enter presses and the focus starts on
  int escapeIndex = -1;  // the button Escape and closing answer; -1: neither works
  BoxIcon icon = BoxIcon::kNone;

  int DefaultAnswer() const { return answers[static_cast<std::size_t>(defaultIndex)]; }
};

// An unknown button set shows OK alone; a default button past the last one
// is the first. A box without an icon flag shows the warning icon when OK
// is its only button, and no icon otherwise.
MessageBoxLayout DecodeMessageBoxFlags(unsigned flags);

// The word an answer goes by in the headless window, as the operator types
// it: "ok", "cancel", "abort", "retry" (also for Try Again), "ignore",
// "yes", "no", "continue"; "?" for an answer no box gives.
const char* AnswerWord(int answer);

// "none", "error", "question", "warning" or "information".
const char* IconWord(BoxIcon icon);

}  // namespace velk::ui
