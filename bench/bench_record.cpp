// Per-frame cost of recording against a bare libjpeg decode of the same
// 704x576 frame: the raw write as it is done (straight to the kernel, synced
// once a second), the same with a sync after every frame (the choice not
// taken), and the AVI writer with frames as received and re-encoded.
// Reading: a recording step far below one decode keeps 16 cameras at 25
// frames per second on one thread; a per-frame sync does not.
#include <benchmark/benchmark.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ReferenceDecoder.h"
#include "pipeline/mwajpeg.h"
#include "platform/Clock.h"
#include "recording/RecordForms.h"
#include "recording/RecordingFile.h"
#include "recording/avi.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes& Frame() {
  static const Bytes frame = [] {
    QImage image(704, 576, QImage::Format_BGR888);
    for (int y = 0; y < image.height(); ++y) {
      uint8_t* row = image.scanLine(y);
      for (int x = 0; x < image.width(); ++x) {
        // Smooth areas, edges and a little texture, about the bytes of a camera frame.
        const int v = x / 3 + y / 2 + ((x / 32 + y / 24) % 2) * 50 + (x * y) % 7;
        row[x * 3] = static_cast<uint8_t>(v), row[x * 3 + 1] = static_cast<uint8_t>(v + 40);
        row[x * 3 + 2] = static_cast<uint8_t>(200 - v);
      }
    }
    npk::TJPEGFileCompressor encoder;
    encoder.Quality = 75;
    encoder.Comment = "SITE-ID:Depot\nNUMBER:3\nNAME:Gate\nDATE:31/12/2026\nTIME:06:21:48\nMSec:417\n";
    npk::TMemoryStream out;
    encoder.CompressToStream(image, out);
    return Bytes(out.Bytes().begin(), out.Bytes().end());
  }();
  return frame;
}

std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/npkalto-bench-" + name;
}

void BM_BareDecode(benchmark::State& state) {
  npktest::ReferenceDecoder decoder;
  const Bytes& f = Frame();
  for (auto _ : state) {
    decoder.Decode(f.data(), f.size());
    benchmark::DoNotOptimize(decoder.Row(0));
  }
  state.SetLabel(std::to_string(f.size()) + " bytes");
}

void RawWrite(benchmark::State& state, int64_t syncIntervalMs) {
  const Bytes& f = Frame();
  const std::string path = TempPath("raw.mjp");
  int error = 0;
  npk::RemoveExistingFile(path);
  auto file = npk::CreatePosixFile({"", path}, error);
  if (!file) {
    state.SkipWithError("cannot create the file");
    return;
  }
  std::array<uint8_t, 6> head{};
  const size_t n = npk::MjpRecordHeader(f.size(), head);
  int64_t frames = 0;
  for (auto _ : state) {
    if (!file->Append({npk::TBytes(head.data(), n), f}) ||
        !file->SyncIfDue(npk::TickCountMs(), syncIntervalMs)) {
      state.SkipWithError("write failed");
      break;
    }
    if (++frames % 2048 == 0) file->Truncate(0);  // stay small
  }
  file->Close();
  std::filesystem::remove(path);
}

void BM_RawWriteSyncedEverySecond(benchmark::State& state) {
  RawWrite(state, npk::kRecordingSyncIntervalMs);
}
void BM_RawWriteSyncedEveryFrame(benchmark::State& state) {
  RawWrite(state, 0);
}

void AviWrite(benchmark::State& state, int width, int height) {
  const Bytes& f = Frame();
  int32_t w = width, h = height;
  npk::TAviWriter writer(w, h);
  writer.AviFileName = TempPath("rec.avi");
  int64_t frames = 0;
  for (auto _ : state) {
    if (frames++ % 2048 == 0) {
      state.PauseTiming();
      writer.AviClose();
      w = width, h = height;
      if (!writer.AviCreateFile() || !writer.AviWriteHeader()) state.SkipWithError("cannot create the file");
      state.ResumeTiming();
    }
    writer.AviResize = w > 0 || h > 0;
    if (!writer.AviWriteFrame(f) || !writer.AviWriteText("")) {
      state.SkipWithError("write failed");
      break;
    }
  }
  writer.AviClose();
  std::filesystem::remove(writer.AviFileName);
}

void BM_AviAsReceived(benchmark::State& state) {
  AviWrite(state, 0, 0);
}
void BM_AviReencodedTo352x288(benchmark::State& state) {
  AviWrite(state, 352, 288);
}

}  // namespace

BENCHMARK(BM_BareDecode);
BENCHMARK(BM_RawWriteSyncedEverySecond);
BENCHMARK(BM_RawWriteSyncedEveryFrame);
BENCHMARK(BM_AviAsReceived);
BENCHMARK(BM_AviReencodedTo352x288);
BENCHMARK_MAIN();
