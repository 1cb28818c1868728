// The control's type library: identifiers of its class and interfaces, the
// enumerations, the automation interface INPKaltoPlugin with its event
// interface, and the member table that describes them. The table is the one
// description of the interface: IDispatch::Invoke dispatches through it and
// the host's D-Bus adaptor and its introspection are generated from it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Com.h"

class QJsonObject;

namespace npk {

inline const CLSID CLASS_NPKaltoPlugin{"{5B8E2D41-7C3A-4F96-A1D2-9E6B0C47F318}"};
inline const IID IID_INPKaltoPlugin{"{5B8E2D42-7C3A-4F96-A1D2-9E6B0C47F318}"};
inline const IID DIID_INPKaltoPluginEvents{"{5B8E2D43-7C3A-4F96-A1D2-9E6B0C47F318}"};
inline const GUID LIBID_NPKalto{"{5B8E2D40-7C3A-4F96-A1D2-9E6B0C47F318}"};
inline const IID IID_IPersistPropertyBag{"{37D84F60-42CB-11CE-8135-00AA004BB851}"};
inline const IID IID_IDispatch{"{00020400-0000-0000-C000-000000000046}"};
inline const IID IID_IConnectionPointContainer{"{B196B284-BAB4-101A-B69C-00AA00341D07}"};
// Our own: hands the container the control's widget to place in its window.
inline const IID IID_IControlWidget{"{5B8E2D44-7C3A-4F96-A1D2-9E6B0C47F318}"};
// Our own: the control's state record and components, for scripts and support.
inline const IID IID_IStateDump{"{5B8E2D45-7C3A-4F96-A1D2-9E6B0C47F318}"};
// Our own: the container tells the control the size its panels are laid out to.
inline const IID IID_IPanelArea{"{5B8E2D46-7C3A-4F96-A1D2-9E6B0C47F318}"};
// Our own: the container hears each new reason a camera or the stream fails with.
inline const IID IID_IReasonEcho{"{5B8E2D47-7C3A-4F96-A1D2-9E6B0C47F318}"};
// Our own: the user's recording folder, as the host's command line names it.
inline const IID IID_IRecordingFolder{"{5B8E2D48-7C3A-4F96-A1D2-9E6B0C47F318}"};
inline const IID IID_IUnknown{"{00000000-0000-0000-C000-000000000046}"};

inline constexpr unsigned OLEMISC_SIMPLEFRAME = 0x10000;
inline constexpr unsigned OLEMISC_ACTSLIKELABEL = 0x2000;
inline constexpr unsigned NPKaltoMiscStatus = OLEMISC_SIMPLEFRAME | OLEMISC_ACTSLIKELABEL;

inline constexpr const char* NPKaltoVersion = "4.0.2";
inline constexpr const char* NPKaltoReleaseDate = "08/06/2005";

enum TxActiveFormBorderStyle : int32_t { afbNone = 0, afbSingle = 1, afbSunken = 2, afbRaised = 3 };
enum TxPrintScale : int32_t { poNone = 0, poProportional = 1, poPrintToFit = 2 };
enum TxMouseButton : int32_t { mbLeft = 0, mbRight = 1, mbMiddle = 2 };
enum TxWindowState : int32_t { wsNormal = 0, wsMinimized = 1, wsMaximized = 2 };

// Automation texts are wide strings; the control converts them at the interface.
using WideString = std::u16string;
using OLE_COLOR = uint32_t;  // 0x00BBGGRR
// The font object of the form library: the control hands out none and ignores
// the ones it is given.
class IFontDisp;

// ---- Events ----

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

struct TEventInfo {
  std::string_view name;
  int dispId;
  std::string_view argName;  // empty: no argument; else one 16-bit integer by reference
};

inline constexpr std::array<TEventInfo, 8> kNPKaltoEvents{{
    {"OnActivate", evOnActivate, {}},
    {"OnClick", evOnClick, {}},
    {"OnCreate", evOnCreate, {}},
    {"OnDblClick", evOnDblClick, {}},
    {"OnDestroy", evOnDestroy, {}},
    {"OnDeactivate", evOnDeactivate, {}},
    {"OnKeyPress", evOnKeyPress, "Key"},
    {"OnPaint", evOnPaint, {}},
}};

// How a container connects its sink; the control holds one sink at a time.
class IConnectionPoint {
 public:
  virtual ~IConnectionPoint() = default;
  virtual HRESULT Advise(std::shared_ptr<INPKaltoPluginEvents> sink, uint32_t* cookie) = 0;
  virtual HRESULT Unadvise(uint32_t cookie) = 0;
};

class IConnectionPointContainer {
 public:
  virtual ~IConnectionPointContainer() = default;
  // DIID_INPKaltoPluginEvents is the one source.
  virtual HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) = 0;
};

// ---- Dispatch ----

enum class TVarType { Empty, Bool, Int16, Int32, UInt32, Text, Font };

// One automation value. Booleans hold VARIANT_TRUE (-1) or VARIANT_FALSE (0)
// when read; as an argument any non-zero number is true.
struct TVariant {
  TVarType type = TVarType::Empty;
  int64_t number = 0;  // Bool, Int16, Int32, UInt32
  WideString text;     // Text
  IFontDisp* font = nullptr;

  static TVariant Bool(bool b) { return {TVarType::Bool, b ? VARIANT_TRUE : VARIANT_FALSE, {}, nullptr}; }
  static TVariant Int16(int16_t v) { return {TVarType::Int16, v, {}, nullptr}; }
  static TVariant Int32(int32_t v) { return {TVarType::Int32, v, {}, nullptr}; }
  static TVariant UInt32(uint32_t v) { return {TVarType::UInt32, v, {}, nullptr}; }
  static TVariant Text(WideString s) { return {TVarType::Text, 0, std::move(s), nullptr}; }
  static TVariant Font(IFontDisp* f) { return {TVarType::Font, 0, {}, f}; }
};

enum class TInvokeKind { PropertyGet, PropertyPut, Method };

struct TTypeInfo;

class IDispatch {
 public:
  virtual ~IDispatch() = default;
  virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
  virtual HRESULT GetTypeInfo(uint32_t index, const TTypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(std::string_view name, int32_t* dispId) = 0;
  // PropertyPut takes its value as args[0]; Method passes args by reference.
  virtual HRESULT Invoke(int32_t dispId, TInvokeKind kind, std::vector<TVariant>& args, TVariant* result) = 0;
};

// ---- The automation interface, members in their vtable order ----

class INPKaltoPlugin : public IDispatch {
 public:
  virtual HRESULT get_AutoScroll(VARIANT_BOOL* Value) = 0;
  virtual HRESULT set_AutoScroll(VARIANT_BOOL Value) = 0;
  virtual HRESULT get_AxBorderStyle(TxActiveFormBorderStyle* Value) = 0;
  virtual HRESULT set_AxBorderStyle(TxActiveFormBorderStyle Value) = 0;
  virtual HRESULT get_Caption(WideString* Value) = 0;
  virtual HRESULT set_Caption(WideString Value) = 0;
  virtual HRESULT get_Color(OLE_COLOR* Value) = 0;
  virtual HRESULT set_Color(OLE_COLOR Value) = 0;
  virtual HRESULT get_Font(IFontDisp** Value) = 0;
  virtual HRESULT set_Font(IFontDisp* Value) = 0;
  virtual HRESULT get_KeyPreview(VARIANT_BOOL* Value) = 0;
  virtual HRESULT set_KeyPreview(VARIANT_BOOL Value) = 0;
  virtual HRESULT get_PixelsPerInch(int32_t* Value) = 0;
  virtual HRESULT set_PixelsPerInch(int32_t Value) = 0;
  virtual HRESULT get_PrintScale(TxPrintScale* Value) = 0;
  virtual HRESULT set_PrintScale(TxPrintScale Value) = 0;
  virtual HRESULT get_Scaled(VARIANT_BOOL* Value) = 0;
  virtual HRESULT set_Scaled(VARIANT_BOOL Value) = 0;
  virtual HRESULT get_Active(VARIANT_BOOL* Value) = 0;
  virtual HRESULT get_DropTarget(VARIANT_BOOL* Value) = 0;
  virtual HRESULT set_DropTarget(VARIANT_BOOL Value) = 0;
  virtual HRESULT get_HelpFile(WideString* Value) = 0;
  virtual HRESULT set_HelpFile(WideString Value) = 0;
  virtual HRESULT get_WindowState(TxWindowState* Value) = 0;
  virtual HRESULT set_WindowState(TxWindowState Value) = 0;
  virtual HRESULT get_Visible(VARIANT_BOOL* Value) = 0;
  virtual HRESULT set_Visible(VARIANT_BOOL Value) = 0;
  virtual HRESULT get_Enabled(VARIANT_BOOL* Value) = 0;
  virtual HRESULT set_Enabled(VARIANT_BOOL Value) = 0;
  virtual HRESULT get_Cursor(int16_t* Value) = 0;
  virtual HRESULT set_Cursor(int16_t Value) = 0;
  virtual HRESULT get_URL(WideString* Value) = 0;
  virtual HRESULT set_URL(WideString Value) = 0;
  // Both texts by reference; they come back unchanged.
  virtual HRESULT PARAM(WideString* Name, WideString* Value) = 0;
  virtual HRESULT get_Version(WideString* Value) = 0;
  virtual HRESULT get_ReleaseDate(WideString* Value) = 0;
};

// Our own interface: the state record and every component as one JSON object.
class IStateDump {
 public:
  virtual ~IStateDump() = default;
  virtual HRESULT WriteState(QJsonObject* state) = 0;
};

// Our own interface: the container's size for the panel area, taken as the
// page's "width" and "height" would be (bounded as they are). Given before
// the load it is the start size that the page's values replace; given after
// it, the panels are laid out to it at once (no restart), and a reload keeps it.
class IPanelArea {
 public:
  virtual ~IPanelArea() = default;
  // E_INVALIDARG for a side below 1.
  virtual HRESULT SetPanelArea(int32_t width, int32_t height) = 0;
};

// Our own interface: each new reason why the stream or a panel's camera is
// down, once, as the status bar words it (the container may print it where
// its user looks, a terminal). An empty function hears nothing.
class IReasonEcho {
 public:
  virtual ~IReasonEcho() = default;
  virtual HRESULT SetReasonEcho(std::function<void(const std::string&)> echo) = 0;
};

// Our own interface: the folder the user records into, given by the
// container's command line (the user, not the page). Given before the load,
// it replaces the settings file's "directory" for this load and every reload;
// the page's "directory" is a folder beneath it.
class IRecordingFolder {
 public:
  virtual ~IRecordingFolder() = default;
  // E_INVALIDARG for an empty folder.
  virtual HRESULT SetRecordingFolder(const std::string& folder) = 0;
};

// ---- The member table ----

enum class TMemberType {
  Boolean,
  BorderStyle,
  Text,
  Color,
  Font,
  Int32,
  PrintScale,
  WindowState,
  Int16,
  Method
};
enum class TMemberAccess { ReadWrite, ReadOnly, Method };

struct TMemberInfo {
  std::string_view name;
  int32_t dispId;
  TMemberType type;
  TMemberAccess access;
  HRESULT (*get)(INPKaltoPlugin&, TVariant&);
  HRESULT (*put)(INPKaltoPlugin&, const TVariant&);
  HRESULT (*call)(INPKaltoPlugin&, std::vector<TVariant>&);
  std::array<std::string_view, 2> argNames;  // Method: its text arguments
};

// The variant type each member type crosses as.
constexpr TVarType VarTypeOf(TMemberType t) {
  switch (t) {
    case TMemberType::Boolean:
      return TVarType::Bool;
    case TMemberType::Text:
      return TVarType::Text;
    case TMemberType::Color:
      return TVarType::UInt32;
    case TMemberType::Font:
      return TVarType::Font;
    case TMemberType::Int16:
      return TVarType::Int16;
    case TMemberType::BorderStyle:
    case TMemberType::Int32:
    case TMemberType::PrintScale:
    case TMemberType::WindowState:
      return TVarType::Int32;
    case TMemberType::Method:
      break;
  }
  return TVarType::Empty;
}

namespace tlb {

template <typename T>
struct ValueOfGetter;
template <typename T>
struct ValueOfGetter<HRESULT (INPKaltoPlugin::*)(T*)> {
  using type = T;
};
template <typename T>
struct ValueOfSetter;
template <typename T>
struct ValueOfSetter<HRESULT (INPKaltoPlugin::*)(T)> {
  using type = T;
};

template <TMemberType Type, typename T>
TVariant ToVariant(const T& v) {
  if constexpr (Type == TMemberType::Boolean)
    return TVariant::Bool(v != VARIANT_FALSE);
  else if constexpr (Type == TMemberType::Text)
    return TVariant::Text(v);
  else if constexpr (Type == TMemberType::Color)
    return TVariant::UInt32(v);
  else if constexpr (Type == TMemberType::Font)
    return TVariant::Font(v);
  else if constexpr (Type == TMemberType::Int16)
    return TVariant::Int16(v);
  else
    return TVariant::Int32(static_cast<int32_t>(v));
}

// False when the variant cannot stand for the member's type.
template <TMemberType Type, typename T>
bool FromVariant(const TVariant& v, T& out) {
  const bool numeric = v.type == TVarType::Bool || v.type == TVarType::Int16 || v.type == TVarType::Int32 ||
                       v.type == TVarType::UInt32;
  if constexpr (Type == TMemberType::Text) {
    if (v.type != TVarType::Text) return false;
    out = v.text;
  } else if constexpr (Type == TMemberType::Font) {
    if (v.type != TVarType::Font && v.type != TVarType::Empty) return false;
    out = v.font;
  } else if constexpr (Type == TMemberType::Boolean) {
    if (!numeric) return false;
    out = v.number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
  } else if constexpr (Type == TMemberType::Color) {
    if (!numeric || v.number < 0 || v.number > UINT32_MAX) return false;
    out = static_cast<T>(v.number);
  } else if constexpr (Type == TMemberType::Int16) {
    if (!numeric || v.number < INT16_MIN || v.number > INT16_MAX) return false;
    out = static_cast<T>(v.number);
  } else {
    if (!numeric || v.number < INT32_MIN || v.number > INT32_MAX) return false;
    out = static_cast<T>(v.number);
  }
  return true;
}

template <TMemberType Type, auto Get>
HRESULT Getter(INPKaltoPlugin& o, TVariant& out) {
  typename ValueOfGetter<decltype(Get)>::type v{};
  const HRESULT hr = (o.*Get)(&v);
  if (Succeeded(hr)) out = ToVariant<Type>(v);
  return hr;
}

template <TMemberType Type, auto Put>
HRESULT Putter(INPKaltoPlugin& o, const TVariant& in) {
  typename ValueOfSetter<decltype(Put)>::type v{};
  if (!FromVariant<Type>(in, v)) return DISP_E_TYPEMISMATCH;
  return (o.*Put)(v);
}

template <TMemberType Type, auto Get, auto Put>
constexpr TMemberInfo Property(std::string_view name, int32_t dispId) {
  return {name, dispId, Type, TMemberAccess::ReadWrite, &Getter<Type, Get>, &Putter<Type, Put>, nullptr, {}};
}

template <TMemberType Type, auto Get>
constexpr TMemberInfo ReadOnly(std::string_view name, int32_t dispId) {
  return {name, dispId, Type, TMemberAccess::ReadOnly, &Getter<Type, Get>, nullptr, nullptr, {}};
}

inline HRESULT CallParam(INPKaltoPlugin& o, std::vector<TVariant>& args) {
  if (args.size() != 2) return DISP_E_BADPARAMCOUNT;
  if (args[0].type != TVarType::Text || args[1].type != TVarType::Text) return DISP_E_TYPEMISMATCH;
  return o.PARAM(&args[0].text, &args[1].text);
}

using P = INPKaltoPlugin;
using M = TMemberType;

}  // namespace tlb

// INPKaltoPlugin's members in vtable order, with their dispatch ids.
inline constexpr std::array<TMemberInfo, 20> kNPKaltoMembers{{
    tlb::Property<tlb::M::Boolean, &tlb::P::get_AutoScroll, &tlb::P::set_AutoScroll>("AutoScroll", 1),
    tlb::Property<tlb::M::BorderStyle, &tlb::P::get_AxBorderStyle, &tlb::P::set_AxBorderStyle>(
        "AxBorderStyle", 2),
    tlb::Property<tlb::M::Text, &tlb::P::get_Caption, &tlb::P::set_Caption>("Caption", 3),
    tlb::Property<tlb::M::Color, &tlb::P::get_Color, &tlb::P::set_Color>("Color", 4),
    tlb::Property<tlb::M::Font, &tlb::P::get_Font, &tlb::P::set_Font>("Font", 5),
    tlb::Property<tlb::M::Boolean, &tlb::P::get_KeyPreview, &tlb::P::set_KeyPreview>("KeyPreview", 6),
    tlb::Property<tlb::M::Int32, &tlb::P::get_PixelsPerInch, &tlb::P::set_PixelsPerInch>("PixelsPerInch", 7),
    tlb::Property<tlb::M::PrintScale, &tlb::P::get_PrintScale, &tlb::P::set_PrintScale>("PrintScale", 8),
    tlb::Property<tlb::M::Boolean, &tlb::P::get_Scaled, &tlb::P::set_Scaled>("Scaled", 9),
    tlb::ReadOnly<tlb::M::Boolean, &tlb::P::get_Active>("Active", 10),
    tlb::Property<tlb::M::Boolean, &tlb::P::get_DropTarget, &tlb::P::set_DropTarget>("DropTarget", 11),
    tlb::Property<tlb::M::Text, &tlb::P::get_HelpFile, &tlb::P::set_HelpFile>("HelpFile", 12),
    tlb::Property<tlb::M::WindowState, &tlb::P::get_WindowState, &tlb::P::set_WindowState>("WindowState", 13),
    tlb::Property<tlb::M::Boolean, &tlb::P::get_Visible, &tlb::P::set_Visible>("Visible", 14),
    tlb::Property<tlb::M::Boolean, &tlb::P::get_Enabled, &tlb::P::set_Enabled>("Enabled", 15),
    tlb::Property<tlb::M::Int16, &tlb::P::get_Cursor, &tlb::P::set_Cursor>("Cursor", 16),
    tlb::Property<tlb::M::Text, &tlb::P::get_URL, &tlb::P::set_URL>("URL", 17),
    TMemberInfo{"PARAM",
                19,
                TMemberType::Method,
                TMemberAccess::Method,
                nullptr,
                nullptr,
                &tlb::CallParam,
                {"Name", "Value"}},
    tlb::ReadOnly<tlb::M::Text, &tlb::P::get_Version>("Version", 18),
    tlb::ReadOnly<tlb::M::Text, &tlb::P::get_ReleaseDate>("ReleaseDate", 20),
}};

struct TTypeInfo {
  std::string_view name;
  const IID* iid;
  std::span<const TMemberInfo> members;
  std::span<const TEventInfo> events;
};

inline const TTypeInfo kNPKaltoTypeInfo{"INPKaltoPlugin", &IID_INPKaltoPlugin, kNPKaltoMembers,
                                        kNPKaltoEvents};

inline const TMemberInfo* FindMember(int32_t dispId) {
  for (const TMemberInfo& m : kNPKaltoMembers)
    if (m.dispId == dispId) return &m;
  return nullptr;
}

inline const TMemberInfo* FindMember(std::string_view name) {
  for (const TMemberInfo& m : kNPKaltoMembers)
    if (m.name == name) return &m;
  return nullptr;
}

}  // namespace npk
