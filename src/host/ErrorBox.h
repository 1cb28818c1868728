// An error that ends the host, where nobody reads its stderr: started from a
// file manager (the desktop file), the line also shows in a message box.
#pragma once

#include <string>

namespace npk {

// What the environment says about a display: QT_QPA_PLATFORM, DISPLAY,
// WAYLAND_DISPLAY.
struct TErrorBoxSetting {
  std::string platform, display, wayland;
};
TErrorBoxSetting ErrorBoxSettingFromEnvironment();

// A box when stderr is not a terminal and there is a display to show it on
// (a platform that shows nothing, offscreen or minimal, is none).
bool WantsErrorBox(bool stderrIsTerminal, const TErrorBoxSetting& setting);

// The error in a modal box until the user answers it. Makes the application
// when there is none yet; a display that cannot be reached shows nothing.
void ShowErrorBox(const std::string& message);

}  // namespace npk
