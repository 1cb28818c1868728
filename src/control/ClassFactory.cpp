/*
 * Lets a container find, create and unload the control. The register and unregister calls write
 * and remove the class's entry in the class registry, keyed by the class id. DllGetClassObject
 * then hands out one shared factory, whose CreateInstance builds a control and returns it through
 * the interface asked for. The factory's lock count and the number of live controls together
 * decide whether the library may be unloaded.
 */
#include "control/ClassFactory.h"

#include <dlfcn.h>

#include <atomic>

#include "control/NPKaltoImpl.h"
#include "platform/ClassRegistry.h"
#include "platform/Paths.h"

namespace npk {

namespace {
std::atomic<int> gLocks{0};

class TNPKaltoFactory final : public IClassFactory {
 public:
  HRESULT CreateInstance(QWidget* parent, const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // The control exists before the interface is checked, so an unsupported iid costs a full
    // construction and Initialize, then the delete below.
    auto* control = new TNPKaltoPlugin(parent);
    control->Initialize();
    const HRESULT hr = control->QueryInterface(iid, object);
    if (!Succeeded(hr)) delete control;  // never handed out
    return hr;
  }
  HRESULT LockServer(bool lock) override {
    gLocks += lock ? 1 : -1;
    return S_OK;
  }
};

std::string LibraryPath() {
  Dl_info info{};
  // dladdr names the loaded file that contains an address; a function of this library therefore
  // yields the library's own path.
  if (dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info) && info.dli_fname) return info.dli_fname;
  return {};
}
}  // namespace

// The casts matter because the result travels as void*: each base can sit at a different address
// inside the control, so the caller must cast back to exactly the type paired with the iid.
HRESULT TNPKaltoPlugin::QueryInterface(const IID& iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IPersistPropertyBag)
    *object = static_cast<IPersistPropertyBag*>(this);
  else if (iid == IID_IControlWidget)
    *object = static_cast<QWidget*>(this);
  else if (iid == IID_IUnknown)
    *object = static_cast<IUnknown*>(this);
  else if (iid == IID_INPKaltoPlugin)
    *object = static_cast<INPKaltoPlugin*>(this);
  else if (iid == IID_IDispatch)
    *object = static_cast<IDispatch*>(this);
  else if (iid == IID_IConnectionPointContainer)
    *object = static_cast<IConnectionPointContainer*>(this);
  else if (iid == IID_IStateDump)
    *object = static_cast<IStateDump*>(this);
  else if (iid == IID_IPanelArea)
    *object = static_cast<IPanelArea*>(this);
  else if (iid == IID_IReasonEcho)
    *object = static_cast<IReasonEcho*>(this);
  else if (iid == IID_IRecordingFolder)
    *object = static_cast<IRecordingFolder*>(this);
  else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  return S_OK;
}

}  // namespace npk

using namespace npk;

extern "C" HRESULT DllRegisterServer() {
  const RegistryValues values{{"Name", "NPKaltoPlugin"},
                              {"Library", LibraryPath()},
                              {"MiscStatus", std::to_string(NPKaltoMiscStatus)},
                              {"TypeLib", LIBID_NPKalto.text},
                              {"TypeLibVersion", "1.0"},
                              {"Interface", IID_INPKaltoPlugin.text},
                              {"Events", DIID_INPKaltoPluginEvents.text}};
  return RegisterClassEntry(ClassRegistryPath(), CLASS_NPKaltoPlugin.text, values) ? S_OK : SELFREG_E_CLASS;
}

extern "C" HRESULT DllUnregisterServer() {
  return UnregisterClassEntry(ClassRegistryPath(), CLASS_NPKaltoPlugin.text) ? S_OK : SELFREG_E_CLASS;
}

extern "C" HRESULT DllGetClassObject(const CLSID* classId, const IID* iid, void** object) {
  if (!object || !classId || !iid) return E_POINTER;
  *object = nullptr;
  if (!(*classId == CLASS_NPKaltoPlugin)) return CLASS_E_CLASSNOTAVAILABLE;
  // Built on the first request and shared by later ones; the library keeps ownership, so callers
  // must not delete it.
  static TNPKaltoFactory factory;
  *object = static_cast<IClassFactory*>(&factory);
  return S_OK;
}

extern "C" HRESULT DllCanUnloadNow() {
  // One live control with no locks, or one lock with no controls, already gives S_FALSE.
  return LiveControlCount() == 0 && gLocks == 0 ? S_OK : S_FALSE;
}
