#include "workflow/gang_panel.h"

namespace velk {

int GangPanel::RunModal(ui::DialogHandler&) { return -1; }
void GangPanel::EndDialog(int) {}
void GangPanel::EndProcess(int) {}
void GangPanel::PostDeviceNotice(const DeviceNotice&) {}
void GangPanel::SetCaption(const std::string&) {}
void GangPanel::EnableControl(int, bool) {}
bool GangPanel::IsControlEnabled(int id) const { return HasControl(id); }
void GangPanel::ShowControl(int, bool) {}
bool GangPanel::IsControlVisible(int id) const { return HasControl(id); }
std::string GangPanel::ControlText(int id) const {
  const auto it = texts_.find(id);
  return it != texts_.end() ? it->second : std::string();
}
int GangPanel::Check(int id) const {
  const auto it = checks_.find(id);
  return it != checks_.end() ? it->second : ui::kUnchecked;
}
void GangPanel::SetFocus(int) {}
ui::Rect GangPanel::ControlRect(int) const { return {}; }
void GangPanel::CreateControl(ui::ControlKind, std::uint32_t, const ui::Rect&, int id,
                              const std::string& text, ui::FontId) {
  texts_[id] = text;
}
ui::FontId GangPanel::CreateFont(const ui::FontSpec&) { return 0; }
void GangPanel::SetControlFont(int, ui::FontId) {}
void GangPanel::SetTextColour(int, ui::Colour) {}
void GangPanel::SetBackgroundColour(int, ui::Colour) {}
int GangPanel::LineCount(int) const { return 0; }
void GangPanel::ScrollLines(int, int) {}
int GangPanel::MessageBox(const std::string&, const std::string&, unsigned) {
  return ui::kAnswerCancel;
}
bool GangPanel::OpenFileDialog(const std::string&, std::string&) { return false; }

}  // namespace velk
