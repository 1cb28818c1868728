// The description of the last failed automation call, as a caller asks for
// it right after a failure result. One per process: every automation call
// runs on the one user-interface thread.
#pragma once

#include <string>

namespace npk {

void SetErrorInfo(std::string description);
// The description of the last failure, and forgets it; empty when none is set.
std::string TakeErrorInfo();

}  // namespace npk
