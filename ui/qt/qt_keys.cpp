/*
 * Translates a Qt key event into a virtual key code without keeping any state. Keypad keys are
 * tried first, then the digit, letter and function key ranges, which are computed by offset, and
 * last a table of single keys.
 */
#include "ui/qt/qt_keys.h"

#include <QKeyEvent>
#include <array>

#include "ui/window.h"

namespace velk::ui::qt {
namespace {

struct KeyCode {
  int qtKey;
  int virtualKey;
};

// Return and Enter share one code, and so do Tab and Backtab, so a caller cannot tell them apart
// by the result.
constexpr std::array kKeys{
    KeyCode{Qt::Key_Return, kKeyReturn}, KeyCode{Qt::Key_Enter, kKeyReturn},
    KeyCode{Qt::Key_Escape, kKeyEscape}, KeyCode{Qt::Key_Backspace, 0x08},
    KeyCode{Qt::Key_Tab, 0x09},          KeyCode{Qt::Key_Backtab, 0x09},
    KeyCode{Qt::Key_Shift, 0x10},        KeyCode{Qt::Key_Control, 0x11},
    KeyCode{Qt::Key_Alt, 0x12},          KeyCode{Qt::Key_Pause, 0x13},
    KeyCode{Qt::Key_CapsLock, 0x14},     KeyCode{Qt::Key_Space, 0x20},
    KeyCode{Qt::Key_PageUp, 0x21},       KeyCode{Qt::Key_PageDown, 0x22},
    KeyCode{Qt::Key_End, 0x23},          KeyCode{Qt::Key_Home, 0x24},
    KeyCode{Qt::Key_Left, 0x25},         KeyCode{Qt::Key_Up, 0x26},
    KeyCode{Qt::Key_Right, 0x27},        KeyCode{Qt::Key_Down, 0x28},
    KeyCode{Qt::Key_Print, 0x2C},        KeyCode{Qt::Key_Insert, 0x2D},
    KeyCode{Qt::Key_Delete, 0x2E},       KeyCode{Qt::Key_Menu, 0x5D},
    KeyCode{Qt::Key_NumLock, 0x90},      KeyCode{Qt::Key_ScrollLock, 0x91},
};

}  // namespace

int VirtualKeyOf(const QKeyEvent& event) {
  const int key = event.key();
  // Qt gives keypad digits the same key values as the main row, so this test must come first:
  // keypad 5 becomes 0x65, main-row 5 becomes 0x35. Other keypad keys, such as Enter, go on to the
  // lookups below.
  if (event.modifiers() & Qt::KeypadModifier) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return 0x60 + (key - Qt::Key_0);  // numeric pad
    switch (key) {
      case Qt::Key_Asterisk:
        return 0x6A;
      case Qt::Key_Plus:
        return 0x6B;
      case Qt::Key_Minus:
        return 0x6D;
      case Qt::Key_Period:
        return 0x6E;
      case Qt::Key_Slash:
        return 0x6F;
      default:
        break;
    }
  }
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return '0' + (key - Qt::Key_0);
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
  // F5 gives 0x70 + 4 = 0x74.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 0x70 + (key - Qt::Key_F1);
  for (const KeyCode& k : kKeys) {
    if (k.qtKey == key) return k.virtualKey;
  }
  return 0;
}

}  // namespace velk::ui::qt
