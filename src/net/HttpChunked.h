// A chunked HTTP body (Transfer-Encoding: chunked) undone as its bytes
// arrive: chunk-size [; extensions] CRLF, the data, CRLF, ..., then a chunk
// of size 0, trailer lines and an empty line. Pure and incremental: fed from
// memory in pieces of any size, it keeps a few counters between them, never
// the data. Everything here comes from the network, so every size line,
// chunk size and trailer is bounded; a bare LF is taken for CRLF, as the
// common clients do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace npk {

// Longest chunk-size line, extensions included, and the most bytes of
// trailer lines after the last chunk.
inline constexpr size_t kMaxChunkLine = 4096;
inline constexpr size_t kMaxChunkTrailer = 16 * 1024;
// Hex digits of a chunk size, leading zeros included: 16 fit 64 bits.
inline constexpr size_t kMaxChunkSizeDigits = 16;

class ChunkedDecoder {
 public:
  void Reset() { *this = ChunkedDecoder(); }
  // Consumes `in` and writes the data it carries to `out`, which has room for
  // in.size() bytes and may be in.data() itself (the data moves towards the
  // front): returns the bytes written. After the end or an error the rest is
  // consumed and nothing more is written.
  size_t Decode(std::span<const uint8_t> in, uint8_t* out);
  // The last chunk and its trailer have arrived: the body is complete.
  bool Ended() const { return state_ == State::Ended; }
  bool Failed() const { return state_ == State::Failed; }
  // Why the framing was refused ("chunk size is not hexadecimal"); empty while it reads.
  const std::string& Error() const { return error_; }

 private:
  enum class State {
    Invalid,
    Size,         // the chunk size's hex digits
    SizeRest,     // blanks or extensions after the size, up to the line's end
    SizeLf,       // the LF after the size line's CR
    Data,         // the chunk's data
    DataCr,       // the CR (or bare LF) after the data
    DataLf,       // the LF after it
    Trailer,      // at the start of a trailer line, or the empty line that ends the body
    TrailerLine,  // inside a trailer line
    TrailerLf,    // the LF after a CR in the trailer
    Ended,
    Failed,
  };
  void Fail(const char* why);

  State state_ = State::Size;
  uint64_t size_ = 0;           // of the chunk being read; what is left of its data
  size_t digits_ = 0;           // of its size
  size_t lineBytes_ = 0;        // of the size line so far
  size_t trailerBytes_ = 0;     // of all trailer lines so far
  bool trailerEnding_ = false;  // the CR being matched ends the body (an empty line)
  std::string error_;
};

}  // namespace npk
