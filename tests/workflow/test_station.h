// A station for the workflow tests: the StationHost the burn, the
// read-back and the value preparation run on, over an in-memory window and
// a message log that grows by the station's own rule (log_append.h),
// recording every call.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "device/connection.h"
#include "record/station_journal.h"
#include "ui/dialog_template.h"
#include "ui/window.h"
#include "workflow/log_append.h"
#include "workflow/station_host.h"

namespace velk::test {

// Controls by id with their text, enabled and check state, and the focus;
// everything a workflow does not use answers with a neutral value.
class FakeWindow : public ui::Window {
 public:
  static constexpr ui::Colour kWindowText = 0x00202020;

  struct Control {
    std::string text;
    bool enabled = true;
    bool visible = true;
    int check = ui::kUnchecked;
  };
  std::map<int, Control> controls;
  int focus = 0;

  int RunModal(ui::DialogHandler&) override { return -1; }
  void EndDialog(int) override {}
  void EndProcess(int) override {}
  void SetCaption(const std::string& text) override { caption_ = text; }
  std::string Caption() const override { return caption_; }
  bool HasControl(int id) const override { return controls.count(id) != 0; }
  void EnableControl(int id, bool enable) override { controls[id].enabled = enable; }
  bool IsControlEnabled(int id) const override { return Find(id).enabled; }
  void ShowControl(int id, bool show) override { controls[id].visible = show; }
  bool IsControlVisible(int id) const override { return Find(id).visible; }
  void SetControlText(int id, const std::string& text) override { controls[id].text = text; }
  std::string ControlText(int id) const override { return Find(id).text; }
  void SetCheck(int id, int state) override { controls[id].check = state; }
  int Check(int id) const override { return Find(id).check; }
  void SetFocus(int id) override { focus = id; }
  int FocusedControl() const override { return focus; }
  ui::Rect ControlRect(int) const override { return {}; }
  ui::Rect MapDialogRect(const ui::Rect& units) const override { return units; }
  void CreateControl(ui::ControlKind, std::uint32_t, const ui::Rect&, int id,
                     const std::string& text, ui::FontId) override {
    controls[id].text = text;
  }
  ui::FontId CreateFont(const ui::FontSpec&) override { return 1; }
  void SetControlFont(int, ui::FontId) override {}
  void SetTextColour(int, ui::Colour) override {}
  void SetBackgroundColour(int, ui::Colour) override {}
  ui::Colour WindowTextColour() const override { return kWindowText; }
  int LineCount(int) const override { return 0; }
  void ScrollLines(int, int) override {}
  int MessageBox(const std::string&, const std::string&, unsigned) override {
    return ui::kAnswerOk;
  }
  bool OpenFileDialog(const std::string&, std::string&) override { return false; }
  void PostDeviceNotice(const DeviceNotice&) override {}

 private:
  const Control& Find(int id) const {
    static const Control kNone{"", false, false, ui::kUnchecked};
    const auto it = controls.find(id);
    return it != controls.end() ? it->second : kNone;
  }
  std::string caption_;
};

struct LogCall {
  std::string text;
  ui::Colour colour;
  bool clearFirst;
};

class TestStation : public StationHost {
 public:
  StationConfig config;
  DeviceSession device;
  const FSOpFun* fs = nullptr;
  record::StationJournal journal;  // off unless a test opens one
  FakeWindow window;
  std::vector<LogCall> calls;
  std::string log;           // what the log shows
  ui::Colour logColour = 0;  // its colour
  int saves = 0;             // SaveSettings calls
  int saveResult = 0;        // non-zero: SaveSettings fails without writing
  std::string iniPath;       // where SaveSettings writes; empty: nowhere

  StationConfig& Config() override { return config; }
  DeviceSession& Device() override { return device; }
  const FSOpFun* FileSystem() override { return fs; }
  record::StationJournal& Journal() override { return journal; }
  ui::Window& Window() override { return window; }

  void AppendLog(const char* text, ui::Colour colour, bool clearFirst) override {
    calls.push_back({text, colour, clearFirst});
    logColour = LogColour(colour, logColour);
    if (clearFirst) log.clear();
    log = LogWithMessage(std::move(log), text);
  }
  int SaveSettings() override {
    ++saves;
    if (saveResult != 0) return saveResult;
    return iniPath.empty() ? 0 : WriteConfiguration(iniPath.c_str(), config);
  }

  // The value fields of the items' rows, as the main dialog makes them.
  void MakeRows() {
    for (std::size_t i = 0; i < config.items.size(); ++i) {
      config.items[i].edit = ui::kIdValueFirst + static_cast<int>(i);
      window.controls[config.items[i].edit];
      window.controls[ui::kIdIncreaseFirst + static_cast<int>(i)];
    }
  }
};

}  // namespace velk::test
