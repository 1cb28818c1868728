// The stream URL as a page or a script gives it: parsed into host, port,
// request path and camera set, edited by the camera and resolution commands,
// and turned into the request the viewer sends. Checks what the connection
// and the panel routing rely on.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/BinHexTools.h"
#include "net/HttpRequest.h"
#include "net/UrlModel.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckParsed(const std::string& host, const std::string& path, const npk::CameraSequence& seq) {
  Check(host.find('/') == std::string::npos);
  Check(path.size() <= 255);
  Check(seq.SeqCount >= 0 && seq.SeqCount <= 16);
  Check(!seq.MultiCamera || seq.SeqCount >= 1);
  for (int i = 1; i <= seq.SeqCount; ++i) {
    const int camera = seq.SeqCamera[static_cast<size_t>(i)];
    Check(camera >= 1 && (i == 1 || camera > seq.SeqCamera[static_cast<size_t>(i - 1)]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  const std::string cam = fdp.ConsumeRandomLengthString(16);
  const std::string res = fdp.ConsumeRandomLengthString(8);
  const std::string user = fdp.ConsumeRandomLengthString(16);
  std::string port = fdp.ConsumeBool() ? "" : fdp.ConsumeRandomLengthString(6);
  const std::string original = fdp.ConsumeRemainingBytesAsString();

  // The camera set of an earlier URL stays when this one has no "seq=".
  npk::CameraSequence seq;
  seq.SeqCount = 2;
  seq.SeqCamera[1] = 3;
  seq.SeqCamera[2] = 5;
  std::string url = original, host, path;
  npk::ParseStreamUrl(url, host, path, seq);
  CheckParsed(host, path, seq);

  npk::SplitHostPort(host, port);
  Check(host.find(':') == std::string::npos);
  Check(!port.empty());

  const std::string request =
      npk::BuildStreamRequest(path, host, user.empty() ? std::nullopt : std::optional(user));
  Check(request.rfind("GET " + path + " HTTP/1.0\r\n", 0) == 0);
  Check(request.size() >= 4 && request.compare(request.size() - 4, 4, "\r\n\r\n") == 0);
  Check(request.find("\r\nHost: " + host + "\r\n") != std::string::npos);
  (void)npk::RequestRunsForward(path);

  // The popup menu's and the automation's edits, then the URL parsed again.
  const std::string withCam = npk::ChangeUrlCam(original, cam);
  // The first "cam=" after a userinfo (whose look-alike keys stay) holds the value.
  Check(withCam.find("cam=" + cam) != std::string::npos);
  const std::string withRes = npk::ChangeUrlRes(withCam, res);
  const npk::UrlResolution r = npk::GetUrlResolution(withRes);
  // An "@" makes the text before it read as a userinfo, whose look-alike keys
  // the edits leave alone; and an edit that drops the first "/" changes where
  // the host ends. The read-back holds for URLs without one (the userinfo
  // rules have their own tests).
  const bool reshapes = (original + cam + res).find('@') != std::string::npos;
  if (!res.empty() && !reshapes) {
    switch (res[0]) {
      case 'L':
      case 'l':
        Check(r == npk::UrlResolution::Low);
        break;
      case 'M':
      case 'm':
        Check(r == npk::UrlResolution::Medium);
        break;
      case 'H':
      case 'h':
        Check(r == npk::UrlResolution::High);
        break;
      default:
        Check(r == npk::UrlResolution::Unknown);
    }
  }
  Check(npk::ResolutionText(r).size() <= 4);
  std::string again = withRes;
  npk::ParseStreamUrl(again, host, path, seq);
  CheckParsed(host, path, seq);
  (void)npk::HexToBitText(original);
  return 0;
}
