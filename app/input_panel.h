// The input panel: one row of controls per configured item inside the
// "input options" group box, shaped by the source mode. The rows take their
// places from four hidden controls of the dialog template (a button, an
// edit, a check box and a label) and step down by the template height plus
// five pixels each.
#pragma once

#include <cstdint>
#include <vector>

#include "config/item.h"
#include "ui/window.h"

namespace velk {

class InputPanel {
 public:
  // Style words of the rows' controls.
  static constexpr std::uint32_t kBrowseStyle = 0x50010000;
  static constexpr std::uint32_t kPathDisplayStyle = 0x50810A80;
  static constexpr std::uint32_t kValueFieldStyle = 0x50810280;
  static constexpr std::uint32_t kLabelStyle = 0x50010002;
  static constexpr std::uint32_t kIncreaseStyle = 0x50010003;
  static constexpr int kRowGap = 5;

  explicit InputPanel(ui::Window& window) : window_(window) {}

  // Takes the template rectangles and the group box's height, and creates
  // the panel font.
  void Prepare();
  // Adjusts the template rectangles for the source mode and rows rows:
  // the list file and scan modes widen the value field over the check box
  // column; auto-increase mode centres the rows vertically (not for zero
  // rows).
  void LayoutRows(std::int32_t sourceMode, int rows);
  // Creates row row's controls for item and makes the row's value field the
  // item's edit control. caption names the browse button in list file mode.
  // Returns false, creating nothing, for a row past the panel's last or an
  // unknown source mode.
  bool CreateItemRow(std::int32_t sourceMode, int row, IdItem& item, const char* caption);
  // Puts the keyboard focus into the first row's value field, if any.
  void FocusFirstValueField();

  // The value fields (path displays, typing fields or counter fields) in
  // row order, and the other controls made.
  const std::vector<int>& valueEdits() const { return valueEdits_; }
  const std::vector<int>& browseButtons() const { return browseButtons_; }
  const std::vector<int>& increaseChecks() const { return increaseChecks_; }
  int labelCount() const { return labels_; }
  // Forgets the rows (the window destroys their controls with itself).
  void Clear();

  ui::FontId font() const { return font_; }
  // The template rectangles as LayoutRows left them.
  const ui::Rect& buttonRect() const { return button_; }
  const ui::Rect& editRect() const { return edit_; }
  const ui::Rect& checkRect() const { return check_; }
  const ui::Rect& labelRect() const { return label_; }
  int groupHeight() const { return groupHeight_; }

 private:
  ui::Window& window_;
  ui::FontId font_ = 0;
  ui::Rect button_;
  ui::Rect edit_;
  ui::Rect check_;
  ui::Rect label_;
  int groupHeight_ = 0;
  std::vector<int> valueEdits_;
  std::vector<int> browseButtons_;
  std::vector<int> increaseChecks_;
  int labels_ = 0;
};

}  // namespace velk
