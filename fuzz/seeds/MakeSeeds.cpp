// Writes the seed corpora of the fuzz targets into DIR/<target>/: real frames
// made with the JPEG encoder, server-push streams of them, comments, zone
// values, URLs, settings files and pages. Each seed is laid out as its
// target reads its input, so fuzzing starts from inputs that go deep.
//
// usage: npkalto-fuzz-seeds DIR
#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "JpegScans.h"
#include "OnvifSamples.h"
#include "pipeline/mwajpeg.h"
#include "platform/Stream.h"
#include "recording/RecordForms.h"
#include "recording/avi.h"
#include "review/IndexFile.h"
#include "sources/RemuxRecorder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

namespace fs = std::filesystem;

// Set once in main before the first Write; every seed path is built from it.
fs::path gRoot;
// Counts the seeds for the closing line. Write adds its own; files that the AVI writer and the
// recorder create themselves are added by hand.
int gWritten = 0;

// Creates the target's directory on first use and replaces a seed of the same name, so a second
// run into the same DIR renews the corpus. Binary mode keeps the bytes as they are.
void Write(const std::string& target, const std::string& name, const std::string& bytes) {
  const fs::path dir = gRoot / target;
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << bytes;
  ++gWritten;
}

// MP4 boxes: a box of a payload, a full box of 32-bit fields.
std::string Be32(uint32_t v) {
  // Most significant byte first, as MP4 stores its integers; each cast keeps the low eight bits of
  // the shifted value.
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
// The length counts the eight bytes of length and type too, so an empty payload gives 8. The type
// is appended as a C string and must be exactly four characters.
std::string Box(const char* type, const std::string& payload) {
  return Be32(static_cast<uint32_t>(8 + payload.size())) + type + payload;
}
// The first word holds the version in its top byte and the flags in the lower 24 bits. With the
// fields {1, 25, 3600} the payload is 16 bytes and the box 24.
std::string FullBox(const char* type, uint32_t versionAndFlags, std::initializer_list<uint32_t> fields) {
  std::string payload = Be32(versionAndFlags);
  for (const uint32_t f : fields) payload += Be32(f);
  return Box(type, payload);
}

// Bytes framed as chunks of the given sizes, in turn, as an HTTP/1.1 server sends them.
std::string ChunkFramed(const std::string& bytes, std::vector<size_t> sizes) {
  // Sizes are used in rotation, the last chunk taking what is left. The list must not be empty,
  // and a size of 0 would write the end marker in the middle of the body. No closing zero chunk is
  // written: callers add it, or leave it out for a body that breaks off.
  std::string out;
  for (size_t at = 0, k = 0; at < bytes.size(); ++k) {
    const size_t n = std::min(sizes[k % sizes.size()], bytes.size() - at);
    // The longest line is 16 hex digits, ";x=y", CR LF and the terminating zero, 23 bytes in all.
    char line[24];
    // Every third chunk has upper-case digits and an extension, so both spellings of a size occur:
    // with sizes {1, 7, 300} the lines are "1", "7" and, for a full third chunk, "12C;x=y".
    std::snprintf(line, sizeof line, k % 3 == 2 ? "%zX;x=y\r\n" : "%zx\r\n", n);
    out += line + bytes.substr(at, n) + "\r\n";
    at += n;
  }
  return out;
}

// One "KEY:value" per line. The text ends in a line break, so extra must hold whole lines of its
// own, such as the zone and alarm lines in main.
std::string Comment(int camera, const std::string& extra = {}) {
  return "SITE-ID:Depot\nNUMBER:" + std::to_string(camera) + "\nNAME:Camera " + std::to_string(camera) +
         "\nDATE:06/08/2005\nTIME:14:03:27\nMSec:250\nUTCOFFSET:60\nLOCALE:GMT\n" + extra;
}

// Filled by position in main, so the order of the fields matters: {64, 48, Comment(4), true} is a
// grey frame, and the progressive one needs an explicit false before its true.
struct FrameRecipe {
  int width = 64, height = 48;
  std::string comment;
  bool grey = false, progressive = false;
};

// Paints a picture and encodes it with the viewer's own compressor. The result is copied out of
// the stream, which ends with the function.
std::string Frame(const FrameRecipe& r) {
  QImage picture(r.width, r.height, QImage::Format_BGR888);
  for (int y = 0; y < r.height; ++y) {
    uchar* row = picture.scanLine(y);
    for (int x = 0; x < r.width; ++x) {
      // Blue rises across, green jumps at half height and red rises downwards, so the picture has
      // both smooth areas and a hard edge. At 64x48 the largest values are 252 and 235, so nothing
      // wraps.
      row[3 * x] = static_cast<uchar>(4 * x);
      row[3 * x + 1] = static_cast<uchar>(y < r.height / 2 ? 220 : 30);
      row[3 * x + 2] = static_cast<uchar>(5 * y);
    }
  }
  npk::TJPEGFileCompressor c;
  c.Quality = 50;
  c.Comment = r.comment;
  c.GrayscaleOutput = r.grey;
  c.ProgressiveJPEG = r.progressive;
  npk::TMemoryStream out;
  c.CompressToStream(picture, out);
  const auto bytes = out.Bytes();
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Frames the viewer's own encoder does not write: arithmetic coding, and a
// progressive frame with a scan per component and coefficient (190 scans).
std::string LibjpegFrame(bool arithmetic, bool scanPerCoefficient) {
  // Drives libjpeg directly. The standard error manager exits the process on a fatal error, which
  // suits a tool that only encodes its own fixed picture.
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  // With a null buffer and size 0 the library allocates the output itself and enlarges it as
  // needed; the memory stays the caller's to free.
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = 32;
  cinfo.image_height = 24;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // Needs in_color_space to be set already, and resets the coding options, so arith_code and the
  // scan script have to come after it.
  jpeg_set_defaults(&cinfo);
  cinfo.arith_code = arithmetic ? TRUE : FALSE;
  // Declared outside the branch because cinfo keeps a bare pointer to the scans and reads them
  // until compression is finished.
  std::vector<jpeg_scan_info> scans;
  if (scanPerCoefficient) {
    scans = npktest::ScanPerCoefficient(3);
    cinfo.scan_info = scans.data();
    cinfo.num_scans = static_cast<int>(scans.size());
  }
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(32 * 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    // Values wrap at 256, which gives a repeating slanted pattern with detail in every block.
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<JSAMPLE>(i * 7 + cinfo.next_scanline * 5);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  // Flushes the last bytes and sets out and outSize to their final values, so the copy must come
  // after it. Destroying cinfo does not release the buffer, hence the free.
  jpeg_finish_compress(&cinfo);
  std::string bytes(reinterpret_cast<const char*>(out), outSize);
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return bytes;
}

// Hand-made damage to a baseline frame, as hostile servers send it.
std::vector<std::pair<std::string, std::string>> HostileFrames(const std::string& f,
                                                               const std::string& thumb) {
  // Finds the baseline frame header, starting after the SOI. From the marker on, byte 4 is the
  // precision, 5 and 6 the height, 7 and 8 the width. A progressive frame has another marker, so f
  // has to be a baseline one.
  const size_t sof = f.find("\xFF\xC0", 2);
  // Changes only the size the header claims; the coded data stays that of the small picture. 8192
  // by 8192 thus announces 67108864 pixels with data for 64x48.
  auto resized = [&](int w, int h) {
    std::string j = f;
    j[sof + 5] = static_cast<char>(h >> 8), j[sof + 6] = static_cast<char>(h);
    j[sof + 7] = static_cast<char>(w >> 8), j[sof + 8] = static_cast<char>(w);
    return j;
  };
  // Marks the frame as extended sequential with 12-bit samples, while tables and data stay those
  // of the 8-bit frame.
  std::string twelve = f;
  twelve[sof + 1] = '\xC1', twelve[sof + 4] = 12;
  // JPEG allows any number of 0xFF fill bytes before a marker, so two are put in front of each
  // one. An 0xFF followed by zero is a stuffed data byte, not a marker, and is left alone.
  std::string fill = "\xFF\xFF\xFF\xD8";
  for (size_t i = 2; i < f.size(); ++i) {
    if (f[i] == '\xFF' && i + 1 < f.size() && f[i + 1] != '\0' && f[i + 1] != '\xFF') fill += "\xFF\xFF";
    fill += f[i];
  }
  // The explicit length 6 keeps the two zero bytes of the Exif header. The thumbnail is a whole
  // JPEG, so its own SOI and EOI lie inside the outer frame's segment.
  const std::string app1 = std::string("Exif\0\0", 6) + thumb;
  // A segment's length field counts its own two bytes but not the marker; the same holds for the
  // comment below.
  const size_t app1Length = app1.size() + 2;
  // The longest comment a segment can hold: 65535 minus the two length bytes is 65533. The loop
  // stops soon after 65000, and the rest is filled up with 'y'.
  std::string bigComment;
  for (int i = 0; bigComment.size() < 65000; ++i) bigComment += "TEXT:" + std::to_string(i) + " : a\nx:\n";
  bigComment.resize(65533, 'y');
  const size_t comLength = bigComment.size() + 2;
  // Segments are inserted after the first two bytes, the SOI. The comments "com0" and "com1" state
  // lengths 0 and 1, less than the two bytes the field itself takes.
  return {
      {"huge", resized(8192, 8192)},
      {"wide", resized(65500, 1)},
      {"twelve", twelve},
      {"com0", f.substr(0, 2) + std::string("\xFF\xFE\x00\x00", 4) + f.substr(2)},
      {"com1", f.substr(0, 2) + std::string("\xFF\xFE\x00\x01", 4) + f.substr(2)},
      {"twosoi", "\xFF\xD8" + f},
      {"fill", fill},
      {"thumbnail", f.substr(0, 2) + "\xFF\xE1" + static_cast<char>(app1Length >> 8) +
                        static_cast<char>(app1Length) + app1 + f.substr(2)},
      {"bigcomment", f.substr(0, 2) + "\xFF\xFE" + static_cast<char>(comLength >> 8) +
                         static_cast<char>(comLength) + bigComment + f.substr(2)},
      {"arithmetic", LibjpegFrame(true, false)},
      {"scans190", LibjpegFrame(false, true)},
  };
}

// A server-push answer with the frames as its parts.
std::string Stream(const std::vector<std::string>& frames) {
  // Content-Length is taken from the frame as given, so a cut or damaged frame still has a part
  // header that agrees with its bytes. No closing boundary follows the last part.
  std::string s =
      "HTTP/1.0 200 OK\r\nServer: npkalto-camserver\r\n"
      "Content-Type: multipart/x-mixed-replace; boundary=npkframe\r\n\r\n";
  for (const std::string& f : frames)
    s += "--npkframe\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(f.size()) +
         "\r\n\r\n" + f + "\r\n";
  return s;
}

// FuzzedDataProvider reads strings from the front, ending one at a backslash
// followed by another character, and integers from the back.
std::string Str(const std::string& s) {
  // Holds for text without a backslash that is shorter than the reader's limit. At the limit the
  // reader stops before the terminator, which would then run into the next field.
  return s + "\\E";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: npkalto-fuzz-seeds DIR\n");
    return 2;
  }
  // Has to precede the first Write, which builds its paths on it.
  gRoot = argv[1];

  const std::string zoneLines = "VMDZONE:1,10,8,20,16\nVMDZONE:2,0,0,80,64\n";
  const std::string alarmLines = "ALARM-TEXT:Motion\nTEXT:1 : 06/08/2005 14:00:00 motion\nTEXT:2 : second\n";
  // Later code picks frames by index: 0 is the baseline frame that gets damaged, 1 carries zones
  // and alarm lines, 5 has no comment and serves as the thumbnail. The 33x17 frame ends in partial
  // blocks on both sides. New frames are best added at the end.
  const std::vector<std::string> frames = {
      Frame({64, 48, Comment(1)}),
      Frame({64, 48, Comment(2, zoneLines + alarmLines)}),
      Frame({33, 17, Comment(3, "ANGLE:180\n" + zoneLines)}),
      Frame({64, 48, Comment(4), true}),
      Frame({48, 32, Comment(5), false, true}),
      Frame({16, 16, ""}),
  };

  // The first byte runs through 0 to 3: bit 0 asks for grey, bit 1 for decoding from the span
  // instead of a stream. Frame 3 thus goes in as a span, in grey. Each frame is also written cut
  // to half its length.
  for (size_t i = 0; i < frames.size(); ++i) {
    const std::string n = std::to_string(i);
    Write("fuzz_mwajpeg", "frame" + n, std::string(1, static_cast<char>(i % 4)) + frames[i]);
    Write("fuzz_mwajpeg", "truncated" + n,
          std::string(1, static_cast<char>(i % 4)) + frames[i].substr(0, frames[i].size() / 2));
  }

  std::vector<std::string> hostile;
  // Mode 0 decodes these in colour through the stream source. The same bytes are collected to
  // become the parts of one push stream.
  for (const auto& [name, bytes] : HostileFrames(frames[0], frames[5])) {
    Write("fuzz_mwajpeg", name, std::string(1, '\0') + bytes);
    hostile.push_back(bytes);
  }
  // An intact frame comes last, so a run also meets a good picture after the damaged ones.
  hostile.push_back(frames[1]);
  // The explicit count is needed: as a plain C string the prefix would end at its first zero byte.
  Write("fuzz_frameloop", "hostile-single", std::string("\x00\x00\x80", 3) + Stream(hostile));
  Write("fuzz_frameloop", "hostile-four-turned", std::string("\x03\x01\xFF", 3) + Stream(hostile));

  const std::string stream = Stream(frames);
  // The second frame is cut to 300 bytes before Stream measures it, so its part announces 300 and
  // the picture simply has no end marker.
  const std::string halves = Stream({frames[0], frames[1].substr(0, 300)});
  for (const auto& [name, bytes] : {std::pair{"stream", stream}, std::pair{"half", halves}}) {
    // The scanner takes 1 + 7 % 64 bytes at a time, so chunks of 8.
    Write("fuzz_framescanner", name, std::string(1, '\x07') + bytes);
    // Layouts 0 (one panel), 1 (two), 5 (sixteen); plain, turned and grey; a few chunk sizes.
    Write("fuzz_frameloop", std::string(name) + "-single", std::string("\x00\x00\x80", 3) + bytes);
    Write("fuzz_frameloop", std::string(name) + "-two-turned", std::string("\x01\x01\x10", 3) + bytes);
    Write("fuzz_frameloop", std::string(name) + "-sixteen-grey", std::string("\x05\x02\xC0", 3) + bytes);
  }
  Write("fuzz_frameloop", "speedtest", std::string("\x03\x04\xFF", 3) + stream);
  // The frame path alone: one panel, three of two cameras, sixteen; turned, grey,
  // zones with fit, speed test.
  Write("fuzz_framepath", "hostile-four-turned", std::string("\x02\x29\xFF", 3) + Stream(hostile));
  // Third byte 0x80 is the first value of the coarse range and gives 1 + 0 * 78, single bytes, for
  // the first 8 KiB.
  Write("fuzz_framepath", "stream-single", std::string("\x00\x00\x80", 3) + stream);
  // Flag 2 is grey, and 0x10 gives chunks of 17 bytes.
  Write("fuzz_framepath", "half-three-grey", std::string("\x01\x02\x10", 3) + halves);
  // Flags 0x18 are 8 for zones and 16 for fit; 0xC0 gives chunks of 1 + 64 * 78 = 4993 bytes.
  Write("fuzz_framepath", "stream-sixteen-zones-fit", std::string("\x03\x18\xC0", 3) + stream);
  // Layout 4 is the 7x3 panel, turned by flag 1, with chunks of 6 bytes.
  Write("fuzz_framepath", "stream-tiny-turned", std::string("\x04\x01\x05", 3) + stream);
  // Layout 5 has nine panels, flag 4 is the speed test, and 0xFF gives the largest first chunk, 1
  // + 127 * 78 = 9907 bytes.
  Write("fuzz_framepath", "speedtest", std::string("\x05\x04\xFF", 3) + stream);

  // Beside two ordinary comments, one has a negative camera number and a zone at the limits of
  // 32-bit integers, and one has text lines without content and an offset that is no number.
  const std::vector<std::string> comments = {Comment(1), Comment(7, zoneLines + alarmLines + "ANGLE:90\n"),
                                             "NUMBER:-1\nVMDZONE:1,-2147483648,0,2147483647,64\n",
                                             "TEXT:1\nTEXT:2\nTEXT:3\nNUMBER:99999\nUTCOFFSET:abc\n"};
  for (size_t i = 0; i < comments.size(); ++i)
    // Settings strings, the comment, then camera (4 bytes), panel base, visible, vmdactive.
    Write("fuzz_comment", "comment" + std::to_string(i),
          Str("") + Str("") + comments[i] + std::string("\x01\x00\x00\x00\x00\x01\x01", 7));

  // Besides ordinary zones there are values with four and six numbers instead of five, and one at
  // the 32-bit limits, where a width taken as a difference would overflow.
  const char* zones[] = {"1,0,0,80,64",     "1,10,8,20,16",  "1,10,8,20",
                         "1,10,8,20,16,99", "3,79,63,81,65", "1,-2147483648,-5,2147483647,70"};
  // The target adds the lower bound to each byte: 0x40 makes the picture 65 wide, 0x30 makes it 49
  // high and 0x3F gives all 64 colours. The format byte 0 to 6 is the index into its table of
  // seven formats.
  for (size_t i = 0; i < std::size(zones); ++i)
    // The zone, then seed, colours, height, width and format, read from the back.
    for (char format = 0; format < 7; ++format)
      Write("fuzz_zones", "zone" + std::to_string(i) + "-" + std::to_string(format),
            std::string(zones[i]) + std::string{'\x11', '\x3F', '\x30', '\x40', format});

  // Covers a missing scheme, an upper-case one, an empty port, empty values, and an IPv6 host
  // whose own colons must not be taken for the port's.
  const char* urls[] = {"http://127.0.0.1:8090/display_pic.cgi?cam=1&res=HI",
                        "127.0.0.1/display_pic.cgi?seq=FFFF&res=med",
                        "HTTP://cams.local:81/display_pic.cgi?seq=0A5&cam=3&RWND",
                        "http://host:/x?seq=&res=", "http://[::1]:8090/display_pic.cgi?seq=1FFFF0"};
  // As the resolution starts with 'L' and no seed contains an "@", the target expects to read Low
  // back from the edited URL.
  for (size_t i = 0; i < std::size(urls); ++i)
    // cam and res values, no user, then the URL; the last byte keeps the port empty.
    Write("fuzz_url", "url" + std::to_string(i), Str("2") + Str("LO") + Str("") + urls[i] + "\x01");

  // The second file starts with a UTF-8 byte order mark and mixes number spellings, letter case
  // and a repeated key; the third has broken section headers and lines without a key or value.
  const char* inis[] = {
      ("[General]\r\ndebug=TRUE\r\nlistbox=3\r\nlistback=#FF0000\r\nmaxpixels=67108864\r\n"
       "[Datetime]\r\nutcoffset=60\r\nlocale=\"GMT\"\r\n"),
      "\xEF\xBB\xBF; comment\n[general]\nDEBUG = 'true'\naviwidth=$1F\nlistmax=0x10\nlistmax=9\n",
      "[General\ndebug\n=x\n[]\n[Datetime]]\nlocale=\n"};
  // Both names are below the target's limit of 12, so their terminators are consumed. In the
  // second file they differ in case from what is written there, which tests the lookup.
  for (size_t i = 0; i < std::size(inis); ++i)
    Write("fuzz_inifile", "ini" + std::to_string(i), Str("General") + Str("debug") + inis[i]);

  // The later pages have what browsers put up with: unquoted attributes, a percentage width,
  // nested objects, one inside a template, and tags closed in the wrong order.
  const char* pages[] = {
      ("<html><body><object id=\"cam\" classid=\"clsid:5B8E2D41-7C3A-4F96-A1D2-9E6B0C47F318\" width=\"704\" "
       "height=\"596px\"><param name=\"URL\" value=\"http://127.0.0.1:8090/display_pic.cgi?seq=F\">"
       "<param name=\"stats\" value=\"true\"></object></body></html>"),
      ("<object classid=clsid:x width=50%><object><param name=inner value=1></object><param name=outer>"
       "</object><template><object></object></template>"),
      "<!doctype html><table><object><param name=a value='&amp;&lt;'><p>text</object></table>"};
  for (size_t i = 0; i < std::size(pages); ++i)
    Write("fuzz_pagereader", "page" + std::to_string(i), pages[i]);

  // Answers as a camera server starts them; the first byte picks the chunk size.
  const std::string answers[] = {
      "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=frame\r\n\r\n--frame\r\n" +
          frames[0],
      "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cams\", nonce=\"abc\", "
      "qop=\"auth,auth-int\", "
      "algorithm=SHA-256, opaque=\"x\"\r\nWWW-Authenticate: Basic realm=\"cams\"\r\n\r\n",
      "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n<html>no</html>",
      "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<!doctype html><p>login</p>",
      "HTTP/1.0 200 OK\r\nX-Long: " + std::string(20000, 'a') + "\r\n\r\n",
      "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cams\", nonce=\"abc\", "
      "qop=\"auth-int\", "
      "algorithm=SHA-512-256\r\nWWW-Authenticate: Negotiate\r\n\r\n",
      "HTTP/1.1 302 Found\r\nLocation: http://user:pw@10.0.0.9/display_pic.cgi?cam=1\r\n\r\n",
      stream,
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: "
      "multipart/x-mixed-replace;boundary=frame"
      "\r\n\r\n" +
          ChunkFramed("--frame\r\n" + frames[0], {1, 7, 300}),
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + ChunkFramed("<html>login</html>", {6}) +
          "0\r\n\r\n"};
  // First bytes run from 1 to 64 in steps of 7, which the target turns into chunks of 2 to 65
  // bytes, so header lines are split at different places.
  for (size_t i = 0; i < std::size(answers); ++i)
    Write("fuzz_httpresponse", "answer" + std::to_string(i),
          std::string(1, static_cast<char>(7 * i + 1)) + answers[i]);

  // Chunked bodies; the first two bytes pick the piece sizes.
  const std::string chunked[] = {
      ChunkFramed(stream, {1, 2, 3, 4096}) + "0\r\nX-Trailer: 1\r\n\r\n",
      ChunkFramed(frames[0], {100}) + "0\r\n\r\n",
      "5\nhello\n0\n\n",
      "3\r\nabc\r\nzz\r\n",
      "fffffffffffffff\r\nabc",
  };
  // The first two bodies get their zero chunk here, as ChunkFramed writes none. The others have
  // bare line feeds, a size that is not hexadecimal, and a size of almost 2^60 followed by three
  // bytes.
  for (size_t i = 0; i < std::size(chunked); ++i)
    Write("fuzz_chunked", "body" + std::to_string(i),
          std::string{static_cast<char>(i), static_cast<char>(5 * i + 3)} + chunked[i]);

  // Recordings of each kind, whole and cut short.
  std::string backToBack, mjp;
  for (const auto& f : frames) {
    backToBack += f;
    std::array<uint8_t, 6> head{};
    // MjpRecordHeader fills head and returns how many of its bytes to use; only those go before
    // the frame.
    mjp.append(reinterpret_cast<const char*>(head.data()), npk::MjpRecordHeader(f.size(), head));
    mjp += f;
  }
  Write("fuzz_recording", "frames", backToBack);
  Write("fuzz_recording", "mjp", mjp);
  // The cut falls inside the last frame, whose record header was made from the full length.
  Write("fuzz_recording", "mjp-cut", mjp.substr(0, mjp.size() - 100));
  {
    int32_t width = 0, height = 0;
    npk::TAviWriter avi(width, height);
    fs::create_directories(gRoot / "fuzz_recording");
    avi.AviFileName = (gRoot / "fuzz_recording" / "avi").string();
    avi.ReplaceExisting = true;  // the seeds' own file
    // Frames are written only once the file and its header exist. The first write that fails ends
    // the loop, and AviClose runs in every case.
    if (avi.AviCreateFile() && avi.AviWriteHeader())
      for (const auto& f : frames) {
        // Set anew before each frame from what width and height hold at that moment; both start at
        // 0.
        avi.AviResize = width > 0 || height > 0;
        if (!avi.AviWriteFrame(std::span(reinterpret_cast<const uint8_t*>(f.data()), f.size())) ||
            !avi.AviWriteText(""))
          break;
      }
    avi.AviClose();
    ++gWritten;
  }

  // ONVIF answers: each sample in the usual, other and default-namespace spellings.
  for (const auto& [style, suffix] :
       {std::pair{npktest::PrefixStyle::Usual, "usual"}, std::pair{npktest::PrefixStyle::Other, "other"},
        std::pair{npktest::PrefixStyle::Default, "default"}})
    for (const npktest::OnvifSample& sample : npktest::OnvifSamples(style))
      Write("fuzz_onvif", sample.name + "-" + suffix, sample.xml);

  // MP4 files as a camera's recording lays them out: sample tables in a moov
  // (a video and an audio track), fragments, their random-access table.
  {
    // The tables agree on 25 samples: stsz lists sizes 900 to 924, stts has one run of 25, and
    // stsc puts 10 into chunks 1 and 2 and 5 into chunk 3, matching the three offsets in stco.
    std::string sizes;
    for (int k = 0; k < 25; ++k) sizes += Be32(900 + static_cast<uint32_t>(k));
    const std::string stbl = Box("stbl", FullBox("stsd", 0, {0}) + FullBox("stts", 0, {1, 25, 3600}) +
                                             FullBox("stss", 0, {2, 1, 13}) + FullBox("ctts", 0, {1, 25, 0}) +
                                             FullBox("stsc", 0, {2, 1, 10, 1, 3, 5, 1}) +
                                             Box("stsz", Be32(0) + Be32(0) + Be32(25) + sizes) +
                                             FullBox("stco", 0, {3, 4096, 8192, 9000}));
    // The other form of each table: one common size of 1024 for 40 samples, so no list follows,
    // and a 64-bit chunk offset written as two words, 0 and 4096.
    const std::string audio = Box("stbl", FullBox("stsz", 0, {1024, 40}) + FullBox("stsc", 0, {1, 1, 40, 1}) +
                                              Box("co64", Be32(0) + Be32(1) + Be32(0) + Be32(4096)));
    // The edit lasts 1000 units of the movie's timescale, which mvhd sets to 1000, so one second;
    // 0x10000 is a rate of 1.0 in 16.16 fixed point.
    const std::string trak =
        Box("trak", Box("mdia", Box("minf", Box("dinf", FullBox("dref", 0, {0})) + stbl)) +
                        Box("edts", FullBox("elst", 0, {1, 1000, 0, 0x10000})));
    const std::string moov = Box("moov", FullBox("mvhd", 0, {0, 0, 1000, 0}) + trak +
                                             Box("trak", Box("mdia", Box("minf", audio))) +
                                             Box("mvex", FullBox("trex", 0, {1, 1, 0, 0, 0})));
    // Flags 0x301 announce a data offset and, for each sample, a duration and a size. So the count
    // 4 and the offset 8 are followed by four pairs of words.
    std::string trunBody = Be32(0x000301) + Be32(4) + Be32(8);
    for (int k = 0; k < 4; ++k) trunBody += Be32(40) + Be32(1000);
    const std::string moof = Box(
        "moof", FullBox("mfhd", 0, {1}) + Box("traf", FullBox("tfhd", 0x020000, {1}) + Box("trun", trunBody) +
                                                          FullBox("saiz", 0, {0x00000004}) +
                                                          FullBox("sbgp", 0, {0x72617020, 1, 4, 1})));
    const std::string mfra = Box("mfra", FullBox("tfra", 0, {1, 0, 1, 0, 100}) + FullBox("mfro", 0, {0}));
    const std::string ftyp = Box("ftyp", std::string("isom") + Be32(512) + "isomiso6mp41");
    const std::string file = ftyp + moov + moof + Box("mdat", std::string(160, '\x11')) + mfra;
    Write("fuzz_mp4bounds", "recording", file);
    // Ends halfway through moof, so that box announces more bytes than the file has left.
    Write("fuzz_mp4bounds", "cut", file.substr(0, ftyp.size() + moov.size() + moof.size() / 2));
    // A length of 1 means that the real one follows the type as 64 bits, here 64. The box covers
    // its 16-byte header and the first 48 bytes of moov, so the next box is looked for in the
    // middle of moov.
    Write("fuzz_mp4bounds", "large-box", ftyp + Be32(1) + "mdat" + std::string(4, '\0') + Be32(64) + moov);
  }

  // Matroska and MP4 parts as the recorder writes them, of the JPEG frames
  // (whole and cut short), and an index of a directory.
  for (const char* name : {"part.mkv", "part.mp4"}) {
    const fs::path dir = gRoot / "fuzz_review_container";
    fs::create_directories(dir);
    npk::TSourceEventQueue events;
    npk::TRecordingSettings settings;
    settings.DownloadFilename = name;
    settings.DownloadDirectory = dir.string();
    settings.MinDiskSpace = 0;
    npk::TRemuxRecorder recorder(settings, {}, events);
    AVCodecParameters* par = avcodec_parameters_alloc();
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_MJPEG;
    par->width = 64;
    par->height = 48;
    const uint64_t connection = recorder.StreamOpened({{0, par, 1, 25}});
    AVPacket* packet = av_packet_alloc();
    // Thirty packets make five rounds of the six frames. Each JPEG stands alone, so all are key
    // frames and the decoding order is the display order.
    for (int k = 0; k < 30; ++k) {
      const std::string& f = frames[static_cast<size_t>(k) % frames.size()];
      // Allocates a new payload for each round; the unref at the end of the loop releases it, so
      // that the one packet can be used again.
      av_new_packet(packet, static_cast<int>(f.size()));
      std::copy(f.begin(), f.end(), packet->data);
      packet->pts = packet->dts = k;
      packet->flags = AV_PKT_FLAG_KEY;
      recorder.Packet(connection, *packet);
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avcodec_parameters_free(&par);
    recorder.Stop();
    // Read back only after Stop, so that it is the finished file that gets cut.
    std::ifstream in(dir / name, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Write("fuzz_review_container", std::string(name) + "-cut", whole.substr(0, whole.size() * 2 / 3));
    // Counts the whole file, which the recorder left in the corpus itself; Write counted the cut
    // copy.
    ++gWritten;
  }
  {
    // Meets what the target demands of a recording: an end after the start and a positive size.
    // The part lasts 60 seconds, so 1500 frames are 25 a second, and its gap starts one second in.
    npk::TIndexEntry part;
    part.name = "gate.mkv";
    part.size = 1000;
    part.mtimeNs = 5;
    part.recording = true;
    part.part.kind = npk::TPartKind::Matroska;
    part.part.camera = "Gate";
    part.part.startUs = 1773457920000000;
    part.part.endUs = part.part.startUs + 60000000;
    part.part.codec = "h264";
    part.part.width = 1920;
    part.part.height = 1080;
    part.part.frames = 1500;
    part.part.gaps = {{part.part.startUs + 1000000, 3000000}};
    // An entry that is not marked as a recording, so the target skips the checks of its part; it
    // carries a reason instead.
    npk::TIndexEntry other;
    other.name = "notes.txt";
    other.reason = "not a recording";
    Write("fuzz_review_index", "index", npk::WriteIndexText({part, other}));
  }

  // The path's c_str is a plain char string on POSIX systems, which %s needs.
  std::printf("npkalto-fuzz-seeds: %d seeds in %s\n", gWritten, gRoot.c_str());
  return 0;
}
