// A gang slot's own panel: the value fields and check boxes the classic
// burn reads and writes (ui::Window by control id), kept in memory for the
// slot's worker. It draws nothing and is never the operator's window: what
// the operator sees of a slot goes to the window thread as a report.
#pragma once

#include <map>
#include <string>

#include "ui/window.h"

namespace velk {

class GangPanel final : public ui::Window {
 public:
  int RunModal(ui::DialogHandler& handler) override;
  void EndDialog(int result) override;
  void EndProcess(int exitCode) override;
  void PostDeviceNotice(const DeviceNotice& notice) override;
  void SetCaption(const std::string& text) override;
  std::string Caption() const override { return {}; }
  bool HasControl(int id) const override { return texts_.count(id) != 0; }
  void EnableControl(int id, bool enable) override;
  bool IsControlEnabled(int id) const override;
  void ShowControl(int id, bool show) override;
  bool IsControlVisible(int id) const override;
  void SetControlText(int id, const std::string& text) override { texts_[id] = text; }
  std::string ControlText(int id) const override;
  void SetCheck(int id, int state) override { checks_[id] = state; }
  int Check(int id) const override;
  void SetFocus(int id) override;
  int FocusedControl() const override { return 0; }
  ui::Rect ControlRect(int id) const override;
  ui::Rect MapDialogRect(const ui::Rect& dialogUnits) const override { return dialogUnits; }
  void CreateControl(ui::ControlKind kind, std::uint32_t style, const ui::Rect& rect, int id,
                     const std::string& text, ui::FontId font) override;
  ui::FontId CreateFont(const ui::FontSpec& spec) override;
  void SetControlFont(int id, ui::FontId font) override;
  void SetTextColour(int id, ui::Colour colour) override;
  void SetBackgroundColour(int id, ui::Colour colour) override;
  ui::Colour WindowTextColour() const override { return 0; }
  int LineCount(int id) const override;
  void ScrollLines(int id, int lines) override;
  // A slot asks nobody: every box is answered as cancelled.
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  bool OpenFileDialog(const std::string& filter, std::string& path) override;

 private:
  std::map<int, std::string> texts_;
  std::map<int, int> checks_;
};

}  // namespace velk
