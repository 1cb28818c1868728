// The settings file, then the page's parameters.
#include "control/NPKaltoImpl.h"
#include "control/SettingRules.h"
#include "pipeline/mwajpeg.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/TextConv.h"

namespace npk {

void TNPKaltoPlugin::Getini() {
  const TIniFile ini = TIniFile::Load(SettingsFilePath());
  TSharedSettings& s = Shared();
  const std::string_view g = "General";
  s.AviWidth = ini.ReadInteger(g, "aviwidth", 0);
  s.AviHeight = ini.ReadInteger(g, "aviheight", 0);
  s.ListLines = ini.ReadInteger(g, "listbox", 0);
  s.ListMax = ini.ReadInteger(g, "listmax", 0);
  s.ListBackColour = ini.ReadString(g, "listback", "#FFFFFF");
  s.ListTextColour = ini.ReadString(g, "listtext", "#000000");
  s.ListShowLines = FileTrue(ini.ReadString(g, "listshowlines", "False"));
  s.ListMaxLineJump = ini.ReadInteger(g, "listmaxlinejump", 200);
  DownloadDirectory = ini.ReadString(g, "directory", CurrentDirectory());
  if (!DirectoryExists(DownloadDirectory)) DownloadDirectory = CurrentDirectory();
  // A number that does not read keeps the default: the file is hand-edited.
  MinDiskSpace = StrToFloatStrict(ini.ReadString(g, "mindiskspace", "10000000")).value_or(10000000);
  MaxFileSize = StrToFloatStrict(ini.ReadString(g, "maxfilesize", "0")).value_or(0);
  FileNameLimit = ini.ReadInteger(g, "filenamelimit", 15);
  DebugMode = FileTrue(ini.ReadString(g, "debug", "False"));
  MenuDisp = FileNotFalse(ini.ReadString(g, "menudisp", "True"));
  StatLine = FileNotFalse(ini.ReadString(g, "statline", "True"));
  TopLine = FileNotFalse(ini.ReadString(g, "topline", "True"));
  ShowStats = FileTrue(ini.ReadString(g, "stats", "False"));
  SplitH = UpperCase(ini.ReadString(g, "split", "V")) == "H";
  VmdActive = FileTrue(ini.ReadString(g, "vmdactive", "False"));
  BwTest = FileTrue(ini.ReadString(g, "bwtest", "False"));
  MaxPixels = MaxPixelsValue(ini.ReadString(g, "maxpixels", "")).value_or(kDefaultMaxPixels);
  JPEGFileDecompressor1->MaxPixels = static_cast<uint64_t>(MaxPixels);
  // The file only: a page must not choose which file the viewer writes.
  LogFile = ini.ReadString(g, "logfile", "");
  DecodeScale = TDecodeScale::Full;
  SetDecodeScale(ini.ReadString(g, "decodescale", "full"));
  StallTime = WatchdogSecondsValue(ini.ReadString(g, "stalltime", "")).value_or(kDefaultStallTimeS);
  StallTimeout = WatchdogSecondsValue(ini.ReadString(g, "stalltimeout", "")).value_or(kDefaultStallTimeoutS);
  BufferSize = BufferSizeValue(ini.ReadString(g, "buffersize", "")).value_or(kRecvBufferSize);
  // The file only: a page must not be able to weaken TLS.
  CertFingerprint = Trim(ini.ReadString(g, "certfingerprint", ""));
  UtcOffsetSetting = ini.ReadString("Datetime", "utcoffset", "");
  LocaleSetting = ini.ReadString("Datetime", "locale", "");
}

bool TNPKaltoPlugin::ApplyMaxPixels(std::string_view value) {
  const auto pixels = MaxPixelsValue(value);
  if (!pixels) return false;
  MaxPixels = *pixels;
  JPEGFileDecompressor1->MaxPixels = static_cast<uint64_t>(*pixels);
  return true;
}

void TNPKaltoPlugin::Getargs() {
  if (!PropBag) return;
  IErrorLog* log = PropErrorLog.get();
  std::string v;
  auto read = [&](const char* name) { return Succeeded(PropBag->Read(name, v, log)); };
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
  readInt("width", EmbedWidth);
  readInt("height", EmbedHeight);
  if (read("URL")) URLText = v;
  readInt("aviwidth", s.AviWidth);
  readInt("aviheight", s.AviHeight);
  readInt("listbox", s.ListLines);
  readInt("listmax", s.ListMax);
  readBool("listshowlines", s.ListShowLines, PageRuleTrue);
  readInt("listmaxlinejump", s.ListMaxLineJump);
  if (read("listback")) s.ListBackColour = v;
  if (read("listtext")) s.ListTextColour = v;
  if (read("directory")) DownloadDirectory = v;
  if (!DirectoryExists(DownloadDirectory)) DownloadDirectory = CurrentDirectory();
  Downloading = false;
  if (read("filename")) {
    DownloadFilename = v;
    Downloading = true;
  }
  if (read("mindiskspace")) MinDiskSpace = StrToFloatStrict(v).value_or(0);
  if (read("maxfilesize")) MaxFileSize = StrToFloatStrict(v).value_or(0);
  if (read("filenamelimit")) FileNameLimit = StrToIntStrict(v).value_or(15);
  readBool("debug", DebugMode, PageRuleTrue);
  readBool("menudisp", MenuDisp, PageRuleFalse);
  readBool("statline", StatLine, PageRuleFalse);
  readBool("topline", TopLine, PageRuleFalse);
  readBool("stats", ShowStats, PageRuleTrue);
  readBool("split", SplitH, PageSplit);
  readBool("vmdactive", VmdActive, PageRuleFalse);
  readBool("bwtest", BwTest, PageRuleFalse);
  if (read("maxpixels")) ApplyMaxPixels(v);
  if (read("utcoffset")) UtcOffsetSetting = v;
  if (read("locale")) LocaleSetting = v;
  if (read("decodescale")) SetDecodeScale(v);
  if (read("stalltime")) SetStallTime(v);
  if (read("stalltimeout")) SetStallTimeout(v);
  if (read("buffersize")) SetBufferSize(v);
}

bool TNPKaltoPlugin::SetStallTime(std::string_view value) {
  const auto seconds = WatchdogSecondsValue(value);
  if (seconds) StallTime = *seconds;
  return seconds.has_value();
}

bool TNPKaltoPlugin::SetStallTimeout(std::string_view value) {
  const auto seconds = WatchdogSecondsValue(value);
  if (seconds) StallTimeout = *seconds;
  return seconds.has_value();
}

bool TNPKaltoPlugin::SetBufferSize(std::string_view value) {
  const auto bytes = BufferSizeValue(value);
  if (bytes) BufferSize = *bytes;  // allocated at the next connection (EnsureRecvBuffer)
  return bytes.has_value();
}

bool TNPKaltoPlugin::SetDecodeScale(std::string_view text) {
  const std::string value = UpperCase(Trim(text));
  if (value == "FULL")
    DecodeScale = TDecodeScale::Full;
  else if (value == "FIT")
    DecodeScale = TDecodeScale::Fit;
  else
    return false;
  return true;
}

}  // namespace npk
