// The AVI writer: the layout byte for byte, rates from the comments, caption
// padding, re-encoding to a set size, the marker walk, the values of empty
// recordings, crash safety, the size split and full disks.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstring>
#include <filesystem>

#include "RecordingTestSupport.h"
#include "recording/avi.h"

using npk::TAviWriter;
using rectest::CameraComment;
using rectest::Frame;

namespace {

// Each byte is widened to uint32_t before the shift: a plain byte promotes to signed int, and 0x80
// or more moved up by 24 would reach the sign bit. The access is unchecked, so at + 3 must lie
// inside d.
uint32_t U32(const std::vector<uint8_t>& d, size_t at) {
  return uint32_t{d[at]} | uint32_t{d[at + 1]} << 8 | uint32_t{d[at + 2]} << 16 | uint32_t{d[at + 3]} << 24;
}
uint16_t U16(const std::vector<uint8_t>& d, size_t at) {
  return static_cast<uint16_t>(d[at] | d[at + 1] << 8);
}
// The explicit length of 4 takes exactly the four characters of a chunk id; the file's bytes hold
// no terminator after them.
std::string Id(const std::vector<uint8_t>& d, size_t at) {
  return std::string(reinterpret_cast<const char*>(d.data() + at), 4);
}

// The header area as the layout table gives it, with the close fields
// passed in (independent of the writer's own template).
struct Close {
  // The tests fill this by position, so the order of the fields is part of the contract. riff and
  // movi are the sizes as stored, without the 8 bytes of id and length: a file of 7114 bytes has
  // riff 7106.
  uint32_t riff, usPerFrame, frames, width, height, scale, rate, videoLength, textLength, movi;
};
// Builds the 2048 bytes in front of the first chunk. The vector starts as zeros, so an offset not
// written below is expected to be zero in the file too, and a stray byte from the writer shows up
// as a difference.
std::vector<uint8_t> LayoutHeader(const Close& c) {
  std::vector<uint8_t> h(2048, 0);
  auto id = [&](size_t at, const char* s) { std::memcpy(h.data() + at, s, 4); };
  auto u32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  auto u16 = [&](size_t at, uint32_t v) {
    h[at] = static_cast<uint8_t>(v);
    h[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  // A list's size counts from just after its size field. 308 from offset 20 ends at 328, where the
  // JUNK chunk begins.
  id(0, "RIFF"), u32(4, c.riff), id(8, "AVI "), id(12, "LIST"), u32(16, 308), id(20, "hdrl");
  id(24, "avih"), u32(28, 56), u32(32, c.usPerFrame), u32(36, 3931), u32(40, 0), u32(44, 0x810);
  u32(48, c.frames), u32(52, 0), u32(56, 2), u32(60, 15918), u32(64, c.width), u32(68, c.height);
  // The same sum for the video stream's list: 96 + 144 = 240, the start of the caption stream's
  // list, whose 248 + 80 = 328 closes the header list as well.
  id(88, "LIST"), u32(92, 144), id(96, "strl"), id(100, "strh"), u32(104, 56), id(108, "vids"),
      id(112, "mjpg");
  u32(128, c.scale), u32(132, c.rate), u32(140, c.videoLength), u32(144, 15918), u32(148, 10000);
  u16(160, c.width), u16(162, c.height);
  id(164, "strf"), u32(168, 68), u32(172, 68), u32(176, c.width), u32(180, c.height), u16(184, 1),
      u16(186, 24);
  id(188, "MJPG"), u32(192, 397312), u32(212, 44), u32(216, 24), u32(220, 0), u32(224, 2), u32(228, 8);
  u32(232, 2), u32(236, 1);
  id(240, "LIST"), u32(244, 80), id(248, "strl"), id(252, "strh"), u32(256, 56), id(260, "txts"),
      id(264, "DRAW");
  u32(280, c.scale), u32(284, c.rate), u32(292, c.textLength), u32(296, 18), u32(300, 0);
  u16(308, 0), u16(310, 120), u16(312, 160), u16(314, 140);
  // JUNK fills the gap up to the frame data: its content starts at 336 and 336 + 1700 = 2036,
  // where the movi list stands. That puts the first chunk at 2048 whatever the recording holds.
  id(316, "strf"), u32(320, 4), u32(324, 4), id(328, "JUNK"), u32(332, 1700);
  id(2036, "LIST"), u32(2040, c.movi), id(2044, "movi");
  return h;
}

// A JPEG of exactly `size` bytes: the comment takes up the difference.
std::vector<uint8_t> FrameOfSize(size_t size, const std::string& commentStart) {
  // The size of the frame without filler is measured first, then the comment is lengthened by what
  // is missing. The subtraction is unsigned, so size must be at least base + 4 or the filler's
  // length wraps to a huge number.
  const size_t base = Frame(64, 48, commentStart).size();
  std::string comment = commentStart + std::string(size - base - 4, 'x');  // 4: the COM marker and length
  auto f = Frame(64, 48, comment);
  EXPECT_EQ(f.size(), size);
  return f;
}

// The order of the members matters. width and height come before writer, which is built on them
// and follows later changes to them, as the tests that set r.width afterwards show. dir comes
// first, so it is destroyed last and the directory outlives the writer's open file.
struct Recording {
  QTemporaryDir dir;
  int32_t width = 0, height = 0;
  TAviWriter writer{width, height};
  std::string path;

  // EXPECT is used because a fatal ASSERT returns from its function, which a constructor cannot do
  // with it. A failure here is recorded and the test runs on.
  explicit Recording(const std::string& name = "rec.avi") : path(dir.path().toStdString() + "/" + name) {
    writer.AviFileName = path;
    EXPECT_TRUE(writer.AviCreateFile());
    EXPECT_TRUE(writer.AviWriteHeader());
  }
  // As the control does: once a size is set or known, AviResize is on.
  bool Add(const std::vector<uint8_t>& frame, const std::string& text = "") {
    // Worked out anew before each frame, because the first frame can fill in a size that was 0.
    // With no size set, the first frame goes in with resizing off and later ones with it on.
    writer.AviResize = width > 0 || height > 0;
    // The caption is not tried after a failed frame, so false means that one of the two writes
    // failed and the pair is incomplete.
    return writer.AviWriteFrame(frame) && writer.AviWriteText(text);
  }
  // Every file closed here is also read by ffprobe.
  std::vector<uint8_t> Close(bool probe = true) {
    writer.AviClose();
    if (probe) rectest::ExpectFfprobeAgrees(path);
    // This reads the name the recording started with. After a split the writer's own AviFileName
    // has moved on, so the bytes returned are those of the first part.
    return rectest::ReadBytes(path);
  }
};

}  // namespace

TEST(AviLayout, OneFrameOf5001BytesIsTheLayoutByteForByte) {
  // An odd size is chosen so that the chunk needs a padding byte: 5001 becomes 5002.
  const auto frame = FrameOfSize(5001, "");
  Recording r;
  ASSERT_TRUE(r.Add(frame, "CAM 1"));
  const auto file = r.Close();
  // 2048 of header, 8 + 5002 for the frame, 8 + 8 for the caption and 8 + 32 for the index make
  // 7114. The movi size is 4 for its own id + 5010 + 16 = 5030.
  ASSERT_EQ(file.size(), 7114u);

  // One frame and no time stamps: the documented 1 frame per second.
  std::vector<uint8_t> expected = LayoutHeader({7106, 1000000, 1, 64, 48, 1000, 1000, 1, 1, 5030});
  auto append = [&](const std::string& s) { expected.insert(expected.end(), s.begin(), s.end()); };
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) expected.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // The chunk's length includes the padding byte, 5002 and not 5001, so a reader steps to the next
  // chunk without rounding.
  append("00db"), u32(5002);
  expected.insert(expected.end(), frame.begin(), frame.end());
  expected.push_back(0);
  ASSERT_EQ(expected.size(), 7058u);
  // The length 8 is given because a string built from the bare literal would end at the first zero
  // byte and lose the padding.
  append("01dc"), u32(8), append(std::string("CAM 1\0\0\0", 8));
  ASSERT_EQ(expected.size(), 7074u);
  // Two index entries of 16 bytes. Their offsets count from the movi id at 2044: the frame at 2048
  // gives 4, the caption at 7058 gives 5014.
  append("idx1"), u32(32);
  append("00db"), u32(0x10), u32(4), u32(5002);
  append("01dc"), u32(0x10), u32(5014), u32(8);
  // Compared byte by byte so that a failure names the offset, which can be looked up in
  // LayoutHeader. Both sides are 7114 bytes long here, so the loop leaves no tail unread.
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(file[i], expected[i]) << "first difference at " << i;
}

TEST(AviLayout, HeaderBeforeAnyFrameCarriesTheTemplateValues) {
  Recording r;
  const auto file = rectest::ReadBytes(r.path);
  // The file is read while the writer still has it open. Comparing whole vectors also fixes its
  // length at 2048, so the sizes and counts in it are placeholders that describe no data yet.
  EXPECT_EQ(file, LayoutHeader({47980, 40856, 514, 640, 256, 40, 1000, 514, 561, 70570}));
  r.Close();
}

TEST(AviLayout, FiftyFramesOverTenSecondsGiveFivePerSecond) {
  Recording r;
  for (int k = 0; k < 50; ++k) {
    // 50 frames have 49 gaps, so dividing by 49 puts the last stamp at exactly 10000 ms; k = 1
    // gives 204 ms. The milliseconds go into the comment separately, as ms % 1000.
    const int ms = k * 10000 / 49;  // 14:05:00.000 .. 14:05:10.000
    const std::string time = "14:05:" + std::string(ms < 10000 ? "0" : "") + std::to_string(ms / 1000);
    ASSERT_TRUE(r.Add(Frame(32, 16, CameraComment(1, "23/12/2026", time, ms % 1000), k)));
  }
  const auto file = r.Close();
  EXPECT_EQ(r.writer.AviDuration, 10000000);
  // The span is divided by the number of frames and not by the gaps: 10000000 / 50 = 200000. The
  // rate over the scale says the same, 5000 / 1000 = 5 per second.
  EXPECT_EQ(U32(file, 32), 200000u) << "microseconds per frame";
  EXPECT_EQ(U32(file, 128), 1000u);
  EXPECT_EQ(U32(file, 132), 5000u);
  EXPECT_EQ(U32(file, 284), 5000u);
  EXPECT_EQ(U32(file, 48), 50u);
  if (rectest::HaveFfprobe()) {
    const auto probe = rectest::Ffprobe(r.path);
    EXPECT_EQ(probe.videoFrames, 50);
    EXPECT_EQ(probe.rate, "5/1");
    EXPECT_EQ(probe.width, 32);
    EXPECT_EQ(probe.height, 16);
  }
}

TEST(AviLayout, CaptionsArePaddedToEvenSizes) {
  const std::string comment = CameraComment(3, "23/12/2026", "14:05:09");
  struct Case {
    std::string caption, text;
    // The stored length is the text plus at least two zero bytes, rounded up to even: 2 + 2 = 4, 3
    // + 2 = 5 gives 6, and the default text's 31 + 2 = 33 gives 34.
    uint32_t size;
  } cases[] = {
      {"AB", "AB", 4},                              // even: two zero bytes
      {"ABC", "ABC", 6},                            // odd: three
      {"", "Depot 3 Gate  23Dec26 14:05:09 ", 34},  // empty: the comment's default text
  };
  Recording r;
  for (const auto& c : cases) ASSERT_TRUE(r.Add(Frame(16, 16, comment), c.caption));
  const auto file = r.Close();
  size_t at = 2048;
  for (const auto& c : cases) {
    // No rounding is needed in this step, since the stored lengths already include the padding.
    at += 8 + U32(file, at + 4);  // the video chunk
    ASSERT_EQ(Id(file, at), "01dc");
    EXPECT_EQ(U32(file, at + 4), c.size) << c.caption;
    const std::string data(reinterpret_cast<const char*>(file.data() + at + 8), c.size);
    EXPECT_EQ(data, c.text + std::string(c.size - c.text.size(), '\0'));
    at += 8 + c.size;
  }
  // Arriving exactly at the index shows that three pairs of chunks stand there with no gap and
  // nothing extra.
  EXPECT_EQ(Id(file, at), "idx1");
  const auto scan = npk::ScanRecording(file);
  // The message is evaluated only when the expectation fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(scan.damage.empty()) << scan.damage.front();
}

TEST(AviLayout, SizeSettingsReencodeAndStretch) {
  struct Case {
    int32_t width, height;
    // A side left at 0 keeps the frame's own: width 320 alone turns 640x480 into 320x480. The
    // proportions are not kept, which would have given 320x240.
    uint32_t wantWidth, wantHeight;
  } cases[] = {{320, 240, 320, 240}, {320, 0, 320, 480}};
  for (const auto& c : cases) {
    Recording r;
    // Set after the writer was built and its header written, but before the first frame, which is
    // when the size takes effect.
    r.width = c.width;
    r.height = c.height;
    const auto big = Frame(640, 480, CameraComment(1, "23/12/2026", "14:05:00"));
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(r.Add(big));
    const auto file = r.Close();
    EXPECT_EQ(U32(file, 64), c.wantWidth);
    EXPECT_EQ(U32(file, 68), c.wantHeight);
    EXPECT_EQ(U16(file, 160), c.wantWidth);
    EXPECT_EQ(U32(file, 180), c.wantHeight);
    const auto frames = rectest::FramesOf(file);
    ASSERT_EQ(frames.size(), 3u);
    for (const auto& f : frames) {
      const npk::TFrameMarkers m = npk::ReadFrameMarkers(f);
      EXPECT_EQ(m.width, static_cast<int>(c.wantWidth));
      EXPECT_EQ(m.height, static_cast<int>(c.wantHeight));
      // The markers alone could be right on a patched header; differing bytes show that the frame
      // did not pass through as it came.
      EXPECT_NE(f, big);
    }
    if (rectest::HaveFfprobe()) {
      const auto probe = rectest::Ffprobe(r.path);
      EXPECT_EQ(probe.width, static_cast<int>(c.wantWidth));
      EXPECT_EQ(probe.videoFrames, 3);
    }
  }
}

TEST(AviLayout, FramesWithoutSizeSettingsStayAsReceived) {
  Recording r;
  const auto a = Frame(64, 48, CameraComment(1, "23/12/2026", "14:05:00"), 1);
  const auto b = Frame(64, 48, CameraComment(1, "23/12/2026", "14:05:01"), 2);
  const auto other = Frame(32, 16, CameraComment(1, "23/12/2026", "14:05:02"), 3);
  ASSERT_TRUE(r.Add(a));
  ASSERT_TRUE(r.Add(b));
  ASSERT_TRUE(r.Add(other));  // another size: stretched to the recording's
  const auto frames = rectest::FramesOf(r.Close());
  ASSERT_EQ(frames.size(), 3u);
  // The first two frames must come back byte for byte. From the second frame on resizing is
  // switched on, so this also shows that a frame already of the recording's size is not encoded
  // again.
  EXPECT_EQ(frames[0], a);
  EXPECT_EQ(frames[1], b);
  EXPECT_EQ(npk::ReadFrameMarkers(frames[2]).width, 64);
  EXPECT_EQ(npk::ReadFrameMarkers(frames[2]).height, 48);
}

TEST(AviLayout, AFrameThatCannotBeReencodedIsKeptAsReceived) {
  Recording r;
  // One side is enough to switch resizing on from the first frame, so both frames go through the
  // re-encoding path.
  r.width = 20;
  const std::vector<uint8_t> broken = {0xFF, 0xD8, 0xFF, 0xFE, 0, 4, 'a', 'b', 0xFF, 0xD9};  // no image in it
  ASSERT_TRUE(r.Add(Frame(64, 48, "")));
  ASSERT_TRUE(r.Add(broken));
  const auto frames = rectest::FramesOf(r.Close(false), false);  // ffprobe cannot decode the second
  ASSERT_EQ(frames.size(), 2u);
  // The length of broken is 10, and just that many bytes are compared.
  EXPECT_EQ(std::vector<uint8_t>(frames[1].begin(), frames[1].begin() + 10), broken);
}

TEST(AviMarkers, WalkIsBoundedByTheFrame) {
  // In a frame header the height comes before the width: 0x01E0 is 480 and 0x0280 is 640. The
  // length of 11 counts its own two bytes but not the marker.
  const std::vector<uint8_t> sof0 = {0xFF, 0xC0, 0, 11, 8, 0x01, 0xE0, 0x02, 0x80, 3, 1, 0x22, 0};
  // Puts the start of image in front and adds no end marker, so the last part runs right up to the
  // end of the vector and a walk that trusts a length too far leaves the buffer.
  auto frame = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> f = {0xFF, 0xD8};
    for (const auto& p : parts) f.insert(f.end(), p.begin(), p.end());
    return f;
  };
  const std::vector<uint8_t> com = {0xFF, 0xFE, 0, 5, 'a', 'b', 'c'};
  const std::vector<uint8_t> com2 = {0xFF, 0xFE, 0, 4, 'z', 'z'};
  const std::vector<uint8_t> sos = {0xFF, 0xDA, 0, 12};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    // An empty optional means that no comment was found, which is not the same as an empty
    // comment. A width and height of 0 mean that no usable frame header was met.
    std::optional<std::string> comment;
    int width, height;
  } cases[] = {
      {"comment and frame header", frame({com, sof0, sos}), "abc", 640, 480},
      {"the last comment counts", frame({com, com2, sof0}), "zz", 640, 480},
      {"progressive frame header", frame({{0xFF, 0xC2, 0, 11, 8, 0, 16, 0, 32, 3, 1, 0x22, 0}}), {}, 32, 16},
      {"fill bytes before a marker", frame({{0xFF, 0xFF, 0xFF}, com}), "abc", 0, 0},
      {"nothing after the scan header", frame({sos, com, sof0}), {}, 0, 0},
      {"length past the end", frame({{0xFF, 0xFE, 0x40, 0x00, 'a'}}), {}, 0, 0},
      {"length below 2", frame({{0xFF, 0xFE, 0, 1}, com}), {}, 0, 0},
      {"length byte cut off", frame({{0xFF, 0xFE, 0}}), {}, 0, 0},
      {"a frame header too short", frame({{0xFF, 0xC0, 0, 4, 8, 1}}), {}, 0, 0},
      {"no start of image", {0xFF, 0xFE, 0, 5, 'a', 'b', 'c'}, {}, 0, 0},
      {"restart markers have no length", frame({{0xFF, 0xD0}, com}), "abc", 0, 0},
      {"garbage stops the walk", frame({{0x12, 0x34}, com}), {}, 0, 0},
  };
  for (const auto& c : cases) {
    // A copy of exactly the frame's size, so that the sanitizer sees any read past it.
    const std::vector<uint8_t> exact(c.bytes);
    const npk::TFrameMarkers m = npk::ReadFrameMarkers(exact);
    EXPECT_EQ(m.comment, c.comment) << c.name;
    EXPECT_EQ(m.width, c.width) << c.name;
    EXPECT_EQ(m.height, c.height) << c.name;
  }
}

TEST(AviMarkers, CommentValuesAndTimeStamps) {
  struct Case {
    // The key is looked for without regard to case and anywhere in the text. The value runs to the
    // end of the line, without the blank before it or the carriage return after it; a missing key
    // gives an empty string.
    std::string comment, key, value;
  } values[] = {
      {"Time: 14:05:09\r\nx", "Time", "14:05:09"},
      {"TIME:14:05:09\n", "time", "14:05:09"},
      {"NAME:Gate", "Number", ""},
      {"NAME", "Name", ""},
      {"Update:x\nDATE:1/2/2026", "Date", "x"},  // the first occurrence anywhere
      {"TIMEX12", "Time", "12"},                 // one character after the key is always skipped
  };
  for (const auto& c : values) EXPECT_EQ(npk::AviCommentValue(c.comment, c.key), c.value) << c.comment;

  // The seconds are widened first because the product in milliseconds is far beyond 32 bits.
  const int64_t base = int64_t{1798034700} * 1000;  // 23/12/2026 14:05:00 UTC
  struct Stamp {
    std::string comment;
    // Missing seconds or milliseconds count as 0 and a year of 26 is 2026, but a part that is
    // present and unreadable, a missing time or a day that does not exist voids the whole stamp.
    std::optional<int64_t> ms;
  } stamps[] = {
      {"DATE:23/12/2026\nTIME:14:05:00\n", base},
      {"DATE:23/12/2026\nTIME:14:05:09\nMSec:250\n", base + 9250},
      {"DATE:23/12/26\nTIME:14:05\n", base},
      {"DATE:23/12/2026\nTIME:14:05:00\nMSec:abc\n", std::nullopt},
      {"DATE:23/12/2026\n", std::nullopt},
      {"DATE:31/02/2026\nTIME:14:05:00\n", std::nullopt},
  };
  for (const auto& s : stamps) EXPECT_EQ(npk::AviFrameStamp(s.comment), s.ms) << s.comment;
}

TEST(AviLayout, EmptyAndTimelessRecordingsGetRatesReadersAccept) {
  struct Case {
    uint32_t frames;
    double durationUs;
    // Time per frame is the span over the frames, 7.2e9 / 2 = 3600000000, which still fits in 32
    // bits. The rate is 1000 * 1000000 / 3600000000 = 0.28 and is raised to 1, as a rate of 0 is
    // of no use to a reader.
    uint32_t usPerFrame, rate;
  } cases[] = {
      {0, 0, 1000000, 1000},         // no frames
      {7, 0, 1000000, 1000},         // no time stamps, or all the same
      {50, 10000000, 200000, 5000},  // the ordinary case
      {2, 7.2e9, 3600000000u, 1},    // 2 frames in two hours: rate 0.28 would be 0
      {1, 1e13, 0xFFFFFFFFu, 1},     // a camera clock that jumped: the field is full, not wrapped
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> h = npk::AviHeaderTemplate();
    npk::TAviCloseFields f;
    f.frames = c.frames;
    f.durationUs = c.durationUs;
    npk::AviFillCloseFields(h, f);
    EXPECT_EQ(U32(h, 32), c.usPerFrame) << c.frames << " frames";
    EXPECT_EQ(U32(h, 128), 1000u);
    EXPECT_EQ(U32(h, 132), c.rate) << c.frames << " frames";
  }
  // A file closed before its first frame is still read.
  Recording empty;
  const auto file = empty.Close();
  // With no frames the index is its id and a length of 0, 8 bytes after the header.
  EXPECT_EQ(file.size(), 2048u + 8);
  if (rectest::HaveFfprobe()) {
    const auto probe = rectest::Ffprobe(empty.path);
    EXPECT_TRUE(probe.ran) << probe.error;
  }
}

TEST(AviCrashSafety, AFileCutAtAnyMomentReadsUpToTheLastRefresh) {
  // What a SIGKILL leaves is what was written until then: a copy of the
  // open file.
  Recording r;
  r.writer.RefreshIntervalMs = 0;  // refresh at every frame
  // k / 2 gives two frames to each second, 14:05:00 to 14:05:05, so stamps repeat and the span is
  // 5 seconds: 12 / 5 = 2.4 per second, stored as 2400 over 1000.
  for (int k = 0; k < 12; ++k)
    ASSERT_TRUE(r.Add(Frame(48, 32, CameraComment(1, "23/12/2026", "14:05:0" + std::to_string(k / 2)), k)));
  const auto cut = rectest::ReadBytes(r.path);
  const std::string cutPath = r.dir.path().toStdString() + "/cut.avi";
  rectest::WriteBytes(cutPath, cut);
  const auto scan = npk::ScanRecording(cut);
  ASSERT_TRUE(scan.avi);
  EXPECT_EQ(scan.avi->totalFrames, 12u);
  // The refreshed size reaches the very end of the copy, so the last refresh also covered the last
  // frame's caption.
  EXPECT_EQ(scan.avi->riffSize + 8, cut.size());
  EXPECT_EQ(scan.avi->width, 48u);
  EXPECT_EQ(scan.avi->videoRate, 2400u);  // 12 frames over 5 s
  EXPECT_EQ(scan.frames.size(), 12u);
  EXPECT_FFPROBE_FRAMES(cutPath, 12);

  // Half a frame more, as a kill in the middle of a write leaves it.
  auto torn = cut;
  const auto next = Frame(48, 32, "");
  // A chunk header that declares 0x1000 = 4096 bytes, followed by just half a JPEG. The sizes in
  // the file's header still end before it, so the count must stay at 12.
  torn.insert(torn.end(), {'0', '0', 'd', 'b', 0x00, 0x10, 0, 0});
  torn.insert(torn.end(), next.begin(), next.begin() + static_cast<long>(next.size() / 2));
  rectest::WriteBytes(cutPath, torn);
  EXPECT_FFPROBE_FRAMES(cutPath, 12);
  r.Close();
}

TEST(AviCrashSafety, RefreshesLeaveTheCleanCloseUnchanged) {
  std::vector<std::vector<uint8_t>> files;
  // 0 refreshes at each frame; 2^40 ms is about 35 years, so the interval never runs out during
  // the test. The 1 is 64 bits wide because a plain int cannot be shifted by 40.
  for (int64_t interval : {int64_t{0}, int64_t{1} << 40}) {
    Recording r;
    r.writer.RefreshIntervalMs = interval;
    for (int k = 0; k < 6; ++k)
      ASSERT_TRUE(
          r.Add(Frame(32, 16, CameraComment(2, "23/12/2026", "14:05:0" + std::to_string(k)), k), "CAM 2"));
    files.push_back(r.Close());
  }
  EXPECT_EQ(files[0], files[1]);
}

TEST(AviSplit, ALargeRecordingContinuesInNumberedFiles) {
  Recording r("cam.avi");
  r.writer.SplitLimit = 20000;
  std::vector<std::vector<uint8_t>> sent;
  for (int k = 0; k < 30; ++k) {
    // Seconds 10 to 39 keep two digits without padding, and k varies the picture, so a lost,
    // repeated or swapped frame shows in the comparison at the end.
    sent.push_back(Frame(64, 48, CameraComment(1, "23/12/2026", "14:05:" + std::to_string(10 + k)), k));
    ASSERT_TRUE(r.Add(sent.back(), "CAM 1")) << r.writer.LastError();
  }
  const int parts = r.writer.AviPart;
  EXPECT_EQ(r.writer.AviFileName, r.dir.path().toStdString() + "/cam-" + std::to_string(parts) + ".avi");
  r.Close();
  // Three parts or more make sure that a numbered file is itself split again, and not just the
  // first one.
  ASSERT_GE(parts, 3);
  std::vector<std::vector<uint8_t>> got;
  for (int p = 1; p <= parts; ++p) {
    const std::string path =
        r.dir.path().toStdString() + (p == 1 ? "/cam.avi" : "/cam-" + std::to_string(p) + ".avi");
    const auto file = rectest::ReadBytes(path);
    // Measured after closing, so the limit has to hold with the index included and not just for
    // the frames.
    EXPECT_LE(file.size(), 20000u) << path;
    const auto scan = npk::ScanRecording(file);
    EXPECT_TRUE(scan.damage.empty()) << path << ": " << scan.damage.front();
    for (const auto& f : rectest::FramesOf(file)) got.push_back(f);
    const int framesHere = static_cast<int>(scan.frames.size());
    EXPECT_FFPROBE_FRAMES(path, framesHere);
  }
  // The parts' frames joined in order equal what was sent: none is lost, doubled or altered where
  // one file ends and the next begins.
  EXPECT_EQ(got, sent);
}

TEST(AviFailure, AFullDiskEndsWithTheCompleteFramesReadable) {
  // Capacity in the middle of the fifth frame; the index of four frames
  // either fits in what the cut frees or does not.
  const auto frame = Frame(64, 48, CameraComment(1, "23/12/2026", "14:05:00"));
  // The bytes one frame and its caption take: a header of 8 with the frame rounded up to even, as
  // 5001 to 5002, then a header of 8 with "CAM 1" padded to 8.
  const int64_t pair = 8 + static_cast<int64_t>((frame.size() + 1) & ~size_t{1}) + 8 + 8;
  struct Case {
    const char* name;
    int64_t capacity;
    // The index of four frames takes 8 + 8 * 16 = 136 bytes. Dropping the torn fifth frame frees
    // half a pair in the first case, which is enough, and 20 bytes in the second, which is not.
    bool indexed;
  } cases[] = {
      {"index fits", 2048 + 4 * pair + pair / 2, true},
      {"no room for the index", 2048 + 4 * pair + 20, false},
  };
  for (const auto& c : cases) {
    // Made before the recording and so destroyed after it: the limit is still in force while Close
    // drops the torn frame and tries to write the index.
    rectest::DiskFullScope full(c.capacity);
    Recording r;
    int written = 0;
    while (written < 100 && r.Add(frame, "CAM 1")) ++written;
    EXPECT_EQ(written, 4) << c.name;
    EXPECT_NE(r.writer.LastError().find("No space left on device"), std::string::npos)
        << r.writer.LastError();
    const auto file = r.Close();
    const auto scan = npk::ScanRecording(file);
    EXPECT_EQ(scan.frames.size(), 4u) << c.name;
    EXPECT_EQ(scan.avi->hasIndex, c.indexed) << c.name;
    EXPECT_EQ(scan.avi->totalFrames, 4u) << c.name;
    // Holds in both cases: the header is corrected to the file's real length even when no index
    // could be written.
    EXPECT_EQ(scan.avi->riffSize + 8, file.size()) << c.name;
    if (c.indexed) {
      EXPECT_TRUE(scan.damage.empty()) << c.name << ": " << scan.damage.front();
    }
  }
}
