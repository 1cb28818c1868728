#include "net/HttpChunked.h"

#include <algorithm>
#include <cstring>

namespace npk {

namespace {

int HexValue(uint8_t b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  return -1;
}

}  // namespace

void ChunkedDecoder::Fail(const char* why) {
  state_ = State::Failed;
  error_ = why;
}

size_t ChunkedDecoder::Decode(std::span<const uint8_t> in, uint8_t* out) {
  size_t produced = 0;
  size_t i = 0;
  // The size line has ended: its chunk's data follows, or the trailer after the last.
  auto sizeLineEnded = [this] {
    state_ = size_ == 0 ? State::Trailer : State::Data;
    digits_ = 0;
    lineBytes_ = 0;
  };
  auto nextChunk = [this] {
    state_ = State::Size;
    size_ = 0;
  };
  auto trailerByte = [this] {
    if (++trailerBytes_ <= kMaxChunkTrailer) return true;
    Fail("trailer too long");
    return false;
  };
  while (i < in.size() && state_ != State::Ended && state_ != State::Failed) {
    if (state_ == State::Data) {
      const auto n = static_cast<size_t>(std::min<uint64_t>(size_, in.size() - i));
      // Never ahead of the input: produced <= i.
      if (out + produced != in.data() + i) std::memmove(out + produced, in.data() + i, n);
      produced += n;
      i += n;
      size_ -= n;
      if (size_ == 0) state_ = State::DataCr;
      continue;
    }
    const uint8_t b = in[i++];
    switch (state_) {
      case State::Size:
        ++lineBytes_;
        if (const int v = HexValue(b); v >= 0) {
          if (++digits_ > kMaxChunkSizeDigits)
            Fail("chunk size too large");
          else
            size_ = size_ << 4 | static_cast<uint64_t>(v);
        } else if (digits_ == 0) {
          Fail("chunk size is not hexadecimal");
        } else if (b == '\r') {
          state_ = State::SizeLf;
        } else if (b == '\n') {
          sizeLineEnded();
        } else if (b == ';' || b == ' ' || b == '\t') {
          state_ = State::SizeRest;  // extensions (or blanks before them): skipped
        } else {
          Fail("chunk size is not hexadecimal");
        }
        break;
      case State::SizeRest:
        if (++lineBytes_ > kMaxChunkLine)
          Fail("chunk size line too long");
        else if (b == '\r')
          state_ = State::SizeLf;
        else if (b == '\n')
          sizeLineEnded();
        break;
      case State::SizeLf:
        if (b == '\n')
          sizeLineEnded();
        else
          Fail("chunk size line without its line end");
        break;
      case State::DataCr:
        if (b == '\r')
          state_ = State::DataLf;
        else if (b == '\n')
          nextChunk();
        else
          Fail("chunk data longer than its size");
        break;
      case State::DataLf:
        if (b == '\n')
          nextChunk();
        else
          Fail("chunk data without its line end");
        break;
      case State::Trailer:
        if (!trailerByte()) break;
        trailerEnding_ = b == '\r';
        state_ = b == '\r' ? State::TrailerLf : b == '\n' ? State::Ended : State::TrailerLine;
        break;
      case State::TrailerLine:
        if (!trailerByte()) break;
        if (b == '\r') {
          trailerEnding_ = false;
          state_ = State::TrailerLf;
        } else if (b == '\n') {
          state_ = State::Trailer;
        }
        break;
      case State::TrailerLf:
        if (!trailerByte()) break;
        if (b == '\n')
          state_ = trailerEnding_ ? State::Ended : State::Trailer;
        else
          Fail("trailer line without its line end");
        break;
      case State::Data:
      case State::Ended:
      case State::Failed:
      case State::Invalid:
        break;
    }
  }
  return produced;
}

}  // namespace npk
