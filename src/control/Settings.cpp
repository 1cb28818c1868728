// The settings file, then the page's parameters.
#include "control/NPKaltoImpl.h"
#include "control/PageParameters.h"
#include "control/SettingRules.h"
#include "pipeline/mwajpeg.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/TextConv.h"
#include "recording/ProcessAvi.h"

namespace npk {

void TNPKaltoPlugin::Getini() {
  const TIniFile loaded = TIniFile::Load(SettingsFilePath());
  // A value longer than a setting may be reads as one that does not parse:
  // the key's default.
  struct TBoundedIni {
    const TIniFile& file;
    std::string ReadString(std::string_view section, std::string_view key, std::string_view fallback) const {
      std::string v = file.ReadString(section, key, fallback);
      return v.size() > MaxValueLength(key) ? std::string(fallback) : v;
    }
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t fallback) const {
      return file.ReadInteger(section, key, fallback);
    }
  } ini{loaded};
  TSharedSettings& s = Shared();
  const std::string_view g = "General";
  AviFrameSize().AviWidth = ini.ReadInteger(g, "aviwidth", 0);
  AviFrameSize().AviHeight = ini.ReadInteger(g, "aviheight", 0);
  s.ListLines = ini.ReadInteger(g, "listbox", 0);
  s.ListMax = ini.ReadInteger(g, "listmax", 0);
  s.ListBackColour = ini.ReadString(g, "listback", "#FFFFFF");
  s.ListTextColour = ini.ReadString(g, "listtext", "#000000");
  s.ListShowLines = FileTrue(ini.ReadString(g, "listshowlines", "False"));
  s.ListMaxLineJump = ini.ReadInteger(g, "listmaxlinejump", 200);
  TRecordingSettings& r = RecordingSettings;
  r.DownloadDirectory = ini.ReadString(g, "directory", CurrentDirectory());
  if (!DirectoryExists(r.DownloadDirectory)) r.DownloadDirectory = CurrentDirectory();
  // A number that does not read keeps the default: the file is hand-edited.
  r.MinDiskSpace = StrToFloatStrict(ini.ReadString(g, "mindiskspace", "10000000")).value_or(10000000);
  r.MaxFileSize = StrToFloatStrict(ini.ReadString(g, "maxfilesize", "0")).value_or(0);
  r.FileNameLimit = ini.ReadInteger(g, "filenamelimit", 15);
  Display.DebugMode = FileTrue(ini.ReadString(g, "debug", "False"));
  Display.MenuDisp = FileNotFalse(ini.ReadString(g, "menudisp", "True"));
  Display.StatLine = FileNotFalse(ini.ReadString(g, "statline", "True"));
  Display.TopLine = FileNotFalse(ini.ReadString(g, "topline", "True"));
  Display.ShowStats = FileTrue(ini.ReadString(g, "stats", "False"));
  Display.SplitH = UpperCase(ini.ReadString(g, "split", "V")) == "H";
  Display.VmdActive = FileTrue(ini.ReadString(g, "vmdactive", "False"));
  Display.BwTest = FileTrue(ini.ReadString(g, "bwtest", "False"));
  FramePath.MaxPixels = MaxPixelsValue(ini.ReadString(g, "maxpixels", "")).value_or(kDefaultMaxPixels);
  JPEGFileDecompressor1->MaxPixels = static_cast<uint64_t>(FramePath.MaxPixels);
  // The file only: a page must not choose which file the viewer writes.
  LogFile = ini.ReadString(g, "logfile", "");
  FramePath.DecodeScale = TDecodeScale::Full;
  SetDecodeScale(ini.ReadString(g, "decodescale", "full"));
  Live.StallTime = WatchdogSecondsValue(ini.ReadString(g, "stalltime", "")).value_or(kDefaultStallTimeS);
  Live.StallTimeout =
      WatchdogSecondsValue(ini.ReadString(g, "stalltimeout", "")).value_or(kDefaultStallTimeoutS);
  Live.BufferSize = BufferSizeValue(ini.ReadString(g, "buffersize", "")).value_or(kRecvBufferSize);
  // The file only: a page must not be able to weaken TLS.
  Live.CertFingerprint = Trim(ini.ReadString(g, "certfingerprint", ""));
  Metadata.UtcOffsetSetting = ini.ReadString("Datetime", "utcoffset", "");
  Metadata.LocaleSetting = ini.ReadString("Datetime", "locale", "");
}

bool TNPKaltoPlugin::ApplyMaxPixels(std::string_view value) {
  const auto pixels = MaxPixelsValue(value);
  if (!pixels) return false;
  FramePath.MaxPixels = *pixels;
  JPEGFileDecompressor1->MaxPixels = static_cast<uint64_t>(*pixels);
  return true;
}

void TNPKaltoPlugin::Getargs() {
  if (!PropBag) return;
  IErrorLog* log = PropErrorLog.get();
  std::string v;
  // A parameter the page gives (`got`), and whether its value is short enough
  // to be read at all: a longer one is a value that does not parse.
  bool tooLong = false;
  auto got = [&](const char* name) {
    if (!Succeeded(PropBag->Read(name, v, log))) return false;
    tooLong = v.size() > MaxValueLength(name);
    if (tooLong) TryDbug(std::string("Page parameter ") + name + ": " + TooLongText(name, v.size()));
    return true;
  };
  auto read = [&](const char* name) { return got(name) && !tooLong; };
  // An integer parameter that does not read keeps the value it had (our choice;
  // the README's table says so): the page's other parameters still apply.
  auto readInt = [&](const char* name, int32_t& field) {
    if (read(name))
      if (auto n = StrToIntStrict(v)) field = *n;
  };
  auto readBool = [&](const char* name, bool& field, std::optional<bool> (*rule)(std::string_view)) {
    if (read(name))
      if (auto b = rule(v)) field = *b;
  };
  TSharedSettings& s = Shared();
  // The panel area: what the page asks for, within what the panels' pictures
  // may take together.
  if (read("width"))
    if (auto n = PanelSideValue(v)) Display.EmbedWidth = *n;
  if (read("height"))
    if (auto n = PanelSideValue(v)) Display.EmbedHeight = *n;
  if (const TPanelArea area = BoundPanelArea(Display.EmbedWidth, Display.EmbedHeight); area.bounded) {
    StatMsg("Panel area " + std::to_string(Display.EmbedWidth) + " x " + std::to_string(Display.EmbedHeight) +
            " is too large; laid out at " + std::to_string(area.width) + " x " + std::to_string(area.height) +
            " (at most " + std::to_string(kMaxPanelSide) + " a side and " +
            std::to_string(kPanelPixelBudget) + " pixels)");
    Display.EmbedWidth = area.width;
    Display.EmbedHeight = area.height;
  }
  if (read("URL")) Url.URLText = v;
  readInt("aviwidth", AviFrameSize().AviWidth);
  readInt("aviheight", AviFrameSize().AviHeight);
  readInt("listbox", s.ListLines);
  readInt("listmax", s.ListMax);
  readBool("listshowlines", s.ListShowLines, PageRuleTrue);
  readInt("listmaxlinejump", s.ListMaxLineJump);
  if (read("listback")) s.ListBackColour = v;
  if (read("listtext")) s.ListTextColour = v;
  TRecordingSettings& r = RecordingSettings;
  if (read("directory")) r.DownloadDirectory = v;
  if (!DirectoryExists(r.DownloadDirectory)) r.DownloadDirectory = CurrentDirectory();
  Recording.Downloading = false;
  if (read("filename")) {
    r.DownloadFilename = v;
    Recording.Downloading = true;
  }
  // Not a number (too long included): the page's rule for these.
  if (got("mindiskspace")) r.MinDiskSpace = tooLong ? 0 : StrToFloatStrict(v).value_or(0);
  if (got("maxfilesize")) r.MaxFileSize = tooLong ? 0 : StrToFloatStrict(v).value_or(0);
  if (got("filenamelimit")) r.FileNameLimit = tooLong ? 15 : StrToIntStrict(v).value_or(15);
  readBool("debug", Display.DebugMode, PageRuleTrue);
  readBool("menudisp", Display.MenuDisp, PageRuleFalse);
  readBool("statline", Display.StatLine, PageRuleFalse);
  readBool("topline", Display.TopLine, PageRuleFalse);
  readBool("stats", Display.ShowStats, PageRuleTrue);
  readBool("split", Display.SplitH, PageSplit);
  readBool("vmdactive", Display.VmdActive, PageRuleFalse);
  readBool("bwtest", Display.BwTest, PageRuleFalse);
  if (read("maxpixels")) ApplyMaxPixels(v);
  if (read("utcoffset")) Metadata.UtcOffsetSetting = v;
  if (read("locale")) Metadata.LocaleSetting = v;
  if (read("decodescale")) SetDecodeScale(v);
  if (read("stalltime")) SetStallTime(v);
  if (read("stalltimeout")) SetStallTimeout(v);
  if (read("buffersize")) SetBufferSize(v);
}

bool TNPKaltoPlugin::SetStallTime(std::string_view value) {
  const auto seconds = WatchdogSecondsValue(value);
  if (seconds) Live.StallTime = *seconds;
  return seconds.has_value();
}

bool TNPKaltoPlugin::SetStallTimeout(std::string_view value) {
  const auto seconds = WatchdogSecondsValue(value);
  if (seconds) Live.StallTimeout = *seconds;
  return seconds.has_value();
}

bool TNPKaltoPlugin::SetBufferSize(std::string_view value) {
  const auto bytes = BufferSizeValue(value);
  if (bytes) Live.BufferSize = *bytes;  // allocated at the next connection (ResetBuffer)
  return bytes.has_value();
}

bool TNPKaltoPlugin::SetDecodeScale(std::string_view text) {
  const std::string value = UpperCase(Trim(text));
  if (value == "FULL")
    FramePath.DecodeScale = TDecodeScale::Full;
  else if (value == "FIT")
    FramePath.DecodeScale = TDecodeScale::Fit;
  else
    return false;
  return true;
}

}  // namespace npk
