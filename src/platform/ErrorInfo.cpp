/*
 * Holds one process-wide error text, which setting overwrites and taking empties.
 */
#include "platform/ErrorInfo.h"

#include <utility>

namespace npk {

namespace {
std::string& LastError() {
  static std::string text;
  return text;
}
}  // namespace

void SetErrorInfo(std::string description) {
  LastError() = std::move(description);
}

std::string TakeErrorInfo() {
  return std::exchange(LastError(), std::string());
}

}  // namespace npk
