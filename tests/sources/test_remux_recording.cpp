// Recording an RTSP camera as it arrives, against the RTSP test server:
// Matroska and MP4 after a clean stop, a SIGKILL, a full disk, a reconnection,
// parts by size and with audio. Every file must read in ffprobe, and its video
// packets must be the server's own (the picture data of each packet hashed
// like `ffmpeg -c copy -f framemd5` hashes the clip), from a key frame, each
// once and none missing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "../recording/RecordingTestSupport.h"
#include "MediaProbe.h"
#include "RtspTestServer.h"
#include "TestSupport.h"
#include "platform/TextConv.h"
#include "sources/RemuxRecorder.h"
#include "sources/RtspSource.h"

extern char** environ;

namespace npk {
namespace {

using npktest::RtspTestServer;
using npktest::WaitFor;

constexpr int kWaitMs = 30000;
constexpr int kGop = 25;  // the clips' key frame interval

// The picture data of every video packet (slices only: the payloader
// repeats parameter sets and drops access unit delimiters), one md5 each.
std::vector<std::string> PacketHashes(const std::string& file, bool annexB, bool hevc = false) {
  const std::string slices = hevc ? "filter_units=pass_types=0-31" : "filter_units=pass_types=1-5";
  const std::string filters = annexB ? slices : (hevc ? "hevc_mp4toannexb," : "h264_mp4toannexb,") + slices;
  const npktest::TProgramResult r =
      npktest::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-map", "0:v:0", "-c", "copy",
                           "-bsf:v", filters, "-f", "framemd5", "-"});
  std::vector<std::string> hashes;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t comma = line.rfind(',');
    if (comma != std::string::npos) hashes.push_back(line.substr(comma + 1 + (line[comma + 1] == ' ')));
  }
  return hashes;
}

// Where `got` starts in the looping clip: at a key frame, and each packet the
// clip's next one. -1 when it is not such a run.
int RunStart(const std::vector<std::string>& clip, const std::vector<std::string>& got) {
  if (clip.empty() || got.empty()) return -1;
  for (size_t start = 0; start < clip.size(); start += kGop) {
    bool all = true;
    for (size_t k = 0; k < got.size() && all; ++k) all = got[k] == clip[(start + k) % clip.size()];
    if (all) return static_cast<int>(start);
  }
  return -1;
}

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", s);
  return text;
}

int64_t FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

enum class Scenario {
  Clean,
  H265,
  Jpeg,
  Kill,
  FullDisk,
  Reconnect,
  Parts,
  Audio,
  G711,
  MaxFileSize,
  LowDisk,
  Removed
};

struct RecCase {
  const char* name;
  const char* extension;
  Scenario scenario;
};

void PrintTo(const RecCase& c, std::ostream* os) {
  *os << c.name;
}

// One panel: its source, its recorder, the events they post.
struct Rig {
  TPictureSlot slot;
  TSourceEventQueue events;
  std::vector<TSourceEvent> seen;
  std::unique_ptr<TRtspSource> source;
  std::shared_ptr<TRemuxRecorder> recorder;

  void Record(const std::string& path, TRemuxOptions options = {}, double maxFileSize = 0,
              double minDiskSpace = 0) {
    // The user's recording folder is the file's; the name is the page's.
    TRecordingSettings settings;
    settings.RecordingFolder = std::filesystem::path(path).parent_path().string();
    settings.DownloadFilename = std::filesystem::path(path).filename().string();
    settings.MinDiskSpace = minDiskSpace;
    settings.MaxFileSize = maxFileSize;
    recorder = std::make_shared<TRemuxRecorder>(settings, options, events);
  }
  void Connect(const std::string& url, bool audio = false) {
    TRtspConfig c;
    c.url = url;
    c.openTimeoutMs = c.readTimeoutMs = 20000;
    c.audio = audio;
    source = std::make_unique<TRtspSource>(c, slot, events);
    source->AttachRecorder(recorder);
    source->Start();
  }
  void Stop() {
    if (source) source->DetachRecorder();
    if (recorder) recorder->Stop();
    if (source) source->Stop();
  }
  std::vector<std::string> Texts(TSourceEventKind kind) {
    for (auto& e : events.TakeAll()) seen.push_back(std::move(e));
    std::vector<std::string> texts;
    for (const auto& e : seen)
      if (e.kind == kind) texts.push_back(e.text);
    return texts;
  }
  std::string All() {
    Texts(TSourceEventKind::Invalid);
    std::string all;
    for (const auto& e : seen) all += std::to_string(static_cast<int>(e.kind)) + " " + e.text + "\n";
    return all;
  }
  bool WaitVideo(uint64_t packets) {
    return WaitFor([&] { return recorder->Stats().videoPackets >= packets || !recorder->Recording(); },
                   kWaitMs);
  }
};

class RemuxRecording : public ::testing::TestWithParam<RecCase> {};

TEST_P(RemuxRecording, FilesReadAndHoldTheServersPacketsOnce) {
  const RecCase& c = GetParam();
  const bool mp4 = std::string(c.extension) == ".mp4";
  RtspTestServer server({"--paths", "sub,h265,mjpeg,withaudio,withg711"});
  ASSERT_TRUE(server.ok()) << server.Log();
  const QJsonObject clips =
      QJsonDocument::fromJson(QByteArray::fromStdString(server.Command("clips").substr(9))).object();
  const bool hevc = c.scenario == Scenario::H265;
  const std::vector<std::string> clip =
      PacketHashes(clips[hevc ? "/h265" : "/sub"].toString().toStdString(), true, hevc);
  ASSERT_EQ(clip.size(), 100u);

  QTemporaryDir dir;
  const std::string path = dir.filePath(QString("cam") + c.extension).toStdString();
  const std::string path2 = dir.filePath(QString("cam-2") + c.extension).toStdString();
  const char* cameraPath = c.scenario == Scenario::Audio  ? "/withaudio"
                           : c.scenario == Scenario::G711 ? "/withg711"
                           : c.scenario == Scenario::H265 ? "/h265"
                           : c.scenario == Scenario::Jpeg ? "/mjpeg"
                                                          : "/sub";
  const bool audio = c.scenario == Scenario::Audio || c.scenario == Scenario::G711;
  // Runs of consecutive packets: one per connection.
  std::vector<std::vector<std::string>> runs(1);
  Rig rig;

  switch (c.scenario) {
    case Scenario::Clean:
    case Scenario::H265:
    case Scenario::Jpeg:
    case Scenario::Audio:
    case Scenario::G711: {
      rig.Record(path);
      rig.Connect(server.url(cameraPath), audio);
      ASSERT_TRUE(rig.WaitVideo(60)) << rig.All();
      rig.Stop();
      EXPECT_EQ(rig.Texts(TSourceEventKind::RecordingEnded),
                std::vector<std::string>{"Downloaded file " + path});
      const std::vector<std::string> started = rig.Texts(TSourceEventKind::RecordingStarted);
      ASSERT_EQ(started.size(), 1u) << rig.All();
      if (c.scenario == Scenario::G711 && mp4)
        EXPECT_EQ(started[0], "Saving to: " + path +
                                  " (without its pcm_mulaw audio, which MP4 cannot hold: record to .mkv)");
      else
        EXPECT_EQ(started[0], "Saving to: " + path);
      const npktest::TMediaProbe probe = npktest::ProbeMedia(path);
      ASSERT_TRUE(probe.ok) << probe.error;
      EXPECT_EQ(static_cast<uint64_t>(probe.videoPackets), rig.recorder->Stats().videoPackets);
      const std::string codecs = c.scenario == Scenario::Audio          ? "h264,aac"
                                 : c.scenario == Scenario::G711 && !mp4 ? "h264,pcm_mulaw"
                                 : hevc                                 ? "hevc"
                                 : c.scenario == Scenario::Jpeg         ? "mjpeg"
                                                                        : "h264";
      EXPECT_EQ(probe.codecs, codecs);
      if (codecs.find(',') != std::string::npos) {
        EXPECT_GT(probe.audioPackets, 0);
      }
      // A clean close is a normal file: its length is known.
      EXPECT_FALSE(probe.duration.empty()) << path;
      EXPECT_GT(std::stod(probe.duration.empty() ? "0" : probe.duration), 1.5);
      // From zero, whatever the camera's clock said.
      EXPECT_GE(probe.start, 0.0);
      EXPECT_LT(probe.start, 0.1);
      const npktest::TProgramResult check = npktest::RunProgram({NPK_REC_PATH, "check", path});
      EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
      // The JPEG payload rebuilds each picture's headers: its packets are not the clip's bytes.
      if (c.scenario == Scenario::Jpeg) return;
      runs[0] = PacketHashes(path, false, hevc);
      EXPECT_EQ(check.out, path + ": ok, " + std::to_string(runs[0].size()) + " video packets, " +
                               std::to_string((runs[0].size() + kGop - 1) / kGop) + " key frames, " +
                               Seconds(static_cast<double>(runs[0].size()) / 25) + " s\n");
      break;
    }
    case Scenario::Kill: {
      pid_t pid = -1;
      std::vector<std::string> args{NPK_REMUX_CHILD_PATH, server.url("/sub"), path};
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
      // About two seconds of stream on disk, then a kill in the middle of the next piece.
      const bool grew = WaitFor([&] { return FileSize(path) >= 100000; }, kWaitMs);
      // Half a second of stream later: inside a cluster or fragment.
      const long at = server.FramesSent("/sub");
      WaitFor([&] { return server.FramesSent("/sub") >= at + 12; }, kWaitMs);
      kill(pid, SIGKILL);
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(grew) << "the child recorded nothing";
      const npktest::TMediaProbe probe = npktest::ProbeMedia(path);
      ASSERT_TRUE(probe.ok) << probe.error;
      runs[0] = PacketHashes(path, false);
      EXPECT_GE(runs[0].size(), 40u);
      // At most the last two seconds are lost: the frames the server sent to
      // the child, less those before its first key frame (under a second).
      long sent = -1;
      WaitFor(
          [&] {
            const QJsonObject stats =
                QJsonDocument::fromJson(QByteArray::fromStdString(server.Command("stats").substr(9)))
                    .object();
            for (const auto& play : stats["plays"].toArray())
              if (!play.toObject()["playing"].toBool()) sent = play.toObject()["frames"].toInt();
            return sent >= 0;
          },
          kWaitMs);
      ASSERT_GE(sent, 0) << "the server never saw the child go";
      EXPECT_LE(static_cast<long>(runs[0].size()), sent);
      EXPECT_GE(static_cast<long>(runs[0].size()) + kGop + 2 * 25, sent);
      // The reader says the file was cut, and what it kept.
      const npktest::TProgramResult check = npktest::RunProgram({NPK_REC_PATH, "check", path});
      EXPECT_EQ(check.exitCode, 1) << check.out << check.err;
      EXPECT_NE(check.out.find(path + ": not closed (cut by a crash or a full disk): no index\n"),
                std::string::npos)
          << check.out;
      EXPECT_NE(check.out.find(path + ": recovered " + std::to_string(runs[0].size()) + " video packets"),
                std::string::npos)
          << check.out;
      break;
    }
    case Scenario::FullDisk: {
      constexpr int64_t kCapacity = 120000;
      rectest::DiskFullScope full(kCapacity);
      rig.Record(path);
      rig.Connect(server.url("/sub"));
      ASSERT_TRUE(WaitFor([&] { return !rig.Texts(TSourceEventKind::RecordingEnded).empty(); }, kWaitMs))
          << rig.All();
      EXPECT_EQ(rig.Texts(TSourceEventKind::RecordingEnded),
                std::vector<std::string>{"Download terminated: cannot write " + path +
                                         ": No space left on device"});
      EXPECT_FALSE(rig.recorder->Recording());
      // The pictures go on.
      const uint64_t decoded = rig.source->Stats().framesDecoded;
      EXPECT_TRUE(WaitFor([&] { return rig.source->Stats().framesDecoded >= decoded + 10; }, kWaitMs));
      rig.Stop();
      EXPECT_LE(FileSize(path), kCapacity);
      const npktest::TMediaProbe probe = npktest::ProbeMedia(path);
      ASSERT_TRUE(probe.ok) << probe.error;
      runs[0] = PacketHashes(path, false);
      EXPECT_EQ(static_cast<uint64_t>(probe.videoPackets), runs[0].size());
      EXPECT_GE(runs[0].size(), 25u);
      break;
    }
    case Scenario::MaxFileSize: {
      // The guard closes the file cleanly.
      rig.Record(path, {}, 100000);
      rig.Connect(server.url("/sub"));
      ASSERT_TRUE(WaitFor([&] { return !rig.Texts(TSourceEventKind::RecordingEnded).empty(); }, kWaitMs))
          << rig.All();
      EXPECT_EQ(rig.Texts(TSourceEventKind::RecordingEnded),
                std::vector<std::string>{"Download terminated: file size has reached limit of " +
                                         NumberOfBytes(100000)});
      rig.Stop();
      const int64_t size = FileSize(path);
      EXPECT_GT(size, 100000);
      EXPECT_LT(size, 100000 + 65536);  // ends at the packet that passed it
      const npktest::TProgramResult check = npktest::RunProgram({NPK_REC_PATH, "check", path});
      EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
      runs[0] = PacketHashes(path, false);
      break;
    }
    case Scenario::LowDisk: {
      // Less free space than asked for: the file closes cleanly at once.
      rig.Record(path, {}, 0, 1e18);
      rig.Connect(server.url("/sub"));
      ASSERT_TRUE(WaitFor([&] { return !rig.Texts(TSourceEventKind::RecordingEnded).empty(); }, kWaitMs))
          << rig.All();
      EXPECT_EQ(rig.Texts(TSourceEventKind::RecordingEnded),
                std::vector<std::string>{"Download terminated: not enough disk space (must be " +
                                         NumberOfBytes(1e18) + ")"});
      rig.Stop();
      const npktest::TProgramResult check = npktest::RunProgram({NPK_REC_PATH, "check", path});
      EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
      runs[0] = PacketHashes(path, false);
      break;
    }
    case Scenario::Removed: {
      rig.Record(path);
      rig.Connect(server.url("/sub"));
      ASSERT_TRUE(rig.WaitVideo(30)) << rig.All();
      ASSERT_EQ(unlink(path.c_str()), 0);
      ASSERT_TRUE(WaitFor([&] { return !rig.Texts(TSourceEventKind::RecordingEnded).empty(); }, kWaitMs))
          << rig.All();
      EXPECT_EQ(rig.Texts(TSourceEventKind::RecordingEnded),
                std::vector<std::string>{"Download terminated: " + path + " was removed while recording"});
      // Nothing comes back under the name, and the pictures go on.
      const uint64_t decoded = rig.source->Stats().framesDecoded;
      EXPECT_TRUE(WaitFor([&] { return rig.source->Stats().framesDecoded >= decoded + 10; }, kWaitMs));
      rig.Stop();
      EXPECT_EQ(FileSize(path), -1);
      return;
    }
    case Scenario::Reconnect: {
      rig.Record(path);
      rig.Connect(server.url("/sub"));
      ASSERT_TRUE(rig.WaitVideo(40)) << rig.All();
      ASSERT_EQ(server.Command("stop"), "ok stop");
      ASSERT_TRUE(WaitFor([&] { return rig.source->Finished(); }, kWaitMs));
      rig.source->DetachRecorder();
      const uint64_t before = rig.recorder->Stats().videoPackets;
      ASSERT_EQ(server.Command("start"), "ok start");
      rig.Connect(server.url("/sub"));  // the owner's reconnection: a new source, the same recorder
      ASSERT_TRUE(rig.WaitVideo(before + 40)) << rig.All();
      rig.Stop();
      EXPECT_EQ(rig.Texts(TSourceEventKind::RecordingContinues),
                std::vector<std::string>{"Recording continues in " + path2});
      ASSERT_EQ(rig.recorder->Paths(), (std::vector<std::string>{path, path2}));
      int packets = 0;
      for (const auto& file : {path, path2}) {
        const npktest::TMediaProbe probe = npktest::ProbeMedia(file);
        EXPECT_TRUE(probe.ok) << file << ": " << probe.error;
        EXPECT_GE(probe.start, 0.0) << file;  // each part from zero
        EXPECT_LT(probe.start, 0.1) << file;
        packets += probe.videoPackets;
      }
      // (The hashes leave out a packet without picture data: the server's
      // stop can cut the last one after its parameter sets.)
      EXPECT_EQ(static_cast<uint64_t>(packets), rig.recorder->Stats().videoPackets);
      runs = {PacketHashes(path, false), PacketHashes(path2, false)};
      break;
    }
    case Scenario::Parts: {
      constexpr int64_t kLimit = 160000;
      TRemuxOptions options;
      options.partLimit = kLimit;
      rig.Record(path, options);
      rig.Connect(server.url("/sub"));
      ASSERT_TRUE(WaitFor([&] { return rig.recorder->Paths().size() >= 3; }, kWaitMs)) << rig.All();
      rig.Stop();
      const std::vector<std::string> paths = rig.recorder->Paths();
      const std::vector<std::string> continues = rig.Texts(TSourceEventKind::RecordingContinues);
      ASSERT_EQ(continues.size() + 1, paths.size());
      for (size_t k = 1; k < paths.size(); ++k) {
        EXPECT_EQ(paths[k], dir.filePath(QString("cam-%1%2").arg(k + 1).arg(c.extension)).toStdString());
        EXPECT_EQ(continues[k - 1], "Recording continues in " + paths[k]);
      }
      for (const auto& file : paths) {
        EXPECT_LE(FileSize(file), kLimit) << file;
        const npktest::TMediaProbe probe = npktest::ProbeMedia(file);
        EXPECT_TRUE(probe.ok) << file << ": " << probe.error;
        EXPECT_FALSE(probe.duration.empty()) << file;
        const std::vector<std::string> part = PacketHashes(file, false);
        // Each part opens at a key frame.
        EXPECT_GE(RunStart(clip, part), 0) << file;
        runs[0].insert(runs[0].end(), part.begin(), part.end());
      }
      EXPECT_EQ(runs[0].size(), rig.recorder->Stats().videoPackets);
      break;
    }
  }

  for (const auto& run : runs) {
    ASSERT_FALSE(run.empty());
    EXPECT_GE(RunStart(clip, run), 0) << "the packets are not the server's, from a key frame, each once";
  }
}

INSTANTIATE_TEST_SUITE_P(
    , RemuxRecording,
    ::testing::Values(
        RecCase{"MkvClean", ".mkv", Scenario::Clean}, RecCase{"Mp4Clean", ".mp4", Scenario::Clean},
        RecCase{"MkvH265", ".mkv", Scenario::H265}, RecCase{"Mp4H265", ".mp4", Scenario::H265},
        RecCase{"MkvJpeg", ".mkv", Scenario::Jpeg}, RecCase{"Mp4Jpeg", ".mp4", Scenario::Jpeg},
        RecCase{"MkvKilled", ".mkv", Scenario::Kill}, RecCase{"Mp4Killed", ".mp4", Scenario::Kill},
        RecCase{"MkvDiskFull", ".mkv", Scenario::FullDisk},
        RecCase{"Mp4DiskFull", ".mp4", Scenario::FullDisk},
        RecCase{"MkvReconnect", ".mkv", Scenario::Reconnect},
        RecCase{"Mp4Reconnect", ".mp4", Scenario::Reconnect}, RecCase{"MkvParts", ".mkv", Scenario::Parts},
        RecCase{"Mp4Parts", ".mp4", Scenario::Parts}, RecCase{"MkvAac", ".mkv", Scenario::Audio},
        RecCase{"Mp4Aac", ".mp4", Scenario::Audio}, RecCase{"MkvG711", ".mkv", Scenario::G711},
        RecCase{"Mp4G711", ".mp4", Scenario::G711}, RecCase{"MkvMaxFileSize", ".mkv", Scenario::MaxFileSize},
        RecCase{"Mp4MaxFileSize", ".mp4", Scenario::MaxFileSize},
        RecCase{"MkvLowDisk", ".mkv", Scenario::LowDisk}, RecCase{"Mp4LowDisk", ".mp4", Scenario::LowDisk},
        RecCase{"MkvRemoved", ".mkv", Scenario::Removed}, RecCase{"Mp4Removed", ".mp4", Scenario::Removed}),
    [](const auto& info) { return std::string(info.param.name); });

// The clip's packets fed straight to a recorder with the time stamps a
// camera could send: minutes of stream in a moment.
TEST(RemuxTiming, SegmentMinutesAndAJumpingCameraClock) {
  RtspTestServer server({"--paths", "sub"});
  ASSERT_TRUE(server.ok()) << server.Log();
  const std::string clipPath =
      QJsonDocument::fromJson(QByteArray::fromStdString(server.Command("clips").substr(9)))
          .object()["/sub"]
          .toString()
          .toStdString();
  AVFormatContext* format = nullptr;
  ASSERT_EQ(avformat_open_input(&format, clipPath.c_str(), nullptr, nullptr), 0);
  ASSERT_GE(avformat_find_stream_info(format, nullptr), 0);
  std::vector<AVPacket*> packets;
  for (;;) {
    AVPacket* p = av_packet_alloc();
    if (av_read_frame(format, p) < 0) {
      av_packet_free(&p);
      break;
    }
    packets.push_back(p);
  }
  ASSERT_EQ(packets.size(), 100u);

  QTemporaryDir dir;
  const std::string path = dir.filePath("cam.mkv").toStdString();
  TSourceEventQueue events;
  TRecordingSettings settings;
  settings.RecordingFolder = dir.path().toStdString();
  settings.DownloadFilename = "cam.mkv";
  settings.MinDiskSpace = 0;
  TRemuxOptions options;
  options.segmentMinutes = 1;
  std::vector<std::string> paths;
  {
    TRemuxRecorder recorder(settings, options, events);
    // 150 s at 25 pictures a second; the camera's clock starts far from zero
    // and jumps back by an hour after 70 s. Then the streams again (a new
    // picture size): 2 s more go to a part of their own.
    int64_t clock = 123456789;
    AVPacket* p = av_packet_alloc();
    uint64_t connection = recorder.StreamOpened({{0, format->streams[0]->codecpar, 1, 90000}});
    for (int n = 0; n < 152 * 25; ++n) {
      if (n == 150 * 25) connection = recorder.StreamOpened({{0, format->streams[0]->codecpar, 1, 90000}});
      ASSERT_EQ(av_packet_ref(p, packets[static_cast<size_t>(n) % packets.size()]), 0);
      p->pts = p->dts = clock;
      clock += n == 70 * 25 ? -3600 * 90000 : 3600;
      recorder.Packet(connection, *p);
      av_packet_unref(p);
    }
    av_packet_free(&p);
    recorder.Stop();
    paths = recorder.Paths();
  }
  for (AVPacket* p : packets) av_packet_free(&p);
  // Parts at the first key frame after each minute, and at the new streams.
  ASSERT_EQ(paths.size(), 4u);
  const char* durations[] = {"60.000", "60.000", "30.000", "2.000"};
  std::vector<std::string> continues;
  for (const auto& e : events.TakeAll())
    if (e.kind == TSourceEventKind::RecordingContinues) continues.push_back(e.text);
  EXPECT_EQ(continues, (std::vector<std::string>{"Recording continues in " + paths[1],
                                                 "Recording continues in " + paths[2],
                                                 "Recording continues in " + paths[3]}));
  avformat_close_input(&format);

  for (size_t k = 0; k < paths.size(); ++k) {
    const npktest::TProgramResult info = npktest::RunProgram({NPK_REC_PATH, "info", paths[k]});
    EXPECT_NE(info.out.find("duration: " + std::string(durations[k]) + " s\n"), std::string::npos)
        << info.out;
    EXPECT_EQ(info.out.find("gap:"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find(", 0.000 s to "), std::string::npos) << info.out;  // each from zero
    EXPECT_EQ(npktest::RunProgram({NPK_REC_PATH, "check", paths[k]}).exitCode, 0) << paths[k];
  }
}

// A camera whose video cannot be recorded says so at once, and writes nothing.
TEST(RemuxKinds, AStreamWithoutRecordableVideoEndsTheRecording) {
  QTemporaryDir dir;
  TSourceEventQueue events;
  TRecordingSettings settings;
  settings.RecordingFolder = dir.path().toStdString();
  settings.DownloadFilename = "cam.mkv";
  TRemuxRecorder recorder(settings, {}, events);
  AVCodecParameters* video = avcodec_parameters_alloc();
  video->codec_type = AVMEDIA_TYPE_VIDEO;
  video->codec_id = AV_CODEC_ID_VP8;
  recorder.StreamOpened({{0, video, 1, 90000}});
  avcodec_parameters_free(&video);
  EXPECT_FALSE(recorder.Recording());
  const auto taken = events.TakeAll();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].kind, TSourceEventKind::RecordingEnded);
  EXPECT_EQ(taken[0].text, "Download terminated: the camera's stream (vp8 video) cannot be recorded");
  EXPECT_TRUE(recorder.Paths().empty());
}

// The recording folder's rule for an RTSP camera's recorder: a page's folder
// beneath the user's, no link out of it, and a user's file kept.
TEST(RemuxKinds, APageRecordsOnlyBeneathTheRecordingFolderAndReplacesNothing) {
  const std::vector<uint8_t> jpeg = rectest::Frame(64, 48, "cam", 1);
  struct Case {
    std::string directory, filename;
    std::string recordedTo;  // beneath the folder; empty: refused
    std::string message;     // the first recording event; "{rec}" and "{out}"
  } cases[] = {
      {"gate", "cam.mkv", "gate/cam.mkv", "Saving to: {rec}/gate/cam.mkv"},
      {"", "holiday.mp4", "holiday-2.mp4",
       "Recording to {rec}/holiday-2.mp4: {rec}/holiday.mp4 exists and is kept"},
      {"{out}", "cam.mkv", "", "Download terminated: a page records only into the recording folder ({rec})"},
      {"", ".cam.mkv", "", "Download terminated: file name .cam.mkv starts with \".\""},
      {"out", "cam.mkv", "",
       "Download terminated: cannot create {rec}/out/cam.mkv: a link on the way leads out of the recording "
       "folder"},
  };
  for (const auto& k : cases) {
    QTemporaryDir dir;
    const std::string rec = dir.filePath("rec").toStdString(), out = dir.filePath("out").toStdString();
    std::filesystem::create_directories(rec);
    std::filesystem::create_directories(out);
    std::filesystem::create_directory_symlink(out, rec + "/out");
    rectest::WriteBytes(rec + "/holiday.mp4", {'m', 'y', ' ', 'v', 'i', 'd', 'e', 'o'});
    const auto expand = [&](std::string t) {
      for (const auto& [key, value] : {std::pair{"{rec}", rec}, std::pair{"{out}", out}})
        for (size_t at; (at = t.find(key)) != std::string::npos;)
          t.replace(at, std::string(key).size(), value);
      return t;
    };
    TSourceEventQueue events;
    TRecordingSettings settings;
    settings.RecordingFolder = rec;
    settings.DownloadDirectory = expand(k.directory);
    settings.DownloadFilename = k.filename;
    settings.MinDiskSpace = 0;
    TRemuxRecorder recorder(settings, {}, events);
    AVCodecParameters* video = avcodec_parameters_alloc();
    video->codec_type = AVMEDIA_TYPE_VIDEO;
    video->codec_id = AV_CODEC_ID_MJPEG;
    video->width = 64;
    video->height = 48;
    const uint64_t connection = recorder.StreamOpened({{0, video, 1, 90000}});
    avcodec_parameters_free(&video);
    AVPacket* packet = av_packet_alloc();
    ASSERT_EQ(av_new_packet(packet, static_cast<int>(jpeg.size())), 0);
    std::copy(jpeg.begin(), jpeg.end(), packet->data);
    packet->flags = AV_PKT_FLAG_KEY;
    packet->pts = packet->dts = 0;
    recorder.Packet(connection, *packet);
    av_packet_free(&packet);
    recorder.Stop();
    const auto taken = events.TakeAll();
    ASSERT_FALSE(taken.empty()) << k.filename;
    EXPECT_EQ(taken[0].text, expand(k.message)) << k.directory << " " << k.filename;
    EXPECT_EQ(recorder.Paths(), k.recordedTo.empty() ? std::vector<std::string>{}
                                                     : std::vector<std::string>{rec + "/" + k.recordedTo});
    EXPECT_EQ(rectest::ReadBytes(rec + "/holiday.mp4"),
              (std::vector<uint8_t>{'m', 'y', ' ', 'v', 'i', 'd', 'e', 'o'}));
    EXPECT_TRUE(std::filesystem::is_empty(out)) << k.directory << " " << k.filename;
  }
}

// Which names an RTSP camera records into, and what it says of the others.
TEST(RemuxKinds, ByExtensionAndTheRefusalOfJpegKinds) {
  const struct {
    const char* name;
    TRemuxContainer container;
    const char* refusal;  // nullptr: recorded
  } cases[] = {
      {"cam.mkv", TRemuxContainer::Matroska, nullptr},
      {"CAM.MP4", TRemuxContainer::Mp4, nullptr},
      {"*.mkv", TRemuxContainer::Matroska, nullptr},
      {"/rec/dir.mkv/cam.avi", TRemuxContainer::None,
       "Download terminated: recording to .avi needs a JPEG stream (an RTSP camera records to .mkv or .mp4)"},
      {"cam.jpg", TRemuxContainer::None,
       "Download terminated: recording to .jpg needs a JPEG stream (an RTSP camera records to .mkv or .mp4)"},
      {"true", TRemuxContainer::None,
       "Download terminated: recording to .mjp needs a JPEG stream (an RTSP camera records to .mkv or .mp4)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RemuxContainerOf(c.name), c.container) << c.name;
    const auto refusal = RtspRecordingRefusal(c.name);
    EXPECT_EQ(refusal.value_or("(none)"), c.refusal ? c.refusal : "(none)") << c.name;
  }
}

}  // namespace
}  // namespace npk
