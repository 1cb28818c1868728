// The input the form library hands its handlers: the set of held keys and
// buttons a mouse handler receives, the character a key press carries.
#pragma once

#include <Qt>
#include <cstdint>

class QKeyEvent;

namespace npk {

enum TShiftFlag : unsigned {
  ssShift = 1u << 0,
  ssAlt = 1u << 1,
  ssCtrl = 1u << 2,
  ssLeft = 1u << 3,
  ssRight = 1u << 4,
  ssMiddle = 1u << 5,
  ssDouble = 1u << 6,
};
using TShiftState = unsigned;

// Held buttons (including the one being pressed) and modifier keys.
TShiftState ShiftStateOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, bool doubleClick);

// The character code a key press carries to the sink (27 for Esc, 3 for
// Ctrl+C); 0 for a key without one.
int16_t KeyCodeOf(const QKeyEvent& e);

}  // namespace npk
