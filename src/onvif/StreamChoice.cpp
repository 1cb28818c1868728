/*
 * Picks the playable streams with the most and the fewest pixels, as indexes into the given list;
 * a single candidate takes both roles.
 */
#include "onvif/StreamChoice.h"

namespace npk::onvif {

bool Playable(const QString& encoding) {
  return encoding == u"H264" || encoding == u"H265" || encoding == u"HEVC" || encoding == u"JPEG";
}

TStreamChoice ChooseStreams(const std::vector<TOnvifStream>& streams) {
  TStreamChoice c;
  auto pixels = [&](int i) {
    const TMediaProfile& p = streams[static_cast<size_t>(i)].profile;
    return static_cast<qint64>(p.width) * p.height;
  };
  for (int i = 0; i < static_cast<int>(streams.size()); ++i) {
    const TOnvifStream& s = streams[static_cast<size_t>(i)];
    if (s.empty() || !Playable(s.profile.encoding)) continue;
    // A negative index means none chosen yet. The strict comparisons keep the earlier stream on a
    // tie.
    if (c.main < 0 || pixels(i) > pixels(c.main)) c.main = i;
    if (c.sub < 0 || pixels(i) < pixels(c.sub)) c.sub = i;
  }
  return c;
}

}  // namespace npk::onvif
