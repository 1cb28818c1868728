// What the RTSP benchmarks share: the process's CPU time and memory, a
// percentile, and the bare decode of a clip's packets with the sources'
// decoder settings, the figure their CPU is compared with.
#pragma once

#include <sys/resource.h>

#include <QSize>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace npkbench {

using Clock = std::chrono::steady_clock;

inline double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

inline long StatusKb(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
  return -1;
}

inline double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

// The clip's packets through the same decoder settings as a source's (and
// the same conversion when `wanted` is not empty): `frames` pictures flat
// out on one decoder, or, with `fps`, `decoders` decoders on threads of their
// own paced like the streams for `seconds` (a picture decoded now and then
// finds colder caches and a slower core than one decoded right after the
// last). CPU seconds per picture.
inline double BareDecodeSeconds(const std::string& clip, uint64_t frames, int threads, QSize wanted,
                                int decoders = 1, int fps = 0, int seconds = 0) {
  std::atomic<uint64_t> total{0};
  auto decode = [&] {
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    AVCodecContext* ctx = nullptr;
    SwsContext* sws = nullptr;
    std::vector<uint8_t> out;
    uint64_t done = 0;
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    auto more = [&] { return fps > 0 ? Clock::now() < end : done < frames; };
    while (more()) {
      AVFormatContext* fmt = nullptr;
      if (avformat_open_input(&fmt, clip.c_str(), nullptr, nullptr) < 0) {
        std::fprintf(stderr, "bench_rtsp: cannot open %s\n", clip.c_str());
        break;
      }
      if (!ctx) {
        avformat_find_stream_info(fmt, nullptr);
        const AVCodec* dec = avcodec_find_decoder(fmt->streams[0]->codecpar->codec_id);
        ctx = avcodec_alloc_context3(dec);
        avcodec_parameters_to_context(ctx, fmt->streams[0]->codecpar);
        ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
        ctx->thread_type = FF_THREAD_SLICE;
        ctx->thread_count = threads;
        avcodec_open2(ctx, dec, nullptr);
      }
      while (more() && av_read_frame(fmt, pkt) >= 0) {
        avcodec_send_packet(ctx, pkt);
        av_packet_unref(pkt);
        while (avcodec_receive_frame(ctx, frame) == 0) {
          ++done;
          if (!wanted.isEmpty()) {
            sws = sws_getCachedContext(
                sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), wanted.width(),
                wanted.height(), AV_PIX_FMT_RGB32, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
            out.resize(static_cast<size_t>(wanted.width()) * 4 * static_cast<size_t>(wanted.height()));
            uint8_t* planes[4] = {out.data(), nullptr, nullptr, nullptr};
            const int strides[4] = {wanted.width() * 4, 0, 0, 0};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
          }
          av_frame_unref(frame);
          if (fps > 0) std::this_thread::sleep_until(start + done * std::chrono::microseconds(1000000 / fps));
        }
      }
      avformat_close_input(&fmt);
    }
    sws_freeContext(sws);
    avcodec_free_context(&ctx);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    total += done;
  };
  const double cpu0 = CpuSeconds();
  if (fps > 0) {
    std::vector<std::thread> pool;
    for (int i = 0; i < decoders; ++i) pool.emplace_back(decode);
    for (auto& t : pool) t.join();
  } else {
    decode();
  }
  const double cpu = CpuSeconds() - cpu0;
  return total ? cpu / static_cast<double>(total) : 0;
}

}  // namespace npkbench
