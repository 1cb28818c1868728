// What the host tells the user about a control's parameters before it loads
// them: names the viewer does not know (a typo is otherwise silent), values
// too long to be taken, and cameras a panel cannot show (dropped otherwise
// without a word on the terminal).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace npk {

// One line per parameter, in the given order, without the program's name:
// "unknown parameter 'hieght' (did you mean 'height'?)".
std::vector<std::string> ParameterWarnings(const std::vector<std::pair<std::string, std::string>>& params);

}  // namespace npk
