// What recording an RTSP camera costs beside decoding it: the packets of the
// RTSP test server's clips (the main and the sub stream), once decoded and
// converted to RGB32 as a source does it, once remuxed into Matroska and MP4
// by TRemuxRecorder into a temporary directory. The CPU (user and system, all
// threads) of each pass, per packet, and the recording's share of the
// decoding's. Target: under 5 %.
//
//   bench_remux [--loops 8]
//
// The clips are encoded once into the build tree (rtsp-clips).
#include <sys/resource.h>

#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <QJsonDocument>
#include <QJsonObject>

#include "RtspTestServer.h"
#include "sources/RemuxRecorder.h"

namespace {

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Clip {
  AVFormatContext* format = nullptr;
  int stream = -1;
  std::vector<AVPacket*> packets;
  ~Clip() {
    for (AVPacket* p : packets) av_packet_free(&p);
    avformat_close_input(&format);
  }
};

bool Load(const std::string& path, Clip& clip) {
  if (avformat_open_input(&clip.format, path.c_str(), nullptr, nullptr) < 0) return false;
  if (avformat_find_stream_info(clip.format, nullptr) < 0) return false;
  clip.stream = av_find_best_stream(clip.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (clip.stream < 0) return false;
  for (;;) {
    AVPacket* p = av_packet_alloc();
    if (av_read_frame(clip.format, p) < 0) {
      av_packet_free(&p);
      break;
    }
    if (p->stream_index != clip.stream) {
      av_packet_free(&p);
      continue;
    }
    clip.packets.push_back(p);
  }
  return !clip.packets.empty();
}

// Decodes and converts every packet `loops` times, as a source does (slice
// threads, up to four for 1280 x 720 and more).
double DecodePass(const Clip& clip, int loops) {
  const AVCodecParameters* par = clip.format->streams[clip.stream]->codecpar;
  const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
  AVCodecContext* codec = avcodec_alloc_context3(decoder);
  avcodec_parameters_to_context(codec, par);
  codec->flags |= AV_CODEC_FLAG_LOW_DELAY;
  codec->thread_type = FF_THREAD_SLICE;
  codec->thread_count = int64_t{par->width} * par->height >= int64_t{1280} * 720 ? 4 : 1;
  avcodec_open2(codec, decoder, nullptr);
  AVFrame* frame = av_frame_alloc();
  SwsContext* scale = nullptr;
  std::vector<uint8_t> rgb(static_cast<size_t>(par->width) * par->height * 4);
  const double start = CpuSeconds();
  for (int loop = 0; loop < loops; ++loop) {
    for (AVPacket* p : clip.packets) {
      avcodec_send_packet(codec, p);
      while (avcodec_receive_frame(codec, frame) == 0) {
        scale = sws_getCachedContext(scale, frame->width, frame->height,
                                     static_cast<AVPixelFormat>(frame->format), frame->width, frame->height,
                                     AV_PIX_FMT_RGB32, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
        uint8_t* planes[4] = {rgb.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {frame->width * 4, 0, 0, 0};
        sws_scale(scale, frame->data, frame->linesize, 0, frame->height, planes, strides);
        av_frame_unref(frame);
      }
    }
  }
  const double spent = CpuSeconds() - start;
  sws_freeContext(scale);
  av_frame_free(&frame);
  avcodec_free_context(&codec);
  return spent;
}

// Remuxes every packet `loops` times into one recording (time stamps of 25
// pictures a second on the RTSP clock, as a camera sends them).
double RecordPass(const Clip& clip, int loops, const std::string& path, int& parts) {
  npk::TSourceEventQueue events;
  npk::TRecordingSettings settings;
  settings.DownloadFilename = path;
  settings.MinDiskSpace = 0;
  npk::TRemuxRecorder recorder(settings, {}, events);
  const AVStream* st = clip.format->streams[clip.stream];
  const uint64_t connection = recorder.StreamOpened({{clip.stream, st->codecpar, 1, 90000}});
  AVPacket* p = av_packet_alloc();
  int64_t n = 0;
  const double start = CpuSeconds();
  for (int loop = 0; loop < loops; ++loop) {
    for (const AVPacket* source : clip.packets) {
      av_packet_ref(p, source);
      p->pts = p->dts = n++ * 3600;
      recorder.Packet(connection, *p);
      av_packet_unref(p);
    }
  }
  recorder.Stop();
  const double spent = CpuSeconds() - start;
  av_packet_free(&p);
  parts = recorder.Stats().parts;
  for (const auto& e : events.TakeAll())
    if (e.kind == npk::TSourceEventKind::RecordingEnded && e.text.rfind("Downloaded", 0) != 0)
      std::fprintf(stderr, "bench_remux: %s\n", e.text.c_str());
  return spent;
}

}  // namespace

int main(int argc, char** argv) {
  int loops = 8;
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::strcmp(argv[i], "--loops") == 0) loops = std::max(1, std::atoi(argv[i + 1]));
  npktest::RtspTestServer server({"--paths", "sub,main"});
  if (!server.ok()) {
    std::fprintf(stderr, "bench_remux: the RTSP test server did not start:\n%s\n", server.Log().c_str());
    return 1;
  }
  const std::string answer = server.Command("clips");
  const QJsonObject clips = QJsonDocument::fromJson(QByteArray::fromStdString(answer.substr(9))).object();
  QTemporaryDir dir;
  std::printf("%-6s %-9s %8s %12s %12s %12s %8s\n", "clip", "container", "packets", "decode s", "record s",
              "record/pkt", "share");
  for (const char* name : {"/sub", "/main"}) {
    Clip clip;
    if (!Load(clips[name].toString().toStdString(), clip)) {
      std::fprintf(stderr, "bench_remux: cannot read the clip of %s\n", name);
      return 1;
    }
    const double decode = DecodePass(clip, loops);
    for (const char* extension : {".mkv", ".mp4"}) {
      int parts = 0;
      const std::string path = dir.filePath(QString("rec-") + (name + 1) + extension).toStdString();
      const double record = RecordPass(clip, loops, path, parts);
      const size_t packets = clip.packets.size() * static_cast<size_t>(loops);
      std::printf("%-6s %-9s %8zu %12.3f %12.3f %10.1f us %7.2f%%\n", name + 1, extension + 1, packets,
                  decode, record, record / static_cast<double>(packets) * 1e6, 100.0 * record / decode);
    }
  }
  return 0;
}
