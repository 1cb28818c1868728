// Identifiers of the control's class, interfaces and type library.
#pragma once

#include "platform/Com.h"

namespace npk {

inline const CLSID CLASS_NPKaltoPlugin{"{5B8E2D41-7C3A-4F96-A1D2-9E6B0C47F318}"};
inline const IID IID_INPKaltoPlugin{"{5B8E2D42-7C3A-4F96-A1D2-9E6B0C47F318}"};
inline const IID DIID_INPKaltoPluginEvents{"{5B8E2D43-7C3A-4F96-A1D2-9E6B0C47F318}"};
inline const GUID LIBID_NPKalto{"{5B8E2D40-7C3A-4F96-A1D2-9E6B0C47F318}"};
inline const IID IID_IPersistPropertyBag{"{37D84F60-42CB-11CE-8135-00AA004BB851}"};
// Our own: hands the container the control's widget to place in its window.
inline const IID IID_IControlWidget{"{5B8E2D44-7C3A-4F96-A1D2-9E6B0C47F318}"};
inline const IID IID_IUnknown{"{00000000-0000-0000-C000-000000000046}"};

inline constexpr unsigned OLEMISC_SIMPLEFRAME = 0x10000;
inline constexpr unsigned OLEMISC_ACTSLIKELABEL = 0x2000;
inline constexpr unsigned NPKaltoMiscStatus = OLEMISC_SIMPLEFRAME | OLEMISC_ACTSLIKELABEL;

inline constexpr const char* NPKaltoVersion = "4.0.2";
inline constexpr const char* NPKaltoReleaseDate = "08/06/2005";

// Events of the control (dispatch ids of the event interface).
enum TNPKaltoEvent : int {
  evOnActivate = 1,
  evOnClick = 2,
  evOnCreate = 3,
  evOnDblClick = 4,
  evOnDestroy = 5,
  evOnDeactivate = 6,
  evOnKeyPress = 7,
  evOnPaint = 8,
};

// The container's sink for the control's events. A key press passes its key
// by reference: the low byte of what comes back becomes the key.
class INPKaltoPluginEvents {
 public:
  virtual ~INPKaltoPluginEvents() = default;
  virtual void Invoke(int dispId, int16_t* key) = 0;
};

}  // namespace npk
