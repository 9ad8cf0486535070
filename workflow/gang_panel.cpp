#include "workflow/gang_panel.h"

namespace velk {

int GangPanel::RunModal(ui::DialogHandler& handler) {
  static_cast<void>(handler);
  return -1;
}
void GangPanel::EndDialog(int result) { static_cast<void>(result); }
void GangPanel::EndProcess(int exitCode) { static_cast<void>(exitCode); }
void GangPanel::PostDeviceNotice(const DeviceNotice& notice) { static_cast<void>(notice); }
void GangPanel::SetCaption(const std::string& text) { static_cast<void>(text); }
void GangPanel::EnableControl(int id, bool enable) {
  static_cast<void>(id);
  static_cast<void>(enable);
}
bool GangPanel::IsControlEnabled(int id) const { return HasControl(id); }
void GangPanel::ShowControl(int id, bool show) {
  static_cast<void>(id);
  static_cast<void>(show);
}
bool GangPanel::IsControlVisible(int id) const { return HasControl(id); }
std::string GangPanel::ControlText(int id) const {
  const auto it = texts_.find(id);
  return it != texts_.end() ? it->second : std::string();
}
int GangPanel::Check(int id) const {
  const auto it = checks_.find(id);
  return it != checks_.end() ? it->second : ui::kUnchecked;
}
void GangPanel::SetFocus(int id) { static_cast<void>(id); }
ui::Rect GangPanel::ControlRect(int id) const {
  static_cast<void>(id);
  return {};
}
void GangPanel::CreateControl(ui::ControlKind kind, std::uint32_t style, const ui::Rect& rect,
                              int id, const std::string& text, ui::FontId font) {
  static_cast<void>(kind);
  static_cast<void>(style);
  static_cast<void>(rect);
  static_cast<void>(font);
  texts_[id] = text;
}
ui::FontId GangPanel::CreateFont(const ui::FontSpec& spec) {
  static_cast<void>(spec);
  return 0;
}
void GangPanel::SetControlFont(int id, ui::FontId font) {
  static_cast<void>(id);
  static_cast<void>(font);
}
void GangPanel::SetTextColour(int id, ui::Colour colour) {
  static_cast<void>(id);
  static_cast<void>(colour);
}
void GangPanel::SetBackgroundColour(int id, ui::Colour colour) {
  static_cast<void>(id);
  static_cast<void>(colour);
}
int GangPanel::LineCount(int id) const {
  static_cast<void>(id);
  return 0;
}
void GangPanel::ScrollLines(int id, int lines) {
  static_cast<void>(id);
  static_cast<void>(lines);
}
int GangPanel::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  static_cast<void>(text);
  static_cast<void>(caption);
  static_cast<void>(flags);
  return ui::kAnswerCancel;
}
bool GangPanel::OpenFileDialog(const std::string& filter, std::string& path) {
  static_cast<void>(filter);
  static_cast<void>(path);
  return false;
}

}  // namespace velk
