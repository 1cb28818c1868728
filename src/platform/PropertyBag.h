// The persistence interfaces between a container and the control: the
// container's property bag holds the page's PARAM values; its error log
// receives read failures.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/Com.h"

namespace npk {

class IErrorLog {
 public:
  virtual ~IErrorLog() = default;
  virtual HRESULT AddError(const std::string& propertyName, HRESULT error) = 0;
};

class IPropertyBag {
 public:
  virtual ~IPropertyBag() = default;
  // Reads one property as text. An absent property fails (E_INVALIDARG) and is
  // reported to errorLog when one is given.
  virtual HRESULT Read(const std::string& name, std::string& value, IErrorLog* errorLog) = 0;
  virtual HRESULT Write(const std::string& name, const std::string& value) = 0;
};

// Counted references, as the control holds them from the load until it dies.
using PropertyBagRef = std::shared_ptr<IPropertyBag>;
using ErrorLogRef = std::shared_ptr<IErrorLog>;

class IPersistPropertyBag {
 public:
  virtual ~IPersistPropertyBag() = default;
  virtual HRESULT GetClassID(CLSID* classId) = 0;
  virtual HRESULT InitNew() = 0;
  virtual HRESULT Load(PropertyBagRef bag, ErrorLogRef errorLog) = 0;
  virtual HRESULT Save(IPropertyBag* bag, bool clearDirty, bool saveAllProperties) = 0;
};

// A container's bag: names compared without regard to case, as PARAM names are.
class TPropertyBag final : public IPropertyBag {
 public:
  HRESULT Read(const std::string& name, std::string& value, IErrorLog* errorLog) override;
  HRESULT Write(const std::string& name, const std::string& value) override;
  bool Has(const std::string& name) const;
  const std::map<std::string, std::pair<std::string, std::string>>& Entries() const { return values_; }

 private:
  // upper-cased name -> (name as written, value); the first PARAM of a name wins.
  std::map<std::string, std::pair<std::string, std::string>> values_;
};

// Collects read failures; the host shows none of them (an absent PARAM is normal).
class TErrorLog final : public IErrorLog {
 public:
  HRESULT AddError(const std::string& propertyName, HRESULT error) override;
  int Count() const { return count_; }

 private:
  int count_ = 0;
};

}  // namespace npk
