#include "display/StatusMessages.h"

#include <algorithm>

namespace npk {

namespace {
const std::string kNone;
}

void TStatusMessages::Set(int owner, const std::string& text) {
  auto it = std::find_if(messages_.begin(), messages_.end(), [&](const TMessage& m) { return m.owner == owner; });
  if (it != messages_.end()) {
    if (it->text == text) return;
    messages_.erase(it);
  }
  if (!text.empty()) messages_.push_back({owner, text});
}

const std::string& TStatusMessages::Of(int owner) const {
  for (const TMessage& m : messages_)
    if (m.owner == owner) return m.text;
  return kNone;
}

const std::string& TStatusMessages::Shown() const {
  return messages_.empty() ? kNone : messages_.back().text;
}

std::string TStatusMessages::Tooltip() const {
  std::string out;
  for (auto it = messages_.rbegin(); it != messages_.rend(); ++it) {
    if (!out.empty()) out += '\n';
    out += it->text;
  }
  return out;
}

}  // namespace npk
