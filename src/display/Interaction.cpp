// The form library's view of input: held keys and buttons, the character a
// key press carries.
#include "display/Interaction.h"

#include <QKeyEvent>

namespace npk {

TShiftState ShiftStateOf(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, bool doubleClick) {
  TShiftState s = 0;
  if (modifiers & Qt::ShiftModifier) s |= ssShift;
  if (modifiers & Qt::AltModifier) s |= ssAlt;
  if (modifiers & Qt::ControlModifier) s |= ssCtrl;
  if (buttons & Qt::LeftButton) s |= ssLeft;
  if (buttons & Qt::RightButton) s |= ssRight;
  if (buttons & Qt::MiddleButton) s |= ssMiddle;
  if (doubleClick) s |= ssDouble;
  return s;
}

int16_t KeyCodeOf(const QKeyEvent& e) {
  // Ctrl with a letter is that letter's control character (Ctrl+C is 3), as
  // the form's key press has it, whatever text the platform attached.
  const Qt::KeyboardModifiers mods =
      e.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  if (mods == Qt::ControlModifier && e.key() >= Qt::Key_A && e.key() <= Qt::Key_Z)
    return static_cast<int16_t>(e.key() - Qt::Key_A + 1);
  if (!e.text().isEmpty()) return static_cast<int16_t>(e.text().at(0).unicode() & 0xFF);
  return e.key() == Qt::Key_Escape ? 27 : 0;
}

}  // namespace npk
