#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "pipeline/FrameScanner.h"
#include "pipeline/mwajpeg.h"

using namespace npk;

namespace {

using Bytes = std::vector<uint8_t>;

void Append(Bytes& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
}
void Append(Bytes& out, const Bytes& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

Bytes SmallJpeg(int seed, int components = 3) {
  npktest::JpegRecipe recipe;
  recipe.width = 16;
  recipe.height = 16;
  recipe.components = components;
  recipe.comments = {"NUMBER:" + std::to_string(seed)};
  recipe.pixel = [seed](int x, int y, int c) {
    return static_cast<uint8_t>(x * 13 + y * 7 + c * 50 + seed * 31);
  };
  return npktest::MakeJpeg(recipe);
}

std::string PartHeader(size_t length) {
  return "--myboundary\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// What the frame loop does with the buffer on each tick: cut out every
// complete frame from index 0 on, then compact once.
struct LoopResult {
  std::vector<Bytes> frames;  // frames with a start-of-image marker
  int framesWithoutSoi = 0;
  Bytes remaining;
};

LoopResult RunLoop(const Bytes& stream, size_t chunk) {
  LoopResult r;
  Bytes buffer(stream.size());
  size_t length = 0;
  for (size_t offset = 0; offset < stream.size(); offset += chunk) {
    const size_t n = std::min(chunk, stream.size() - offset);
    std::memcpy(buffer.data() + length, stream.data() + offset, n);
    length += n;
    size_t start = 0;
    std::optional<size_t> lastEnd;
    while (const auto f = FindFrame(std::span<const uint8_t>(buffer.data(), length), start)) {
      if (f->soi)
        r.frames.emplace_back(buffer.begin() + static_cast<ptrdiff_t>(*f->soi),
                              buffer.begin() + static_cast<ptrdiff_t>(f->end) + 1);
      else
        ++r.framesWithoutSoi;
      start = f->end;
      lastEnd = f->end;
    }
    if (lastEnd) length = CompactAfter(buffer, length, *lastEnd);
  }
  r.remaining.assign(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(length));
  return r;
}

}  // namespace

TEST(FindFrame, MarkerTable) {
  const struct {
    const char* name;
    Bytes bytes;
    size_t start;
    bool found;
    std::optional<size_t> soi;
    size_t end;
  } cases[] = {
      {"plain frame", {1, 0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x0C, 9, 0xFF, 0xD9, 2}, 0, true, 1, 9},
      {"EOI before the scan header is ignored",
       {0xFF, 0xD8, 0xFF, 0xD9, 0xFF, 0xDA, 0x00, 0x0C, 0xFF, 0xD9},
       0,
       true,
       0,
       9},
      {"second SOI is ignored", {0xFF, 0xD8, 0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x0C, 0xFF, 0xD9}, 0, true, 0, 9},
      {"FF FF D8 starts at the second FF",
       {0xFF, 0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x0C, 0xFF, 0xD9},
       0,
       true,
       1,
       8},
      {"no SOI", {0xFF, 0xDA, 0x00, 0x0C, 0xFF, 0xD9}, 0, true, std::nullopt, 5},
      {"greyscale scan header", {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08, 0xFF, 0xD9}, 0, false, std::nullopt, 0},
      {"scan header cut off by the end", {0xFF, 0xD8, 0xFF, 0xDA, 0x00}, 0, false, std::nullopt, 0},
      {"EOI cut off by the end", {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x0C, 0xFF}, 0, false, std::nullopt, 0},
      {"start skips the first SOI",
       {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x0C, 0xFF, 0xD9},
       1,
       true,
       std::nullopt,
       7},
      {"start past the end", {0xFF, 0xD8}, 5, false, std::nullopt, 0},
      {"empty", {}, 0, false, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const auto f = FindFrame(c.bytes, c.start);
    ASSERT_EQ(f.has_value(), c.found) << c.name;
    if (!f) continue;
    EXPECT_EQ(f->soi, c.soi) << c.name;
    EXPECT_EQ(f->end, c.end) << c.name;
  }
}

TEST(CompactAfter, MovesTheRestToTheFront) {
  Bytes buffer{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(CompactAfter(buffer, 8, 3), 4u);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4), (Bytes{4, 5, 6, 7}));
  EXPECT_EQ(CompactAfter(buffer, 4, 3), 0u);
  EXPECT_EQ(CompactAfter(buffer, 4, 9), 0u);
}

// HTTP header, two frames and half of a third, fed in chunks of every size:
// both frames come out whole and in order, and exactly the bytes after the
// second frame stay in the buffer.
TEST(FrameLoop, EveryChunkingGivesTheSameFrames) {
  const Bytes j1 = SmallJpeg(1), j2 = SmallJpeg(2), j3 = SmallJpeg(3);
  Bytes stream;
  Append(stream,
         std::string(
             "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=--myboundary\r\n\r\n"));
  Append(stream, PartHeader(j1.size()));
  Append(stream, j1);
  Append(stream, "\r\n" + PartHeader(j2.size()));
  Append(stream, j2);
  Bytes tail;
  Append(tail, "\r\n" + PartHeader(j3.size()));
  tail.insert(tail.end(), j3.begin(), j3.begin() + static_cast<ptrdiff_t>(j3.size() / 2));
  Append(stream, tail);

  for (size_t chunk = 1; chunk <= stream.size(); ++chunk) {
    const LoopResult r = RunLoop(stream, chunk);
    ASSERT_EQ(r.frames.size(), 2u) << "chunk " << chunk;
    EXPECT_EQ(r.frames[0], j1) << "chunk " << chunk;
    EXPECT_EQ(r.frames[1], j2) << "chunk " << chunk;
    EXPECT_EQ(r.framesWithoutSoi, 0) << "chunk " << chunk;
    ASSERT_EQ(r.remaining, tail) << "chunk " << chunk;
  }
}

// A thumbnail inside an APP1 segment: its SOI is ignored, and the frame ends at
// the thumbnail's EOI, the first after a colour scan header. The main image's
// rest then completes a frame without SOI, which is consumed unshown.
TEST(FrameLoop, ThumbnailEndsTheFrameEarly) {
  npktest::JpegRecipe big;
  big.width = 64;
  big.height = 48;
  const Bytes mainImage = npktest::MakeJpeg(big);
  const Bytes thumb = SmallJpeg(4);
  const size_t segmentLength = 2 + 6 + thumb.size();
  Bytes jpeg(mainImage.begin(), mainImage.begin() + 2);
  Append(jpeg,
         Bytes{0xFF, 0xE1, static_cast<uint8_t>(segmentLength >> 8), static_cast<uint8_t>(segmentLength)});
  Append(jpeg, Bytes{'E', 'x', 'i', 'f', 0, 0});
  Append(jpeg, thumb);
  jpeg.insert(jpeg.end(), mainImage.begin() + 2, mainImage.end());
  const size_t thumbEnd = 2 + 4 + 6 + thumb.size() - 1;

  const auto first = FindFrame(jpeg, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->soi, 0u);
  EXPECT_EQ(first->end, thumbEnd);
  const auto second = FindFrame(jpeg, first->end);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->soi, std::nullopt);
  EXPECT_EQ(second->end, jpeg.size() - 1);
  EXPECT_FALSE(FindFrame(jpeg, second->end));
}

TEST(FrameLoop, GreyscaleNeverCompletesAFrame) {
  const Bytes grey = SmallJpeg(5, 1);
  Bytes stream;
  for (int i = 0; i < 3; ++i) {
    Append(stream, PartHeader(grey.size()));
    Append(stream, grey);
  }
  for (size_t chunk : {size_t{1}, size_t{7}, stream.size()}) {
    const LoopResult r = RunLoop(stream, chunk);
    EXPECT_TRUE(r.frames.empty());
    EXPECT_EQ(r.remaining, stream);
  }
  // A colour frame after them closes one frame from the first greyscale SOI on.
  const Bytes colour = SmallJpeg(6);
  Append(stream, PartHeader(colour.size()));
  Append(stream, colour);
  const auto f = FindFrame(stream, 0);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->soi, PartHeader(grey.size()).size());
  EXPECT_EQ(f->end, stream.size() - 1);
}

namespace {

// What the decoder itself makes of a frame's comments: the text of its last
// comment event, whether or not the frame decodes.
std::string DecodersComment(const Bytes& frame) {
  npk::TJPEGFileDecompressor decoder;
  std::string text;
  decoder.OnJPEGComment = [&](npk::TJPEGBase&, const char* c) { text = c ? c : ""; };
  try {
    decoder.DecodeToBitmap(std::span<const uint8_t>(frame));
  } catch (const std::exception&) {
  }
  return text;
}

Bytes Segment(uint8_t code, const std::string& body) {
  Bytes s = {0xFF, code, static_cast<uint8_t>((body.size() + 2) >> 8), static_cast<uint8_t>(body.size() + 2)};
  Append(s, body);
  return s;
}

// The picture's bytes with extra bytes before its end-of-image marker (after
// the scan) or right after its start-of-image marker.
Bytes WithTail(Bytes jpeg, const Bytes& tail) {
  jpeg.insert(jpeg.end() - 2, tail.begin(), tail.end());
  return jpeg;
}
Bytes WithHead(Bytes jpeg, const Bytes& head) {
  jpeg.insert(jpeg.begin() + 2, head.begin(), head.end());
  return jpeg;
}

}  // namespace

// The comment read from the markers alone (on the window's thread, before a
// worker decodes) is the one the decoder reports, case by case.
TEST(FrameComment, IsTheCommentTheDecoderReports) {
  npktest::JpegRecipe plain;
  plain.width = 24;
  plain.height = 16;
  plain.pixel = [](int x, int y, int c) { return static_cast<uint8_t>(x * 9 + y * 5 + c * 60); };
  const Bytes none = npktest::MakeJpeg(plain);
  npktest::JpegRecipe two = plain;
  two.comments = {"NUMBER:1\nNAME:First", "NUMBER:2\nNAME:Second"};
  const Bytes stray = {0x12, 0x34, 0xFF, 0x00};
  struct Row {
    const char* name;
    Bytes frame;
    std::string expected;
  } rows[] = {
      {"no comment", none, ""},
      {"the last of two", npktest::MakeJpeg(two), "NUMBER:2\nNAME:Second"},
      {"after the scan", WithTail(none, Segment(0xFE, "NUMBER:7")), "NUMBER:7"},
      {"an empty one keeps the last", WithTail(npktest::MakeJpeg(two), Segment(0xFE, "")),
       "NUMBER:2\nNAME:Second"},
      {"up to its first NUL", WithHead(none, Segment(0xFE, std::string("NAME:A\0hidden", 13))), "NAME:A"},
      {"stray bytes before it",
       WithHead(none,
                [&] {
                  Bytes b = stray;
                  Append(b, Segment(0xFE, "NAME:B"));
                  return b;
                }()),
       "NAME:B"},
      {"another segment before it",
       WithHead(none,
                [] {
                  Bytes b = Segment(0xE5, std::string("\xFF\xFE\x00\x08wrong", 9));
                  Append(b, Segment(0xFE, "NAME:C"));
                  return b;
                }()),
       "NAME:C"},
      {"past the frame's end: not taken", WithTail(none, {0xFF, 0xFE, 0xFF, 0xF0, 'N', 'A'}), ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(DecodersComment(r.frame), r.expected) << "the row's premise";
    EXPECT_EQ(npk::FrameComment(r.frame), r.expected);
  }
}

// The picture's size from its frame header, for the choice between decoding
// here and on a worker; anything malformed gives 0 (a worker then reports the
// decoder's failure).
TEST(FramePixels, ReadsTheFrameHeaderAndNothingPastTheFrame) {
  npktest::JpegRecipe r;
  r.width = 40;
  r.height = 24;
  r.comments = {"NAME:Gate"};
  r.pixel = [](int x, int y, int c) { return static_cast<uint8_t>(x * 5 + y * 3 + c * 40); };
  const Bytes jpeg = npktest::MakeJpeg(r);
  const uint8_t sof0[] = {0xFF, 0xC0};
  const auto sof = static_cast<size_t>(
      std::search(jpeg.begin(), jpeg.end(), std::begin(sof0), std::end(sof0)) - jpeg.begin());
  ASSERT_LT(sof, jpeg.size());
  Bytes overlong = jpeg;
  overlong[sof + 2] = 0xFF;  // the header's length runs past the frame
  Bytes noStart(jpeg.begin() + 2, jpeg.end());
  const struct {
    const char* name;
    Bytes frame;
    int64_t pixels;
  } rows[] = {
      {"a frame", jpeg, 40 * 24},
      {"cut inside its frame header", Bytes(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(sof) + 6), 0},
      {"a header longer than the frame", overlong, 0},
      {"no start-of-image marker", noStart, 0},
      {"nothing", {}, 0},
  };
  for (const auto& row : rows) EXPECT_EQ(FramePixels(row.frame), row.pixels) << row.name;
}
