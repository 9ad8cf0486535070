// The headless window: its operator commands, message boxes and event loop.
#include "ui/headless/headless_window.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "stub_handler.h"
#include "tests/support/message_box_cases.h"
#include "ui/dialog_template.h"
#include "ui/headless/headless_commands.h"

namespace velk::ui {
namespace {

using ::testing::ElementsAre;

// Checks the headless window from its line parser up to a whole modal run. Operator lines reach a
// window in three ways here: directly through Execute, through QueueLine for an open message box,
// and from a pipe that RunModal reads. The window turns them into clicks, keys and texts on its
// controls, and StubHandler records what arrives, so the tests compare the handler's lists, the
// control states and the printed lines. Handlers derived from the stub act on the window from
// inside a callback.
TEST(HeadlessCommandsTest, LinesParseIntoActionsOnControls) {
  struct Case {
    const char* line;
    OperatorAction action;
    int id;
    int row;
    int state;
    const char* text;
  };
  // Command words ignore case and leading blanks. Row n stands for value field 1045 + n, increase
  // box 1035 + n and browse button 1015 + n, so "increase 3 on" means 1038. After the row of
  // "type" one separator is dropped and the rest kept as it is: three blanks before "padded" leave
  // two.
  const Case cases[] = {
      {"burn", OperatorAction::kClick, kIdBurn, 0, 0, ""},
      {"  READ ", OperatorAction::kClick, kIdRead, 0, 0, ""},
      {"clear", OperatorAction::kClick, kIdClearLog, 0, 0, ""},
      {"close", OperatorAction::kClick, kIdClose, 0, 0, ""},
      {"write-mode", OperatorAction::kClick, kIdWriteMode, 0, 0, ""},
      {"read-mode", OperatorAction::kClick, kIdReadMode, 0, 0, ""},
      {"auto on", OperatorAction::kSetCheck, kIdAutoOperation, 0, kChecked, ""},
      {"noread OFF", OperatorAction::kSetCheck, kIdNoReadFlag, 0, kUnchecked, ""},
      {"type 1 SN 01  x", OperatorAction::kType, 1046, 1, 0, "SN 01  x"},
      {"type 10", OperatorAction::kType, 1055, 10, 0, ""},
      {"type 2   padded ", OperatorAction::kType, 1047, 2, 0, "  padded "},
      {"type 3\t\tX", OperatorAction::kType, 1048, 3, 0, "\tX"},
      {"enter 2", OperatorAction::kEnter, 1047, 2, 0, ""},
      {"increase 3 on", OperatorAction::kSetCheck, 1038, 3, kChecked, ""},
      {"browse 1 /lists/a b.ids", OperatorAction::kBrowse, 1016, 1, 0, "/lists/a b.ids"},
      {"browse 2", OperatorAction::kBrowse, 1017, 2, 0, ""},  // the dialog stays open
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    OperatorCommand command;
    std::string error;
    ASSERT_TRUE(ParseOperatorCommand(c.line, command, error)) << error;
    EXPECT_EQ(command.action, c.action);
    EXPECT_EQ(command.controlId, c.id);
    EXPECT_EQ(command.row, c.row);
    EXPECT_EQ(command.state, c.state);
    EXPECT_EQ(command.text, c.text);
  }
  // Covers unknown words, surplus or missing arguments, and rows that are no number or outside 1
  // to 10. "ok" answers a message box and is no command.
  for (const char* bad : {"burnt", "burn now", "auto", "auto yes", "type", "type 0 X", "type 11 X",
                          "type x X", "enter", "enter 1 2", "increase 1", "browse", "ok"}) {
    SCOPED_TRACE(bad);
    OperatorCommand command;
    std::string error;
    EXPECT_FALSE(ParseOperatorCommand(bad, command, error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(HeadlessCommandsTest, OutputTextsStayOnOneLine) {
  // Control characters without a letter escape come out as two hex digits. Colours hold red in the
  // lowest byte, so 0x00102030 has red 30, green 20 and blue 10 and is written "#302010".
  EXPECT_EQ(EscapeLine("a\\b\r\nc\td\x01"), "a\\\\b\\r\\nc\\td\\x01");
  EXPECT_EQ(ColourName(0x000000FF, 0), "red");
  EXPECT_EQ(ColourName(0x0000FF00, 0), "green");
  EXPECT_EQ(ColourName(0x00000000, 0), "text");
  EXPECT_EQ(ColourName(0x00102030, 0), "#302010");
}

class HeadlessWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(window_.Open(handler_)); }
  HeadlessOptions Options() {
    // The -1 stands where the run test below passes its pipe's descriptor: these windows have no
    // input to read, and lines come from Execute or QueueLine.
    return HeadlessOptions{[this](std::string_view l) { out_.emplace_back(l); },
                           [this](std::string_view l) { err_.emplace_back(l); }, -1, false, false};
  }

  // Declared before window_, whose callbacks write into them: members are built in this order and
  // destroyed in reverse.
  std::vector<std::string> out_;
  std::vector<std::string> err_;
  test::StubHandler handler_;
  HeadlessWindow window_{Options()};
};

TEST_F(HeadlessWindowTest, CommandsOnControlsTheOperatorCannotUseChangeNothing) {
  window_.EnableControl(kIdBurn, false);
  window_.ShowControl(kIdAutoOperation, false);
  // This style has the bit 0x800 more than the 0x50810280 of the typing test below, and the field
  // is reported as read-only for it.
  window_.CreateControl(ControlKind::kEdit, 0x50810A80, Rect{}, 1046, "path", 0);
  EXPECT_FALSE(window_.Execute("burn"));
  EXPECT_FALSE(window_.Execute("auto on"));
  EXPECT_FALSE(window_.Execute("type 1 other"));
  EXPECT_FALSE(window_.Execute("enter 2"));
  EXPECT_FALSE(window_.Execute("fly"));
  EXPECT_TRUE(window_.Execute("# a comment"));
  // The refused lines must leave no trace in the handler. The list of errors below also fixes
  // their number: one per refused line and none for the comment line.
  EXPECT_TRUE(handler_.commands.empty());
  EXPECT_TRUE(handler_.keys.empty());
  EXPECT_EQ(window_.Check(kIdAutoOperation), kUnchecked);
  EXPECT_EQ(window_.ControlText(1046), "path");
  EXPECT_THAT(err_, ElementsAre("error: burn: the burn button is disabled",
                                "error: auto: the automatic-operation check box is hidden",
                                "error: type: row 1's value field is read-only",
                                "error: enter: row 2's value field does not exist",
                                ::testing::StartsWith("error: unknown command \"fly\"")));
  // Enter is fine in a read-only field: it has the focus like any other.
  EXPECT_TRUE(window_.Execute("enter 1"));
  EXPECT_EQ(handler_.keys, (std::vector<test::StubHandler::Key>{{1046, kKeyReturn}}));
  EXPECT_EQ(window_.FocusedControl(), 1046);
}

TEST_F(HeadlessWindowTest, ClicksTickBoxesAndRadioButtonsAsTheOperatorWould) {
  window_.SetCheck(kIdWriteMode, kChecked);
  EXPECT_TRUE(window_.Execute("read-mode"));
  EXPECT_EQ(window_.Check(kIdWriteMode), kUnchecked);
  EXPECT_EQ(window_.Check(kIdReadMode), kChecked);
  EXPECT_TRUE(window_.Execute("auto on"));
  EXPECT_TRUE(window_.Execute("auto on"));  // already ticked: no click
  EXPECT_EQ(window_.Check(kIdAutoOperation), kChecked);
  EXPECT_TRUE(window_.Execute("auto off"));
  EXPECT_EQ(handler_.commands, (std::vector<int>{kIdReadMode, kIdAutoOperation, kIdAutoOperation}));

  window_.CreateControl(ControlKind::kEdit, 0x50810280, Rect{}, 1046, "", 0);
  EXPECT_TRUE(window_.Execute("type 1 中文 value"));
  EXPECT_EQ(window_.ControlText(1046), "中文 value");
  EXPECT_EQ(window_.FocusedControl(), 1046);
  // A scanner's value reaches the field as it was typed, blanks and all.
  EXPECT_TRUE(window_.Execute("type 1  SN01 "));
  EXPECT_EQ(window_.ControlText(1046), " SN01 ");
}

TEST_F(HeadlessWindowTest, FocusLeavingADisabledControlSkipsTheModeRadioButtons) {
  window_.ShowControl(kIdRead, false);  // write mode
  window_.SetFocus(kIdBurn);
  window_.EnableControl(kIdBurn, false);
  // Disabling the focused control moves the focus on, past both radio buttons; hiding it, as in
  // the next step, does the same.
  EXPECT_EQ(window_.FocusedControl(), kIdAutoOperation);
  window_.ShowControl(kIdAutoOperation, false);
  EXPECT_EQ(window_.FocusedControl(), kIdClearLog);
  window_.EnableControl(kIdWriteMode, false);  // not focused: the focus stays
  EXPECT_EQ(window_.FocusedControl(), kIdClearLog);
}

TEST_F(HeadlessWindowTest, BrowseAnswersTheFileDialogWithAFullPath) {
  struct Browser : test::StubHandler {
    HeadlessWindow* window = nullptr;
    std::vector<std::string> chosen;
    void OnCommand(int id) override {
      StubHandler::OnCommand(id);
      std::string path;
      // Opened from inside the button's command, as "browse" supplies the path for the dialog that
      // its click brings up.
      if (window->OpenFileDialog("ids|*.ids||", path)) chosen.push_back(path);
    }
  } browser;
  HeadlessWindow window(Options());
  browser.window = &window;
  ASSERT_TRUE(window.Open(browser));
  window.CreateControl(ControlKind::kPushButton, 0x50010000, Rect{}, 1016, "SN", 0);
  EXPECT_TRUE(window.Execute("browse 1 lists/../a.ids"));
  // The relative path is taken from the current folder and normalised, so "lists/.." disappears
  // without a folder "lists" having to exist.
  const std::string expected =
      (std::filesystem::current_path() / "a.ids").lexically_normal().string();
  EXPECT_EQ(browser.chosen, std::vector<std::string>{expected});
  std::string path;
  EXPECT_FALSE(window.OpenFileDialog("ids|*.ids||", path));  // no answer left over
}

TEST_F(HeadlessWindowTest, AMessageBoxTakesTheNextAnswerAndHandlesNoticesMeanwhile) {
  DeviceNotice notice;
  notice.event = 0x8000;
  // All four entries are queued before the box opens, and MessageBox works through them in order:
  // "bogus" gives an error, the notice goes to the handler, the empty line is skipped without an
  // error, and " Retry " is accepted despite its blanks and capital.
  window_.QueueLine("bogus");
  window_.PostDeviceNotice(notice);
  window_.QueueLine("");
  window_.QueueLine(" Retry ");
  EXPECT_EQ(window_.MessageBox("Unplug\nit", "VelkSN", kMbCancelTryContinue | kMbIconWarning),
            kAnswerTryAgain);
  EXPECT_THAT(out_, ElementsAre("box warning cancel,retry,continue Unplug\\nit", "answer retry"));
  EXPECT_THAT(err_,
              ElementsAre("error: a message box is open; answer cancel or retry or continue"));
  EXPECT_EQ(handler_.notices, std::vector<std::uint32_t>{0x8000});

  // At the end of the input every box takes its default button.
  EXPECT_EQ(window_.MessageBox("gone", "VelkSN", kMbCancelTryContinue), kAnswerCancel);
  EXPECT_EQ(window_.MessageBox("failed", "VelkSN", kMbOk | kMbIconError), kAnswerOk);
  EXPECT_EQ(out_.back(), "answer ok");
  EXPECT_EQ(out_[out_.size() - 2], "box error ok failed");
}

TEST(HeadlessMessageBoxTest, EveryBoxShowsWhatItsFlagsAskForAndTakesEachOfItsAnswers) {
  const auto wordOf = [](int answer) -> std::string {
    switch (answer) {
      case kAnswerOk:
        return "ok";
      case kAnswerCancel:
        return "cancel";
      case kAnswerAbort:
        return "abort";
      case kAnswerRetry:
      // Two answer codes share one word; which of them MessageBox returns depends on the flags of
      // the box.
      case kAnswerTryAgain:
        return "retry";
      case kAnswerIgnore:
        return "ignore";
      case kAnswerYes:
        return "yes";
      case kAnswerNo:
        return "no";
      case kAnswerContinue:
        return "continue";
      default:
        return "?";
    }
  };
  // Indexed by the value of c.icon, so the order must match that enumeration.
  const char* const iconWords[] = {"none", "error", "question", "warning", "information"};
  for (const test::MessageBoxCase& c : test::MessageBoxCases()) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> out;
    HeadlessWindow window(HeadlessOptions{[&](std::string_view l) { out.emplace_back(l); },
                                          [](std::string_view) {}, -1, false, false});
    test::StubHandler handler;
    ASSERT_TRUE(window.Open(handler));
    std::string words;
    for (int answer : c.answers) words += (words.empty() ? "" : ",") + wordOf(answer);
    for (int answer : c.answers) {
      // One answer per box: the queue is empty again after the loop, which the default-button
      // check below relies on.
      window.QueueLine(wordOf(answer));
      EXPECT_EQ(window.MessageBox("text", "VelkSN", c.flags), answer);
    }
    EXPECT_EQ(out.front(),
              std::string("box ") + iconWords[static_cast<int>(c.icon)] + " " + words + " text");
    // At the end of the input the box takes its default button.
    EXPECT_EQ(window.MessageBox("text", "VelkSN", c.flags),
              c.answers[static_cast<std::size_t>(c.defaultIndex)]);
  }
}

TEST(HeadlessRunTest, TheRunEndsAtTheEndOfTheInputThroughTheCloseCommand) {
  struct Closer : test::StubHandler {
    HeadlessWindow* window = nullptr;
    void OnCommand(int id) override {
      StubHandler::OnCommand(id);
      if (id == kIdClose) window->EndDialog(id);
    }
  } closer;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::vector<std::string> out;
  HeadlessWindow window(HeadlessOptions{[&](std::string_view l) { out.emplace_back(l); },
                                        [](std::string_view) {}, fds[0], false, false});
  closer.window = &window;
  // Mixes the line ends LF and CR LF with an unfinished last line. The few bytes fit into the
  // pipe, so writing before the run does not block, and closing the write end is what gives the
  // window its end of input.
  const std::string input = "clear\nwrite-mode\r\nread-mode";  // the last line has no break
  ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(fds[1]);
  EXPECT_EQ(window.RunModal(closer), kIdClose);
  close(fds[0]);
  // The final kIdClose comes from the end of the input, not from a line; Closer ends the dialog on
  // it, and its id becomes RunModal's result.
  EXPECT_EQ(closer.commands, (std::vector<int>{kIdClearLog, kIdWriteMode, kIdReadMode, kIdClose}));
  EXPECT_THAT(out, ElementsAre("ready VelkIDs"));
}

TEST(HeadlessRunTest, AnEndedProcessIsRecordedWhenTheWindowMayNotEndIt) {
  struct Ender : test::StubHandler {
    HeadlessWindow* window = nullptr;
    bool OnInitDialog() override {
      window->EndProcess(1);
      return false;
    }
  } ender;
  HeadlessWindow window(HeadlessOptions{[](std::string_view) {}, {}, -1, false, false});
  ender.window = &window;
  // EndProcess returns here instead of ending the test, so the run stops during OnInitDialog with
  // -1, and the requested code 1 is kept apart from that result.
  EXPECT_EQ(window.RunModal(ender), -1);
  EXPECT_EQ(window.RecordedExitCode(), 1);
}

}  // namespace
}  // namespace velk::ui
