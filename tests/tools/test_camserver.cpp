// The camera server as its clients see it: a real process on a loopback port,
// read over TCP, its frames decoded with plain libjpeg.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "net/HttpAuth.h"
#include "net/HttpChunked.h"
#include "net/HttpResponse.h"

namespace {

using npktest::CamServer;
using npktest::HttpGet;

// One frame of the stream. headers begins with the line break that ends the boundary line and
// keeps the CR LF of its last line; HeaderValue copes with the empty first line.
struct Part {
  std::string headers;
  std::string jpeg;
  std::string gapBefore;  // bytes between the previous part and this one's boundary
};

// What ParseMultipart could read. With no complete head or no boundary in it, parts stays empty,
// so tests assert on its size before indexing.
struct Stream {
  std::string head;  // status line and headers
  std::vector<Part> parts;
  // Set only when the delimiter is followed by "--"; a stream that was cut off leaves it false.
  bool closingBoundary = false;
};

// The value of the first header line of that name (case-insensitive).
std::string HeaderValue(const std::string& headers, const std::string& name) {
  size_t start = 0;
  while (start < headers.size()) {
    size_t end = headers.find("\r\n", start);
    if (end == std::string::npos) end = headers.size();
    const std::string line = headers.substr(start, end - start);
    // The length test keeps line[name.size()] in range, and the colon must follow the name
    // directly, so looking up "Content" does not match "Content-Type: image/jpeg". The status line
    // is passed over in the same way.
    if (line.size() > name.size() && line[name.size()] == ':' &&
        QString::fromStdString(line.substr(0, name.size()))
                .compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0) {
      size_t v = name.size() + 1;
      while (v < line.size() && line[v] == ' ') ++v;
      return line.substr(v);
    }
    start = end + 2;
  }
  // A missing header and one with an empty value both give an empty string.
  return {};
}

// An empty string is not a number here, which lets callers use this as a guard before std::stoi.
bool IsDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether text has the shape of pattern, where 'd' stands for any digit.
bool HasShape(const std::string& text, const std::string& pattern) {
  // Equal lengths make pattern[i] valid for every i below. "12:05:09" has the shape "dd:dd:dd",
  // while "2:05:09" already fails here.
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (pattern[i] == 'd' ? !IsDigits(text.substr(i, 1)) : text[i] != pattern[i]) return false;
  return true;
}

// Empty pieces are kept, so n separators give n + 1 pieces: "1,,2" becomes "1", "", "2", and an
// empty string becomes one empty piece.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t at; (at = s.find(sep, start)) != std::string::npos; start = at + 1)
    out.push_back(s.substr(start, at - start));
  out.push_back(s.substr(start));
  return out;
}

// Reads a multipart/x-mixed-replace response by its part headers; stops at
// the first incomplete part.
Stream ParseMultipart(const std::string& raw) {
  Stream s;
  const size_t headEnd = raw.find("\r\n\r\n");
  if (headEnd == std::string::npos) return s;
  // The + 2 keeps the CR LF of the last header line but leaves out the blank line.
  s.head = raw.substr(0, headEnd + 2);
  const std::string type = HeaderValue(s.head, "Content-Type");
  const size_t b = type.find("boundary=");
  if (b == std::string::npos) return s;
  // 9 is the length of "boundary=". Everything after it is taken, so the boundary must be unquoted
  // and the last parameter of the header.
  const std::string delimiter = "--" + type.substr(b + 9);
  size_t pos = headEnd + 4;
  while (true) {
    // Only the space between parts is searched, since pos has moved past the previous frame by its
    // Content-Length. Bytes inside a frame that happen to look like the delimiter therefore do no
    // harm.
    const size_t at = raw.find(delimiter, pos);
    if (at == std::string::npos) break;
    const std::string gap = raw.substr(pos, at - pos);
    pos = at + delimiter.size();
    if (raw.compare(pos, 2, "--") == 0) {
      s.closingBoundary = true;
      break;
    }
    const size_t hEnd = raw.find("\r\n\r\n", pos);
    if (hEnd == std::string::npos) break;
    Part p;
    p.gapBefore = gap;
    p.headers = raw.substr(pos, hEnd + 2 - pos);
    // A part without Content-Length counts as zero bytes long; a value that does not start with a
    // number makes std::stoul throw and fails the test.
    const size_t length = std::stoul(
        HeaderValue(p.headers, "Content-Length").empty() ? "0" : HeaderValue(p.headers, "Content-Length"));
    // The last 2 are the CR LF after the frame. A part that was cut before them is dropped, even
    // if its JPEG had arrived in full.
    if (hEnd + 4 + length + 2 > raw.size()) break;
    p.jpeg = raw.substr(hEnd + 4, length);
    if (raw.compare(hEnd + 4 + length, 2, "\r\n") != 0) break;
    // Skips that CR LF as well, so the next part's gapBefore is empty unless the server sent
    // something extra between the frames.
    pos = hEnd + 4 + length + 2;
    s.parts.push_back(std::move(p));
  }
  return s;
}

std::vector<uint8_t> Bytes(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

// The text of the first comment marker before the scan.
std::string CommentOf(const std::string& jpeg) {
  // char may be signed, in which case a raw 0xFF byte would compare as -1 and never match a
  // marker.
  auto at = [&](size_t i) { return static_cast<unsigned char>(jpeg[i]); };
  // Starts behind the two bytes of the start-of-image marker.
  size_t i = 2;
  // Stops at the scan header (0xDA), because the compressed data after it is no longer a chain of
  // segments with lengths.
  while (i + 4 <= jpeg.size() && at(i) == 0xFF && at(i + 1) != 0xDA) {
    // The length is big-endian and counts its own two bytes. For FF FE 00 07 it is 7: the text is
    // the 5 bytes from i + 4, and the next marker is at i + 9.
    const size_t len = (static_cast<size_t>(at(i + 2)) << 8) | at(i + 3);
    if (at(i + 1) == 0xFE) return jpeg.substr(i + 4, len - 2);
    i += 2 + len;
  }
  return {};
}

// A multimap, because a key such as TEXT may occur several times in one comment; entries with
// equal keys keep the order of their lines.
std::multimap<std::string, std::string> CommentKeys(const std::string& comment) {
  std::multimap<std::string, std::string> keys;
  size_t start = 0;
  while (start <= comment.size()) {
    size_t end = comment.find('\n', start);
    if (end == std::string::npos) end = comment.size();
    const std::string line = comment.substr(start, end - start);
    // Splits at the first colon only, so "TIME:12:05:09" keeps "12:05:09" as its value. Lines
    // without a colon are skipped.
    if (const size_t colon = line.find(':'); colon != std::string::npos)
      keys.emplace(line.substr(0, colon), line.substr(colon + 1));
    start = end + 1;
  }
  return keys;
}

// The marker text keeps an absent key apart from an empty value and shows up in the failure
// message. For a repeated key it is unspecified which value comes back, so TEXT is read through
// equal_range instead.
std::string Key(const std::multimap<std::string, std::string>& keys, const std::string& key) {
  const auto it = keys.find(key);
  return it == keys.end() ? std::string("<missing>") : it->second;
}

// The viewer cuts a colour frame only at this scan header.
bool HasColourScanHeader(const std::string& jpeg) {
  // The explicit length 4 is needed because the literal holds a zero byte and would otherwise end
  // after FF DA. The last two bytes are the header's length, 6 + 2 per component: 12 (0x0C) for
  // three components, but 8 for a greyscale frame.
  return jpeg.find(std::string("\xFF\xDA\x00\x0C", 4)) != std::string::npos;
}

// A plain run without cam-specific faults: three frames are asked for, so exactly three parts and
// the closing boundary must arrive. The request names no res, which gives the full 704 x 576.
TEST(CamServer, StreamsJpegsWithTheirMetadata) {
  CamServer server({"--frames", "3", "--site", "Depot", "--utcoffset", "60"});
  ASSERT_TRUE(server.ok());
  // 4 << 20 (4 MiB) is only a ceiling; the read normally ends when the server closes after its
  // last frame.
  const std::string raw = HttpGet(server.port(), "/display_pic.cgi?cam=3", 4 << 20);
  const Stream s = ParseMultipart(raw);

  EXPECT_TRUE(s.head.starts_with("HTTP/1.0 200 OK\r\n")) << s.head;
  EXPECT_TRUE(HeaderValue(s.head, "Content-Type").starts_with("multipart/x-mixed-replace; boundary="));
  ASSERT_EQ(s.parts.size(), 3u);
  EXPECT_TRUE(s.closingBoundary);
  for (const Part& p : s.parts) {
    EXPECT_EQ(HeaderValue(p.headers, "Content-Type"), "image/jpeg");
    ASSERT_TRUE(p.jpeg.starts_with("\xFF\xD8") && p.jpeg.ends_with("\xFF\xD9"));
    EXPECT_TRUE(HasColourScanHeader(p.jpeg));
    const auto img = npktest::ReferenceDecode(Bytes(p.jpeg));
    EXPECT_EQ(img.width, 704);
    EXPECT_EQ(img.height, 576);
    EXPECT_EQ(img.components, 3);

    const auto keys = CommentKeys(CommentOf(p.jpeg));
    EXPECT_EQ(Key(keys, "SITE-ID"), "Depot");
    EXPECT_EQ(Key(keys, "NUMBER"), "3");
    EXPECT_EQ(Key(keys, "NAME"), "Camera 3");
    EXPECT_TRUE(HasShape(Key(keys, "DATE"), "dd/dd/dddd")) << Key(keys, "DATE");
    EXPECT_TRUE(HasShape(Key(keys, "TIME"), "dd:dd:dd")) << Key(keys, "TIME");
    EXPECT_TRUE(IsDigits(Key(keys, "MSec")) && Key(keys, "MSec").size() <= 3) << Key(keys, "MSec");
    EXPECT_EQ(Key(keys, "UTCOFFSET"), "60");
    EXPECT_EQ(Key(keys, "LOCALE"), "GMT");
    // None of the options that switch these keys on was passed, so they must be absent, not merely
    // empty.
    for (const char* optional : {"ALARM-TEXT", "TEXT", "VMDZONE", "ANGLE"})
      EXPECT_EQ(keys.count(optional), 0u);
  }
  // A moving picture: no two frames alike.
  EXPECT_NE(s.parts[0].jpeg, s.parts[1].jpeg);
}

// The counterpart of the check above: with the options given, the optional keys appear in every
// frame and their values are well formed.
TEST(CamServer, OptionalMetadataKeys) {
  CamServer good({"--frames", "2", "--alarms", "--vmd", "--angle", "180"});
  ASSERT_TRUE(good.ok());
  const Stream s = ParseMultipart(HttpGet(good.port(), "/display_pic.cgi?cam=2&res=LO", 1 << 20));
  ASSERT_EQ(s.parts.size(), 2u);
  for (const Part& p : s.parts) {
    const auto keys = CommentKeys(CommentOf(p.jpeg));
    EXPECT_EQ(Key(keys, "ANGLE"), "180");
    // Five numbers, of which the second and third must lie below the fourth and fifth, and those
    // within 80 and 64. "1,10,8,30,24" would pass: 10 < 30, 8 < 24, 30 <= 80 and 24 <= 64.
    const std::vector<std::string> zone = Split(Key(keys, "VMDZONE"), ',');
    ASSERT_EQ(zone.size(), 5u) << Key(keys, "VMDZONE");
    // Must hold before the std::stoi calls below, which throw on text that is not a number.
    ASSERT_TRUE(std::all_of(zone.begin(), zone.end(), IsDigits)) << Key(keys, "VMDZONE");
    EXPECT_LT(std::stoi(zone[1]), std::stoi(zone[3]));
    EXPECT_LT(std::stoi(zone[2]), std::stoi(zone[4]));
    EXPECT_LE(std::stoi(zone[3]), 80);
    EXPECT_LE(std::stoi(zone[4]), 64);
    // Numbered alarm lines "N : text", rising within the frame.
    const auto [first, last] = keys.equal_range("TEXT");
    // At least one alarm line has to be there, or the loop below would pass without checking
    // anything.
    ASSERT_NE(first, last);
    int previous = 0;
    for (auto it = first; it != last; ++it) {
      // The separator is 3 characters long, so sep + 3 < size() demands some text behind it. In "2
      // : Door" sep is 1 and the text starts at 4.
      const size_t sep = it->second.find(" : ");
      ASSERT_TRUE(sep != std::string::npos && IsDigits(it->second.substr(0, sep)) &&
                  sep + 3 < it->second.size())
          << it->second;
      // previous starts at 0, so the numbers must be 1 or more and strictly rising, in the order
      // the comment lists them.
      EXPECT_GT(std::stoi(it->second.substr(0, sep)), previous);
      previous = std::stoi(it->second.substr(0, sep));
    }
  }
}

TEST(CamServer, QueryChoosesCamerasAndSize) {
  struct Row {
    const char* path;
    // Its length is also the number of parts expected.
    std::vector<std::string> cameras;  // NUMBER of the frames in order
    int width, height;
  };
  // seq is a hexadecimal bit mask in which bit 0 is camera 1: 3 selects cameras 1 and 2, 0012 is
  // binary 10010 and selects 2 and 5, 10000 has bit 16 set and selects 17. It wins over cam, as
  // the third row shows. Names and values match in either case, '&' may stand in for '?', and
  // unusable values fall back to camera 1 at full size.
  const Row rows[] = {
      {"/display_pic.cgi?cam=2&res=MED", {"2", "2", "2", "2"}, 352, 288},
      {"/display_pic.cgi?seq=3&res=LO", {"1", "2", "1", "2"}, 176, 144},
      {"/Display_Pic.CGI?RES=lo&SEQ=0012&cam=9", {"2", "5", "2", "5"}, 176, 144},
      {"/display_pic.cgi?seq=10000&res=L", {"17", "17", "17", "17"}, 176, 144},
      {"/display_pic.cgi&cam=5&res=lo", {"5", "5", "5", "5"}, 176, 144},
      {"/display_pic.cgi?cam=x&res=?&seq=", {"1", "1", "1", "1"}, 704, 576},
      {"/display_pic.cgi", {"1", "1", "1", "1"}, 704, 576},
  };
  // One server answers every row. Four frames are enough to see a two-camera sequence start over.
  CamServer server({"--frames", "4", "--flood", "--quality", "40"});
  ASSERT_TRUE(server.ok());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const Stream s = ParseMultipart(HttpGet(server.port(), row.path, 4 << 20));
    // Has to be an ASSERT: the loop indexes row.cameras by the number of parts.
    ASSERT_EQ(s.parts.size(), row.cameras.size());
    for (size_t i = 0; i < s.parts.size(); ++i) {
      EXPECT_EQ(Key(CommentKeys(CommentOf(s.parts[i].jpeg)), "NUMBER"), row.cameras[i]);
      const auto img = npktest::ReferenceDecode(Bytes(s.parts[i].jpeg));
      EXPECT_EQ(img.width, row.width);
      EXPECT_EQ(img.height, row.height);
    }
  }
}

// Each row opens its own connection to the same server, so a refusal must not affect the requests
// after it. The Bearer row carries the same token as the right one, so only its scheme can be what
// gets it refused.
TEST(CamServer, BasicCredentials) {
  CamServer server({"--user", "admin", "--password", "s3cret", "--frames", "1"});
  ASSERT_TRUE(server.ok());
  struct Row {
    const char* name;
    // A raw header line with its CR LF, or empty to send none; HttpGet pastes it into the request
    // unchanged.
    std::string header;
    bool admitted;
  };
  const Row rows[] = {
      {"missing", "", false},
      {"wrong password", "Authorization: Basic YWRtaW46d3Jvbmc=\r\n", false},  // admin:wrong
      {"not basic", "Authorization: Bearer YWRtaW46czNjcmV0\r\n", false},
      {"right", "Authorization: Basic YWRtaW46czNjcmV0\r\n", true},  // admin:s3cret
      {"right, lower-case names", "authorization: basic YWRtaW46czNjcmV0\r\n", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string raw = HttpGet(server.port(), "/display_pic.cgi?cam=1", 4 << 20, 10000, row.header);
    if (row.admitted) {
      EXPECT_TRUE(raw.starts_with("HTTP/1.0 200 OK\r\n"));
      EXPECT_EQ(ParseMultipart(raw).parts.size(), 1u);
    } else {
      EXPECT_TRUE(raw.starts_with("HTTP/1.0 401 ")) << raw.substr(0, 40);
      EXPECT_EQ(HeaderValue(raw, "WWW-Authenticate"), "Basic realm=\"npkalto-camserver\"");
      // No start-of-image bytes anywhere: a refusal must not leak a frame.
      EXPECT_EQ(raw.find("\xFF\xD8"), std::string::npos);
    }
  }
}

// Every block starts its own server with other options; the braces end its life, and the
// destructor stops the process before the next block begins.
TEST(CamServer, FaultModes) {
  {  // greyscale: one component, so no colour scan header for the viewer to cut at
    CamServer grey({"--grey", "--frames", "2"});
    ASSERT_TRUE(grey.ok());
    const Stream s = ParseMultipart(HttpGet(grey.port(), "/display_pic.cgi?res=LO", 1 << 20));
    ASSERT_EQ(s.parts.size(), 2u);
    for (const Part& p : s.parts) {
      EXPECT_EQ(npktest::ReferenceDecode(Bytes(p.jpeg)).components, 1);
      EXPECT_FALSE(HasColourScanHeader(p.jpeg));
      EXPECT_EQ(Key(CommentKeys(CommentOf(p.jpeg)), "NUMBER"), "1");
    }
  }
  {  // cut after two frames: the connection ends without the closing boundary
    CamServer server({"--close-after", "2", "--fps", "50"});
    ASSERT_TRUE(server.ok());
    const Stream s = ParseMultipart(HttpGet(server.port(), "/display_pic.cgi?res=LO", 4 << 20));
    // Both frames must be complete, because ParseMultipart drops a part that was cut short.
    EXPECT_EQ(s.parts.size(), 2u);
    EXPECT_FALSE(s.closingBoundary);
  }
  {  // garbage between frames holds no marker byte; an oversize frame still decodes
    CamServer server({"--garbage", "300", "--oversize-at", "2", "--frames", "3", "--flood"});
    ASSERT_TRUE(server.ok());
    const Stream s = ParseMultipart(HttpGet(server.port(), "/display_pic.cgi?res=LO", 4 << 20));
    ASSERT_EQ(s.parts.size(), 3u);
    // Starts at 1 because the garbage is expected between frames; the gap before the first part is
    // not checked.
    for (size_t i = 1; i < s.parts.size(); ++i) {
      EXPECT_EQ(s.parts[i].gapBefore.size(), 300u);
      EXPECT_EQ(s.parts[i].gapBefore.find('\xFF'), std::string::npos);
    }
    // --oversize-at counts frames from 1, so 2 means parts[1]. The frame before it stays under the
    // same limit, which shows that the option hits only the chosen frame.
    EXPECT_LT(s.parts[0].jpeg.size(), 200000u);
    EXPECT_GT(s.parts[1].jpeg.size(), 200000u);
    EXPECT_EQ(npktest::ReferenceDecode(Bytes(s.parts[1].jpeg)).width, 176);
    EXPECT_EQ(Key(CommentKeys(CommentOf(s.parts[1].jpeg)), "NUMBER"), "1");
  }
  {  // chunked: many chunks, and de-chunked the same stream, ended by the last chunk
    CamServer server({"--chunked", "--frames", "3", "--flood"});
    ASSERT_TRUE(server.ok());
    const std::string raw = HttpGet(server.port(), "/display_pic.cgi?res=LO", 4 << 20);
    // The answer is HTTP/1.1 although HttpGet asks with HTTP/1.0.
    ASSERT_TRUE(raw.starts_with("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n")) << raw.substr(0, 60);
    const size_t body = raw.find("\r\n\r\n") + 4;
    npk::ChunkedDecoder chunks;
    // Decoding only removes bytes, so the wire length is enough room; the count Decode returns
    // then trims the string.
    std::string data(raw.size() - body, '\0');
    const std::vector<uint8_t> wire = Bytes(raw.substr(body));
    data.resize(chunks.Decode(wire, reinterpret_cast<uint8_t*>(data.data())));
    EXPECT_TRUE(chunks.Ended()) << chunks.Error();
    // The difference is what the chunk framing cost. More than 24 bytes over three frames is the
    // lower limit asked for here.
    EXPECT_GT(raw.size() - body - data.size(), 3 * 8u) << "chunk lines inside every frame";
    // The original head goes back in front of the decoded body, since ParseMultipart takes the
    // boundary from it.
    const Stream s = ParseMultipart(raw.substr(0, body) + data);
    ASSERT_EQ(s.parts.size(), 3u);
    EXPECT_TRUE(s.closingBoundary);
    for (const Part& p : s.parts) EXPECT_EQ(npktest::ReferenceDecode(Bytes(p.jpeg)).width, 176);
  }
}

// Covers refusals on both sides: requests answered with an error status, and command lines that
// end the program before it serves anything.
TEST(CamServer, RefusesWhatItDoesNotServe) {
  CamServer server;
  ASSERT_TRUE(server.ok());
  EXPECT_TRUE(HttpGet(server.port(), "/index.html", 4096).starts_with("HTTP/1.0 404 "));
  // The blank splits the request line into four words instead of three, which makes it malformed.
  EXPECT_TRUE(HttpGet(server.port(), "/display_pic.cgi?cam=1 junk", 4096).starts_with("HTTP/1.0 400 "));
  EXPECT_TRUE(HttpGet(server.port(), std::string(9000, 'a'), 4096).starts_with("HTTP/1.0 431 "));

  struct Row {
    std::vector<std::string> args;
  };
  // Bad values, an unknown option and options that lack their partner, such as a certificate
  // without a key. All of them must give exit code 2 and a message on stderr.
  const Row bad[] = {{{"--fps", "abc"}},
                     {{"--bind", "0.0.0.0"}},
                     {{"--drip", "10"}},
                     {{"--no-such"}},
                     {{"--auth", "digest"}},  // Digest of no credentials
                     {{"--auth", "ntlm", "--user", "u"}},
                     {{"--tls-cert", "cert.pem"}}};
  for (const Row& row : bad) {
    QProcess p;
    QStringList args;
    for (const auto& a : row.args) args << QString::fromStdString(a);
    p.start(QStringLiteral(NPK_CAMSERVER_PATH), args);
    // A server that accepted the arguments would keep running, so this wait would time out and
    // fail the test.
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 2) << row.args[0];
    EXPECT_FALSE(p.readAllStandardError().isEmpty());
  }
}

// Everything one connection sends until `first` has arrived (at most 10 s)
// and for ms milliseconds after it, and whether the server still holds the
// connection open then.
struct Heard {
  std::string bytes;
  // Stays false when the connection could not be made, so a test expecting silence cannot pass
  // just because nobody answered the connect.
  bool open = false;
};
// Differs from HttpGet in that it goes on listening for a fixed time after the expected text,
// which is how a test can show that nothing more is sent.
Heard Listen(int port, const std::string& path, const std::string& first, int ms) {
  QTcpSocket sock;
  sock.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
  if (!sock.waitForConnected(10000)) return {};
  const std::string req = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  sock.write(req.data(), static_cast<qint64>(req.size()));
  Heard heard;
  const auto read = [&](QDeadlineTimer deadline, bool untilFirst) {
    while (!deadline.hasExpired() && sock.state() == QAbstractSocket::ConnectedState) {
      // An empty first is found at position 0 at once, so the first phase ends immediately and
      // only the ms of listening remain.
      if (untilFirst && heard.bytes.find(first) != std::string::npos) return;
      sock.waitForReadyRead(20);
      heard.bytes += sock.readAll().toStdString();
    }
  };
  read(QDeadlineTimer(10000), true);
  read(QDeadlineTimer(ms), false);
  // Picks up bytes that arrived together with a disconnect, after which the loop no longer reads.
  heard.bytes += sock.readAll().toStdString();
  heard.open = sock.state() == QAbstractSocket::ConnectedState;
  return heard;
}

// Advances by one character after a hit, so overlapping matches count too: "aa" occurs twice in
// "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// More ways for a stream to go wrong, again with one server per block. Where silence is the point,
// Listen is used, because HttpGet could not tell a quiet connection from a closed one.
TEST(CamServer, MoreFaultModes) {
  {  // a 200 with an HTML page, then the end of the connection
    CamServer server({"--html"});
    ASSERT_TRUE(server.ok());
    const std::string raw = HttpGet(server.port(), "/display_pic.cgi?cam=1", 1 << 20);
    EXPECT_TRUE(raw.starts_with("HTTP/1.0 200 OK\r\n")) << raw.substr(0, 40);
    EXPECT_TRUE(HeaderValue(raw, "Content-Type").starts_with("text/html"));
    EXPECT_NE(raw.find("<!DOCTYPE html>"), std::string::npos);
    EXPECT_EQ(raw.find("\xFF\xD8"), std::string::npos);
  }
  {  // the stream's header alone, then silence on an open connection
    CamServer server({"--header-only"});
    ASSERT_TRUE(server.ok());
    const Heard h = Listen(server.port(), "/display_pic.cgi?cam=1", "\r\n\r\n", 500);
    EXPECT_TRUE(h.bytes.starts_with("HTTP/1.0 200 OK\r\n"));
    // Ending in the blank line means that nothing followed the header during the 500 ms.
    EXPECT_TRUE(h.bytes.ends_with("\r\n\r\n"));
    EXPECT_EQ(h.bytes.find("\xFF\xD8"), std::string::npos);
    EXPECT_TRUE(h.open);
  }
  {  // accepted, read, never answered
    CamServer server({"--silent"});
    ASSERT_TRUE(server.ok());
    // With an empty text to wait for, this is simply 500 ms of listening.
    const Heard h = Listen(server.port(), "/display_pic.cgi?cam=1", "", 500);
    EXPECT_EQ(h.bytes, "");
    EXPECT_TRUE(h.open);
  }
  {  // closed with the second frame's end marker as the very last byte
    CamServer server({"--close-at-eoi", "2", "--fps", "50", "--garbage", "10"});
    ASSERT_TRUE(server.ok());
    const std::string raw = HttpGet(server.port(), "/display_pic.cgi?res=LO", 4 << 20);
    // With nothing after the end marker, not even the CR LF, ParseMultipart would drop the second
    // frame, so this block looks at the raw bytes instead.
    EXPECT_TRUE(raw.ends_with("\xFF\xD9")) << raw.size();
    // Counts frame starts: the start-of-image marker plus the first byte of the marker after it.
    EXPECT_EQ(Count(raw, "\xFF\xD8\xFF"), 2u);
  }
  {  // a wrong path
    CamServer server;
    ASSERT_TRUE(server.ok());
    EXPECT_TRUE(HttpGet(server.port(), "/wrong.cgi", 4096).starts_with("HTTP/1.0 404 Not Found\r\n"));
  }
}

// Parses a refusal with the viewer's own response reader. Finish() comes before Head() is read,
// since the input ends there.
std::vector<npk::AuthChallenge> ChallengesOf(const std::string& raw) {
  npk::ResponseReader r;
  r.Feed(std::span(reinterpret_cast<const uint8_t*>(raw.data()), raw.size()));
  r.Finish();
  return r.Head().challenges;
}

// Walks through the Digest exchange once per algorithm. The first, unauthenticated request
// supplies the nonce that the later steps build on, so their order matters.
TEST(CamServer, DigestCredentials) {
  const std::string path = "/display_pic.cgi?cam=1&res=LO";
  for (const char* mode : {"digest", "digest-sha256"}) {
    SCOPED_TRACE(mode);
    CamServer server({"--user", "admin", "--password", "s3cret", "--auth", mode, "--frames", "1"});
    ASSERT_TRUE(server.ok());
    const std::string refused = HttpGet(server.port(), path, 1 << 20);
    ASSERT_TRUE(refused.starts_with("HTTP/1.0 401 Unauthorized\r\n")) << refused.substr(0, 40);
    const auto challenges = ChallengesOf(refused);
    // Exactly one challenge, which also makes challenges[0] valid below.
    ASSERT_EQ(challenges.size(), 1u);
    EXPECT_EQ(challenges[0].algorithm,
              std::string(mode) == "digest" ? npk::DigestAlgorithm::Md5 : npk::DigestAlgorithm::Sha256);
    EXPECT_TRUE(challenges[0].qopAuth);
    EXPECT_FALSE(challenges[0].stale);

    // The viewer's own Digest gets in; the same answer again is a replay.
    npk::HttpCredentials login;
    login.Set("admin", "s3cret");
    ASSERT_EQ(login.OnUnauthorized(challenges), npk::AuthNext::RetryNow);
    // Kept in a variable so that the identical header can be sent twice; every further call to
    // AuthorizationFor produces a new count.
    const std::string header = "Authorization: " + login.AuthorizationFor("GET", path) + "\r\n";
    const std::string admitted = HttpGet(server.port(), path, 4 << 20, 10000, header);
    EXPECT_TRUE(admitted.starts_with("HTTP/1.0 200 OK\r\n")) << admitted.substr(0, 40);
    EXPECT_EQ(ParseMultipart(admitted).parts.size(), 1u);
    EXPECT_TRUE(HttpGet(server.port(), path, 4096, 10000, header).starts_with("HTTP/1.0 401 "));
    // The next count of the same nonce is fine.
    EXPECT_TRUE(HttpGet(server.port(), path, 4 << 20, 10000,
                        "Authorization: " + login.AuthorizationFor("GET", path) + "\r\n")
                    .starts_with("HTTP/1.0 200 OK\r\n"));
    // Another uri than the one requested is refused.
    EXPECT_TRUE(HttpGet(server.port(), path, 4096, 10000,
                        "Authorization: " + login.AuthorizationFor("GET", "/other") + "\r\n")
                    .starts_with("HTTP/1.0 401 "));

    // Wrong password: refused, not stale.
    npk::HttpCredentials wrong;
    wrong.Set("admin", "guess");
    // Uses the nonce the server did issue, so the password is the only thing wrong and stale must
    // stay false.
    wrong.OnUnauthorized(challenges);
    const std::string no = HttpGet(server.port(), path, 4096, 10000,
                                   "Authorization: " + wrong.AuthorizationFor("GET", path) + "\r\n");
    ASSERT_TRUE(no.starts_with("HTTP/1.0 401 "));
    ASSERT_EQ(ChallengesOf(no).size(), 1u);
    EXPECT_FALSE(ChallengesOf(no)[0].stale);

    // The right answer to a nonce the server never issued: stale, so the client may retry.
    npk::AuthChallenge made = challenges[0];
    made.nonce = "0123456789abcdef0123456789abcdef";
    const std::string stale = HttpGet(
        server.port(), path, 4096, 10000,
        "Authorization: " + npk::DigestAuthorization(made, {"admin", "s3cret", "GET", path, "c1", 1}) +
            "\r\n");
    ASSERT_TRUE(stale.starts_with("HTTP/1.0 401 "));
    ASSERT_EQ(ChallengesOf(stale).size(), 1u);
    // The flag is what separates this refusal from the one for a wrong password: the client may
    // try again with the new nonce without asking for a login.
    EXPECT_TRUE(ChallengesOf(stale)[0].stale);
  }
}

// curl as an independent peer, when it is installed.
struct Curl {
  // Stays -1 when curl could not be started or did not finish in time.
  int exitCode = -1;
  std::string out;
};
Curl RunCurl(const QStringList& args) {
  QProcess p;
  // -i puts the response headers into the output, so ParseMultipart can read it like a raw
  // response. The 20 s limit lies below the 30 s wait, so curl gives up by itself first.
  p.start(QStringLiteral("curl"), QStringList{"-s", "-i", "--max-time", "20"} + args);
  Curl c;
  if (!p.waitForStarted(10000) || !p.waitForFinished(30000)) return c;
  c.exitCode = p.exitCode();
  c.out = p.readAllStandardOutput().toStdString();
  return c;
}

// Checks the server against a client that shares no code with the viewer, so a mistake made alike
// on both sides would show.
TEST(CamServer, AnIndependentClientAgrees) {
  if (QStandardPaths::findExecutable("curl").isEmpty()) GTEST_SKIP() << "curl is not installed";
  {  // Digest, both algorithms
    for (const char* mode : {"digest", "digest-sha256"}) {
      SCOPED_TRACE(mode);
      // The password contains a blank, which has to survive both the command line and the digest.
      CamServer server({"--user", "admin", "--password", "s3 cret", "--auth", mode, "--frames", "1"});
      ASSERT_TRUE(server.ok());
      const QString url = QString::fromStdString(server.baseUrl()) + "/display_pic.cgi?cam=2&res=LO";
      const Curl right = RunCurl({"--digest", "-u", "admin:s3 cret", url});
      EXPECT_EQ(right.exitCode, 0);
      // curl prints the 401 it answered, then the 200.
      const size_t ok = right.out.find("HTTP/1.0 200 OK\r\n");
      // Must be an ASSERT, as substr(npos) would throw. The cut is needed because ParseMultipart
      // takes the first head it finds, which would be that of the 401.
      ASSERT_NE(ok, std::string::npos);
      EXPECT_EQ(ParseMultipart(right.out.substr(ok)).parts.size(), 1u);
      const Curl wrong = RunCurl({"--digest", "-u", "admin:nope", url});
      EXPECT_EQ(wrong.out.find("HTTP/1.0 200"), std::string::npos);
      EXPECT_NE(wrong.out.find("HTTP/1.0 401"), std::string::npos);
    }
  }
  {  // TLS with a throw-away certificate
    // Skipping leaves the whole test, but the Digest block has already run by then.
    if (QStandardPaths::findExecutable("openssl").isEmpty()) GTEST_SKIP() << "openssl is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString cert = dir.filePath("cert.pem"), key = dir.filePath("key.pem");
    QProcess openssl;
    // -nodes leaves the key without a passphrase, so the server can load it unattended. The
    // subjectAltName has to carry the IP address, because curl checks the address in the URL
    // against it.
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-addext",
                   "subjectAltName=IP:127.0.0.1", "-days", "2", "-keyout", key, "-out", cert});
    ASSERT_TRUE(openssl.waitForFinished(60000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();

    CamServer server({"--tls-cert", cert.toStdString(), "--tls-key", key.toStdString(), "--frames", "2"});
    ASSERT_TRUE(server.ok());
    // Built by hand because baseUrl() gives an http address.
    const QString url =
        "https://127.0.0.1:" + QString::number(server.port()) + "/display_pic.cgi?cam=3&res=LO";
    // Naming the self-signed certificate as the authority lets curl verify it without turning the
    // check off.
    const Curl trusted = RunCurl({"--cacert", cert, url});
    EXPECT_EQ(trusted.exitCode, 0);
    const Stream s = ParseMultipart(trusted.out);
    ASSERT_EQ(s.parts.size(), 2u);
    EXPECT_EQ(Key(CommentKeys(CommentOf(s.parts[0].jpeg)), "NUMBER"), "3");
    EXPECT_EQ(npktest::ReferenceDecode(Bytes(s.parts[1].jpeg)).width, 176);
    // Against the system's store alone the self-signed certificate fails.
    EXPECT_EQ(RunCurl({url}).exitCode, 60);
    // Plain HTTP on the TLS port gets no answer of ours.
    EXPECT_EQ(HttpGet(server.port(), "/display_pic.cgi", 4096, 3000).find("HTTP/1.0"), std::string::npos);
  }
}

}  // namespace
