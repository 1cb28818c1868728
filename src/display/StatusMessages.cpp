/*
 * Keeps at most one message per owner in a vector ordered by when each was set. Set makes the
 * changes; the readers search that order, from the back where the newest counts.
 */
#include "display/StatusMessages.h"

#include <algorithm>

namespace npk {

namespace {
// Of and Shown return references, so "no message" needs a string that outlives the call.
const std::string kNone;
}

TMessageKind RecordingMessageKind(const std::string& text) {
  for (const char* notice : {"Saving to: ", "Recording continues in ", "Downloaded file "})
    if (text.starts_with(notice)) return TMessageKind::Notice;
  return TMessageKind::Problem;
}

void TStatusMessages::Set(int owner, const std::string& text, TMessageKind kind) {
  auto it = std::find_if(messages_.begin(), messages_.end(), [&](const TMessage& m) { return m.owner == owner; });
  if (it != messages_.end()) {
    if (it->text == text && it->kind == kind) return;
    // A changed text is removed and appended again, which makes it the newest; an empty one is
    // only removed.
    messages_.erase(it);
  }
  if (!text.empty()) messages_.push_back({owner, text, kind});
}

const std::string& TStatusMessages::Of(int owner) const {
  for (const TMessage& m : messages_)
    if (m.owner == owner) return m.text;
  return kNone;
}

const std::string& TStatusMessages::Shown() const {
  // Only notices are passed over here; if nothing else is found, the last element is the newest
  // notice.
  for (auto it = messages_.rbegin(); it != messages_.rend(); ++it)
    if (it->kind != TMessageKind::Notice) return it->text;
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
