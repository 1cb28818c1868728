// The one place that knows which kind of source a panel's URL asks for: a
// table of schemes, each with its kind and how it is made. A new kind of
// source (a recording, an ONVIF camera) is one row here and one class.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "net/ServerPushConnection.h"
#include "pipeline/FramePath.h"
#include "sources/PanelSource.h"
#include "sources/RtspSource.h"

namespace npk {

// Everything a source may read of the settings, copied in when it is made
// (a change reaches it at its next start).
struct TSourceConfig {
  std::string url;
  int panel = 0;  // for traces and events
  // Most pixels (width x height) a picture may have ("maxpixels").
  int64_t maxPixels = 16777216;
  // RTSP: the transport, and the attempt's deadlines (stalltimeout).
  TRtspTransport transport = TRtspTransport::Tcp;
  int openTimeoutMs = 10000;
  int readTimeoutMs = 10000;
  // Server push: the connection's settings and the frame path's.
  TLiveSettings live;
  TFramePathInputs inputs;
  TDecodeScale decodeScale = TDecodeScale::Full;
  int64_t frameLoopBudgetMs = 40;
  bool greyOutput = false;
  long maxMemoryToUse = 512L * 1024 * 1024;
};

// The kind a URL asks for (by its scheme, in any case); Invalid for none.
TSourceKind SourceKindOf(std::string_view url);
// Why url cannot be a panel's camera, or nothing (empty is no camera, and fine).
std::optional<std::string> SourceUrlProblem(std::string_view url);
// What a cameraN (or cameraNmain) value that SourceUrlProblem refuses is said
// with, the words after the quoted value (PARAM's error, the page's status
// line, the host's warning): "is not an rtsp://, rtsps://, http:// or
// https:// camera URL", or "is not a camera URL: port -1 is not a number from
// 1 to 65535". Nothing for a camera, or none.
std::optional<std::string> CameraUrlRefusal(std::string_view value);
inline constexpr std::string_view kNotACameraUrl =
    "is not an rtsp://, rtsps://, http:// or https:// camera URL";
// A source for url, not yet started; nullptr when no kind takes the URL.
std::unique_ptr<IPanelSource> MakePanelSource(const TSourceConfig& config, IPanelSourceHost& host);

}  // namespace npk
