// How the control's 8-bit texts (captions, comments, list lines) are shown.
#pragma once

#include <QString>
#include <string>

namespace npk {

// UTF-8 when the bytes are valid UTF-8, else Latin-1: camera servers send either.
QString DisplayText(const std::string& text);

}  // namespace npk
