/*
 * Builds test media by running ffmpeg as a separate program, feeds it through the application's
 * own recorder, ring and AVI writer, and reads the results back with ffmpeg and ffprobe, so
 * expected values come from outside the code under test. Clip hands out a path, which Record and
 * FillRing then read packet by packet; JPEG recordings skip ffmpeg and are assembled from
 * generated frames. Failed programs and unreadable inputs are reported as test failures. TWatch
 * gathers what a source produces, and its waits drain the queues before each look at the
 * condition.
 */
#include "ReviewTestSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <QDir>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "../recording/RecordingTestSupport.h"
#include "MediaProbe.h"
#include "TestSupport.h"
#include "platform/TextConv.h"
#include "recording/RecordForms.h"
#include "recording/avi.h"
#include "sources/RemuxRecorder.h"

namespace reviewtest {

namespace {

// Created on first use and removed when the process ends, so the paths that Clip caches stay valid
// for the whole run.
QTemporaryDir& ClipDir() {
  static QTemporaryDir dir;
  return dir;
}

std::string TwoDigits(int v) {
  char t[16];
  std::snprintf(t, sizeof t, "%02d", v);
  return t;
}

// The comment a camera writes into a frame: UTC date and time, with milliseconds.
std::string CommentAt(const std::string& name, int64_t utcMs, int number) {
  // Whole seconds go to the calendar fields and the remainder to MSec: 1773457920200 gives
  // 03:12:00 and MSec:200.
  const time_t s = static_cast<time_t>(utcMs / 1000);
  struct tm c {};
  gmtime_r(&s, &c);
  // tm_mon counts from 0 and tm_year from 1900, so 2 and 126 become 03 and 2026.
  const std::string date =
      TwoDigits(c.tm_mday) + "/" + TwoDigits(c.tm_mon + 1) + "/" + std::to_string(c.tm_year + 1900);
  const std::string time = TwoDigits(c.tm_hour) + ":" + TwoDigits(c.tm_min) + ":" + TwoDigits(c.tm_sec);
  return "SITE-ID:Depot\nNUMBER:" + std::to_string(number) + "\nNAME:" + name + "\nDATE:" + date +
         "\nTIME:" + time + "\nMSec:" + std::to_string(utcMs % 1000) + "\nUTCOFFSET:60\n";
}

}  // namespace

std::string Clip(const TClipSpec& spec) {
  // The lock is held while ffmpeg runs, so a second thread asking for the same clip waits for the
  // file instead of writing it at the same time.
  static std::mutex mutex;
  static std::map<std::string, std::string> made;
  // The key is also the file name, for example 160x120-10-140-10-libx264. A field added to
  // TClipSpec has to go in here too, or two different specs would share one clip.
  const std::string key = std::to_string(spec.width) + "x" + std::to_string(spec.height) + "-" +
                          std::to_string(spec.fps) + "-" + std::to_string(spec.seconds) + "-" +
                          std::to_string(spec.gop) + "-" + spec.codec;
  std::lock_guard lock(mutex);
  if (auto it = made.find(key); it != made.end()) return it->second;
  const std::string path = ClipDir().filePath(QString::fromStdString(key + ".mkv")).toStdString();
  std::vector<std::string> args = {"ffmpeg",
                                   "-nostdin",
                                   "-v",
                                   "error",
                                   "-y",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "testsrc2=size=" + std::to_string(spec.width) + "x" +
                                       std::to_string(spec.height) + ":rate=" + std::to_string(spec.fps),
                                   "-t",
                                   std::to_string(spec.seconds)};
  if (spec.codec == "mjpeg") {
    args.insert(args.end(), {"-c:v", "mjpeg", "-q:v", "5", "-pix_fmt", "yuvj420p"});
  } else {
    // Equal -g and -keyint_min with scene cuts off put a key frame at exactly every gop-th
    // picture, and zerolatency leaves out B-frames, so packets come in display order. The packet
    // numbers that the export tests expect rest on both.
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g",
                             std::to_string(spec.gop), "-keyint_min", std::to_string(spec.gop),
                             "-sc_threshold", "0", "-pix_fmt", "yuv420p"});
  }
  args.push_back(path);
  const npktest::TProgramResult r = npktest::RunProgram(args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  made[key] = path;
  return path;
}

std::vector<std::string> Record(const TRecordSpec& spec) {
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, spec.clip.c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "cannot read " << spec.clip;
    return {};
  }
  // avformat_close_input wants the address of a pointer, so the deleter passes that of its own
  // copy. The owner closes the input on every way out from here.
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> in(
      raw, [](AVFormatContext* c) { avformat_close_input(&c); });
  avformat_find_stream_info(in.get(), nullptr);
  const int video = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVStream* st = in->streams[video];
  npk::TSourceEventQueue events;
  npk::TRecordingSettings settings;
  settings.DownloadFilename = spec.filename;
  settings.RecordingFolder = spec.directory;
  settings.MinDiskSpace = 0;
  settings.MaxFileSize = 0;
  // The recorder's clock is this variable, captured by reference, so recorded times follow the
  // packets and not the speed of the test. It is declared before the recorder and therefore
  // outlives it.
  npk::TWallUs wall = spec.startUs;
  npk::TRemuxOptions options;
  options.segmentMinutes = spec.segmentMinutes;
  options.camera = spec.camera;
  options.wallClock = [&wall] { return npk::TimePointOf(wall); };
  npk::TRemuxRecorder recorder(settings, options, events);
  // The codec parameters still belong to the open input. They are passed again at each
  // reconnection, so the input has to stay open until the loop is done.
  const std::vector<npk::TRemuxStream> streams = {
      {video, st->codecpar, st->time_base.num, st->time_base.den}};
  uint64_t connection = recorder.StreamOpened(streams);
  size_t nextReconnect = 0;
  npk::TWallUs shift = 0;
  int64_t first = AV_NOPTS_VALUE;
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(in.get(), packet) >= 0) {
    if (packet->stream_index == video) {
      // Times count from the first video packet, which makes startUs the time of the first picture
      // even if the clip's timestamps don't begin at 0.
      if (first == AV_NOPTS_VALUE) first = packet->pts;
      const npk::TWallUs t = av_rescale_q(packet->pts - first, st->time_base, AVRational{1, 1000000});
      const bool key = packet->flags & AV_PKT_FLAG_KEY;
      // Only a key frame can open the new connection, since pictures before one could not be
      // decoded. The times are taken in order, one for each key frame at most, so reconnectAt must
      // ascend.
      if (key && nextReconnect < spec.reconnectAt.size() &&
          t >= static_cast<npk::TWallUs>(spec.reconnectAt[nextReconnect] * 1e6)) {
        recorder.StreamEnded(connection);
        // Gaps add up and apply to all later packets. With a reconnection at 70 s and a gap of 20
        // s, the key frame at 70 s of the clip is recorded at startUs + 90 s.
        shift += spec.gapUs;
        connection = recorder.StreamOpened(streams);
        ++nextReconnect;
      }
      // Set before the packet is handed over, so a clock reading made during the call gives this
      // packet's time.
      wall = spec.startUs + t + shift;
      recorder.Packet(connection, *packet);
    }
    // Packets of other streams are released here too; the one AVPacket is reused for every read.
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  // Stopping comes before the events and paths are read, so that whatever it reports or finishes
  // is included.
  recorder.Stop();
  for (const auto& e : events.TakeAll())
    if (e.text.starts_with("Download terminated")) ADD_FAILURE() << e.text;
  return recorder.Paths();
}

std::string RecordOne(const std::string& clip, const std::string& directory, const std::string& name,
                      npk::TWallUs startUs) {
  TRecordSpec spec;
  spec.clip = clip;
  spec.directory = directory;
  spec.filename = name;
  spec.startUs = startUs;
  const std::vector<std::string> parts = Record(spec);
  // A clip that was split fails the test here, yet the first part is still returned so the caller
  // can go on.
  EXPECT_EQ(parts.size(), 1u) << name;
  return parts.empty() ? std::string() : parts.front();
}

TReconnectedRecording::TReconnectedRecording() {
  // In order: width, height, pictures a second, seconds and key frame distance. That makes 1400
  // packets, packet n showing n/10 s of the clip, with key frames at 60 s and 70 s where parts can
  // begin. Packet 700 is the first after the reconnection.
  clip = Clip({160, 120, 10, 140, 10});
  TRecordSpec spec;
  spec.clip = clip;
  spec.directory = dir.path().toStdString();
  spec.filename = "gate.mkv";
  spec.startUs = kT0;
  spec.segmentMinutes = 1;
  spec.reconnectAt = {70};
  spec.gapUs = 20 * npk::kUsPerSecond;
  parts = Record(spec);
}

void FillRing(npk::TReplayRing& ring, const std::string& clip, npk::TWallUs startUs) {
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, clip.c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "cannot read " << clip;
    return;
  }
  avformat_find_stream_info(raw, nullptr);
  // Stream 0 is taken and packets are not filtered by stream, which fits clips from Clip, as they
  // hold a single video stream.
  const AVStream* st = raw->streams[0];
  ring.SetStream(st->codecpar, "Gate");
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(raw, packet) >= 0) {
    // The timestamp is used as it stands, without subtracting the first one as Record does, so
    // startUs is the first picture's time when the clip begins at 0.
    ring.Push(*packet, st->time_base.num, st->time_base.den,
              startUs + av_rescale_q(packet->pts, st->time_base, AVRational{1, 1000000}));
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&raw);
}

std::vector<std::vector<uint8_t>> JpegFrames(const TJpegSpec& spec) {
  std::vector<std::vector<uint8_t>> frames;
  int64_t t = spec.startUtcMs;
  for (int k = 0; k < spec.count; ++k) {
    // A jump moves this frame and all later ones. With steps of 200 ms and jumps {5: 1000}, frame
    // 4 is at 800 ms, frame 5 at 2000 ms and frame 6 at 2200 ms.
    if (auto it = spec.jumps.find(k); it != spec.jumps.end()) t += it->second;
    frames.push_back(rectest::Frame(spec.width, spec.height, CommentAt(spec.name, t, 3), k));
    t += spec.stepMs;
  }
  return frames;
}

void MakeJpegRecording(const TJpegSpec& spec) {
  // Tests call the same function for the bytes they expect, so file and expectation come from one
  // spec.
  const std::vector<std::vector<uint8_t>> frames = JpegFrames(spec);
  const std::string ext = npk::LowerCase(npk::FileExtension(spec.path));
  if (ext == ".avi") {
    int32_t w = 0, h = 0;
    npk::TAviWriter writer(w, h);
    writer.AviFileName = spec.path;
    // ASSERT_TRUE returns from this function only, and needs it to be void; the calling test
    // carries on after a failure.
    ASSERT_TRUE(writer.AviCreateFile() && writer.AviWriteHeader()) << writer.LastError();
    for (size_t k = 0; k < frames.size(); ++k) {
      writer.AviResize = false;
      // The numbered text travels with its frame, so a test can tell which source frame a copied
      // one was.
      ASSERT_TRUE(writer.AviWriteFrame(frames[k]) &&
                  writer.AviWriteText(spec.name + " " + std::to_string(k)));
    }
    writer.AviClose();
    return;
  }
  std::vector<uint8_t> bytes;
  for (const auto& f : frames) {
    // For .mjp a header goes before each frame, of which only the first n of the 6 bytes are used.
    // Any other extension gets the bare frames back to back.
    if (ext == ".mjp") {
      std::array<uint8_t, 6> head{};
      const size_t n = npk::MjpRecordHeader(f.size(), head);
      bytes.insert(bytes.end(), head.begin(), head.begin() + static_cast<long>(n));
    }
    bytes.insert(bytes.end(), f.begin(), f.end());
  }
  rectest::WriteBytes(spec.path, bytes);
}

namespace {
QImage RawPicture(const std::vector<std::string>& args, int width, int height) {
  const npktest::TProgramResult r = npktest::RunProgram(args);
  const size_t bytes = static_cast<size_t>(width) * height * 4;
  // The size is checked besides the exit code because the copy below reads exactly height rows of
  // width * 4 bytes: 76800 for 160 x 120. Short output gives a null image, which the comparison
  // functions treat as wholly different.
  if (r.exitCode != 0 || r.out.size() != bytes) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    ADD_FAILURE() << line << ": " << r.err << " (" << r.out.size() << " bytes)";
    return {};
  }
  QImage image(width, height, QImage::Format_RGB32);
  // ffmpeg's bgra bytes match the memory layout of Format_RGB32 on a little-endian machine, so
  // rows are copied without conversion.
  for (int y = 0; y < height; ++y)
    std::memcpy(image.scanLine(y), r.out.data() + static_cast<size_t>(y) * width * 4,
                static_cast<size_t>(width) * 4);
  return image;
}
}  // namespace

QImage FfmpegPicture(const std::string& file, double seconds, int width, int height) {
  char at[32];
  // Negative times are raised to 0, and six decimals keep the microseconds. As -ss stands before
  // -i, ffmpeg seeks in the input and then decodes up to the time.
  std::snprintf(at, sizeof at, "%.6f", std::max(seconds, 0.0));
  return RawPicture({"ffmpeg", "-nostdin", "-v", "error", "-ss", at, "-i", file, "-frames:v", "1", "-f",
                     "rawvideo", "-pix_fmt", "bgra", "-"},
                    width, height);
}

QImage FfmpegFrame(const std::string& file, int index, int width, int height) {
  // Selects by counting decoded pictures from the start, so timestamps play no part. The comma is
  // escaped because a bare one would end the filter.
  return RawPicture(
      {"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-vf", "select=eq(n\\," + std::to_string(index) + ")",
       "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra", "-"},
      width, height);
}

double DifferentShare(const QImage& a, const QImage& b, int threshold) {
  // Null or unequal pictures count as entirely different, so a failed decode cannot pass for a
  // match.
  if (a.size() != b.size() || a.isNull()) return 1;
  const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
  int64_t differing = 0;
  for (int row = 0; row < x.height(); ++row) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    // A pixel counts once however many channels differ, and only above the threshold: at 32, a
    // difference of 32 is ignored and 33 counts.
    for (int col = 0; col < x.width(); ++col)
      differing += std::abs(qRed(p[col]) - qRed(q[col])) > threshold ||
                   std::abs(qGreen(p[col]) - qGreen(q[col])) > threshold ||
                   std::abs(qBlue(p[col]) - qBlue(q[col])) > threshold;
  }
  return static_cast<double>(differing) / (static_cast<double>(x.width()) * x.height());
}

double MeanDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.isNull()) return 255;
  const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
  double sum = 0;
  for (int row = 0; row < x.height(); ++row) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int col = 0; col < x.width(); ++col)
      sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col])) +
             std::abs(qBlue(p[col]) - qBlue(q[col]));
  }
  // Averaged over channels as well as pixels: red alone off by 30 everywhere gives 10.
  return sum / (3.0 * x.width() * x.height());
}

TWatch::TWatch() = default;

void TWatch::Drain() {
  for (auto& e : events.TakeAll()) seen.push_back(std::move(e));
  // Empties the slot. Each picture is counted, but only the newest is kept.
  while (auto p = slot.Take()) {
    last = std::move(p);
    ++pictures;
  }
}

bool TWatch::WaitPicture(npk::TWallUs t, int timeoutMs) {
  // Only the newest picture after each drain is compared, so one overtaken within the same drain
  // is not noticed. A picture left from an earlier drain can match at once.
  return WaitFor([&] { return last && std::abs(WallOf(*last) - t) < 1000; }, timeoutMs);
}

bool TWatch::WaitFor(const std::function<bool()>& cond, int timeoutMs) {
  return npktest::WaitFor(
      [&] {
        Drain();
        return cond();
      },
      timeoutMs);
}

std::vector<std::string> TWatch::Texts(npk::TSourceEventKind kind) {
  Drain();
  std::vector<std::string> out;
  // Nothing clears seen, so this covers the events since the watch was made, not just new ones.
  for (const auto& e : seen)
    if (e.kind == kind) out.push_back(e.text);
  return out;
}

npk::TWallUs TWatch::LastTime() const {
  // 0 means no picture yet. This does not drain, so it tells the state as of the last wait or
  // drain.
  return last ? WallOf(*last) : 0;
}

npk::TWallUs WallOf(const npk::TSlotPicture& p) {
  return npk::WallUsOf(p.info.wallClock);
}

std::vector<std::string> PacketHashes(const std::string& file) {
  // The filters give MP4 and Matroska the same Annex B form and pass only NAL types 1 to 5, the
  // slices. Parameter sets and other units that differ between containers therefore don't change
  // the hashes. This works for H.264 only.
  const npktest::TProgramResult r =
      npktest::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-map", "0:v:0", "-c", "copy",
                           "-bsf:v", "h264_mp4toannexb,filter_units=pass_types=1-5", "-f", "framemd5", "-"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> hashes;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t comma = line.rfind(',');
    // The hash is the last field of a line; the space that ffmpeg may put after the comma is
    // skipped.
    if (comma != std::string::npos) hashes.push_back(line.substr(comma + 1 + (line[comma + 1] == ' ')));
  }
  return hashes;
}

std::vector<TProbedPacket> ProbePackets(const std::string& file) {
  const npktest::TProgramResult r =
      npktest::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                           "packet=dts_time,pts_time,flags", "-of", "csv=p=0", file});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<TProbedPacket> out;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    TProbedPacket p;
    char flags[16] = {};
    // ffprobe prints fields in its own order, pts before dts, whatever order was asked for. Lines
    // without two numbers, such as those with N/A, are dropped.
    if (std::sscanf(line.c_str(), "%lf,%lf,%15s", &p.pts, &p.dts, flags) < 2) continue;
    p.key = flags[0] == 'K';
    out.push_back(p);
  }
  return out;
}

}  // namespace reviewtest
