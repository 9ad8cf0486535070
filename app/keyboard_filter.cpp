#include "app/keyboard_filter.h"

#include <string>

#include "ui/dialog_template.h"

namespace velk {

namespace {

// Whether the operator could click button: shown and enabled.
bool Clickable(const ui::Window& window, int button) {
  return window.IsControlVisible(button) && window.IsControlEnabled(button);
}

}  // namespace

bool FilterKeyDown(ui::Window& window, const std::vector<int>& valueEdits, int targetId, int key,
                   const std::function<void()>& burn, const std::function<void()>& read) {
  if (key == ui::kKeyEscape) return true;
  if (key != ui::kKeyReturn) return false;
  for (std::size_t row = 0; row < valueEdits.size(); ++row) {
    if (valueEdits[row] != targetId) continue;
    if (row + 1 < valueEdits.size()) {
      window.SetControlText(valueEdits[row + 1], std::string());
      window.SetFocus(valueEdits[row + 1]);
    } else {
      // What the button the operator sees would do: a burn button left
      // enabled but hidden by the switch to read mode never burns.
      if (Clickable(window, ui::kIdBurn)) {
        if (burn) burn();
      } else if (Clickable(window, ui::kIdRead)) {
        if (read) read();
      }
      window.SetControlText(valueEdits.front(), std::string());
      window.SetFocus(valueEdits.front());
    }
    break;
  }
  return true;
}

}  // namespace velk
