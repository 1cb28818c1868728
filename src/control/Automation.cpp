// The automation interface: dispatch through the member table, the form's
// properties, URL, the version texts, the events' connection point and the
// runtime commands of PARAM.
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <variant>

#include "control/NPKaltoImpl.h"
#include "control/PageParameters.h"
#include "control/SettingRules.h"
#include "control/SettingsTable.h"
#include "net/UrlModel.h"
#include "pipeline/mwajpeg.h"
#include "platform/DisplayText.h"
#include "platform/ErrorInfo.h"
#include "platform/Paths.h"
#include "platform/TextConv.h"
#include "recording/ProcessAvi.h"
#include "sources/SourceUrl.h"

namespace npk {

namespace {

// Wide texts cross into the control as UTF-8; the control's 8-bit texts go out
// as they are shown (UTF-8 when valid, else Latin-1).
std::string FromWide(const WideString& s) {
  return QString::fromStdU16String(s).toUtf8().toStdString();
}
WideString ToWide(const std::string& s) {
  return DisplayText(s).toStdU16String();
}

// Callers may pass 1 or any other non-zero number for true, so the test is against VARIANT_FALSE
// and not for equality with VARIANT_TRUE.
bool IsTrue(VARIANT_BOOL v) {
  return v != VARIANT_FALSE;
}
VARIANT_BOOL Bool(bool b) {
  return b ? VARIANT_TRUE : VARIANT_FALSE;
}

// Every member catches its failures: the caller sees E_UNEXPECTED and can ask
// for the description.
template <typename F>
HRESULT Guarded(const char* member, F&& body) {
  // The body signals failure by throwing, and returning normally is success. The text left for the
  // caller starts with the member's name, as in "PrintScale: ... is not a print scale".
  try {
    body();
    return S_OK;
  } catch (const std::exception& e) {
    SetErrorInfo(std::string(member) + ": " + e.what());
  } catch (...) {
    SetErrorInfo(std::string(member) + ": unexpected failure");
  }
  // Both handlers end here, so the code is the same for each failure and just the description
  // tells them apart.
  return E_UNEXPECTED;
}

// The form library's cursor numbers and the shapes they stand for; 0 is the
// default cursor.
struct TCursorShape {
  int16_t value;
  Qt::CursorShape shape;
};
// Some shapes occur twice (-13 and -18, -17 and -19), so a number cannot be recovered from a
// shape; get_Cursor therefore returns the stored number. Numbers with no row, such as 0 and -5,
// leave the default cursor.
constexpr TCursorShape kCursorShapes[] = {
    {-1, Qt::BlankCursor},      {-2, Qt::ArrowCursor},         {-3, Qt::CrossCursor},
    {-4, Qt::IBeamCursor},      {-6, Qt::SizeBDiagCursor},     {-7, Qt::SizeVerCursor},
    {-8, Qt::SizeFDiagCursor},  {-9, Qt::SizeHorCursor},       {-10, Qt::UpArrowCursor},
    {-11, Qt::WaitCursor},      {-12, Qt::DragMoveCursor},     {-13, Qt::ForbiddenCursor},
    {-14, Qt::SplitHCursor},    {-15, Qt::SplitVCursor},       {-16, Qt::DragCopyCursor},
    {-17, Qt::BusyCursor},      {-18, Qt::ForbiddenCursor},    {-19, Qt::BusyCursor},
    {-20, Qt::WhatsThisCursor}, {-21, Qt::PointingHandCursor}, {-22, Qt::SizeAllCursor},
};

// ---- PARAM's commands ----

// A command's value after parsing: text or truth.
using TParamValue = std::variant<std::string, bool>;

// A row's parse and apply belong together: apply must read the alternative that parse yields.
// Parsing comes first and by itself, so a value that throws leaves apply uncalled.
struct TParamCommand {
  std::string_view name;  // compared exactly
  // Throws EConvertError when the value does not parse; nothing is changed then.
  TParamValue (*parse)(const std::string& value);
  void (*apply)(TNPKaltoPlugin& c, const TParamValue& value);
};

TParamValue AsText(const std::string& v) {
  return v;
}
TParamValue AsUpperText(const std::string& v) {
  return UpperCase(v);
}
TParamValue AsTruth(const std::string& v) {
  return IsTrueText(v);
}

// Throws std::bad_variant_access when the value holds a truth, so a row whose action calls this
// needs AsText or AsUpperText as its parser.
const std::string& Text(const TParamValue& v) {
  return std::get<std::string>(v);
}

// The commands with an action of their own; the plain settings are the
// settings table's (a new setting is a row there).
const TParamCommand kParamCommands[] = {
    {"update", AsTruth, [](TNPKaltoPlugin&, const TParamValue&) {}},  // step 3 did it
    {"reset", AsTruth, [](TNPKaltoPlugin&, const TParamValue&) {}},   // step 4 did it
    {"url", AsText,
     [](TNPKaltoPlugin& c, const TParamValue& v) {
       c.Url.URLText = Text(v);
       // The restart itself is left to FinishParamCommand, which lets several changes made under a
       // hold share one restart.
       c.Automation.RestartPending = true;
       c.Layout.ClearOnLayout = true;
     }},
    {"cam", AsText,
     [](TNPKaltoPlugin& c, const TParamValue& v) {
       c.ChangeURLcam(Text(v));
       c.Automation.RestartPending = true;
     }},
    {"res", AsUpperText,
     [](TNPKaltoPlugin& c, const TParamValue& v) {
       // The value arrives in upper case from AsUpperText, so ChangeURLRes sees one spelling
       // whatever case the page used.
       c.ChangeURLRes(Text(v));
       c.Automation.RestartPending = true;
     }},
    {"directory", AsText,
     [](TNPKaltoPlugin& c, const TParamValue& v) {
       // A folder beneath the user's recording folder, judged when the recording begins.
       if (Text(v) == c.RecordingSettings.DownloadDirectory) return;
       c.RecordingSettings.DownloadDirectory = Text(v);
       // Without a file name there is nothing to record to yet; the directory is kept, and a later
       // "filename" command can begin the recording.
       if (c.RecordingSettings.DownloadFilename.empty()) return;
       c.BeginRecording();
     }},
    {"filename", AsText,
     [](TNPKaltoPlugin& c, const TParamValue& v) {
       // Repeating the current name is a no-op, so a page that sends it again does not begin the
       // recording anew.
       if (Text(v) == c.RecordingSettings.DownloadFilename) return;
       c.RecordingSettings.DownloadFilename = Text(v);
       // The test is on the user's recording folder and not on DownloadDirectory, so a name can
       // begin a recording with no directory given.
       if (c.RecordingSettings.RecordingFolder.empty()) return;
       c.BeginRecording();
     }},
    {"colour", AsUpperText,
     [](TNPKaltoPlugin& c, const TParamValue& v) {
       // Either "m" or "M" selects grey, as the value was put in upper case; any other text
       // selects colour.
       c.JPEGFileDecompressor1->GrayScaleOutput = Text(v) == "M";
     }},
    {"flip", AsText,
     [](TNPKaltoPlugin& c, const TParamValue& v) {
       // Not a number: the user is told, and the call still succeeds.
       try {
         // StrToInt throws before the assignment, so a text that is not a number leaves the
         // earlier flip in force.
         c.Automation.FlipSetting = StrToInt(Text(v));
       } catch (const EConvertError& e) {
         c.StatMsg(e.what());
       }
     }},
    {"stop", AsText,
     [](TNPKaltoPlugin& c, const TParamValue&) {
       // The value is not looked at, so any non-empty text stops, even "0". The flags are set
       // before the frame loop is scheduled, so that the loop finds them when it runs.
       c.Connection.State.SocketClosed = true;
       c.Recording.StopRequested = true;  // the recording ends with the connection
       c.Sources->EndRecordings();        // and the cameras' recordings at once
       c.ScheduleFrameLoop();             // acted on also when no more data comes
     }},
};

// A plain setting's row; nullptr for a command of its own or a name that is no command.
const TSetting* ParamSetting(const std::string& name) {
  // Rows marked Own are left out because kParamCommands handles them; otherwise RunParamCommand
  // would act on such a name twice.
  const TSetting* s = FindSetting(name);
  return s && s->param != TParamRule::None && s->param != TParamRule::Own ? s : nullptr;
}

// The rows for "update" and "reset" do nothing when applied, but they make both names count as
// commands here, which brings them under the length limit.
bool IsParamCommand(const std::string& name) {
  for (const TParamCommand& command : kParamCommands)
    if (name == command.name) return true;
  return ParamSetting(name) != nullptr;
}

// A command's value longer than a setting may be: refused as one that does
// not parse, before anything reads it.
bool RefusedAsTooLong(const std::string& name, const std::string& value) {
  // The size is in UTF-8 bytes, not characters. Names that are no command are not refused:
  // RunParamCommand finds no row for them and ignores their value.
  return IsParamCommand(name) && value.size() > MaxValueLength(name);
}

// Steps 3 to 8 of PARAM.
void RunParamCommand(TNPKaltoPlugin& c, const std::string& name, const std::string& value) {
  const bool tooLong = RefusedAsTooLong(name, value);
  // Taken before anything else so that FinishParamCommand, at the end of this same call, already
  // sees the new hold. An overlong value is passed over here and refused by the loop below.
  if (name == "update" && !value.empty() && !tooLong) c.Automation.HoldRestarts = IsTrueText(value);
  if (name == "reset" && !value.empty() && !tooLong && IsTrueText(value)) {
    // A reset also lifts the hold, so a restart that was waiting runs at the end of this call. The
    // stream and the sources are stopped before the plugin is loaded again.
    c.Automation.HoldRestarts = false;
    c.StopLivin();
    c.Sources->StopAll();
    c.LoadPlugin();
  }
  // Emptied before the command runs and not after, so that a message from the command itself, such
  // as the one for a bad flip value, stays.
  c.StatMsg("");
  // An empty value skips the command and the plain setting alike, so "stop" with an empty value
  // stops nothing. The status bar below is still brought up to date.
  if (!value.empty())
    for (const TParamCommand& command : kParamCommands)
      if (name == command.name) {
        // Thrown before parse is called, so an overlong value changes no setting.
        if (tooLong) throw EConvertError(TooLongText(name, value.size()));
        const TParamValue parsed = command.parse(value);
        command.apply(c, parsed);
      }
  if (!value.empty())
    if (const TSetting* setting = ParamSetting(name)) {
      if (tooLong) throw EConvertError(TooLongText(name, value.size()));
      ApplyParamSetting(c, *setting, value);
    }
  // Equality means a mismatch: StatLine true with the bar hidden, or false with it not hidden. The
  // layout work is thus done just when the bar has to change.
  if (c.Display.StatLine == c.StatusBar1->isHidden()) {
    c.StatusBar1->setVisible(c.Display.StatLine);
    c.FormResize(nullptr);
    c.CheckURL();
  }
  c.StatusBar1->SetPanelWidth(2, c.StatsPanelWidth());
}

// Step 9: a due restart, unless restarts are held.
void FinishParamCommand(TNPKaltoPlugin& c) {
  // A held restart stays pending. With restarts held, "url" and then "cam" each set the flag, and
  // a later "update" with a false value lifts the hold and causes a single restart.
  if (!c.Automation.RestartPending || c.Automation.HoldRestarts) return;
  c.StopLivin();
  c.CheckURL();
  c.RestartURL();
  // Cleared last: if a step above throws, the restart remains due and the next PARAM call tries it
  // again.
  c.Automation.RestartPending = false;
}

}  // namespace

// ---- IDispatch ----

HRESULT TNPKaltoPlugin::GetTypeInfoCount(uint32_t* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT TNPKaltoPlugin::GetTypeInfo(uint32_t index, const TTypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  // GetTypeInfoCount reports one type description, so 0 is the sole valid index. The output is
  // already null when another index is refused.
  if (index != 0) return DISP_E_BADINDEX;
  *info = &kNPKaltoTypeInfo;
  return S_OK;
}

HRESULT TNPKaltoPlugin::GetIDsOfNames(std::string_view name, int32_t* dispId) {
  if (!dispId) return E_POINTER;
  for (const TMemberInfo& m : kNPKaltoMembers)
    if (SameText(m.name, name)) {
      *dispId = m.dispId;
      return S_OK;
    }
  *dispId = -1;
  // The id is set to -1, the automation value for an unknown name, so the caller is not left with
  // a stale id.
  return DISP_E_UNKNOWNNAME;
}

HRESULT TNPKaltoPlugin::Invoke(int32_t dispId, TInvokeKind kind, std::vector<TVariant>& args,
                               TVariant* result) {
  // An id is looked up first, then the member's support for this kind of call is checked. A member
  // without a put entry therefore answers DISP_E_MEMBERNOTFOUND to a write, whatever its
  // arguments.
  const TMemberInfo* m = FindMember(dispId);
  if (!m) return DISP_E_MEMBERNOTFOUND;
  switch (kind) {
    case TInvokeKind::PropertyGet:
      if (!m->get) return DISP_E_MEMBERNOTFOUND;
      if (!result) return E_POINTER;
      if (!args.empty()) return DISP_E_BADPARAMCOUNT;
      return m->get(*this, *result);
    case TInvokeKind::PropertyPut:
      if (!m->put) return DISP_E_MEMBERNOTFOUND;
      if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
      return m->put(*this, args[0]);
    case TInvokeKind::Method:
      if (!m->call) return DISP_E_MEMBERNOTFOUND;
      // The argument count is not checked here, unlike for properties; the member's own call entry
      // receives the list as it came.
      return m->call(*this, args);
  }
  // Reached just for a kind outside the three cases.
  return DISP_E_MEMBERNOTFOUND;
}

// ---- The form's properties ----

HRESULT TNPKaltoPlugin::get_AutoScroll(VARIANT_BOOL* Value) {
  if (!Value) return E_POINTER;
  *Value = Bool(formProperties_.AutoScroll);
  return S_OK;
}

HRESULT TNPKaltoPlugin::set_AutoScroll(VARIANT_BOOL Value) {
  // Stored so that it reads back; nothing is applied to the widget here.
  formProperties_.AutoScroll = IsTrue(Value);
  return S_OK;
}

HRESULT TNPKaltoPlugin::get_AxBorderStyle(TxActiveFormBorderStyle* Value) {
  if (!Value) return E_POINTER;
  *Value = formProperties_.AxBorderStyle;
  return S_OK;
}

HRESULT TNPKaltoPlugin::set_AxBorderStyle(TxActiveFormBorderStyle Value) {
  return Guarded("AxBorderStyle", [&] {
    // An unlisted style throws before the value is stored, so the getter goes on reporting the
    // last style that was accepted.
    switch (Value) {
      case afbNone:
        setFrameStyle(QFrame::NoFrame);
        break;
      case afbSingle:
        setFrameStyle(QFrame::Box | QFrame::Plain);
        break;
      case afbSunken:
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        break;
      case afbRaised:
        setFrameStyle(QFrame::Panel | QFrame::Raised);
        break;
      default:
        throw std::invalid_argument(std::to_string(static_cast<int32_t>(Value)) + " is not a border style");
    }
    formProperties_.AxBorderStyle = Value;
  });
}

HRESULT TNPKaltoPlugin::get_Caption(WideString* Value) {
  if (!Value) return E_POINTER;
  *Value = windowTitle().toStdU16String();
  return S_OK;
}

HRESULT TNPKaltoPlugin::set_Caption(WideString Value) {
  setWindowTitle(QString::fromStdU16String(Value));
  return S_OK;
}

HRESULT TNPKaltoPlugin::get_Color(OLE_COLOR* Value) {
  if (!Value) return E_POINTER;
  // OLE_COLOR holds red in the lowest byte, then green, then blue. Red 255, green 128, blue 0
  // gives 255 + 128 * 256 = 33023, or 0x0080FF. The value comes from the palette, so it does not
  // reflect what set_Color was given.
  const QColor c = palette().color(QPalette::Window);
  *Value = static_cast<OLE_COLOR>(c.red()) | static_cast<OLE_COLOR>(c.green()) << 8 |
           static_cast<OLE_COLOR>(c.blue()) << 16;
  return S_OK;
}

HRESULT TNPKaltoPlugin::set_Color(OLE_COLOR) {
  return S_OK;  // accepted and ignored
}

// Succeeds with a null font, so a caller has to test the pointer as well as the result.
HRESULT TNPKaltoPlugin::get_Font(IFontDisp** Value) {
  if (!Value) return E_POINTER;
  *Value = nullptr;
  return S_OK;
}

HRESULT TNPKaltoPlugin::set_Font(IFontDisp*) {
  return S_OK;  // accepted and ignored
}

HRESULT TNPKaltoPlugin::get_KeyPreview(VARIANT_BOOL* Value) {
  if (!Value) return E_POINTER;
  *Value = Bool(formProperties_.KeyPreview);
  return S_OK;
}

HRESULT TNPKaltoPlugin::set_KeyPreview(VARIANT_BOOL Value) {
  // Stored before ApplyKeyPreview, which takes no argument and so is not told the new value.
  formProperties_.KeyPreview = IsTrue(Value);
  ApplyKeyPreview();
  return S_OK;
}

HRESULT TNPKaltoPlugin::get_PixelsPerInch(int32_t* Value) {
  if (!Value) return E_POINTER;
  *Value = formProperties_.PixelsPerInch;
  return S_OK;
}

HRESULT TNPKaltoPlugin::set_PixelsPerInch(int32_t Value) {
  formProperties_.PixelsPerInch = Value;
  return S_OK;
}

HRESULT TNPKaltoPlugin::get_PrintScale(TxPrintScale* Value) {
  if (!Value) return E_POINTER;
  *Value = formProperties_.PrintScale;
  return S_OK;
}

HRESULT TNPKaltoPlugin::set_PrintScale(TxPrintScale Value) {
  return Guarded("PrintScale", [&] {
    // The range check relies on poNone and poPrintToFit being the first and last scales; a scale
    // added outside them would be refused.
    if (Value < poNone || Value > poPrintToFit)
      throw std::invalid_argument(std::to_string(static_cast<int32_t>(Value)) + " is not a print scale");
    formProperties_.PrintScale = Value;
  });
}

HRESULT TNPKaltoPlugin::get_Scaled(VARIANT_BOOL* Value) {
  if (!Value) return E_POINTER;
  *Value = Bool(formProperties_.Scaled);
  return S_OK;
}

HRESULT TNPKaltoPlugin::set_Scaled(VARIANT_BOOL Value) {
  formProperties_.Scaled = IsTrue(Value);
  return S_OK;
}

HRESULT TNPKaltoPlugin::get_Active(VARIANT_BOOL* Value) {
  if (!Value) return E_POINTER;
  *Value = Bool(isActiveWindow());
  return S_OK;
}

HRESULT TNPKaltoPlugin::get_DropTarget(VARIANT_BOOL* Value) {
  if (!Value) return E_POINTER;
  *Value = Bool(acceptDrops());
  return S_OK;
}

HRESULT TNPKaltoPlugin::set_DropTarget(VARIANT_BOOL Value) {
  setAcceptDrops(IsTrue(Value));
  return S_OK;
}

HRESULT TNPKaltoPlugin::get_HelpFile(WideString* Value) {
  if (!Value) return E_POINTER;
  *Value = formProperties_.HelpFile;
  return S_OK;
}

HRESULT TNPKaltoPlugin::set_HelpFile(WideString Value) {
  formProperties_.HelpFile = std::move(Value);
  return S_OK;
}

HRESULT TNPKaltoPlugin::get_WindowState(TxWindowState* Value) {
  if (!Value) return E_POINTER;
  // Qt's window states are flags that can be combined. Minimised is tested first, so a maximised
  // window that has been minimised reads as wsMinimized.
  const Qt::WindowStates s = windowState();
  *Value = s & Qt::WindowMinimized ? wsMinimized : s & Qt::WindowMaximized ? wsMaximized : wsNormal;
  return S_OK;
}

HRESULT TNPKaltoPlugin::set_WindowState(TxWindowState Value) {
  return Guarded("WindowState", [&] {
    // setWindowState replaces the whole set of flags, so minimising this way drops an earlier
    // maximised state.
    switch (Value) {
      case wsNormal:
        setWindowState(Qt::WindowNoState);
        break;
      case wsMinimized:
        setWindowState(Qt::WindowMinimized);
        break;
      case wsMaximized:
        setWindowState(Qt::WindowMaximized);
        break;
      default:
        throw std::invalid_argument(std::to_string(static_cast<int32_t>(Value)) + " is not a window state");
    }
  });
}

HRESULT TNPKaltoPlugin::get_Visible(VARIANT_BOOL* Value) {
  if (!Value) return E_POINTER;
  *Value = Bool(!isHidden());
  return S_OK;
}

// The getter uses isHidden, not isVisible, so a control that was set visible still reads as
// visible while its parent is not shown.
HRESULT TNPKaltoPlugin::set_Visible(VARIANT_BOOL Value) {
  setVisible(IsTrue(Value));
  return S_OK;
}

HRESULT TNPKaltoPlugin::get_Enabled(VARIANT_BOOL* Value) {
  // Qt counts a widget as disabled while its parent is, so this can read false after Enabled was
  // set to true.
  if (!Value) return E_POINTER;
  *Value = Bool(isEnabled());
  return S_OK;
}

HRESULT TNPKaltoPlugin::set_Enabled(VARIANT_BOOL Value) {
  setEnabled(IsTrue(Value));
  return S_OK;
}

HRESULT TNPKaltoPlugin::get_Cursor(int16_t* Value) {
  if (!Value) return E_POINTER;
  *Value = formProperties_.Cursor;
  return S_OK;
}

HRESULT TNPKaltoPlugin::set_Cursor(int16_t Value) {
  formProperties_.Cursor = Value;
  // Undone first so that a number without a row falls back to the default cursor instead of
  // keeping the previous shape: -21 gives the pointing hand, and a following 0 removes it.
  unsetCursor();
  for (const TCursorShape& c : kCursorShapes)
    if (c.value == Value) setCursor(c.shape);
  return S_OK;
}

// ---- The control's own members ----

HRESULT TNPKaltoPlugin::get_URL(WideString* Value) {
  if (!Value) return E_POINTER;
  // Reading succeeds but yields an empty text, whatever URL was set.
  Value->clear();
  return S_OK;
}

HRESULT TNPKaltoPlugin::set_URL(WideString Value) {
  return Guarded("URL", [&] {
    std::string url = FromWide(Value);
    // Checked on the UTF-8 size before the assignment, so a refused URL leaves the current one in
    // place.
    if (url.size() > kMaxUrlLength) throw EConvertError(TooLongText("URL", url.size()));
    Url.URLText = std::move(url);
    CheckURL();
    // Restarts directly and does not go through RestartPending, so the hold set by PARAM's
    // "update" is not consulted here.
    RestartURL();
  });
}

HRESULT TNPKaltoPlugin::PARAM(WideString* Name, WideString* Value) {
  if (!Name || !Value) return E_POINTER;
  const std::string name = FromWide(*Name);
  const std::string value = FromWide(*Value);
  // A URL's credentials never reach the log or a message.
  // A value too long to take is quoted by its start only.
  const std::string shown = RefusedAsTooLong(name, value) ? QuotedValue(name, value) : value;
  // This text serves both as the log line and as the member name in the error description, so the
  // shortening and redaction must be done before either use.
  const std::string call =
      "PARAM(" + name + ", " + (IsUrlSetting(name) ? RedactSourceUrl(shown) : shown) + ")";
  return Guarded(call.c_str(), [&] {
    // A log that cannot be written is shown once; the command still runs.
    TryDbug("Received " + call);
    try {
      RunParamCommand(*this, name, value);
    } catch (...) {
      // A failed command must not swallow a restart that is already due, so the last step runs
      // here too. The rethrow then lets Guarded report the command's failure; should the restart
      // throw as well, its error is reported instead.
      FinishParamCommand(*this);
      throw;
    }
    // Kept outside the try block, as a restart that throws inside it would be attempted a second
    // time by the handler.
    FinishParamCommand(*this);
  });
}

HRESULT TNPKaltoPlugin::get_Version(WideString* Value) {
  if (!Value) return E_POINTER;
  *Value = ToWide(NPKaltoVersion);
  return S_OK;
}

HRESULT TNPKaltoPlugin::get_ReleaseDate(WideString* Value) {
  if (!Value) return E_POINTER;
  *Value = ToWide(NPKaltoReleaseDate);
  return S_OK;
}

// ---- Events' connection point ----

HRESULT TNPKaltoPlugin::FindConnectionPoint(const IID& iid, IConnectionPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  if (!(iid == DIID_INPKaltoPluginEvents)) return CONNECT_E_NOCONNECTION;
  *point = this;
  return S_OK;
}

HRESULT TNPKaltoPlugin::Advise(std::shared_ptr<INPKaltoPluginEvents> sink, uint32_t* cookie) {
  if (!sink || !cookie) return E_POINTER;
  // One sink at a time: a second caller is turned away until Unadvise has released the first. This
  // is why a constant cookie of 1 is enough.
  if (Automation.EventSink) return CONNECT_E_ADVISELIMIT;
  EventSinkChanged(std::move(sink));
  *cookie = 1;
  return S_OK;
}

HRESULT TNPKaltoPlugin::Unadvise(uint32_t cookie) {
  // With no sink connected even the right cookie is refused, so a second Unadvise in a row reports
  // CONNECT_E_NOCONNECTION.
  if (cookie != 1 || !Automation.EventSink) return CONNECT_E_NOCONNECTION;
  EventSinkChanged(nullptr);
  return S_OK;
}

// ---- State dump ----

HRESULT TNPKaltoPlugin::WriteState(QJsonObject* state) {
  if (!state) return E_POINTER;
  // If DumpState throws, the assignment does not happen and the caller's object keeps its earlier
  // content.
  return Guarded("WriteState", [&] { *state = DumpState(); });
}

}  // namespace npk
