// The settings file, then the page's parameters, as the settings table says.
#include <algorithm>
#include <vector>

#include "control/NPKaltoImpl.h"
#include "control/PageParameters.h"
#include "control/SettingRules.h"
#include "control/SettingsTable.h"
#include "pipeline/mwajpeg.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/TextConv.h"
#include "recording/ProcessAvi.h"

namespace npk {

// Takes the rows with a fileOrder above 0, sorts pointers to them by it and hands each to
// ReadFileSetting, because the table itself stands in the page's order. The pointers hold for the
// whole loop: the rows sit in a static vector that is not changed once built.
void TNPKaltoPlugin::Getini() {
  const TIniFile ini = TIniFile::Load(SettingsFilePath());
  std::vector<const TSetting*> rows;
  for (const TSetting& s : Settings())
    if (s.fileOrder > 0) rows.push_back(&s);
  std::sort(rows.begin(), rows.end(),
            [](const TSetting* a, const TSetting* b) { return a->fileOrder < b->fileOrder; });
  for (const TSetting* s : rows) ReadFileSetting(*this, *s, ini);
}

// The limit is kept twice, signed for the frame path and unsigned for the decompressor; both must
// change together, as they do in ResetMaxPixels. A refused value leaves both alone.
bool TNPKaltoPlugin::ApplyMaxPixels(std::string_view value) {
  const auto pixels = MaxPixelsValue(value);
  if (!pixels) return false;
  FramePath.MaxPixels = *pixels;
  JPEGFileDecompressor1->MaxPixels = static_cast<uint64_t>(*pixels);
  return true;
}

// Calls ReadPageSetting for a parameter that was not given too: the filename row must clear the
// recording flag and the height row must bound the panel area either way. Without a property bag
// neither happens.
void TNPKaltoPlugin::Getargs() {
  if (!PropBag) return;
  IErrorLog* log = PropErrorLog.get();
  for (const TSetting& s : Settings()) {
    if (s.page == TPageRule::None) continue;
    const std::string name(s.name);
    std::string v;
    // A value longer than a setting may be is one that does not parse.
    const bool given = Succeeded(PropBag->Read(name, v, log));
    const bool tooLong = given && v.size() > MaxValueLength(name);
    if (tooLong) TryDbug("Page parameter " + name + ": " + TooLongText(name, v.size()));
    ReadPageSetting(*this, s, given, tooLong, v);
  }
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
