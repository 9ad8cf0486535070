// The main window's keyboard filter, ahead of the dialog's own key
// handling: Escape never closes the window, and Enter never clicks a
// button; in a value field Enter walks to the next row's field (emptied for
// the next scan) and, from the last row, does what the visible, enabled
// operation button does (burn in write mode, read in read mode) and starts
// the walk again at the first row.
#pragma once

#include <functional>
#include <vector>

#include "ui/window.h"

namespace velk {

// valueEdits: the rows' value fields in row order. burn and read run the
// burn and read commands. Returns true when the key press is taken (Escape
// and Enter always are), false for keys the dialog handles as usual.
bool FilterKeyDown(ui::Window& window, const std::vector<int>& valueEdits, int targetId, int key,
                   const std::function<void()>& burn, const std::function<void()>& read);

}  // namespace velk
