/*
 * Builds the list of settings and carries values between each setting's field and the settings
 * file, the page, PARAM and the state dump. A row names one reading rule per source;
 * ReadFileSetting, ReadPageSetting and ApplyParamSetting switch on it and store through Set, which
 * writes the row's field, or through the row's own set function, which checks the value first. The
 * rows are made once, on first use, from a fixed table, two single rows and four rows per panel.
 * ApplyParamSetting ends with the row's changed hook, ReadPageSetting with afterPage. Camera URLs
 * are redacted before they are quoted or dumped.
 */
#include "control/SettingsTable.h"

#include <QLineEdit>
#include <QPushButton>
#include <array>
#include <cstdlib>
#include <utility>
#include <vector>

#include "control/NPKaltoImpl.h"
#include "control/PageParameters.h"
#include "control/SettingRules.h"
#include "net/UrlModel.h"
#include "pipeline/mwajpeg.h"
#include "platform/DisplayText.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/TextConv.h"
#include "recording/ProcessAvi.h"
#include "recording/RecordingFolder.h"
#include "sources/SourceFactory.h"
#include "sources/SourceUrl.h"

namespace npk {

namespace {

using C = TNPKaltoPlugin;
using F = TFileRule;
using P = TPageRule;
using A = TParamRule;

void ListsChanged(C& c) {
  c.InitialiseListBoxs();
}

// Edit1 gets the URL in redacted form before the debug setting decides whether it shows, so
// turning debugging on does not put a camera's password on the screen.
void DebugChanged(C& c) {
  c.Edit1->setText(DisplayText(RedactSourceUrl(c.Url.URLText)));
  c.Button1->setVisible(c.Display.DebugMode);
  c.Button2->setVisible(c.Display.DebugMode);
  c.Edit1->setVisible(c.Display.DebugMode);
}

void TopLineChanged(C& c) {
  for (int n = 1; n <= kPanels; ++n) c.Companel[n]->setVisible(c.Display.TopLine);
}

void SplitChanged(C& c) {
  c.FormResize(nullptr);
  c.CheckURL();
}

void WatchdogChanged(C& c) {
  c.WatchdogSettingsChanged();
}

// "decodethreads": 0 (one per core) or a count of workers, 1 for none. More
// than 64 would never be busy: at most one frame per panel decodes.
constexpr int32_t kMaxDecodeThreads = 64;
// The text is parsed as it comes, without trimming. 0 and 64 are accepted, -1 and 65 refused, and
// a refusal leaves the old count in place.
bool SetDecodeThreads(C& c, std::string_view value) {
  const auto n = StrToIntStrict(value);
  if (!n || *n < 0 || *n > kMaxDecodeThreads) return false;
  c.FramePath.DecodeThreads = *n;  // taken once no frame is decoding
  return true;
}

// The panel area: what the page asks for, within what the panels' pictures
// may take together.
void BoundPageArea(C& c) {
  // Hangs on the height row alone: height stands after width in the table, so both sides have been
  // read by then. It also runs when the page gives neither, and then checks the size already in
  // the fields.
  TDisplayOptions& d = c.Display;
  if (const TPanelArea area = BoundPanelArea(d.EmbedWidth, d.EmbedHeight); area.bounded) {
    // The message is put together before the fields are overwritten, since it quotes both the size
    // asked for and the size used.
    c.StatMsg("Panel area " + std::to_string(d.EmbedWidth) + " x " + std::to_string(d.EmbedHeight) +
              " is too large; laid out at " + std::to_string(area.width) + " x " +
              std::to_string(area.height) + " (at most " + std::to_string(kMaxPanelSide) + " a side and " +
              std::to_string(kPanelPixelBudget) + " pixels)");
    d.EmbedWidth = area.width;
    d.EmbedHeight = area.height;
  }
}

// Writes the same two copies as ApplyMaxPixels. ReadFileSetting calls it before trying the file's
// value, so a refused maxpixels ends at this default.
void ResetMaxPixels(C& c) {
  c.FramePath.MaxPixels = static_cast<int64_t>(kDefaultMaxPixels);
  c.JPEGFileDecompressor1->MaxPixels = kDefaultMaxPixels;
}

// name, section, file order, file rule, file default, page rule, page fallback, PARAM rule,
// field, set, reset, bad value, changed, after the page, dump key, dump.
constexpr TSetting kSettings[] = {
    {"width", "", 0, F::None, "", P::PanelSide, 0, A::None,
     [](C& c) -> TSettingField { return &c.Display.EmbedWidth; }, nullptr, nullptr, "", nullptr, nullptr,
     "EmbedWidth", nullptr},
    {"height", "", 0, F::None, "", P::PanelSide, 0, A::None,
     [](C& c) -> TSettingField { return &c.Display.EmbedHeight; }, nullptr, nullptr, "", nullptr,
     BoundPageArea, "EmbedHeight", nullptr},
    // PARAM's "url" restarts: a command of its own.
    {"URL", "", 0, F::None, "", P::Text, 0, A::None, [](C& c) -> TSettingField { return &c.Url.URLText; },
     nullptr, nullptr, "", nullptr, nullptr, "URLText",
     [](const C& c) -> QJsonValue { return DisplayText(RedactSourceUrl(c.Url.URLText)); }},
    {"aviwidth", "General", 1, F::Integer, "0", P::Integer, 0, A::Integer,
     [](C&) -> TSettingField { return &AviFrameSize().AviWidth; }, nullptr, nullptr, "", nullptr, nullptr,
     "AviWidth", nullptr},
    {"aviheight", "General", 2, F::Integer, "0", P::Integer, 0, A::Integer,
     [](C&) -> TSettingField { return &AviFrameSize().AviHeight; }, nullptr, nullptr, "", nullptr, nullptr,
     "AviHeight", nullptr},
    {"listbox", "General", 3, F::Integer, "0", P::Integer, 0, A::Integer,
     [](C&) -> TSettingField { return &Shared().ListLines; }, nullptr, nullptr, "", ListsChanged, nullptr,
     "ListLines", nullptr},
    {"listmax", "General", 4, F::Integer, "0", P::Integer, 0, A::Integer,
     [](C&) -> TSettingField { return &Shared().ListMax; }, nullptr, nullptr, "", ListsChanged, nullptr,
     "ListMax", nullptr},
    {"listshowlines", "General", 7, F::True, "False", P::True, 0, A::Truth,
     [](C&) -> TSettingField { return &Shared().ListShowLines; }, nullptr, nullptr, "", nullptr, nullptr,
     "ListShowLines", nullptr},
    {"listmaxlinejump", "General", 8, F::Integer, "200", P::Integer, 0, A::Integer,
     [](C&) -> TSettingField { return &Shared().ListMaxLineJump; }, nullptr, nullptr, "", ListsChanged,
     nullptr, "ListMaxLineJump", nullptr},
    {"listback", "General", 5, F::Text, "#FFFFFF", P::Text, 0, A::Text,
     [](C&) -> TSettingField { return &Shared().ListBackColour; }, nullptr, nullptr, "", ListsChanged,
     nullptr, "ListBackColour", nullptr},
    {"listtext", "General", 6, F::Text, "#000000", P::Text, 0, A::Text,
     [](C&) -> TSettingField { return &Shared().ListTextColour; }, nullptr, nullptr, "", ListsChanged,
     nullptr, "ListTextColour", nullptr},
    // PARAM's "directory" and "filename" start a recording: commands of their own.
    {"directory", "General", 9, F::Directory, "", P::Text, 0, A::Own,
     [](C& c) -> TSettingField { return &c.RecordingSettings.DownloadDirectory; }, nullptr, nullptr, "",
     nullptr, nullptr, "DownloadDirectory", nullptr},
    {"filename", "", 0, F::None, "", P::StartsRecording, 0, A::Own,
     [](C& c) -> TSettingField { return &c.RecordingSettings.DownloadFilename; }, nullptr, nullptr, "",
     nullptr, nullptr, "DownloadFilename", nullptr},
    {"mindiskspace", "General", 10, F::Decimal, "10000000", P::DecimalOr, 0, A::Decimal,
     [](C& c) -> TSettingField { return &c.RecordingSettings.MinDiskSpace; }, nullptr, nullptr, "", nullptr,
     nullptr, "MinDiskSpace", nullptr},
    {"maxfilesize", "General", 11, F::Decimal, "0", P::DecimalOr, 0, A::Decimal,
     [](C& c) -> TSettingField { return &c.RecordingSettings.MaxFileSize; }, nullptr, nullptr, "", nullptr,
     nullptr, "MaxFileSize", nullptr},
    {"filenamelimit", "General", 12, F::Integer, "15", P::IntegerOr, 15, A::Integer,
     [](C& c) -> TSettingField { return &c.RecordingSettings.FileNameLimit; }, nullptr, nullptr, "", nullptr,
     nullptr, "FileNameLimit", nullptr},
    {"debug", "General", 13, F::True, "False", P::True, 0, A::Truth,
     [](C& c) -> TSettingField { return &c.Display.DebugMode; }, nullptr, nullptr, "", DebugChanged, nullptr,
     "DebugMode", nullptr},
    {"menudisp", "General", 14, F::NotFalse, "True", P::NotFalse, 0, A::Truth,
     [](C& c) -> TSettingField { return &c.Display.MenuDisp; }, nullptr, nullptr, "", nullptr, nullptr,
     "MenuDisp", nullptr},
    {"statline", "General", 15, F::NotFalse, "True", P::NotFalse, 0, A::Truth,
     [](C& c) -> TSettingField { return &c.Display.StatLine; }, nullptr, nullptr, "", nullptr, nullptr,
     "StatLine", nullptr},
    {"topline", "General", 16, F::NotFalse, "True", P::NotFalse, 0, A::Truth,
     [](C& c) -> TSettingField { return &c.Display.TopLine; }, nullptr, nullptr, "", TopLineChanged, nullptr,
     "TopLine", nullptr},
    {"stats", "General", 17, F::True, "False", P::True, 0, A::Truth,
     [](C& c) -> TSettingField { return &c.Display.ShowStats; }, nullptr, nullptr, "", nullptr, nullptr,
     "ShowStats", nullptr},
    {"split", "General", 18, F::Split, "V", P::Split, 0, A::Split,
     [](C& c) -> TSettingField { return &c.Display.SplitH; }, nullptr, nullptr, "", SplitChanged, nullptr,
     "SplitH", nullptr},
    {"vmdactive", "General", 19, F::True, "False", P::NotFalse, 0, A::Truth,
     [](C& c) -> TSettingField { return &c.Display.VmdActive; }, nullptr, nullptr, "", nullptr, nullptr,
     "VmdActive", nullptr},
    {"bwtest", "General", 20, F::True, "False", P::NotFalse, 0, A::Truth,
     [](C& c) -> TSettingField { return &c.Display.BwTest; }, nullptr, nullptr, "", nullptr, nullptr,
     "BwTest", nullptr},
    {"maxpixels", "General", 21, F::Validated, "", P::Validated, 0, A::Validated, nullptr,
     [](C& c, std::string_view v) { return c.ApplyMaxPixels(v); }, ResetMaxPixels,
     "is not a valid pixel count", nullptr, nullptr, "MaxPixels",
     [](const C& c) -> QJsonValue { return static_cast<qint64>(c.FramePath.MaxPixels); }},
    {"utcoffset", "Datetime", 28, F::Text, "", P::Text, 0, A::Text,
     [](C& c) -> TSettingField { return &c.Metadata.UtcOffsetSetting; }, nullptr, nullptr, "", nullptr,
     nullptr, "UtcOffsetSetting", nullptr},
    {"locale", "Datetime", 29, F::Text, "", P::Text, 0, A::Text,
     [](C& c) -> TSettingField { return &c.Metadata.LocaleSetting; }, nullptr, nullptr, "", nullptr, nullptr,
     "LocaleSetting", nullptr},
    {"decodescale", "General", 23, F::Validated, "full", P::Validated, 0, A::Validated, nullptr,
     [](C& c, std::string_view v) { return c.SetDecodeScale(v); },
     [](C& c) { c.FramePath.DecodeScale = TDecodeScale::Full; }, "is not full or fit", nullptr, nullptr,
     "DecodeScale",
     [](const C& c) -> QJsonValue { return c.FramePath.DecodeScale == TDecodeScale::Fit ? "fit" : "full"; }},
    {"stalltime", "General", 24, F::Validated, "", P::Validated, 0, A::Validated,
     [](C& c) -> TSettingField { return &c.Live.StallTime; },
     [](C& c, std::string_view v) { return c.SetStallTime(v); },
     [](C& c) { c.Live.StallTime = kDefaultStallTimeS; }, "is not a number of seconds", WatchdogChanged,
     nullptr, "StallTime", nullptr},
    {"stalltimeout", "General", 25, F::Validated, "", P::Validated, 0, A::Validated,
     [](C& c) -> TSettingField { return &c.Live.StallTimeout; },
     [](C& c, std::string_view v) { return c.SetStallTimeout(v); },
     [](C& c) { c.Live.StallTimeout = kDefaultStallTimeoutS; }, "is not a number of seconds", WatchdogChanged,
     nullptr, "StallTimeout", nullptr},
    {"buffersize", "General", 26, F::Validated, "", P::Validated, 0, A::Validated,
     [](C& c) -> TSettingField { return &c.Live.BufferSize; },
     [](C& c, std::string_view v) { return c.SetBufferSize(v); },
     [](C& c) { c.Live.BufferSize = kRecvBufferSize; }, "is not a valid buffer size", nullptr, nullptr,
     "BufferSize", nullptr},
    {"decodethreads", "General", 30, F::Validated, "", P::Validated, 0, A::Validated,
     [](C& c) -> TSettingField { return &c.FramePath.DecodeThreads; },
     [](C& c, std::string_view v) { return SetDecodeThreads(c, v); },
     [](C& c) { c.FramePath.DecodeThreads = 0; }, "is not a number of decode threads", nullptr, nullptr,
     "DecodeThreads", nullptr},
    // The file only: a page must not choose which file the viewer writes.
    {"logfile", "General", 22, F::Text, "", P::None, 0, A::None,
     [](C& c) -> TSettingField { return &c.LogFile; }, nullptr, nullptr, "", nullptr, nullptr, "LogFile",
     nullptr},
    // The file only: a page must not be able to weaken TLS.
    {"certfingerprint", "General", 27, F::Trimmed, "", P::None, 0, A::None,
     [](C& c) -> TSettingField { return &c.Live.CertFingerprint; }, nullptr, nullptr, "", nullptr, nullptr,
     "CertFingerprint", nullptr},
};

// ---- The panels' cameras: three rows per panel, then the transport ----

constexpr std::string_view kCameraNames[] = {
    "camera1", "camera2",  "camera3",  "camera4",  "camera5",  "camera6",  "camera7",  "camera8",
    "camera9", "camera10", "camera11", "camera12", "camera13", "camera14", "camera15", "camera16"};
// The name lists run in parallel: entry N - 1 belongs to panel N, so camera3main is at index 2.
// They are literals because a row holds only string_views, which need text that lives as long as
// the table.
constexpr std::string_view kCameraMainNames[] = {
    "camera1main",  "camera2main",  "camera3main",  "camera4main",  "camera5main",  "camera6main",
    "camera7main",  "camera8main",  "camera9main",  "camera10main", "camera11main", "camera12main",
    "camera13main", "camera14main", "camera15main", "camera16main"};
constexpr std::string_view kCameraNameNames[] = {
    "camera1name",  "camera2name",  "camera3name",  "camera4name",  "camera5name",  "camera6name",
    "camera7name",  "camera8name",  "camera9name",  "camera10name", "camera11name", "camera12name",
    "camera13name", "camera14name", "camera15name", "camera16name"};
constexpr std::string_view kCameraFilenameNames[] = {
    "camera1filename",  "camera2filename",  "camera3filename",  "camera4filename",
    "camera5filename",  "camera6filename",  "camera7filename",  "camera8filename",
    "camera9filename",  "camera10filename", "camera11filename", "camera12filename",
    "camera13filename", "camera14filename", "camera15filename", "camera16filename"};
constexpr std::string_view kCameraKeys[] = {
    "Camera1", "Camera2",  "Camera3",  "Camera4",  "Camera5",  "Camera6",  "Camera7",  "Camera8",
    "Camera9", "Camera10", "Camera11", "Camera12", "Camera13", "Camera14", "Camera15", "Camera16"};
constexpr std::string_view kCameraMainKeys[] = {
    "Camera1Main",  "Camera2Main",  "Camera3Main",  "Camera4Main",  "Camera5Main",  "Camera6Main",
    "Camera7Main",  "Camera8Main",  "Camera9Main",  "Camera10Main", "Camera11Main", "Camera12Main",
    "Camera13Main", "Camera14Main", "Camera15Main", "Camera16Main"};
constexpr std::string_view kCameraNameKeys[] = {
    "Camera1Name",  "Camera2Name",  "Camera3Name",  "Camera4Name",  "Camera5Name",  "Camera6Name",
    "Camera7Name",  "Camera8Name",  "Camera9Name",  "Camera10Name", "Camera11Name", "Camera12Name",
    "Camera13Name", "Camera14Name", "Camera15Name", "Camera16Name"};

constexpr std::string_view kCameraFilenameKeys[] = {
    "Camera1Filename",  "Camera2Filename",  "Camera3Filename",  "Camera4Filename",
    "Camera5Filename",  "Camera6Filename",  "Camera7Filename",  "Camera8Filename",
    "Camera9Filename",  "Camera10Filename", "Camera11Filename", "Camera12Filename",
    "Camera13Filename", "Camera14Filename", "Camera15Filename", "Camera16Filename"};

constexpr std::string_view kBadCamera = "is not an rtsp://, rtsps://, http:// or https:// camera URL";
// The settings file's read order of the cameras' rows: after the others.
constexpr int kCameraFileOrder = 31;

// Panel number and member are template arguments because a row stores plain function pointers,
// which cannot carry captured values. The arrays have kPanels + 1 slots so that N indexes them
// directly.
template <int N, std::array<std::string, kPanels + 1> TCameraSettings::*Member>
TSettingField CameraField(C& c) {
  return &(c.Cameras.*Member)[N];
}

// The trimmed text is both checked and stored, so blanks around a URL are dropped. The check comes
// first: a refused URL leaves the panel's camera as it was.
template <int N, std::array<std::string, kPanels + 1> TCameraSettings::*Member>
bool SetCamera(C& c, std::string_view v) {
  const std::string value = Trim(v);
  if (CameraUrlRefusal(value)) return false;
  (c.Cameras.*Member)[N] = value;
  return true;
}

template <int N, std::array<std::string, kPanels + 1> TCameraSettings::*Member>
void ResetCamera(C& c) {
  (c.Cameras.*Member)[N].clear();
}

template <int N, std::array<std::string, kPanels + 1> TCameraSettings::*Member>
QJsonValue DumpCamera(const C& c) {
  return DisplayText(RedactSourceUrl((c.Cameras.*Member)[N]));
}

template <int N>
void CameraChanged(C& c) {
  c.PanelCameraChanged(N);
}

void RecordingsChanged(C& c) {
  c.Sources->SyncRecordings();
}

// Makes the four rows of panel N. The camera and main rows check their value and tell the panel of
// a change; the name row is plain text; the filename row has fileOrder 0, so Getini passes it
// over.
template <int N>
constexpr std::array<TSetting, 4> CameraRows() {
  constexpr auto url = &TCameraSettings::Camera;
  constexpr auto main = &TCameraSettings::CameraMain;
  constexpr auto name = &TCameraSettings::CameraName;
  constexpr auto filename = &TCameraSettings::CameraFilename;
  // Three consecutive file orders per panel, as the filename row takes none: panel 1 gets 31 to
  // 33, panel 2 gets 34 to 36 and panel 16 gets 76 to 78.
  constexpr int order = kCameraFileOrder + 3 * (N - 1);
  return {{
      {kCameraNames[N - 1], "General", order, F::Validated, "", P::Validated, 0, A::Validated,
       CameraField<N, url>, SetCamera<N, url>, ResetCamera<N, url>, kBadCamera, CameraChanged<N>, nullptr,
       kCameraKeys[N - 1], DumpCamera<N, url>},
      {kCameraMainNames[N - 1], "General", order + 1, F::Validated, "", P::Validated, 0, A::Validated,
       CameraField<N, main>, SetCamera<N, main>, ResetCamera<N, main>, kBadCamera, CameraChanged<N>, nullptr,
       kCameraMainKeys[N - 1], DumpCamera<N, main>},
      {kCameraNameNames[N - 1], "General", order + 2, F::Text, "", P::Text, 0, A::Text, CameraField<N, name>,
       nullptr, nullptr, "", nullptr, nullptr, kCameraNameKeys[N - 1], nullptr},
      // As "filename": the page and PARAM start a recording, the file does not.
      {kCameraFilenameNames[N - 1], "", 0, F::None, "", P::Text, 0, A::Text, CameraField<N, filename>,
       nullptr, nullptr, "", RecordingsChanged, nullptr, kCameraFilenameKeys[N - 1], nullptr},
  }};
}

bool SetRtspTransport(C& c, std::string_view v) {
  const std::string value = LowerCase(Trim(v));
  if (value == "tcp")
    c.Cameras.RtspTransport = TRtspTransport::Tcp;
  else if (value == "udp")
    c.Cameras.RtspTransport = TRtspTransport::Udp;
  else
    return false;
  return true;
}

// Stands before the cameras in both orders, at 30 in the file and ahead of their rows in
// AllSettings, so the transport is known when the cameras are read. The field is an enum, which
// TSettingField cannot point to; that is why the accessor is null and set, reset and dump do the
// work.
constexpr TSetting kRtspTransport = {
    "rtsptransport",
    "General",
    kCameraFileOrder - 1,
    F::Validated,
    "tcp",
    P::Validated,
    0,
    A::Validated,
    nullptr,
    SetRtspTransport,
    [](C& c) { c.Cameras.RtspTransport = TRtspTransport::Tcp; },
    "is not tcp or udp",
    [](C& c) { c.Sources->RestartAll(); },
    nullptr,
    "RtspTransport",
    [](const C& c) -> QJsonValue { return c.Cameras.RtspTransport == TRtspTransport::Udp ? "udp" : "tcp"; }};

// A whole number of minutes, at most a week.
bool SetSegmentMinutes(C& c, std::string_view v) {
  const std::optional<int32_t> n = StrToIntStrict(Trim(v));
  // 7 * 24 * 60 is 10080, so 10080 passes and 10081 is refused; negative numbers and text that is
  // not a number are refused as well.
  if (!n || *n < 0 || *n > 7 * 24 * 60) return false;
  c.Cameras.SegmentMinutes = *n;
  return true;
}

// Its file order comes after the last camera row: 31 + 3 * 16 = 79 with 16 panels. The 3 here and
// the one in CameraRows must change together if a panel gets more rows in the file. The page reads
// this row before the cameras.
constexpr TSetting kSegmentMinutes = {"segmentminutes",
                                      "General",
                                      kCameraFileOrder + 3 * kPanels,
                                      F::Validated,
                                      "0",
                                      P::Validated,
                                      0,
                                      A::Validated,
                                      [](C& c) -> TSettingField { return &c.Cameras.SegmentMinutes; },
                                      SetSegmentMinutes,
                                      [](C& c) { c.Cameras.SegmentMinutes = 0; },
                                      "is not a whole number of minutes",
                                      nullptr,
                                      nullptr,
                                      "SegmentMinutes",
                                      nullptr};

// The sequence counts from 0 while panels count from 1, hence the + 1: 0 to 15 become
// CameraRows<1> to CameraRows<16>. The order of insertion is the order in which the page is read.
template <size_t... I>
std::vector<TSetting> AllSettings(std::index_sequence<I...>) {
  std::vector<TSetting> all(std::begin(kSettings), std::end(kSettings));
  all.push_back(kRtspTransport);
  all.push_back(kSegmentMinutes);
  for (const auto& rows : {CameraRows<static_cast<int>(I) + 1>()...})
    all.insert(all.end(), rows.begin(), rows.end());
  return all;
}

// Built on the first call and kept for the program's run. FindSetting, Settings and Getini hand
// out or hold pointers into it, so it must not grow or be reordered afterwards.
const std::vector<TSetting>& AllSettings() {
  static const std::vector<TSetting> all = AllSettings(std::make_index_sequence<kPanels>());
  return all;
}

// A camera that cannot be shown is said, not dropped in silence (the other
// rows' bad values keep their rules, which say nothing).
// The words after a refused value: a camera's own reason, else the row's.
std::string BadValueText(const TSetting& s, std::string_view v) {
  if (IsUrlSetting(s.name))
    if (auto why = CameraUrlRefusal(Trim(v))) return *why;
  return std::string(s.badValue);
}

void RefusedCamera(C& c, const TSetting& s, const std::string& v) {
  // Called for any refused value, but only the camera URL rows get a message. URL has to leave
  // here too: it has no panel number, and it is shorter than the prefix cut off below, where
  // substr would throw.
  if (s.name == "URL" || !IsUrlSetting(s.name)) return;
  // The panel's own message: the load's other messages do not push it aside,
  // and the panel's next camera takes it back.
  const std::string_view digits = std::string_view(s.name).substr(std::string_view("camera").size());
  // atoi stops at the first character that is not a digit, so camera12main is cut to 12main and
  // gives 12. The panel's message is keyed by kStatusOwnerPanel plus this number.
  const int panel = std::atoi(std::string(digits).c_str());
  const std::string text = std::string(s.name) + ": '" + RedactSourceUrl(v) + "' " + BadValueText(s, v);
  if (panel >= 1 && panel <= kPanels)
    c.SetMessage(kStatusOwnerPanel + panel, text);
  else
    c.StatMsg(text);
}

// T must be exactly the type the row's field points to: std::get throws std::bad_variant_access on
// a mismatch, so an Integer rule needs an int32_t field and a Decimal rule a double. Rows without
// an accessor must not come here; their rules go through set.
template <typename T>
void Set(const TSetting& s, C& c, T value) {
  *std::get<T*>(s.field(c)) = std::move(value);
}

// A value longer than a setting may be reads as one that does not parse:
// the key's default.
std::string ReadBounded(const TIniFile& ini, const TSetting& s, std::string_view fallback) {
  // The limit depends on the setting's name, and text of exactly that length still passes. Longer
  // text is replaced whole, not cut: a shortened URL or fingerprint would be a different value.
  std::string v = ini.ReadString(s.section, s.name, fallback);
  return v.size() > MaxValueLength(s.name) ? std::string(fallback) : v;
}

}  // namespace

std::span<const TSetting> Settings() {
  return AllSettings();
}

bool IsUrlSetting(std::string_view name) {
  if (name == "url" || name == "URL") return true;
  for (int n = 0; n < kPanels; ++n)
    if (name == kCameraNames[n] || name == kCameraMainNames[n]) return true;
  return false;
}

const TSetting* FindSetting(std::string_view name) {
  for (const TSetting& s : AllSettings())
    if (s.name == name) return &s;
  return nullptr;
}

// Getini calls this in file order. Apart from None, each rule stores something even when the key
// is missing, so a read replaces older values with the file's or the default.
void ReadFileSetting(C& c, const TSetting& s, const TIniFile& ini) {
  switch (s.file) {
    case F::None:
      return;
    case F::Integer:
      // The row's default is text and is parsed first: listmaxlinejump without a key gives 200.
      // value_or(0) catches a default that is no number.
      return Set(s, c, ini.ReadInteger(s.section, s.name, StrToIntStrict(s.fileDefault).value_or(0)));
    case F::Text:
      return Set(s, c, ReadBounded(ini, s, s.fileDefault));
    case F::Trimmed:
      return Set(s, c, Trim(ReadBounded(ini, s, s.fileDefault)));
    // Writes RecordingFolder, not the row's field: DownloadDirectory is left for the page and
    // PARAM. HostRecordingFolder, when not empty, wins, and the file's key is then not read at
    // all.
    case F::Directory:
      // The user's recording folder (the container's command line before the
      // file); the page's "directory" is a folder beneath it.
      c.RecordingSettings.RecordingFolder = UserRecordingFolder(
          c.HostRecordingFolder.empty() ? Trim(ReadBounded(ini, s, "")) : c.HostRecordingFolder,
          DefaultRecordingFolder(), CurrentDirectory());
      return;
    case F::Decimal:
      // A number that does not read keeps the default: the file is hand-edited.
      return Set(s, c,
                 StrToFloatStrict(ReadBounded(ini, s, s.fileDefault))
                     .value_or(StrToFloatStrict(s.fileDefault).value_or(0)));
    case F::True:
      return Set(s, c, FileTrue(ReadBounded(ini, s, s.fileDefault)));
    case F::NotFalse:
      return Set(s, c, FileNotFalse(ReadBounded(ini, s, s.fileDefault)));
    case F::Split:
      // Only the single letter counts: h and H give true, while V and Horizontal give false.
      return Set(s, c, UpperCase(ReadBounded(ini, s, s.fileDefault)) == "H");
    case F::Validated: {
      // Reset comes first, because set leaves the field untouched on a bad value; without it a
      // refused entry would keep the value from before the read.
      s.reset(c);
      const std::string v = ReadBounded(ini, s, s.fileDefault);
      if (!s.set(c, v)) RefusedCamera(c, s, v);
      return;
    }
  }
}

// given and tooLong arrive apart because the rules differ: IntegerOr and DecimalOr take an
// over-long value as unreadable and store the fallback, while the others take it as absent.
void ReadPageSetting(C& c, const TSetting& s, bool given, bool tooLong, const std::string& v) {
  const bool read = given && !tooLong;
  auto rule = [&](std::optional<bool> (*r)(std::string_view)) {
    if (read)
      if (auto b = r(v)) Set(s, c, *b);
  };
  switch (s.page) {
    case P::None:
      // Returns rather than breaks, so afterPage is not run for rows the page cannot set.
      return;
    case P::Text:
      if (read) Set(s, c, v);
      break;
    case P::StartsRecording:
      // Cleared first so that a page without a filename, or with one that is too long, does not
      // keep a flag from before. Once the parameter is read the flag is set, whatever its text.
      c.Recording.Downloading = false;
      if (read) {
        Set(s, c, v);
        c.Recording.Downloading = true;
      }
      break;
    case P::Integer:
      // A number that does not read keeps the value it had (our choice; the
      // README's table says so): the page's other parameters still apply.
      if (read)
        if (auto n = StrToIntStrict(v)) Set(s, c, *n);
      break;
    case P::IntegerOr:
      // Tests given, not read: filenamelimit set to abc, or to an over-long value, gives 15, while
      // a missing parameter keeps the number already there.
      if (given)
        Set(s, c,
            tooLong ? static_cast<int32_t>(s.pageFallback)
                    : StrToIntStrict(v).value_or(static_cast<int32_t>(s.pageFallback)));
      break;
    case P::DecimalOr:
      if (given) Set(s, c, tooLong ? s.pageFallback : StrToFloatStrict(v).value_or(s.pageFallback));
      break;
    case P::True:
      rule(PageRuleTrue);
      break;
    // vmdactive and bwtest use this rule here but True in the file, so the word yes switches them
    // on from the page and leaves them off in the file.
    case P::NotFalse:
      rule(PageRuleFalse);
      break;
    case P::Split:
      rule(PageSplit);
      break;
    case P::PanelSide:
      if (read)
        if (auto n = PanelSideValue(v)) Set(s, c, *n);
      break;
    case P::Validated:
      // Unlike the file's case there is no reset: a refused page value keeps what the file gave.
      if (read && !s.set(c, v)) RefusedCamera(c, s, v);
      break;
  }
  // Outside the switch so that it runs whether or not a value was given or accepted.
  if (s.afterPage) s.afterPage(c);
}

// A value that does not convert throws before Set or the changed hook is reached, so the field and
// what the hook would update stay as they were.
void ApplyParamSetting(C& c, const TSetting& s, const std::string& v) {
  switch (s.param) {
    case A::None:
    case A::Own:
      return;
    case A::Text:
      Set(s, c, v);
      break;
    case A::Truth:
      // Wider than the file's and the page's True rule, as the first character decides: debug set
      // to yes is true here and false in the settings file.
      Set(s, c, IsTrueText(v));
      break;
    case A::Integer:
      Set(s, c, StrToInt(v));
      break;
    case A::Decimal:
      Set(s, c, StrToFloat(v));
      break;
    case A::Split:
      Set(s, c, UpperCase(v) == "H");
      break;
    case A::Validated:
      // A camera's credentials never reach a message.
      if (!s.set(c, v))
        throw EConvertError("'" + (IsUrlSetting(s.name) ? RedactSourceUrl(v) : v) + "' " +
                            BadValueText(s, v));
      break;
  }
  // Comes after the value is stored, since hooks such as TopLineChanged read the new value from
  // the control.
  if (s.changed) s.changed(c);
}

QJsonValue DumpSetting(const C& c, const TSetting& s) {
  // A row's own function comes first: it serves rows without an accessor, such as maxpixels and
  // decodescale, where s.field would be a null call, and the URL rows, whose text must be
  // redacted.
  if (s.dump) return s.dump(c);
  // The field's accessor is the writers'; the dump only reads through it.
  return std::visit(
      [](auto* field) -> QJsonValue {
        using T = std::remove_pointer_t<decltype(field)>;
        if constexpr (std::is_same_v<T, std::string>)
          return DisplayText(*field);
        else
          return *field;
      },
      s.field(const_cast<C&>(c)));
}

}  // namespace npk
