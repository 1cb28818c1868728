// The stream URL: host, port and request path, the camera set of "seq=", and
// the edits of "cam=" and "res=". Pure text work; the control owns the fields.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace npk {

struct CameraSequence {
  int SeqCount = 0;
  std::array<int, 17> SeqCamera{};  // [1..16]; [0] unused
  bool MultiCamera = false;
};

// Removes a leading "http://" (any case) from url itself and cuts the rest to
// 255 characters; host := the text before the first "/", requestPath := the
// text from it on (at most 255 characters; the whole url and an empty host when
// there is no "/"). Reads "seq=" into seq: without the key or with an empty
// value SeqCount and SeqCamera keep their values; MultiCamera is false then.
void ParseStreamUrl(std::string& url, std::string& host, std::string& requestPath, CameraSequence& seq);

// Splits ":port" off host. port becomes "80" when empty, and otherwise keeps
// its value unless host names a non-empty port.
void SplitHostPort(std::string& host, std::string& port);

// Sets the "cam=" key (searched with case); appends "&cam=" when absent. Only
// the 80 characters from "cam=" on are kept after the key's value.
std::string ChangeUrlCam(const std::string& url, const std::string& value);

// Sets the "res=" key (searched without case) like ChangeUrlCam; the result is
// built from the lower-cased url, so only the inserted value keeps its case.
std::string ChangeUrlRes(const std::string& url, const std::string& value);

enum class UrlResolution {
  None,  // no "res=" key
  Low,
  Medium,
  High,
  Unknown,  // "res=" followed by another character or by nothing
};

UrlResolution GetUrlResolution(const std::string& url);

// "LOW", "MED", "HIGH"; empty for None and Unknown.
std::string ResolutionText(UrlResolution resolution);

// False when the request asks for rewound play ("RWND", with case).
bool RequestRunsForward(std::string_view requestPath);

}  // namespace npk
