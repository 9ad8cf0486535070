// Message boxes as the dialog framework shows them for a set of flags: the
// cases every window's message box is checked against, so that the Qt and
// the headless window agree with each other and with the framework.
#pragma once

#include <string>
#include <vector>

#include "ui/message_box_flags.h"

namespace velk::test {

struct MessageBoxCase {
  const char* name;
  unsigned flags;
  std::vector<int> answers;  // the buttons, left to right
  ui::BoxIcon icon;
  int defaultIndex;
  int escapeIndex;  // -1: Escape and the close button do nothing
};

inline std::vector<MessageBoxCase> MessageBoxCases() {
  using ui::BoxIcon;
  return {
      // An OK-only box given no icon shows the warning icon.
      {"ok", 0x000, {ui::kAnswerOk}, BoxIcon::kWarning, 0, 0},
      {"ok error", 0x010, {ui::kAnswerOk}, BoxIcon::kError, 0, 0},
      {"ok information", 0x040, {ui::kAnswerOk}, BoxIcon::kInformation, 0, 0},
      {"ok cancel", 0x001, {ui::kAnswerOk, ui::kAnswerCancel}, BoxIcon::kNone, 0, 1},
      {"abort retry ignore",
       0x012,
       {ui::kAnswerAbort, ui::kAnswerRetry, ui::kAnswerIgnore},
       BoxIcon::kError,
       0,
       -1},
      {"yes no cancel, third default",
       0x223,
       {ui::kAnswerYes, ui::kAnswerNo, ui::kAnswerCancel},
       BoxIcon::kQuestion,
       2,
       2},
      {"yes no, second default", 0x124, {ui::kAnswerYes, ui::kAnswerNo}, BoxIcon::kQuestion, 1, -1},
      {"retry cancel", 0x035, {ui::kAnswerRetry, ui::kAnswerCancel}, BoxIcon::kWarning, 0, 1},
      {"cancel try continue",
       0x036,
       {ui::kAnswerCancel, ui::kAnswerTryAgain, ui::kAnswerContinue},
       BoxIcon::kWarning,
       0,
       0},
      // A default past the last button is the first one.
      {"ok cancel, fourth default",
       0x301,
       {ui::kAnswerOk, ui::kAnswerCancel},
       BoxIcon::kNone,
       0,
       1},
      {"unknown button set", 0x00B, {ui::kAnswerOk}, BoxIcon::kWarning, 0, 0},
  };
}

}  // namespace velk::test
