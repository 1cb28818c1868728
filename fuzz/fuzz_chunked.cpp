// Drives the de-chunker as a connection does, in place, in pieces whose
// sizes the first two bytes pick, and checks it against one decode of the
// whole input into another buffer: the same data, end and refusal, and never
// more written than read.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/HttpChunked.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t first = 1 + data[0] % 64, then = 1 + data[1] % 4096;
  const std::span<const uint8_t> wire(data + 2, size - 2);

  npk::ChunkedDecoder whole;
  std::vector<uint8_t> out(wire.size());
  const size_t wholeBytes = whole.Decode(wire, out.data());
  if (wholeBytes > wire.size()) std::abort();

  npk::ChunkedDecoder pieces;
  std::vector<uint8_t> buffer(wire.begin(), wire.end());
  size_t kept = 0;
  for (size_t at = 0, piece = first; at < buffer.size(); at += piece, piece = then) {
    const size_t n = std::min(piece, buffer.size() - at);
    const size_t produced =
        pieces.Decode(std::span<const uint8_t>(buffer.data() + at, n), buffer.data() + at);
    if (produced > n) std::abort();
    // What each piece kept moves to the front, as the receive buffer holds it.
    std::memmove(buffer.data() + kept, buffer.data() + at, produced);
    kept += produced;
  }
  if (kept != wholeBytes || (kept > 0 && std::memcmp(buffer.data(), out.data(), kept) != 0)) std::abort();
  if (pieces.Ended() != whole.Ended() || pieces.Failed() != whole.Failed() || pieces.Error() != whole.Error())
    std::abort();
  if (whole.Failed() == whole.Error().empty()) std::abort();
  return 0;
}
