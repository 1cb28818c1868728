/*
 * Compares identifiers as text after reducing both sides to one bare upper-case form.
 */
#include "platform/Com.h"

#include "platform/TextConv.h"

namespace npk {

namespace {
std::string Bare(std::string_view t) {
  std::string s = Trim(t);
  // The prefix has to go before the braces: "clsid:{ab}" becomes "{ab}", then "AB".
  if (s.size() >= 6 && SameText(std::string_view(s).substr(0, 6), "clsid:")) s = Trim(s.substr(6));
  if (s.size() >= 2 && s.front() == '{' && s.back() == '}') s = s.substr(1, s.size() - 2);
  return UpperCase(s);
}
}  // namespace

bool GUID::operator==(const GUID& o) const {
  return Bare(text) == Bare(o.text);
}

bool GuidMatches(const GUID& id, std::string_view text) {
  // Blank text is refused first, as it would otherwise equal an empty identifier.
  return !Trim(text).empty() && Bare(id.text) == Bare(text);
}

}  // namespace npk
