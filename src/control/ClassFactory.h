// The library's entry points and its class factory: how a container
// registers the control class and creates controls.
#pragma once

#include "platform/Com.h"

class QWidget;

namespace npk {

class IUnknown {
 public:
  virtual ~IUnknown() = default;
  // IID_IPersistPropertyBag gives an IPersistPropertyBag*, IID_IControlWidget
  // a QWidget* (the control's form), IID_IUnknown an IUnknown*; and
  // INPKaltoPlugin, IDispatch, IConnectionPointContainer, IStateDump and
  // IPanelArea (NPKalto_TLB.h) theirs.
  virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
};

class IClassFactory {
 public:
  virtual ~IClassFactory() = default;
  // Creates a control; `parent` is the container's widget that will own it
  // (the container's window takes the place of aggregation here).
  virtual HRESULT CreateInstance(QWidget* parent, const IID& iid, void** object) = 0;
  virtual HRESULT LockServer(bool lock) = 0;
};

// Controls alive in the process.
int LiveControlCount();

}  // namespace npk

extern "C" {
npk::HRESULT DllRegisterServer();
npk::HRESULT DllUnregisterServer();
npk::HRESULT DllGetClassObject(const npk::CLSID* classId, const npk::IID* iid, void** object);
npk::HRESULT DllCanUnloadNow();
}
