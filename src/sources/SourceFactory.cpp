/*
 * Picks a camera source by matching the URL's scheme against a constant table, whose rows carry
 * the kind, its name, a URL check and a function that makes the source. Each lookup by URL goes
 * through RowOf, so kind, check and construction agree on the row. MakePanelSource goes by the
 * scheme alone and does not run the row's check; a caller that wants a reason for a refusal has to
 * ask SourceUrlProblem.
 */
#include "sources/SourceFactory.h"

#include <array>
#include <cctype>

#include "net/UrlModel.h"
#include "sources/PushPanelSource.h"
#include "sources/RtspPanelSource.h"
#include "sources/SourceUrl.h"

namespace npk {

namespace {

struct TKindRow {
  TSourceKind kind;
  const char* name;
  std::array<const char*, 2> schemes;  // "scheme://", in lower case
  // Why a URL of the kind cannot be opened, or nothing.
  std::optional<std::string> (*problem)(std::string_view url);
  std::unique_ptr<IPanelSource> (*make)(const TSourceConfig& config, IPanelSourceHost& host);
};

std::optional<std::string> PushUrlProblem(std::string_view url) {
  if (UrlHasControlCharacter(url)) return std::string(kInvalidUrlText);
  if (!IsPushCameraUrl(url)) return std::string("no host in the URL");
  return UrlPortProblem(url);
}

const std::array<TKindRow, 2> kKinds{{
    {TSourceKind::ServerPush, "server push", {"http://", "https://"}, &PushUrlProblem,
     [](const TSourceConfig& c, IPanelSourceHost& h) -> std::unique_ptr<IPanelSource> {
       return std::make_unique<TPushPanelSource>(c, h);
     }},
    {TSourceKind::Rtsp, "RTSP", {"rtsp://", "rtsps://"}, &RtspUrlProblem,
     [](const TSourceConfig& c, IPanelSourceHost& h) -> std::unique_ptr<IPanelSource> {
       return std::make_unique<TRtspPanelSource>(c, h);
     }},
}};

// Only the URL's side is lowered, so scheme must come in lower case. The cast keeps bytes above
// 127 from reaching tolower as negative values.
bool HasScheme(std::string_view url, std::string_view scheme) {
  if (url.size() < scheme.size()) return false;
  for (size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  return true;
}

// The row lives in the static table, so the pointer stays valid. Row order does not matter: with
// "://" included, no scheme is a prefix of another.
const TKindRow* RowOf(std::string_view url) {
  for (const TKindRow& row : kKinds)
    for (const char* scheme : row.schemes)
      if (HasScheme(url, scheme)) return &row;
  return nullptr;
}

}  // namespace

const char* SourceKindName(TSourceKind kind) {
  for (const TKindRow& row : kKinds)
    if (row.kind == kind) return row.name;
  return "none";
}

TSourceKind SourceKindOf(std::string_view url) {
  const TKindRow* row = RowOf(url);
  return row ? row->kind : TSourceKind::Invalid;
}

std::optional<std::string> SourceUrlProblem(std::string_view url) {
  if (url.empty()) return std::nullopt;
  const TKindRow* row = RowOf(url);
  if (!row) return std::string("not a camera URL");
  return row->problem(url);
}

std::optional<std::string> CameraUrlRefusal(std::string_view value) {
  // An empty value passes here too, since SourceUrlProblem takes it as no camera.
  if (!SourceUrlProblem(value)) return std::nullopt;
  // A camera's port that is no port is said as such: the rest may be fine.
  if (RowOf(value) && !UrlHasControlCharacter(value))
    if (auto port = UrlPortProblem(value)) return "is not a camera URL: " + *port;
  return std::string(kNotACameraUrl);
}

std::unique_ptr<IPanelSource> MakePanelSource(const TSourceConfig& config, IPanelSourceHost& host) {
  const TKindRow* row = RowOf(config.url);
  return row ? row->make(config, host) : nullptr;
}

}  // namespace npk
