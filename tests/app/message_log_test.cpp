// The message log over the headless window: colours, fonts, the length cap
// and the scrolling.
#include "app/message_log.h"

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "stub_handler.h"
#include "tests/support/code_page_guard.h"
#include "ui/dialog_template.h"
#include "ui/headless/headless_window.h"

namespace velk {
namespace {

class MessageLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window_.Open(handler_));
    log_.Bind();
    log_.CreateFonts();
  }
  std::string Text() const { return window_.ControlText(ui::kIdLog); }
  const ui::HeadlessWindow::ControlState& Control() const { return *window_.Find(ui::kIdLog); }
  int FontHeight() const { return window_.Font(Control().font)->height; }

  test::StubHandler handler_;
  ui::HeadlessWindow window_{ui::HeadlessOptions{[](std::string_view) {}, {}, -1, false, false}};
  MessageLog log_{window_};
  const ui::Colour text_ = window_.WindowTextColour();
};

TEST_F(MessageLogTest, TheLogControlGetsItsColoursAndFonts) {
  EXPECT_EQ(Control().background, 0x007D7D7Du);
  EXPECT_EQ(Control().textColour, text_);
  const ui::FontSpec* normal = window_.Font(log_.normalFont());
  const ui::FontSpec* large = window_.Font(log_.largeFont());
  ASSERT_NE(normal, nullptr);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(std::tie(normal->face, normal->height, normal->weight, normal->charSet,
                     normal->pitchAndFamily),
            std::make_tuple(std::string("Arial"), -20, 100, 0, 0x20));
  EXPECT_EQ(
      std::tie(large->face, large->height, large->weight, large->charSet, large->pitchAndFamily),
      std::make_tuple(std::string("Arial"), -30, 100, 1, 0x30));
}

TEST_F(MessageLogTest, EachMessageSetsTheColourAndFontOfTheWholeLog) {
  log_.Append("first", text_, false);
  EXPECT_EQ(Text(), "first");  // no line break before the first message
  log_.Append("second", text_, false);
  EXPECT_EQ(Text(), "first\r\nsecond");

  log_.Append("refused", kLogRed, true);
  EXPECT_EQ(Text(), "refused");
  EXPECT_EQ(Control().textColour, kLogRed);
  EXPECT_EQ(FontHeight(), -30);

  log_.Append("notice", text_, false);
  EXPECT_EQ(Text(), "refused\r\nnotice");
  EXPECT_EQ(Control().textColour, text_);
  EXPECT_EQ(FontHeight(), -20);

  log_.Append("done", kLogGreen, false);
  log_.Append("device gone", kLogKeepColour, false);
  EXPECT_EQ(Control().textColour, kLogGreen);
  EXPECT_EQ(FontHeight(), -30);
  EXPECT_EQ(log_.lastColour(), kLogGreen);
}

TEST_F(MessageLogTest, TheKeepColourRightAfterStartIsBlackInTheNormalFont) {
  log_.Append("device gone", kLogKeepColour, false);
  EXPECT_EQ(Control().textColour, 0u);
  EXPECT_EQ(FontHeight(), -20);
}

TEST_F(MessageLogTest, PastTheCapTheOldestLineGoesOncePerMessage) {
  const std::string line(98, 'a');
  std::string expected;
  for (int i = 0; i < 80; ++i) {
    const std::string numbered = std::to_string(1000 + i) + line.substr(4);
    log_.Append(numbered.c_str(), text_, false);
    if (i > 0) expected += (i > 1 ? "\r\n" : "") + numbered;
  }
  ASSERT_EQ(Text().size(), 80u * 98 + 79 * 2);  // 7998 bytes: below the cap
  const std::string message(500, 'm');
  log_.Append(message.c_str(), text_, false);
  EXPECT_EQ(Text(), expected + "\r\n" + message);  // 8400 bytes: one cut only
  EXPECT_GT(Text().size(), MessageLog::kMaxBytes);
  EXPECT_EQ(Control().firstVisibleLine, window_.LineCount(ui::kIdLog) - 1);
}

// A report's headline (its first red or green message) is never scrolled
// off the top by the lines that follow it; notices scroll to the end.
TEST_F(MessageLogTest, TheLogScrollsToItsEndButKeepsTheReportsHeadlineInView) {
  log_.Append("new device", text_, true);
  log_.Append("burn failed", kLogRed, false);  // the headline: line 1
  log_.Append("why\r\nwhat to do", kLogRed, false);
  for (int i = 0; i < 6; ++i) log_.Append("value in doubt", kLogRed, false);
  EXPECT_EQ(Control().firstVisibleLine, 1);
  log_.Append("device removed", kLogKeepColour, false);  // the report goes on
  EXPECT_EQ(Control().firstVisibleLine, 1);

  // A summary replacing the log is the next headline, at the top.
  log_.Append("burned:\r\nSN:1\r\nMAC:2", kLogGreen, true);
  log_.Append("list used up", kLogRed, false);
  EXPECT_EQ(Control().firstVisibleLine, 0);

  // Notices in the window-text colour end the report: the end is in view.
  log_.Append("device removed", text_, false);
  log_.Append("new device", text_, false);
  EXPECT_EQ(Control().firstVisibleLine, window_.LineCount(ui::kIdLog) - 1);
  log_.Append("refused", kLogRed, false);  // a new headline, the last line
  EXPECT_EQ(Control().firstVisibleLine, window_.LineCount(ui::kIdLog) - 1);

  // Past the cap the headline's line moves up with the log's cut.
  log_.Append("new device", text_, true);
  log_.Append("headline", kLogRed, false);
  const std::string line(98, 'v');
  for (int i = 0; i < 90; ++i) log_.Append(line.c_str(), kLogRed, false);
  EXPECT_EQ(Text().find("headline"), std::string::npos);
  EXPECT_EQ(Control().firstVisibleLine, window_.LineCount(ui::kIdLog) - 1);
}

TEST_F(MessageLogTest, ALogWithoutLineBreaksLosesItsFirstCharacter) {
  const std::string longText(9000, 'x');
  log_.Append(("y" + longText).c_str(), text_, true);
  EXPECT_EQ(Text(), longText);

  // Never half of a double-byte character.
  CodePageGuard gbk(936);
  log_.Append(("\xB2\xE2" + longText).c_str(), text_, true);
  EXPECT_EQ(Text(), longText);
}

TEST_F(MessageLogTest, ClearingEmptiesTheLogAndKeepsColourAndFont) {
  std::vector<std::string> echoed;
  int cleared = 0;
  log_.SetEcho(
      [&](std::string_view text, ui::Colour colour, bool replaced) {
        echoed.push_back(std::string(text) + "|" + std::to_string(colour) + "|" +
                         (replaced ? "replace" : "append"));
      },
      [&] { ++cleared; });
  log_.Append("refused", kLogRed, false);
  log_.Clear();
  EXPECT_EQ(Text(), "");
  EXPECT_EQ(Control().textColour, kLogRed);
  EXPECT_EQ(FontHeight(), -30);
  log_.Append("again", kLogKeepColour, false);
  EXPECT_EQ(Text(), "again");
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(echoed, (std::vector<std::string>{"refused|255|append", "again|255|append"}));
}

}  // namespace
}  // namespace velk
