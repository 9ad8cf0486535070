// Qt key presses as the dialog framework's virtual key codes, which the
// station's keyboard filter speaks.
#pragma once

class QKeyEvent;

namespace velk::ui::qt {

// The virtual key code of a key press: Return and keypad Enter are 0x0D,
// Escape 0x1B, letters and digits their upper-case ASCII code, and so on for
// the editing, navigation, function and modifier keys. 0 for a key without
// one.
int VirtualKeyOf(const QKeyEvent& event);

}  // namespace velk::ui::qt
