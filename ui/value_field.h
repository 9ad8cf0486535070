// Which control is an input row's value field (the path display, typing
// field or counter field of the row's item): the one rule every place that
// shows, reads or focuses a value goes through.
#pragma once

#include <cstddef>

#include "config/item.h"
#include "ui/dialog_template.h"

namespace velk::ui {

// The value field of input row row (from 0): the edit control the input
// panel makes for the row's item.
constexpr int ValueFieldId(std::size_t row) { return kIdValueFirst + static_cast<int>(row); }

// The value field of the index-th item: the one its row was made with, or,
// before the row exists, the one it will be made with.
inline int ValueFieldOf(const IdItem& item, std::size_t index) {
  return item.edit != 0 ? item.edit : ValueFieldId(index);
}

}  // namespace velk::ui
