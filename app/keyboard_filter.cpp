#include "app/keyboard_filter.h"

#include <string>

#include "ui/dialog_template.h"

namespace velk {

bool FilterKeyDown(ui::Window& window, const std::vector<int>& valueEdits, int targetId, int key,
                   const std::function<void()>& burn) {
  if (key == ui::kKeyEscape) return true;
  if (key != ui::kKeyReturn) return false;
  for (std::size_t row = 0; row < valueEdits.size(); ++row) {
    if (valueEdits[row] != targetId) continue;
    if (row + 1 < valueEdits.size()) {
      window.SetControlText(valueEdits[row + 1], std::string());
      window.SetFocus(valueEdits[row + 1]);
    } else {
      // A hidden burn button still burns: switching to read mode leaves the
      // write mode's enabled button behind.
      if (window.IsControlEnabled(ui::kIdBurn) && burn) burn();
      window.SetControlText(valueEdits.front(), std::string());
      window.SetFocus(valueEdits.front());
    }
    break;
  }
  return true;
}

}  // namespace velk
