// The Win32 window against the system's real dialog manager (wine on the
// build machine): dialog 102 from the program's resources, clicks, the
// keyboard filter ahead of the dialog manager, the log that takes its own
// keys, the focus leaving a disabled button, device notices from another
// thread, a device transfer beside the painting window, and a stop request
// while a box is open.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "device/transfer_runner.h"
#include "ui/dialog_template.h"
#include "ui/dialog_units.h"
#include "ui/win32/win32_station_window.h"
#include "ui/win32/win32_window.h"

namespace velk::ui::win32 {
namespace {

// A handler whose steps run one after another: each device notice runs the
// next step (a step posts a notice when the one after it should run, after
// the messages it posted).
class ScriptedHandler : public DialogHandler {
 public:
  using Step = std::function<void()>;
  explicit ScriptedHandler(Win32StationWindow& window) : window_(window) {}

  std::vector<Step> steps;
  std::vector<int> commands;
  std::vector<std::pair<int, int>> keys;  // target id, key
  std::vector<std::string> notices;
  bool takeKeys = true;

  void Next() { window_.PostDeviceNotice(DeviceNotice{0, {}, "step"}); }

  bool OnInitDialog() override {
    Next();
    return true;
  }
  void OnCommand(int id) override {
    commands.push_back(id);
    if (id == kIdClose) window_.EndDialog(id);
  }
  bool PreTranslateKeyDown(int targetId, int key) override {
    keys.emplace_back(targetId, key);
    return takeKeys;
  }
  void OnDeviceNotice(const DeviceNotice& notice) override {
    if (notice.devicePath != "step") {
      notices.push_back(notice.devicePath);
      return;
    }
    if (step_ < steps.size()) {
      steps[step_++]();
    } else {
      window_.EndDialog(0);
    }
  }

 private:
  Win32StationWindow& window_;
  std::size_t step_ = 0;
};

HWND Control(const Win32StationWindow& window, int id) { return GetDlgItem(window.Dialog(), id); }

std::wstring Utf16(const std::string& utf8) {
  std::wstring out(utf8.size(), L'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                    out.data(), static_cast<int>(out.size()));
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

class Win32WindowTest : public ::testing::Test {
 protected:
  Win32StationWindow window;
  ScriptedHandler handler{window};
};

TEST_F(Win32WindowTest, TemplateControlsSitWhereTheTableSays) {
  ASSERT_TRUE(window.Ready());
  const DialogTemplate& layout = MainDialogTemplate();
  EXPECT_EQ(window.Caption(), "VelkIDs");
  RECT client{};
  GetClientRect(window.Dialog(), &client);
  const Rect whole = window.MapDialogRect(Rect{0, 0, layout.widthUnits, layout.heightUnits});
  EXPECT_EQ(client.right, whole.right);
  EXPECT_EQ(client.bottom, whole.bottom);
  // The dialog font's base units are the ones every other window and the
  // template's picture are laid out with: another font (a substitute face
  // of other metrics) moves every control by whole pixels.
  const Rect base = window.MapDialogRect(Rect{0, 0, 4, 8});
  EXPECT_EQ(base.right, kTemplateBaseUnitX);
  EXPECT_EQ(base.bottom, kTemplateBaseUnitY);
  // The dialog manager places a control by its origin and size apart.
  for (const TemplateControl& c : layout.controls) {
    SCOPED_TRACE(c.id);
    ASSERT_TRUE(window.HasControl(c.id));
    // The text as compiled into the resources, whatever the code page.
    wchar_t text[64] = {};
    GetWindowTextW(Control(window, c.id), text, 64);
    EXPECT_EQ(std::wstring(text), Utf16(c.text));
    const Rect at = window.ControlRect(c.id);
    const Rect expected = PlaceTemplateControl(c.units, base.right, base.bottom);
    EXPECT_EQ(at.left, expected.left);
    EXPECT_EQ(at.top, expected.top);
    EXPECT_EQ(at.width(), expected.width());
    EXPECT_EQ(at.height(), expected.height());
    EXPECT_EQ(window.IsControlVisible(c.id), (c.style & kWsVisible) != 0);
  }
}

TEST_F(Win32WindowTest, ClicksArriveAsCommandsAfterTheStateChanged) {
  int readChecked = -1;
  handler.steps = {
      [&] {
        window.SetCheck(kIdWriteMode, kChecked);
        SendMessageW(Control(window, kIdReadMode), BM_CLICK, 0, 0);
        readChecked = window.Check(kIdReadMode);
        SendMessageW(Control(window, kIdBurn), BM_CLICK, 0, 0);
        handler.Next();
      },
  };
  EXPECT_EQ(window.RunModal(handler), 0);
  EXPECT_EQ(readChecked, kChecked);
  EXPECT_EQ(window.Check(kIdWriteMode), kUnchecked);  // the dialog manager's radio group
  EXPECT_EQ(handler.commands, (std::vector<int>{kIdReadMode, kIdBurn}));
}

TEST_F(Win32WindowTest, TheFilterSeesKeysBeforeTheDialogManagerAndTheLogKeepsItsOwn) {
  const Rect row = window.MapDialogRect(Rect{52, 21, 416, 35});
  handler.steps = {
      [&] {
        window.CreateControl(ControlKind::kEdit, kWsChild | kWsVisible | kWsBorder | kWsTabStop,
                             row, kIdValueFirst, "", 0);
        window.SetControlText(kIdLog, "line\r\n");
        window.SetFocus(kIdValueFirst);
        PostMessageW(Control(window, kIdValueFirst), WM_KEYDOWN, VK_RETURN, 0);
        handler.Next();
      },
      [&] {
        // Taken by the filter: the dialog manager never turned it into a command.
        EXPECT_EQ(handler.commands, std::vector<int>{});
        window.SetFocus(kIdLog);
        PostMessageW(Control(window, kIdLog), WM_KEYDOWN, 'A', 0);
        PostMessageW(Control(window, kIdLog), WM_CHAR, 'A', 0);
        // Not taken: the dialog manager turns Escape into command 2.
        handler.takeKeys = false;
        PostMessageW(Control(window, kIdValueFirst), WM_KEYDOWN, VK_ESCAPE, 0);
      },
  };
  window.SetFocus(kIdBurn);
  EXPECT_EQ(window.RunModal(handler), kIdClose);
  EXPECT_EQ(handler.commands, std::vector<int>{kIdClose});
  ASSERT_GE(handler.keys.size(), 1u);
  EXPECT_EQ(handler.keys[0], (std::pair<int, int>{kIdValueFirst, kKeyReturn}));
  for (const auto& [target, key] : handler.keys) EXPECT_NE(target, kIdLog);
  EXPECT_EQ(window.ControlText(kIdLog), "line\r\n");
}

TEST_F(Win32WindowTest, DisablingTheFocusedButtonMovesTheFocusPastTheRadioButtons) {
  int focused = -1;
  handler.steps = {[&] {
    window.SetFocus(kIdBurn);
    window.EnableControl(kIdBurn, false);
    focused = window.FocusedControl();
    handler.Next();
  }};
  EXPECT_EQ(window.RunModal(handler), 0);
  EXPECT_NE(focused, kIdBurn);
  EXPECT_NE(focused, kIdWriteMode);
  EXPECT_NE(focused, kIdReadMode);
  EXPECT_NE(focused, 0);
}

TEST_F(Win32WindowTest, NoticesFromAnotherThreadArriveInOrder) {
  std::thread watcher;
  handler.steps = {[&] {
    watcher = std::thread([&] {
      for (int i = 0; i < 200; ++i) window.PostDeviceNotice(DeviceNotice{0, {}, std::to_string(i)});
      handler.Next();
    });
  }};
  EXPECT_EQ(window.RunModal(handler), 0);
  watcher.join();
  ASSERT_EQ(handler.notices.size(), 200u);
  for (int i = 0; i < 200; ++i)
    EXPECT_EQ(handler.notices[static_cast<std::size_t>(i)], std::to_string(i));
}

// A device transfer runs on a worker while the window paints; a click and a
// device notice that came meanwhile wait until the station's step is over.
TEST_F(Win32WindowTest, TheWindowPaintsWhileADeviceTransferRunsAndTakesNothingElse) {
  DWORD windowThread = 0;
  DWORD transferThread = 0;
  bool paintedMeanwhile = false;
  std::size_t commandsMeanwhile = 99;
  std::size_t noticesMeanwhile = 99;
  LRESULT queryAnswer = -1;
  handler.steps = {[&] {
    windowThread = GetCurrentThreadId();
    const HWND burn = Control(window, kIdBurn);
    PostMessageW(window.Dialog(), WM_COMMAND, MAKEWPARAM(kIdBurn, BN_CLICKED),
                 reinterpret_cast<LPARAM>(burn));
    window.PostDeviceNotice(DeviceNotice{0, {}, "meanwhile"});
    const HWND log = Control(window, kIdLog);
    InvalidateRect(log, nullptr, TRUE);
    RunTransfer([&] {
      transferThread = GetCurrentThreadId();
      // The device takes its time; the window paints what was invalid.
      for (int i = 0; i < 300 && !paintedMeanwhile; ++i) {
        RECT dirty{};
        paintedMeanwhile = !GetUpdateRect(log, &dirty, FALSE);
        if (!paintedMeanwhile) Sleep(10);
      }
      // A log-off asked now is refused: the station's step goes on.
      queryAnswer = SendMessageW(window.Dialog(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
      Sleep(300);
      commandsMeanwhile = handler.commands.size();
      noticesMeanwhile = handler.notices.size();
    });
    handler.Next();
  }};
  EXPECT_EQ(window.RunModal(handler), 0);
  EXPECT_NE(transferThread, windowThread);
  EXPECT_TRUE(paintedMeanwhile);
  EXPECT_EQ(commandsMeanwhile, 0u);
  EXPECT_EQ(noticesMeanwhile, 0u);
  EXPECT_EQ(queryAnswer, FALSE);
  EXPECT_EQ(handler.commands, std::vector<int>{kIdBurn});
  EXPECT_EQ(handler.notices, std::vector<std::string>{"meanwhile"});
  // Outside the window's loop a transfer runs where it is called.
  DWORD outside = 0;
  RunTransfer([&] { outside = GetCurrentThreadId(); });
  EXPECT_EQ(outside, GetCurrentThreadId());
}

TEST_F(Win32WindowTest, AStopWhileABoxIsOpenAnswersItsDefaultThenCloses) {
  int answer = -1;
  handler.steps = {[&] {
    PostMessageW(window.Dialog(), kStopMessage, 0, 0);
    answer = window.MessageBox("question", "VelkIDs", kMbCancelTryContinue | kMbIconWarning);
  }};
  EXPECT_EQ(window.RunModal(handler), kIdClose);
  EXPECT_EQ(answer, kAnswerCancel);
  EXPECT_EQ(handler.commands, std::vector<int>{kIdClose});
}

}  // namespace
}  // namespace velk::ui::win32
