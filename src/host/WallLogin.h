// The login of a wall's camera whose password the cameras file could not
// give (others can read the file): the user is known, the password is asked
// for. The answer goes to the caller, which keeps it in memory only.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

namespace npk {

// Opens the dialog ("CameraLogin", its field "CameraPassword") and returns
// at once; `answer` gets the password on OK, nothing on Cancel or close.
void AskCameraPassword(QWidget* parent, const std::string& camera, const std::string& user,
                       std::function<void(std::optional<std::string>)> answer);

}  // namespace npk
