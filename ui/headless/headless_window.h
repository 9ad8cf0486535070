// The station's window without a display. It keeps the state a real window
// would (the controls of dialog template 102 and those made at run time,
// their texts, checks, enabled and visible states, focus, fonts, colours)
// in memory, takes the operator's commands from an input descriptor one a
// line (ui/headless/headless_commands.h) and prints what the operator would see on
// its output, one line each:
//
//   ready CAPTION                    the window is up and takes commands
//   log COLOUR append|replace TEXT   a message written to the message log
//   log cleared                      the log emptied by the operator
//   box ICON BUTTONS TEXT            a message box (BUTTONS: ok, or
//                                    cancel,retry,continue ...); the next
//                                    input line answers it
//   answer BUTTON                    the answer the box took
//   path ROW PATH                    browse ROW PATH: the file was taken and
//                                    row ROW's path display shows PATH
//
// COLOUR is red, green, text (the window-text colour) or #rrggbb; texts are
// UTF-8 with line breaks and control bytes escaped (EscapeLine). Errors about
// the operator's commands go to the error output, one line each, starting
// "error: ".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/headless/headless_events.h"
#include "ui/window.h"

namespace velk::ui {

struct HeadlessOptions {
  // Receives each output line and each error line, without a line break.
  // Empty: standard output and standard error, flushed line by line.
  std::function<void(std::string_view)> out;
  std::function<void(std::string_view)> err;
  // Where operator commands come from; negative: nowhere (the input has
  // ended before it began).
  int inputFd = -1;
  // SIGINT and SIGTERM close the station as the Close button does.
  bool catchSignals = false;
  // EndProcess ends the process; false: it only records the exit code and
  // ends the modal run (for tests in the same process).
  bool exitProcess = true;
};

class HeadlessWindow final : public Window {
 public:
  explicit HeadlessWindow(HeadlessOptions options = {});
  ~HeadlessWindow() override;

  int RunModal(DialogHandler& handler) override;
  void EndDialog(int result) override;
  void EndProcess(int exitCode) override;
  void PostDeviceNotice(const DeviceNotice& notice) override;
  // Prints each slot's change as its line (ui::SlotLine); a unit in no
  // slot that left says nothing.
  void ShowSlot(int index, const SlotView& view) override;

  void SetCaption(const std::string& text) override;
  std::string Caption() const override;
  bool HasControl(int id) const override;
  void EnableControl(int id, bool enable) override;
  bool IsControlEnabled(int id) const override;
  void ShowControl(int id, bool show) override;
  bool IsControlVisible(int id) const override;
  void SetControlText(int id, const std::string& text) override;
  std::string ControlText(int id) const override;
  void SetCheck(int id, int state) override;
  int Check(int id) const override;
  void SetFocus(int id) override;
  int FocusedControl() const override;
  Rect ControlRect(int id) const override;
  Rect MapDialogRect(const Rect& dialogUnits) const override;
  void CreateControl(ControlKind kind, std::uint32_t style, const Rect& rect, int id,
                     const std::string& text, FontId font) override;
  FontId CreateFont(const FontSpec& spec) override;
  void SetControlFont(int id, FontId font) override;
  void SetTextColour(int id, Colour colour) override;
  void SetBackgroundColour(int id, Colour colour) override;
  Colour WindowTextColour() const override;
  int LineCount(int id) const override;
  void ScrollLines(int id, int lines) override;
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  bool OpenFileDialog(const std::string& filter, std::string& path) override;

  // Builds the template's controls, then runs handler.OnInitDialog; the
  // first half of RunModal, for tests that drive the window themselves.
  bool Open(DialogHandler& handler);
  // Runs one operator command line now, as the event loop would. Returns
  // false (after an error line) when it is unknown, malformed or aimed at a
  // control the operator could not use; nothing changes then.
  bool Execute(std::string_view line);
  // Queues an input line, as if read from the input.
  void QueueLine(std::string line);

  // Prints a message written to the message log (station text) in its
  // colour, and whether it replaced what the log held.
  void PrintLogWrite(std::string_view text, Colour colour, bool replaced);
  void PrintLogCleared();

  // State a test looks at.
  struct ControlState {
    int id = 0;
    ControlKind kind = ControlKind::kStatic;
    std::uint32_t style = 0;
    Rect rect;
    std::string text;  // station text
    int check = kUnchecked;
    bool enabled = true;
    bool visible = false;
    bool createdAtRunTime = false;
    FontId font = 0;
    Colour textColour = 0;
    Colour background = 0x00FFFFFF;
    int firstVisibleLine = 0;
  };
  const ControlState* Find(int id) const;
  const std::vector<ControlState>& Controls() const { return controls_; }
  const FontSpec* Font(FontId font) const;
  std::optional<int> RecordedExitCode() const { return exitCode_; }

 private:
  ControlState* FindMutable(int id);
  // Before control id is disabled or hidden: the focus leaves it as the
  // dialog manager would move it (ui/focus_order.h).
  void MoveFocusFrom(int id);
  void Build();
  // Starts reading the input (and catching signals) on first need.
  void EnsureReader();
  void Print(std::string_view line) const;
  void Error(std::string_view line) const;
  // Takes the next event; with no reader and nothing queued, the end of
  // the input.
  HeadlessEvent NextEvent();
  void Dispatch(const HeadlessEvent& event);
  void Click(ControlState& control);
  // Why the operator cannot use control (hidden, disabled, or read-only
  // when needsWritable); empty when usable.
  std::string Unusable(const ControlState& control, bool needsWritable) const;

  HeadlessOptions options_;
  std::vector<ControlState> controls_;
  std::vector<FontSpec> fonts_;
  std::string caption_;
  int focus_ = 0;
  DialogHandler* handler_ = nullptr;
  HeadlessEventQueue queue_;
  std::unique_ptr<HeadlessInputReader> reader_;
  bool built_ = false;
  bool ended_ = false;
  int result_ = 0;
  bool inputEnded_ = false;
  bool closeRequested_ = false;
  std::optional<std::string> fileAnswer_;
  int browsedRow_ = 0;  // while a browse command runs: its row (1-based)
  std::optional<int> exitCode_;
};

}  // namespace velk::ui
