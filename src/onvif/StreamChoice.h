// Which of a device's profiles are its sub and main streams: by resolution,
// among the profiles whose stream our RTSP client plays. Pure.
#pragma once

#include <QUrl>
#include <vector>

#include "onvif/OnvifTypes.h"

namespace npk::onvif {

// A profile with its URIs (either may be empty: the device had none for it).
struct TOnvifStream {
  TMediaProfile profile;
  QUrl rtsp, snapshot;
  bool empty() const { return rtsp.isEmpty(); }
};

// Whether the RTSP client plays this encoding (H.264, H.265, JPEG).
bool Playable(const QString& encoding);

struct TStreamChoice {
  int sub = -1, main = -1;  // indexes into the streams; -1: none
};

// main: the most pixels; sub: the fewest (the same one when only one
// plays). Of equal sizes the device's first. A profile without a stream URI
// or with an encoding that does not play is never chosen.
TStreamChoice ChooseStreams(const std::vector<TOnvifStream>& streams);

}  // namespace npk::onvif
