// A small stand-in for the station's main dialog, for the Qt window's tests
// and its demonstration program: it lays out input rows from the hidden
// template controls, walks the value fields on Enter, swallows Escape, writes
// the log the way the station does, and records what the window calls.
#pragma once

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ui/dialog_template.h"
#include "ui/window.h"

namespace velk::ui::test {

enum class RowMode { kListFile, kScan };

class TestHandler : public DialogHandler {
 public:
  struct Key {
    int target;
    int key;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct CommandSeen {
    int id;
    int writeMode;  // check states of 1010 and 1011 when the command came
    int readMode;
  };

  explicit TestHandler(Window& window) : window_(window) {}

  // What OnInitDialog builds.
  RowMode mode = RowMode::kScan;
  std::vector<std::string> rowNames;  // one row each
  std::vector<std::string> rowTexts;  // list file mode: the path displays
  std::vector<std::pair<std::string, Colour>> startupLog;
  // Whether Enter and Escape are taken (the station always takes them).
  bool takeKeys = true;
  // Whether command 2 ends the dialog.
  bool endOnClose = true;
  // Whether the burn command disables the burn button, as a burn does.
  bool burnDisablesItself = false;

  std::vector<Key> keys;
  std::vector<CommandSeen> commands;
  std::vector<DeviceNotice> notices;
  std::vector<std::thread::id> noticeThreads;
  int burns = 0;
  FontId panelFont = 0;
  FontId normalLogFont = 0;
  FontId largeLogFont = 0;

  bool OnInitDialog() override {
    normalLogFont = window_.CreateFont(FontSpec{"Arial", -20, 100, 0, 0x20});
    largeLogFont = window_.CreateFont(FontSpec{"Arial", -30, 100, 1, 0x30});
    window_.SetBackgroundColour(kIdLog, RgbColour(125, 125, 125));
    window_.SetTextColour(kIdLog, window_.WindowTextColour());
    BuildRows();
    for (const auto& [text, colour] : startupLog) AppendLog(text, colour, false);
    if (mode == RowMode::kScan && !rowNames.empty()) window_.SetFocus(kIdValueFirst);
    return true;
  }

  void OnCommand(int id) override {
    commands.push_back(CommandSeen{id, window_.Check(kIdWriteMode), window_.Check(kIdReadMode)});
    if (id == kIdClose && endOnClose) window_.EndDialog(kIdClose);
    if (id == kIdBurn && burnDisablesItself) window_.EnableControl(kIdBurn, false);
  }

  bool PreTranslateKeyDown(int target, int key) override {
    keys.push_back(Key{target, key});
    if (!takeKeys) return false;
    if (key == kKeyEscape) return true;
    if (key != kKeyReturn) return false;
    const int rows = static_cast<int>(rowNames.size());
    const int row = target - kIdValueFirst;
    if (row < 0 || row >= rows) return true;
    if (row + 1 < rows) {
      window_.SetControlText(kIdValueFirst + row + 1, "");
      window_.SetFocus(kIdValueFirst + row + 1);
    } else {
      if (window_.IsControlEnabled(kIdBurn)) ++burns;
      window_.SetControlText(kIdValueFirst, "");
      window_.SetFocus(kIdValueFirst);
    }
    return true;
  }

  void OnDeviceNotice(const DeviceNotice& notice) override {
    notices.push_back(notice);
    noticeThreads.push_back(std::this_thread::get_id());
  }

  // The station's log write: colour and font for the whole log, the text
  // appended on a new line, scrolled to the end.
  void AppendLog(const std::string& text, Colour colour, bool clearFirst) {
    const bool large = colour == RgbColour(255, 0, 0) || colour == RgbColour(0, 255, 0);
    window_.SetControlFont(kIdLog, large ? largeLogFont : normalLogFont);
    if (clearFirst) window_.SetControlText(kIdLog, "");
    window_.SetTextColour(kIdLog, colour);
    std::string all = window_.ControlText(kIdLog);
    if (!all.empty()) all += "\r\n";
    all += text;
    window_.SetControlText(kIdLog, all);
    window_.ScrollLines(kIdLog, window_.LineCount(kIdLog));
  }

 private:
  static Rect Down(Rect r, int dy) { return Rect{r.left, r.top + dy, r.right, r.bottom + dy}; }

  void BuildRows() {
    panelFont = window_.CreateFont(FontSpec{"Arial", -15, 100, 0, 0x20});
    const Rect button = window_.ControlRect(kIdTemplateButton);
    const Rect check = window_.ControlRect(kIdTemplateCheck);
    const Rect label = window_.ControlRect(kIdTemplateLabel);
    Rect edit = window_.ControlRect(kIdTemplateEdit);
    edit.right += check.width();
    for (int i = 0; i < static_cast<int>(rowNames.size()); ++i) {
      const auto index = static_cast<std::size_t>(i);
      const Rect rowEdit = Down(edit, (edit.height() + 5) * i);
      if (mode == RowMode::kListFile) {
        window_.CreateControl(ControlKind::kPushButton, 0x50010000,
                              Down(button, (button.height() + 5) * i), kIdBrowseFirst + i,
                              rowNames[index], panelFont);
        window_.CreateControl(ControlKind::kEdit, 0x50810A80, rowEdit, kIdValueFirst + i,
                              index < rowTexts.size() ? rowTexts[index] : "", panelFont);
      } else {
        window_.CreateControl(ControlKind::kEdit, 0x50810280, rowEdit, kIdValueFirst + i, "",
                              panelFont);
        window_.CreateControl(ControlKind::kStatic, 0x50010002,
                              Down(label, (button.height() + 5) * i), kIdRowLabel, rowNames[index],
                              panelFont);
      }
    }
  }

  Window& window_;
};

}  // namespace velk::ui::test
