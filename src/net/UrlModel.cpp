#include "net/UrlModel.h"

#include "net/BinHexTools.h"
#include "platform/TextConv.h"

namespace npk {

namespace {

constexpr size_t kMaxUrlPart = 255;
constexpr size_t kKeyTail = 80;  // characters from the key on that survive an edit

// head + key + value + the tail of `source` after the key's value.
std::string ReplaceKey(const std::string& source, size_t p, std::string_view key, const std::string& value) {
  const std::string_view tail = std::string_view(source).substr(p, kKeyTail);
  std::string result = source.substr(0, p);
  result += key;
  result += value;
  const size_t q = tail.find('&');
  if (q != std::string_view::npos) result += tail.substr(q);
  return result;
}

}  // namespace

void ParseStreamUrl(std::string& url, std::string& host, std::string& requestPath, CameraSequence& seq) {
  if (LowerCase(std::string_view(url).substr(0, 7)) == "http://") url = url.substr(7, kMaxUrlPart);

  const size_t slash = url.find('/');
  if (slash == std::string::npos) {
    host.clear();
    requestPath = url.substr(0, kMaxUrlPart);
  } else {
    host = url.substr(0, slash);
    requestPath = url.substr(slash, kMaxUrlPart);
  }

  seq.MultiCamera = false;
  const size_t key = LowerCase(requestPath).find("seq=");
  if (key == std::string::npos) return;
  const size_t valueStart = key + 4;
  const size_t amp = requestPath.find('&', valueStart);
  const std::string_view value =
      std::string_view(requestPath)
          .substr(valueStart, amp == std::string::npos ? std::string::npos : amp - valueStart);
  if (value.empty()) return;

  // Bit b (1 = the last bit) set means camera b; only the 16 lowest are taken.
  const std::string bits = HexToBitText(value);
  int k = 0;
  int b = 1;
  for (auto it = bits.rbegin(); it != bits.rend(); ++it, ++b) {
    if (k >= 1) seq.MultiCamera = true;
    if (k < 16 && *it == '1') seq.SeqCamera[++k] = b;
  }
  seq.SeqCount = k;
}

void SplitHostPort(std::string& host, std::string& port) {
  if (port.empty()) port = "80";
  const size_t colon = host.find(':');
  if (colon == std::string::npos) return;
  if (colon + 1 < host.size()) port = host.substr(colon + 1);
  host.resize(colon);
}

std::string ChangeUrlCam(const std::string& url, const std::string& value) {
  const size_t p = url.find("cam=");
  if (p == std::string::npos) return url + "&cam=" + value;
  return ReplaceKey(url, p, "cam=", value);
}

std::string ChangeUrlRes(const std::string& url, const std::string& value) {
  const std::string lower = LowerCase(url);
  const size_t p = lower.find("res=");
  if (p == std::string::npos) return lower + "&res=" + value;
  return ReplaceKey(lower, p, "res=", value);
}

UrlResolution GetUrlResolution(const std::string& url) {
  const size_t p = LowerCase(url).find("res=");
  if (p == std::string::npos) return UrlResolution::None;
  if (p + 4 >= url.size()) return UrlResolution::Unknown;
  switch (url[p + 4]) {
    case 'L':
    case 'l':
      return UrlResolution::Low;
    case 'M':
    case 'm':
      return UrlResolution::Medium;
    case 'H':
    case 'h':
      return UrlResolution::High;
    default:
      return UrlResolution::Unknown;
  }
}

std::string ResolutionText(UrlResolution resolution) {
  switch (resolution) {
    case UrlResolution::Low:
      return "LOW";
    case UrlResolution::Medium:
      return "MED";
    case UrlResolution::High:
      return "HIGH";
    case UrlResolution::None:
    case UrlResolution::Unknown:
      break;
  }
  return {};
}

bool RequestRunsForward(std::string_view requestPath) {
  return requestPath.find("RWND") == std::string_view::npos;
}

}  // namespace npk
