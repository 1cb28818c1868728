/*
 * Produces the JPEG frames of a stream together with the metadata in their comments. FrameSource
 * collects camera, frame number and clock into a FrameInfo, from which DrawPicture paints the
 * image and BuildComment writes the text; EncodeFrame compresses the two into one byte string.
 * Both take the moving zone from ZoneOf, which depends only on frame number and camera, so the
 * drawn object and the reported zone agree. Next either encodes a fresh frame or, with pregen,
 * serves one from a ring kept per camera and resolution. A failed encoding is an empty string,
 * which Next turns into a null pointer.
 */
#include "Picture.h"

#include <QFont>
#include <QPainter>
#include <algorithm>
#include <exception>

#include "pipeline/mwajpeg.h"
#include "platform/Stream.h"

namespace camserver {
namespace {

constexpr QRgb kBars[] = {qRgb(235, 235, 235), qRgb(235, 235, 16), qRgb(16, 235, 235), qRgb(16, 235, 16),
                          qRgb(235, 16, 235),  qRgb(235, 16, 16),  qRgb(16, 16, 235),  qRgb(16, 16, 16)};
constexpr int kBarCount = sizeof kBars / sizeof kBars[0];

QString DateText(const QDateTime& t) {
  return t.toString(QStringLiteral("dd/MM/yyyy"));
}
QString TimeText(const QDateTime& t) {
  return t.toString(QStringLiteral("HH:mm:ss"));
}

// Colour bars that scroll with the frame number, each camera starting at another
// bar, over a gradient that darkens towards the bottom.
void FillBackground(QImage& img, int camera, int64_t frameNo) {
  const int w = img.width(), h = img.height();
  const int barWidth = std::max(1, w / kBarCount);
  // The step grows with the width, so bars move equally fast at each resolution: 2 of 22 pixels at
  // width 176 and 8 of 88 at 704, one bar every 11 frames.
  const int64_t shift = frameNo * std::max(1, w / 88);
  // The bars are the same in every row, so their colours are worked out once and only the shading
  // is done per row.
  std::vector<QRgb> row(static_cast<size_t>(w));
  for (int x = 0; x < w; ++x) {
    // Frame number and camera must not be negative, or the remainder would index before the array.
    const int64_t pos = (x + shift) / barWidth + camera;
    row[static_cast<size_t>(x)] = kBars[pos % kBarCount];
  }
  for (int y = 0; y < h; ++y) {
    // Brightness in 256ths: 256 at the top leaves colours unchanged, and the last row of a
    // 144-line picture gets 256 - 109 = 147.
    const int scale = 256 - (y * 110) / h;
    // Treating a row as QRgb values relies on the 32-bit format DrawPicture creates the image in.
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const QRgb c = row[static_cast<size_t>(x)];
      line[x] = qRgb(qRed(c) * scale >> 8, qGreen(c) * scale >> 8, qBlue(c) * scale >> 8);
    }
  }
}

void DrawOutlinedText(QPainter& p, const QRect& box, int flags, const QString& text, int outline) {
  p.setPen(Qt::black);
  // Draws eight black copies around the box before the white one goes on top. outline is also the
  // loop step, so it must be at least 1.
  for (int dx = -outline; dx <= outline; dx += outline)
    for (int dy = -outline; dy <= outline; dy += outline)
      if (dx || dy) p.drawText(box.translated(dx, dy), flags, text);
  p.setPen(Qt::white);
  p.drawText(box, flags, text);
}

}  // namespace

Zone ZoneOf(int64_t cameraFrameNo, int camera) {
  // A 16 x 12 cell box that sweeps across and bounces down and up.
  const int64_t f = cameraFrameNo + camera * 7;
  Zone z;
  z.x1 = static_cast<int>(f % 64);
  // Counts 0 to 103 and is folded below into 0 to 51 and back: 55 becomes 48. With x1 at most 63,
  // the box stays inside the 80 x 64 grid that the callers assume.
  const int64_t down = (f / 2) % 104;
  z.y1 = static_cast<int>(down < 52 ? down : 103 - down);
  z.x2 = z.x1 + 16;
  z.y2 = z.y1 + 12;
  return z;
}

std::string BuildComment(const Options& options, const FrameInfo& info) {
  const QDateTime& t = info.utc;
  std::string c;
  // One key per line, so a value must not contain a line break; TextInto keeps them out of site
  // and locale.
  auto line = [&c](const std::string& key, const std::string& value) {
    c += key;
    c += ':';
    c += value;
    c += '\n';
  };
  line("SITE-ID", options.site);
  line("NUMBER", std::to_string(info.camera));
  line("NAME", "Camera " + std::to_string(info.camera));
  // DATE and TIME stay in UTC beside the separate UTCOFFSET, whereas the alarm lines below and the
  // clock in the picture have the offset added.
  line("DATE", DateText(t).toStdString());
  line("TIME", TimeText(t).toStdString());
  line("MSec", std::to_string(t.time().msec()));
  line("UTCOFFSET", std::to_string(options.utcOffsetMin));
  line("LOCALE", options.locale);
  if (options.alarms) {
    // Alarms are numbered from 1, one per period since the start. ALARM-TEXT shows only in the
    // opening part of each period.
    const int64_t current = info.uptimeMs / kAlarmPeriodMs + 1;
    if (info.uptimeMs % kAlarmPeriodMs < kAlarmTextMs)
      line("ALARM-TEXT", "Motion detected on camera " + std::to_string(info.camera));
    // Lists the latest alarms, oldest first; the lower bound of 1 shortens the list while few have
    // occurred.
    for (int64_t n = std::max<int64_t>(1, current - kAlarmLinesPerFrame + 1); n <= current; ++n) {
      // Derived from the start time and the number, so an alarm keeps the same time in every frame
      // that lists it.
      const QDateTime at =
          info.startUtc.addMSecs((n - 1) * kAlarmPeriodMs).addSecs(options.utcOffsetMin * 60);
      line("TEXT", std::to_string(n) + " : " + (DateText(at) + ' ' + TimeText(at)).toStdString() +
                       " motion on camera " + std::to_string(info.camera));
    }
  }
  if (options.vmd) {
    // Turning by 180 degrees swaps the corners as well: x from 10 to 26 becomes 54 to 70, keeping
    // x1 below x2.
    Zone z = ZoneOf(info.cameraFrameNo, info.camera);
    // Zones are in the picture as sent: an upside-down picture has its zone turned too.
    if (options.angle && *options.angle > 0) z = {80 - z.x2, 64 - z.y2, 80 - z.x1, 64 - z.y1};
    line("VMDZONE", "1," + std::to_string(z.x1) + "," + std::to_string(z.y1) + "," + std::to_string(z.x2) +
                        "," + std::to_string(z.y2));
  }
  if (options.angle) line("ANGLE", std::to_string(*options.angle));
  // Drops the line feed after the last entry.
  if (!c.empty()) c.pop_back();
  return c;
}

QImage DrawPicture(const Options& options, const FrameInfo& info) {
  const PictureSize size = SizeOf(info.res);
  QImage img(size.width, size.height, QImage::Format_RGB32);
  FillBackground(img, info.camera, info.cameraFrameNo);
  const int w = img.width(), h = img.height();
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);

  if (options.vmd) {
    // The moving object that the zone outlines.
    const Zone z = ZoneOf(info.cameraFrameNo, info.camera);
    // Scales grid cells to pixels, multiplying first to keep precision: 16 cells at width 704 give
    // 16 * 704 / 80 = 140.
    const QRect r(z.x1 * w / 80, z.y1 * h / 64, (z.x2 - z.x1) * w / 80, (z.y2 - z.y1) * h / 64);
    p.fillRect(r.adjusted(r.width() / 4, r.height() / 4, -r.width() / 4, -r.height() / 4),
               QColor(255, 140, 0));
  }

  QFont big(QStringLiteral("DejaVu Sans"));
  big.setBold(true);
  big.setPixelSize(h * 45 / 100);
  p.setFont(big);
  DrawOutlinedText(p, QRect(0, 0, w, h), Qt::AlignCenter, QString::number(info.camera), std::max(1, h / 120));

  QFont small(QStringLiteral("DejaVu Sans Mono"));
  small.setPixelSize(std::max(9, h / 16));
  p.setFont(small);
  // One and a half times the text height: a 576-line picture has 36-pixel text in a 54-pixel band.
  const int band = small.pixelSize() * 3 / 2;
  const QDateTime local = info.utc.addSecs(options.utcOffsetMin * 60);
  p.fillRect(QRect(0, h - band, w, band), QColor(0, 0, 0, 160));
  p.setPen(Qt::white);
  p.drawText(QRect(0, h - band, w, band), Qt::AlignCenter,
             local.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss.zzz")));
  p.fillRect(QRect(0, 0, w, band), QColor(0, 0, 0, 160));
  p.drawText(QRect(band / 3, 0, w - band / 3, band), Qt::AlignLeft | Qt::AlignVCenter,
             QString::fromStdString(options.site) +
                 QStringLiteral("  camera %1  frame %2").arg(info.camera).arg(info.cameraFrameNo + 1));
  // Painting must end before img is replaced below, since the painter is still attached to it.
  p.end();

  // A positive angle tells the viewer to turn the picture: send it as an
  // upside-down camera would, so it reads right only when the viewer turns it.
  if (options.angle && *options.angle > 0) img = img.mirrored(true, true);
  return img.convertToFormat(QImage::Format_BGR888);
}

// An empty result means failure. error may be null, in which case the reason is dropped.
std::string EncodeFrame(const Options& options, const FrameInfo& info, std::string* error) {
  try {
    const QImage img = DrawPicture(options, info);
    npk::TJPEGFileCompressor c;
    c.Quality = options.quality;
    c.Comment = BuildComment(options, info);
    c.GrayscaleOutput = options.grey;
    npk::TMemoryStream stream;
    c.CompressToStream(img, stream);
    const auto bytes = stream.Bytes();
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  } catch (const std::exception& e) {
    if (error) *error = e.what();
  }
  return {};
}

FrameSource::FrameSource(const Options& options)
    : options_(options), startUtc_(QDateTime::currentDateTimeUtc()) {
  // Started alongside startUtc_, because BuildComment adds whole alarm periods counted from this
  // uptime to that start time.
  uptime_.start();
}

FrameInfo FrameSource::InfoFor(int camera, Resolution res, int64_t cameraFrameNo) const {
  FrameInfo info;
  info.camera = camera;
  info.res = res;
  info.cameraFrameNo = cameraFrameNo;
  info.utc = QDateTime::currentDateTimeUtc();
  info.uptimeMs = uptime_.elapsed();
  info.startUtc = startUtc_;
  return info;
}

FrameBytes FrameSource::Next(int camera, Resolution res, int64_t cameraFrameNo, std::string* error) {
  if (!options_.pregen) {
    std::string jpeg = EncodeFrame(options_, InfoFor(camera, res, cameraFrameNo), error);
    if (jpeg.empty()) return nullptr;
    return std::make_shared<const std::string>(std::move(jpeg));
  }
  // Bounded: every camera at every resolution would be a few hundred megabytes.
  if (rings_.size() >= kMaxRings && !rings_.contains({camera, res})) rings_.erase(rings_.begin());
  // Creates an empty ring for a new key. The eviction above has to come first, so that this
  // reference can't be to the ring it removes. Frames already handed out survive an eviction
  // through their shared pointers.
  auto& ring = rings_[{camera, res}];
  if (ring.empty()) {
    for (int i = 0; i < kRingFrames; ++i) {
      std::string jpeg = EncodeFrame(options_, InfoFor(camera, res, i), error);
      if (jpeg.empty()) {
        // A partly filled ring would count as ready on the next call and be indexed past its end.
        // Clearing it makes that call encode from the start.
        ring.clear();
        return nullptr;
      }
      ring.push_back(std::make_shared<const std::string>(std::move(jpeg)));
    }
  }
  // The ring repeats without end: with 25 frames, frame 30 is entry 5.
  return ring[static_cast<size_t>(cameraFrameNo % kRingFrames)];
}

}  // namespace camserver
