/*
 * Decodes a message box's flag word through a table of button sets into a layout, and gives the
 * words for answers and icons. The decoder resolves the button set first, since the default
 * button, the Escape button and the icon all depend on it.
 */
#include "ui/message_box_flags.h"

namespace velk::ui {
namespace {

// Only the first count answers are real; the remaining slots are zero.
struct ButtonSet {
  std::array<int, 3> answers;
  int count;
};

// Indexed by the low four bits of the flags.
constexpr std::array kButtonSets{
    ButtonSet{{kAnswerOk}, 1},
    ButtonSet{{kAnswerOk, kAnswerCancel}, 2},
    ButtonSet{{kAnswerAbort, kAnswerRetry, kAnswerIgnore}, 3},
    ButtonSet{{kAnswerYes, kAnswerNo, kAnswerCancel}, 3},
    ButtonSet{{kAnswerYes, kAnswerNo}, 2},
    ButtonSet{{kAnswerRetry, kAnswerCancel}, 2},
    ButtonSet{{kAnswerCancel, kAnswerTryAgain, kAnswerContinue}, 3},
};

struct AnswerName {
  int answer;
  const char* word;
};
// Retry and Try Again share a word, but no button set holds both, so a word still names one button
// within a box.
constexpr AnswerName kAnswerWords[] = {
    {kAnswerOk, "ok"},       {kAnswerCancel, "cancel"},  {kAnswerAbort, "abort"},
    {kAnswerRetry, "retry"}, {kAnswerIgnore, "ignore"},  {kAnswerYes, "yes"},
    {kAnswerNo, "no"},       {kAnswerTryAgain, "retry"}, {kAnswerContinue, "continue"},
};

BoxIcon IconOf(unsigned flags, bool okOnly) {
  switch (flags & 0xF0u) {
    case 0x10:
      return BoxIcon::kError;
    case 0x20:
      return BoxIcon::kQuestion;
    case 0x30:
      return BoxIcon::kWarning;
    case 0x40:
      return BoxIcon::kInformation;
    case 0x00:
      return okOnly ? BoxIcon::kWarning : BoxIcon::kNone;
    default:
      return BoxIcon::kNone;
  }
}

}  // namespace

// For example, 0x136 selects set 6 (cancel, try again, continue), the warning icon and default
// index 1, Try Again; Escape answers index 0, Cancel.
MessageBoxLayout DecodeMessageBoxFlags(unsigned flags) {
  const unsigned setIndex = flags & 0x0Fu;
  const ButtonSet& set = kButtonSets[setIndex < kButtonSets.size() ? setIndex : 0];
  MessageBoxLayout layout;
  layout.answers = set.answers;
  layout.count = set.count;
  const int defaultIndex = static_cast<int>((flags >> 8) & 0x0Fu);
  // Checked against the set's own count, not the array size, so an unused slot is never the
  // default: 0x204 asks for index 2 of yes/no and gets 0.
  layout.defaultIndex = defaultIndex < set.count ? defaultIndex : 0;
  for (int i = 0; i < set.count; ++i) {
    const int answer = set.answers[static_cast<std::size_t>(i)];
    // Cancel where there is one; an OK-only box closes with its OK.
    if (answer == kAnswerCancel || (set.count == 1 && answer == kAnswerOk)) layout.escapeIndex = i;
  }
  // The count is that of the set actually used, so an unknown set with no icon bits gets the
  // warning icon too.
  layout.icon = IconOf(flags, set.count == 1);
  return layout;
}

const char* AnswerWord(int answer) {
  for (const AnswerName& a : kAnswerWords) {
    if (a.answer == answer) return a.word;
  }
  return "?";
}

const char* IconWord(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::kError:
      return "error";
    case BoxIcon::kQuestion:
      return "question";
    case BoxIcon::kWarning:
      return "warning";
    case BoxIcon::kInformation:
      return "information";
    case BoxIcon::kNone:
      break;
  }
  return "none";
}

}  // namespace velk::ui
