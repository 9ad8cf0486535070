// Dialog template 102, the station's main window, as data: every window
// implementation builds its fixed controls from this one table.
#pragma once

#include <cstdint>
#include <span>

#include "ui/window.h"

namespace velk::ui {

// Control ids of the main window.
enum ControlIdentifier : int {
  kIdOk = 1,
  kIdClose = 2,
  kIdTemplateButton = 1000,  // hidden: where a row's browse button goes
  kIdTemplateEdit = 1001,    // hidden: where a row's value field goes
  kIdTemplateCheck = 1003,   // hidden: where a row's increase check box goes
  kIdInputGroup = 1004,
  kIdOutputGroup = 1005,
  kIdLog = 1006,
  kIdTemplateLabel = 1007,  // hidden: where a row's label goes
  kIdBurn = 1008,
  kIdRead = 1009,
  kIdWriteMode = 1010,
  kIdReadMode = 1011,
  kIdAutoOperation = 1012,
  kIdOperationGroup = 1013,
  kIdClearLog = 1014,
  kIdNoReadFlag = 1015,
  kIdBrowseFirst = 1016,    // browse buttons of rows 0..9
  kIdRowLabel = 1026,       // every row label
  kIdIncreaseFirst = 1036,  // increase check boxes of rows 0..9
  kIdValueFirst = 1046,     // value fields of rows 0..9
};
inline constexpr int kPanelRows = 10;

struct TemplateControl {
  int id;
  ControlKind kind;
  std::uint32_t style;  // window style bits; kWsVisible clear for hidden ones
  const char* text;     // UTF-8
  Rect units;           // left, top, right, bottom in dialog units
};

struct DialogTemplate {
  const char* caption;  // UTF-8
  const char* fontFace;
  int fontPoints;
  int widthUnits;
  int heightUnits;
  std::span<const TemplateControl> controls;  // in tab order
};

const DialogTemplate& MainDialogTemplate();

}  // namespace velk::ui
