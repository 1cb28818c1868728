// The de-chunker, fed every input in pieces of every size (and in place, as
// the connection feeds it): the same data, the same end, the same refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/HttpChunked.h"

using npk::ChunkedDecoder;

namespace {

// What one run over a wire text left behind. All three fields are compared between piece sizes, so
// a decoder that gives the right data but a different end or error still fails.
struct Decoded {
  std::string data;
  bool ended = false;
  std::string error;
};

// Fed in pieces of `piece` bytes, each decoded in place.
Decoded Decode(const std::string& wire, size_t piece) {
  // One decoder serves all the pieces, so a size line, a line end or a chunk cut between two calls
  // has to be carried over in its state.
  ChunkedDecoder d;
  std::vector<uint8_t> bytes(wire.begin(), wire.end());
  Decoded out;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    const size_t n = std::min(piece, bytes.size() - at);
    // Input and output start at the same address. That works only while the decoder never writes
    // past what it has read, and the check below holds it to no more bytes out than in.
    const size_t produced = d.Decode(std::span<const uint8_t>(bytes.data() + at, n), bytes.data() + at);
    EXPECT_LE(produced, n);
    out.data.append(reinterpret_cast<const char*>(bytes.data() + at), produced);
  }
  out.ended = d.Ended();
  out.error = d.Error();
  // Failed() and a non-empty error text have to go together, on good input as well as bad.
  EXPECT_EQ(d.Failed(), !out.error.empty());
  return out;
}

// Every piece size from one byte to the whole input gives the same result.
Decoded DecodeEveryWay(const std::string& wire) {
  // The lower bound keeps the step at one or more even for an empty wire, where the loop in Decode
  // does not run at all.
  const Decoded whole = Decode(wire, std::max<size_t>(1, wire.size()));
  // The full length is left out here because the run above has covered it.
  for (size_t piece = 1; piece < wire.size(); ++piece) {
    const Decoded d = Decode(wire, piece);
    EXPECT_EQ(d.data, whole.data) << "pieces of " << piece;
    EXPECT_EQ(d.ended, whole.ended) << "pieces of " << piece;
    EXPECT_EQ(d.error, whole.error) << "pieces of " << piece;
  }
  return whole;
}

std::string Binary() {
  std::string s;
  // Since 7 is odd, any 256 steps in a row give every byte value once: i = 75 gives 525, which is
  // 13, a CR. The 600 bytes are 258 in hex, the size line the test below puts before them.
  for (int i = 0; i < 600; ++i) s += static_cast<char>(i * 7 & 0xFF);  // CR, LF and FF D8 among them
  return s;
}

}  // namespace

TEST(ChunkedDecoder, TakesWhatServersSend) {
  const std::string bin = Binary();
  // A row with ended false is not an error: the input merely stops before the closing zero chunk
  // and its blank line, and the data so far is already handed out.
  const struct {
    const char* what;
    std::string wire, data;
    bool ended;
  } rows[] = {
      {"one chunk, the end", "5\r\nhello\r\n0\r\n\r\n", "hello", true},
      {"several, hex in either case, leading zeros", "3\r\nabc\r\nA\r\n0123456789\r\n000b\r\nHello world\r\n",
       "abc0123456789Hello world", false},
      {"binary data holding line ends", "258\r\n" + bin + "\r\n0\r\n\r\n", bin, true},
      {"extensions and blanks after the size", "4;name=value\r\nabcd\r\n2 ; x=\"q;\"\r\nef\r\n0;last\r\n\r\n",
       "abcdef", true},
      {"bare LF line ends", "3\nabc\n0\n\n", "abc", true},
      {"trailer lines", "2\r\nok\r\n0\r\nX-Check: 1\r\nX-Other: 2\r\n\r\n", "ok", true},
      {"bytes after the end are dropped", "1\r\nz\r\n0\r\n\r\n5\r\nlater\r\n", "z", true},
      {"a chunk not complete yet", "a\r\n01234", "01234", false},
      {"a size of 15 hex digits, its data still coming", "fffffffffffffff\r\nabc", "abc", false},
      {"nothing", "", "", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    const Decoded d = DecodeEveryWay(r.wire);
    EXPECT_EQ(d.data, r.data);
    EXPECT_EQ(d.ended, r.ended);
    EXPECT_EQ(d.error, "");
  }
}

TEST(ChunkedDecoder, RefusesBrokenFramingAndKeepsWhatCameBefore) {
  // The limit on the size counts digits, not value: seventeen digits are refused even when they
  // amount to 1. In the data column stands what was decoded before the fault, which must not be
  // lost.
  const struct {
    const char* what;
    std::string wire, data, error;
  } rows[] = {
      {"no size", "\r\nabc", "", "chunk size is not hexadecimal"},
      {"a size that is no number", "zz\r\n", "", "chunk size is not hexadecimal"},
      {"0x prefix", "0x10\r\n", "", "chunk size is not hexadecimal"},
      {"a blank before the size", " 5\r\nhello\r\n", "", "chunk size is not hexadecimal"},
      {"17 hex digits", "10000000000000000\r\n", "", "chunk size too large"},
      {"17 digits, zeros first", "00000000000000001\r\nx", "", "chunk size too large"},
      {"a size line past its bound", "1;" + std::string(npk::kMaxChunkLine, 'e') + "\r\nx\r\n", "",
       "chunk size line too long"},
      {"CR without LF after the size", "1\rx", "", "chunk size line without its line end"},
      {"more data than the size", "2\r\nabc\r\n", "ab", "chunk data longer than its size"},
      {"CR without LF after the data", "2\r\nab\rX", "ab", "chunk data without its line end"},
      {"a good chunk, then a bad size", "3\r\nabc\r\nxyz\r\n3\r\ndef\r\n", "abc",
       "chunk size is not hexadecimal"},
      {"trailer past its bound", "0\r\n" + std::string(npk::kMaxChunkTrailer + 1, 't'), "",
       "trailer too long"},
      {"CR without LF in the trailer", "0\r\nX: 1\rY", "", "trailer line without its line end"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // Trying every piece size costs about the square of the length, so the rows built from the two
    // bounds run in single bytes only.
    const Decoded d = r.wire.size() > 1000 ? Decode(r.wire, 1) : DecodeEveryWay(r.wire);
    EXPECT_EQ(d.data, r.data);
    EXPECT_FALSE(d.ended);
    EXPECT_EQ(d.error, r.error);
  }
  // The longest size line and trailer allowed still pass.
  const std::string longest = "1;" + std::string(npk::kMaxChunkLine - 4, 'e') + "\r\nx\r\n0\r\n" +
                              std::string(npk::kMaxChunkTrailer - 4, 't') + "\r\n\r\n";
  const Decoded d = Decode(longest, 1);
  EXPECT_EQ(d.error, "");
  EXPECT_EQ(d.data, "x");
  EXPECT_TRUE(d.ended);
}

TEST(ChunkedDecoder, WritesIntoAnotherBufferAsWell) {
  const std::string wire = "4\r\nwxyz\r\n0\r\n\r\n";
  ChunkedDecoder d;
  uint8_t out[32];
  // The output has 32 bytes for a wire of 14, so it holds the result whatever the framing takes
  // away.
  const size_t n = d.Decode(std::span(reinterpret_cast<const uint8_t*>(wire.data()), wire.size()), out);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), n), "wxyz");
  EXPECT_TRUE(d.Ended());
  d.Reset();
  EXPECT_FALSE(d.Ended());
  // The first three bytes are just the size line, so nothing comes out. That they raise no error
  // shows that Reset brought the decoder back to expecting a size.
  EXPECT_EQ(d.Decode(std::span(reinterpret_cast<const uint8_t*>(wire.data()), 3), out), 0u);
  EXPECT_EQ(d.Error(), "");
}
