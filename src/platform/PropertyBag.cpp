/*
 * Keeps properties under their upper-cased names, so a value written as "Url" is found when read
 * as "URL".
 */
#include "platform/PropertyBag.h"

#include "platform/TextConv.h"

namespace npk {

HRESULT TPropertyBag::Read(const std::string& name, std::string& value, IErrorLog* errorLog) {
  auto it = values_.find(UpperCase(name));
  if (it == values_.end()) {
    if (errorLog) errorLog->AddError(name, E_INVALIDARG);
    return E_INVALIDARG;
  }
  value = it->second.second;
  return S_OK;
}

HRESULT TPropertyBag::Write(const std::string& name, const std::string& value) {
  // An existing entry stays as it is: a second write of the same name returns S_OK but changes
  // nothing.
  values_.try_emplace(UpperCase(name), name, value);
  return S_OK;
}

bool TPropertyBag::Has(const std::string& name) const {
  return values_.count(UpperCase(name)) > 0;
}

HRESULT TErrorLog::AddError(const std::string&, HRESULT) {
  ++count_;
  return S_OK;
}

}  // namespace npk
