// Feeds arbitrary bytes to the JPEG decoder as the viewer configures it. A
// decode may fail with EJPEGError; it must never crash, hang or leak. One
// decoder serves every input, as in the viewer, so state left behind by a
// failed frame is fuzzed too. The first byte picks the stream kind and the
// grey mode, so both source paths and both picture forms are reached.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "pipeline/mwajpeg.h"

namespace {

npk::TJPEGFileDecompressor& Decoder() {
  static npk::TJPEGFileDecompressor* decoder = [] {
    auto* d = new npk::TJPEGFileDecompressor;
    npk::ConfigureForLiveVideo(*d);
    d->OnWarning = [](const std::string&) {};
    d->OnJPEGComment = [](npk::TJPEGBase&, const char* comment) {
      volatile size_t n = std::strlen(comment);
      (void)n;
    };
    return d;
  }();
  return *decoder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  npk::TJPEGFileDecompressor& decoder = Decoder();
  const uint8_t mode = data[0];
  const std::span<const uint8_t> jpeg(data + 1, size - 1);
  decoder.GrayScaleOutput = (mode & 1) != 0;
  try {
    if (mode & 2) {
      const QImage image = decoder.DecodeToBitmap(jpeg);
      if (image.isNull()) __builtin_trap();
    } else {
      npk::TMemoryStream stream(jpeg);
      const QImage image = decoder.DecodeToBitmap(stream);
      if (image.isNull()) __builtin_trap();
    }
  } catch (const npk::EJPEGError&) {
  }
  return 0;
}
