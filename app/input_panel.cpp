#include "app/input_panel.h"

#include <string>

#include "config/lang_table.h"
#include "ui/dialog_template.h"
#include "ui/value_field.h"

namespace velk {
namespace {

// Works on its own copy, so the template rectangle passed in stays put. A negative pixels moves
// the rectangle up, and the height never changes.
ui::Rect Down(ui::Rect r, int pixels) {
  r.top += pixels;
  r.bottom += pixels;
  return r;
}

}  // namespace

void InputPanel::Prepare() {
  groupHeight_ = window_.ControlRect(ui::kIdInputGroup).height();
  font_ = window_.CreateFont(ui::FontSpec{"Arial", -15, 100, 0, 0x20});
  button_ = window_.ControlRect(ui::kIdTemplateButton);
  edit_ = window_.ControlRect(ui::kIdTemplateEdit);
  check_ = window_.ControlRect(ui::kIdTemplateCheck);
  label_ = window_.ControlRect(ui::kIdTemplateLabel);
}

void InputPanel::LayoutRows(std::int32_t sourceMode, int rows) {
  switch (sourceMode) {
    case kSourceListFile:
    case kSourceScan:
      // These modes create no check box, so the field can take over that column's width.
      edit_.right += check_.width();
      break;
    case kSourceAutoIncrease: {
      if (rows <= 0) break;  // nothing to place
      // Half of one row's share of the group box: height 200 with 4 rows gives 25. A field 21 high
      // then moves down 4 and a label 15 high moves down 10, which puts both bottom edges 25 below
      // their old tops. A control taller than the half moves up instead.
      const int half = groupHeight_ / rows / 2;
      edit_ = Down(edit_, half - edit_.height());
      label_ = Down(label_, half - label_.height());
      check_ = Down(check_, half - check_.height());
      break;
    }
    default:
      break;
  }
}

bool InputPanel::CreateItemRow(std::int32_t sourceMode, int row, IdItem& item,
                               const char* caption) {
  if (row < 0 || row >= ui::kPanelRows) return false;
  const int editId = ui::ValueFieldId(static_cast<std::size_t>(row));
  const ui::Rect edit = Down(edit_, (edit_.height() + kRowGap) * row);
  const ui::Rect label = Down(label_, (button_.height() + kRowGap) * row);
  switch (sourceMode) {
    case kSourceListFile:
      window_.CreateControl(ui::ControlKind::kPushButton, kBrowseStyle,
                            Down(button_, (button_.height() + kRowGap) * row),
                            ui::kIdBrowseFirst + row, caption != nullptr ? caption : "", font_);
      browseButtons_.push_back(ui::kIdBrowseFirst + row);
      window_.CreateControl(ui::ControlKind::kEdit, kPathDisplayStyle, edit, editId, "", font_);
      break;
    case kSourceScan:
      window_.CreateControl(ui::ControlKind::kEdit, kValueFieldStyle, edit, editId, "", font_);
      window_.CreateControl(ui::ControlKind::kStatic, kLabelStyle, label, ui::kIdRowLabel,
                            item.name, font_);
      ++labels_;
      break;
    case kSourceAutoIncrease: {
      window_.CreateControl(ui::ControlKind::kEdit, kValueFieldStyle, edit, editId, "", font_);
      const std::string increaseText = GetLangString(kTextIncrease);
      const int checkId = ui::kIdIncreaseFirst + row;
      window_.CreateControl(ui::ControlKind::kCheckBox, kIncreaseStyle,
                            Down(check_, (check_.height() + kRowGap) * row), checkId, increaseText,
                            font_);
      increaseChecks_.push_back(checkId);
      window_.CreateControl(ui::ControlKind::kStatic, kLabelStyle, label, ui::kIdRowLabel,
                            item.name, font_);
      ++labels_;
      // The box shows what the burn will do: any non-zero flag advances.
      window_.SetCheck(checkId, item.increase != 0 ? ui::kChecked : ui::kUnchecked);
      window_.SetControlText(editId, item.value);
      break;
    }
    default:
      return false;
  }
  valueEdits_.push_back(editId);
  item.edit = editId;
  return true;
}

void InputPanel::FocusFirstValueField() {
  if (!valueEdits_.empty()) window_.SetFocus(valueEdits_.front());
}

// The adjusted template rectangles are kept, as are the edit ids already stored in the items.
void InputPanel::Clear() {
  valueEdits_.clear();
  browseButtons_.clear();
  increaseChecks_.clear();
  labels_ = 0;
}

}  // namespace velk
