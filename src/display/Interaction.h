// The mouse's view of the form library: the set of held keys and buttons a
// mouse handler receives.
#pragma once

#include <Qt>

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

}  // namespace npk
