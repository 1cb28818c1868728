// Hostile servers, one per row: a real control on the offscreen platform
// streams from a scripted loopback server that sends one kind of bad input,
// then good frames. For every row the viewer must not crash, must keep its
// memory bounded and its window answering, must report each frame it could
// not decode, and must show the next good frame.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEvent>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ControlFixture.h"
#include "ScriptedServer.h"
#include "TestSupport.h"

using npk::TNPKaltoPlugin;
using npktest::JpegRecipe;
using npktest::PartHead;
using npktest::Script;
using npktest::Step;
using npktest::StreamHead;

namespace {

// ---------------------------------------------------------------------------
// Frames, and the hand-made damage done to them

const QRgb kMagenta = qRgb(210, 30, 210);                      // every hostile frame
const QRgb kGood[2] = {qRgb(40, 200, 40), qRgb(90, 60, 220)};  // alternate rows
const QRgb kRed = qRgb(220, 20, 20), kBlue = qRgb(20, 20, 220), kYellow = qRgb(220, 220, 20),
           kCyan = qRgb(20, 220, 220);

std::function<uint8_t(int, int, int)> Solid(QRgb c) {
  return [c](int, int, int ch) {
    return static_cast<uint8_t>(ch == 0 ? qRed(c) : ch == 1 ? qGreen(c) : qBlue(c));
  };
}

std::string Jpeg(JpegRecipe r) {
  const std::vector<uint8_t> b = npktest::MakeJpeg(r);
  return std::string(b.begin(), b.end());
}

// A magenta 64 x 48 frame, its recipe changed by `tweak`.
std::string Hostile(const std::function<void(JpegRecipe&)>& tweak = {}) {
  JpegRecipe r;
  r.pixel = Solid(kMagenta);
  if (tweak) tweak(r);
  return Jpeg(r);
}

std::string HostileWithComment(const std::string& comment) {
  return Hostile([&](JpegRecipe& r) { r.comments = {comment}; });
}

std::string Part(const std::string& frame) {
  return PartHead() + frame + "\r\n";
}

// Offsets of the marker segments of a one-scan frame: each FF of a marker
// from SOI up to and including SOS, then the EOI.
std::vector<size_t> Markers(const std::string& j) {
  std::vector<size_t> at{0};
  size_t p = 2;
  while (p + 4 <= j.size() && static_cast<uint8_t>(j[p]) == 0xFF) {
    at.push_back(p);
    const uint8_t m = static_cast<uint8_t>(j[p + 1]);
    p += 2 + (static_cast<uint8_t>(j[p + 2]) << 8 | static_cast<uint8_t>(j[p + 3]));
    if (m == 0xDA) break;
  }
  at.push_back(j.size() - 2);
  return at;
}

size_t MarkerAt(const std::string& j, uint8_t marker) {
  for (size_t p : Markers(j))
    if (static_cast<uint8_t>(j[p + 1]) == marker) return p;
  ADD_FAILURE() << "no marker " << int{marker};
  return 0;
}

std::string WithSize(std::string j, int width, int height) {
  const size_t sof = MarkerAt(j, 0xC0);
  j[sof + 5] = static_cast<char>(height >> 8);
  j[sof + 6] = static_cast<char>(height);
  j[sof + 7] = static_cast<char>(width >> 8);
  j[sof + 8] = static_cast<char>(width);
  return j;
}

std::string WithSegmentAfterSoi(const std::string& j, uint8_t marker, const std::string& payload,
                                int length) {
  std::string seg = {'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                     static_cast<char>(length)};
  return j.substr(0, 2) + seg + payload + j.substr(2);
}

std::string WithFillBytes(const std::string& j) {
  std::string out = "\xFF\xFF" + j.substr(0, 2);
  const std::vector<size_t> at = Markers(j);
  for (size_t i = 1; i < at.size(); ++i) {
    const size_t end = i + 1 < at.size() ? at[i + 1] : j.size();
    out += "\xFF\xFF\xFF" + j.substr(at[i], end - at[i]);
  }
  return out;
}

std::string Twelve(std::string j) {
  const size_t sof = MarkerAt(j, 0xC0);
  j[sof + 1] = '\xC1';  // extended sequential, the form 12-bit frames take
  j[sof + 4] = 12;
  return j;
}

// Cut inside the scan's data: after a colour scan header, before the EOI.
std::string Truncated(const std::string& j) {
  const size_t sos = MarkerAt(j, 0xDA);
  return j.substr(0, sos + (j.size() - sos) / 2);
}

std::string Thumbnailed(const std::string& j) {
  JpegRecipe t;
  t.width = 16;
  t.height = 12;
  t.pixel = Solid(kMagenta);
  const std::string payload = std::string("Exif\0\0", 6) + Jpeg(t);
  return WithSegmentAfterSoi(j, 0xE1, payload, static_cast<int>(payload.size() + 2));
}

// Exactly 65533 bytes (the largest COM segment) in 10 000 lines: a camera
// number, then zones and alarm lines, or a caption of 8800 names; short lines
// that mean nothing fill up the rest.
std::string HugeComment(bool caption) {
  std::string s = "NUMBER:1\n";
  int lines = 1;
  if (caption) {
    for (int i = 0; i < 8800; ++i, ++lines) s += "NAME:a\n";
  } else {
    for (int i = 0; i < 200; ++i, ++lines) s += "VMDZONE:1,0,0,80,64\n";  // even: the outlines cancel
    for (int i = 1; i <= 2500; ++i, ++lines) s += "TEXT:" + std::to_string(i) + " : a\n";
  }
  while (lines < 9999) s += "x:\n", ++lines;
  s += "y:";
  EXPECT_LE(s.size(), 65533u);
  s.resize(65533, 'y');
  return s;
}

std::string RandomBytes(size_t n) {
  std::mt19937 gen(20240607);
  std::string s(n, '\0');
  for (char& ch : s) ch = static_cast<char>(gen() & 0xFF);
  return s;
}

// ---------------------------------------------------------------------------
// What the viewer does while a row runs

bool Near(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) < 40 && std::abs(qGreen(a) - qGreen(b)) < 40 &&
         std::abs(qBlue(a) - qBlue(b)) < 40;
}

// One painted picture of panel 1: its size as decoded, and the colours at the
// centres of its quarters (top left, top right, bottom left, bottom right).
struct Painted {
  QSize picture;
  QRgb quarter[4];
  bool Any(QRgb c) const {
    return std::any_of(std::begin(quarter), std::end(quarter), [&](QRgb q) { return Near(q, c); });
  }
  bool All(QRgb c) const {
    return std::all_of(std::begin(quarter), std::end(quarter), [&](QRgb q) { return Near(q, c); });
  }
  bool Grey() const {
    const QRgb q = quarter[0];
    return All(q) && std::abs(qRed(q) - qGreen(q)) < 12 && std::abs(qGreen(q) - qBlue(q)) < 12 &&
           qRed(q) > 60 && qRed(q) < 240;
  }
};

// Records every picture panel 1 paints; the frame loop repaints at once
// after each frame it shows.
class PaintRecorder : public QObject {
 public:
  explicit PaintRecorder(npk::TImage& image) : image_(image) { image.installEventFilter(this); }
  ~PaintRecorder() override { image_.removeEventFilter(this); }
  std::vector<Painted> painted;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::Paint || !image_.HasPicture()) return false;
    const QImage& s = image_.Shown();
    if (s.isNull()) return false;
    Painted p{image_.PictureSize(), {}};
    const int w = s.width(), h = s.height();
    const QPoint at[4] = {{w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
    for (int i = 0; i < 4; ++i) p.quarter[i] = s.pixel(at[i]);
    painted.push_back(p);
    return false;
  }

 private:
  npk::TImage& image_;
};

long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  return -1;
}

// Resets VmHWM to the current RSS (Linux 4.0 on); false where it cannot.
bool ResetPeakRss() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
  f.flush();
  return f.good();
}

// A 20 ms timer that also asks the control for its version through its
// automation interface: the longest gap between two of its ticks is the
// longest any event (a click, a script's call) waited while the row ran.
class Responsiveness : public QObject {
 public:
  explicit Responsiveness(npk::IDispatch& d) : dispatch_(d) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(20);
    connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
  }
  void Start() {
    maxGapMs = 0;
    answers = 0;
    peakRssKb = StatusKb("VmRSS");
    since_.start();
    timer_.start();
  }
  void Stop() {
    Tick();
    timer_.stop();
  }
  int64_t maxGapMs = 0;
  int answers = 0;
  long peakRssKb = 0;

 private:
  void Tick() {
    maxGapMs = std::max<int64_t>(maxGapMs, since_.restart());
    std::vector<npk::TVariant> none;
    npk::TVariant version;
    if (dispatch_.Invoke(18, npk::TInvokeKind::PropertyGet, none, &version) == npk::S_OK &&
        !version.text.empty())
      ++answers;
    peakRssKb = std::max(peakRssKb, StatusKb("VmRSS"));
  }
  npk::IDispatch& dispatch_;
  QTimer timer_;
  QElapsedTimer since_;
};

int CountInFile(const std::string& path, const std::string& needle) {
  std::ifstream in(path);
  std::string line;
  int n = 0;
  while (std::getline(in, line))
    if (line.find(needle) != std::string::npos) ++n;
  return n;
}

// ---------------------------------------------------------------------------
// The table

enum class Delivery {
  Invalid,
  SameConnection,  // the good frames follow the bad input on its connection
  NextConnection,  // the viewer must give the connection up; the next one has them
};
enum class Shows {
  Invalid,
  Hostile,  // the bad frame is a real picture and is shown
  Nothing,  // nothing of it ever reaches the panel
  Grey,     // a greyscale picture
  Turned,   // the quartered picture, turned by 180 degrees
};
constexpr int kAnyErrors = -1;

struct Row {
  const char* name;
  std::vector<std::string> sends;  // after the head, in order
  int decodeErrors;                // "Decompress error" lines, or kAnyErrors
  Shows shows;
  Delivery delivery;
  Step end;  // how a NextConnection row's first connection ends
  std::string path = "/display_pic.cgi?cam=1";
  std::string head = StreamHead();
  int headDripMs = 0;  // > 0: the head goes a byte at a time, this far apart
  bool chunked = false;             // every send after the head goes chunk-framed
  int decodeWarnings = kAnyErrors;  // "decompress warning" lines
};

Row Same(const char* name, std::vector<std::string> sends, int decodeErrors, Shows shows) {
  return {name, std::move(sends), decodeErrors, shows, Delivery::SameConnection, Step::Stall()};
}

Row Next(const char* name, std::vector<std::string> sends, Step end, int decodeErrors) {
  return {name, std::move(sends), decodeErrors, Shows::Nothing, Delivery::NextConnection, std::move(end)};
}

std::vector<Row> Rows() {
  std::vector<Row> rows;
  const std::string huge = WithSize(Hostile(), 8192, 8192);
  std::string hugeBurst;
  for (int i = 0; i < 250; ++i) hugeBurst += Part(huge);
  rows.push_back(
      Same("8192 x 8192 claimed, once and a buffer full", {Part(huge), hugeBurst}, 251, Shows::Nothing));

  // Within the limit, the data runs out after the first blocks: the rest of
  // the picture decodes to mid-grey.
  rows.push_back(Same("0 high; 65500 x 1, 1 x 65500, 4096 x 4096",
                      {Part(WithSize(Hostile(), 64, 0)), Part(WithSize(Hostile(), 65500, 1)),
                       Part(WithSize(Hostile(), 1, 65500)), Part(WithSize(Hostile(), 4096, 4096)),
                       Part(WithSize(Hostile(), 4096, 4096)), Part(WithSize(Hostile(), 4096, 4096))},
                      1, Shows::Grey));

  const std::string plain = Hostile();
  rows.push_back(
      Same("COM of length 0, 1 and 2",
           {Part(WithSegmentAfterSoi(plain, 0xFE, "", 0)), Part(WithSegmentAfterSoi(plain, 0xFE, "", 1)),
            Part(WithSegmentAfterSoi(plain, 0xFE, "", 2))},
           2, Shows::Hostile));

  const std::string alarms = HostileWithComment(HugeComment(false)),
                    caption = HostileWithComment(HugeComment(true));
  rows.push_back(Same("65533-byte comment of 10 000 lines",
                      {Part(alarms), Part(alarms), Part(alarms), Part(caption), Part(caption), Part(caption)},
                      0, Shows::Hostile));

  rows.push_back(
      Same("VMDZONE at +-2^31",
           {Part(HostileWithComment("VMDZONE:1,-2147483648,-2147483648,2147483647,2147483647\n"
                                    "VMDZONE:2,2147483648,0,1,1\nVMDZONE:3,-2147483648,0,40,32\n"
                                    "VMDZONE:4,0,2147483647,-2147483648,-1\nVMDZONE:5,0,0,80,-2147483648"))},
           0, Shows::Hostile));

  std::vector<std::string> numbers;
  for (const char* n : {"-1", "99999", "abc", "2147483648", ""})
    numbers.push_back(Part(HostileWithComment(std::string("NUMBER:") + n + "\nTEXT:1 : line\nTEXT:x : bad")));
  rows.push_back(Same("NUMBER -1, 99999, abc, one camera", numbers, 0, Shows::Hostile));
  Row four = Same("NUMBER -1, 99999, abc, four cameras", numbers, 0, Shows::Nothing);
  four.path = "/display_pic.cgi?seq=F";
  rows.push_back(four);

  std::vector<std::string> turned;
  for (auto [w, h] : {std::pair{1, 1}, {3, 1}, {1, 5}, {17, 9}, {63, 47}}) {
    JpegRecipe r;
    r.width = w;
    r.height = h;
    r.comments = {"ANGLE:180\nVMDZONE:1,0,0,80,64"};
    r.pixel = [w, h](int x, int y, int ch) {
      const QRgb c = y < h / 2 ? (x < w / 2 ? kRed : kBlue) : (x < w / 2 ? kYellow : kCyan);
      return Solid(c)(x, y, ch);
    };
    turned.push_back(Part(Jpeg(r)));
  }
  rows.push_back(Same("ANGLE 180 on odd sizes", turned, 0, Shows::Turned));

  rows.push_back(Same("thumbnail EOI inside APP1", {Part(Thumbnailed(plain))}, 1, Shows::Nothing));
  rows.push_back(Same("fill bytes before markers", {Part(WithFillBytes(plain))}, 0, Shows::Hostile));

  JpegRecipe greyRecipe;
  greyRecipe.components = 1;
  greyRecipe.comments = {"ANGLE:180\nVMDZONE:1,10,8,30,24"};
  greyRecipe.pixel = [](int, int, int) { return uint8_t{100}; };
  const std::string grey = Jpeg(greyRecipe);
  rows.push_back(Same("greyscale scans", {Part(grey), Part(grey), Part(grey)}, 0, Shows::Grey));

  rows.push_back(
      Same("progressive", {Part(Hostile([](JpegRecipe& r) { r.progressive = true; }))}, 0, Shows::Hostile));
  rows.push_back(Same("arithmetic coded", {Part(Hostile([](JpegRecipe& r) { r.arithmetic = true; }))}, 0,
                      Shows::Hostile));
  rows.push_back(Same("12-bit samples", {Part(Twelve(plain))}, 1, Shows::Nothing));
  rows.push_back(Same("190 scans", {Part(Hostile([](JpegRecipe& r) { r.scanPerCoefficient = true; }))}, 1,
                      Shows::Nothing));
  rows.push_back(Same("two SOIs, together and apart",
                      {Part("\xFF\xD8" + plain), PartHead() + Truncated(plain) + "\r\n" + Part(plain)}, 2,
                      Shows::Nothing));

  rows.push_back(Next("10 MB of random bytes", {RandomBytes(10 << 20)}, Step::Stall(), kAnyErrors));
  // A status line, then one header line that never ends.
  Row endless = Next("an endless header line", {}, Step::Stall(), 0);
  endless.head = "HTTP/1.0 200 OK\r\nX-Filler: " + std::string(4 << 20, 'a');
  rows.push_back(endless);
  rows.push_back(Next("a truncated frame, then close", {PartHead() + Truncated(plain)}, Step::Close(), 0));
  // Each byte in time for the no-data check; the head's deadline ends it.
  Row chunked =
      Same("chunk-framed, chunk lines inside the frames", {Part(plain), Part(plain)}, 0, Shows::Hostile);
  chunked.head = npktest::ChunkedStreamHead();
  chunked.chunked = true;
  chunked.decodeWarnings = 0;  // a chunk line left in a frame is extraneous bytes to the decoder
  rows.push_back(chunked);
  // The framing breaks before a frame: it must not be shown as the bytes come.
  Row broken = Next("chunk framing broken, a frame after it", {"5\r\n--fra\r\n-1\r\n" + Part(plain)},
                    Step::Stall(), 0);
  broken.head = npktest::ChunkedStreamHead();
  rows.push_back(broken);
  Row dripped = Next("a head dripped a byte at a time", {}, Step::Stall(), 0);
  dripped.headDripMs = 600;  // the whole head would take longer than the row may
  rows.push_back(dripped);
  return rows;
}

std::string GoodFrame(int row) {
  JpegRecipe r;
  r.width = 80;
  r.height = 60;
  r.pixel = Solid(kGood[row % 2]);
  r.comments = {"NUMBER:1\nNAME:good-" + std::to_string(row)};
  return Jpeg(r);
}

Script FirstConnection(const Row& row, const std::string& good) {
  Script s{Step::AwaitRequest()};
  if (row.headDripMs > 0) {
    for (char ch : row.head) {
      s.push_back(Step::Send(std::string(1, ch)));
      s.push_back(Step::Wait(row.headDripMs));
    }
  } else {
    s.push_back(Step::Send(row.head));
  }
  auto framed = [&](const std::string& bytes) { return row.chunked ? npktest::ChunkFramed(bytes) : bytes; };
  for (const std::string& bytes : row.sends) s.push_back(Step::Send(framed(bytes)));
  if (row.delivery == Delivery::SameConnection) {
    // The camera's next frame a tenth of a second later: whatever the bad
    // input put on the panel has been painted by then.
    s.push_back(Step::Wait(100));
    // Twice: a greyscale frame before it takes the first one along.
    s.push_back(Step::Send(framed(Part(good))));
    s.push_back(Step::Send(framed(Part(good))));
    s.push_back(Step::Stall());
  } else {
    s.push_back(row.end);
  }
  return s;
}

Script LaterConnection(const std::string& good) {
  return {Step::AwaitRequest(), Step::Send(StreamHead() + Part(good) + Part(good)), Step::Stall()};
}

}  // namespace

TEST(BadInput, EveryHostileServerLeavesTheViewerWellAndShowingTheNextGoodFrame) {
  npktest::ControlFixture f;
  const std::string log = f.Path("debug.log");
  // Debug mode: every frame that fails to decode is one "Decompress error" line.
  // A short stall timeout, so that the rows that hold a connection without a
  // frame are ended quickly.
  f.WriteIni("[General]\ndebug=TRUE\nlogfile=" + log +
             "\nvmdactive=TRUE\nlistbox=2\nlistmax=50\nstats=TRUE\nstalltimeout=4\n");
  TNPKaltoPlugin& c =
      f.Create({{{"URL", "http://127.0.0.1:1/display_pic.cgi?cam=1"}, {"width", "704"}, {"height", "596"}}});
  void* p = nullptr;
  ASSERT_EQ(c.QueryInterface(npk::IID_IDispatch, &p), npk::S_OK);
  auto& dispatch = *static_cast<npk::IDispatch*>(p);
  PaintRecorder recorder(*c.Image[1]);
  Responsiveness probe(dispatch);

  const std::vector<Row> rows = Rows();
  std::ostringstream table;
  table << "row                                          errors  peak RSS  20 ms tick gap  answers  time\n";
  for (size_t k = 0; k < rows.size(); ++k) {
    const Row& row = rows[k];
    SCOPED_TRACE(row.name);
    const int index = static_cast<int>(k);
    const std::string good = GoodFrame(index);
    const std::string token = "good-" + std::to_string(index);
    npktest::ScriptedServer server(
        [&](int connection) { return connection == 0 ? FirstConnection(row, good) : LaterConnection(good); });
    ASSERT_TRUE(server.ok());

    recorder.painted.clear();
    const int errorsBefore = CountInFile(log, "Decompress error");
    const int warningsBefore = CountInFile(log, "decompress warning");
    const long startRss = StatusKb("VmRSS");
    const bool peakReset = ResetPeakRss();
    QElapsedTimer clock;
    clock.start();
    probe.Start();
    // A script's call, as a page would make it: the viewer restarts on the row's server.
    std::vector<npk::TVariant> url{
        npk::TVariant::Text(QString::fromStdString(server.url(row.path)).toStdU16String())};
    ASSERT_EQ(dispatch.Invoke(17, npk::TInvokeKind::PropertyPut, url, nullptr), npk::S_OK);

    auto goodShown = [&] {
      return !recorder.painted.empty() && recorder.painted.back().All(kGood[index % 2]) &&
             c.Companel[1]->Caption().find(token) != std::string::npos;
    };
    const bool shown = npktest::WaitFor(goodShown, row.delivery == Delivery::SameConnection ? 20000 : 35000);
    probe.Stop();
    const long peakKb = std::max(peakReset ? StatusKb("VmHWM") : 0L, probe.peakRssKb);
    const int errors = CountInFile(log, "Decompress error") - errorsBefore;

    EXPECT_TRUE(shown) << "the next good frame was not shown; connections " << server.connections()
                       << ", caption \"" << c.Companel[1]->Caption() << "\"";
    EXPECT_EQ(recorder.painted.empty() ? QSize() : recorder.painted.back().picture, QSize(80, 60));
    if (row.delivery == Delivery::NextConnection) {
      EXPECT_GE(server.connections(), 2);
    }
    EXPECT_LT(peakKb - startRss, 300 * 1024) << "peak RSS above the start, kB";
    EXPECT_LT(probe.maxGapMs, 1000) << "the window did not answer for that long";
    EXPECT_GT(probe.answers, 0);
    if (row.decodeWarnings != kAnyErrors) {
      EXPECT_EQ(CountInFile(log, "decompress warning") - warningsBefore, row.decodeWarnings)
          << "decoder warnings";
    }
    if (row.decodeErrors != kAnyErrors) {
      EXPECT_EQ(errors, row.decodeErrors) << "frames that failed to decode";
    }

    const auto& seen = recorder.painted;
    const bool hostileSeen =
        std::any_of(seen.begin(), seen.end(), [](const Painted& s) { return s.Any(kMagenta); });
    switch (row.shows) {
      case Shows::Hostile:
        EXPECT_TRUE(hostileSeen) << "the bad but decodable frame was not shown";
        break;
      case Shows::Nothing:
        EXPECT_FALSE(hostileSeen) << "a frame that should not be shown reached the panel";
        break;
      case Shows::Grey:
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const Painted& s) { return s.Grey(); }));
        break;
      case Shows::Turned:
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const Painted& s) {
          return s.picture == QSize(63, 47) && Near(s.quarter[0], kCyan) && Near(s.quarter[1], kYellow) &&
                 Near(s.quarter[2], kBlue) && Near(s.quarter[3], kRed);
        })) << "the odd-sized picture was not shown turned";
        break;
      case Shows::Invalid:
        ADD_FAILURE();
    }

    char line[200];
    std::snprintf(line, sizeof line, "%-44s %6d  %5ld MB  %11lld ms  %7d  %4lld ms\n", row.name, errors,
                  (peakKb - startRss) / 1024, static_cast<long long>(probe.maxGapMs), probe.answers,
                  static_cast<long long>(clock.elapsed()));
    table << line;
  }
  std::printf("%s", table.str().c_str());
}

// ---------------------------------------------------------------------------
// Hostile answers: what a server may make the viewer send, and what it says.

namespace {

const std::string kBasicChallenge =
    "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n\r\n";

Script Answer(const std::string& bytes) {
  return {Step::AwaitRequest(), Step::Send(bytes), Step::Close()};
}

Script Pictures() {
  return {Step::AwaitRequest(), Step::Send(StreamHead() + Part(GoodFrame(0))), Step::Stall()};
}

std::string StatusMessage(const TNPKaltoPlugin& c) {
  return c.StatusBar1->Panels()[3].Text;
}

void SetParam(TNPKaltoPlugin& c, const std::string& name, const std::string& value) {
  std::u16string n = QString::fromStdString(name).toStdU16String(),
                 v = QString::fromStdString(value).toStdU16String();
  ASSERT_EQ(c.PARAM(&n, &v), npk::S_OK);
}

}  // namespace

TEST(BadInput, CredentialsGoOnlyToTheHostAndPortTheyWereGivenFor) {
  enum class Change { Invalid, UrlProperty, ParamUrl, StartButton };
  const struct {
    const char* name;
    Change change;
  } rows[] = {
      {"the URL property", Change::UrlProperty},
      {"PARAM url", Change::ParamUrl},
      {"the debug Start button, the shown *** kept", Change::StartButton},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The first camera asks for the credentials the URL carries; the other
    // one, on another port, keeps every request it gets and asks too.
    npktest::ScriptedServer first([](int n) { return n == 0 ? Answer(kBasicChallenge) : Pictures(); });
    npktest::ScriptedServer other([](int) { return Answer(kBasicChallenge); });
    ASSERT_TRUE(first.ok() && other.ok());
    npktest::ControlFixture f;
    const std::string firstPort = std::to_string(first.port()), otherPort = std::to_string(other.port());
    TNPKaltoPlugin& c =
        f.Create({{{"URL", "http://op:s3cret@127.0.0.1:" + firstPort + "/display_pic.cgi?cam=1"},
                   {"width", "352"},
                   {"height", "288"}}});
    ASSERT_TRUE(npktest::WaitFor([&] { return c.FramePath.TotalFrames > 0; }));
    ASSERT_NE(first.requests().back().find("\r\nAuthorization: Basic "), std::string::npos);

    const std::string otherUrl = "http://127.0.0.1:" + otherPort + "/display_pic.cgi?cam=1";
    switch (row.change) {
      case Change::UrlProperty: {
        void* p = nullptr;
        ASSERT_EQ(c.QueryInterface(npk::IID_IDispatch, &p), npk::S_OK);
        std::vector<npk::TVariant> url{
            npk::TVariant::Text(QString::fromStdString(otherUrl).toStdU16String())};
        ASSERT_EQ(static_cast<npk::IDispatch*>(p)->Invoke(17, npk::TInvokeKind::PropertyPut, url, nullptr),
                  npk::S_OK);
        break;
      }
      case Change::ParamUrl:
        SetParam(c, "url", otherUrl);
        break;
      case Change::StartButton: {
        SetParam(c, "debug", "true");
        std::string shown = c.Edit1->text().toStdString();
        ASSERT_EQ(shown, "***@127.0.0.1:" + firstPort + "/display_pic.cgi?cam=1");
        shown.replace(shown.find(firstPort), firstPort.size(), otherPort);
        c.Edit1->setText(QString::fromStdString(shown));
        c.Button1->click();
        break;
      }
      case Change::Invalid:
        FAIL();
    }
    // The other camera asks, and the login panel asks the user again.
    ASSERT_TRUE(npktest::WaitFor([&] { return other.connections() >= 1 && !c.Authpanel->isHidden(); }))
        << "connections " << other.connections();
    for (const std::string& r : other.requests()) EXPECT_EQ(r.find("Authorization"), std::string::npos) << r;
    EXPECT_EQ(c.DumpState()["state"].toObject()["Password"].toString(), "not set");
  }
}

TEST(BadInput, AChallengeThatCannotBeAnsweredGetsNoCredentialsAtAll) {
  const struct {
    const char* challenge;
    const char* why;
  } rows[] = {
      {"Digest realm=\"cam\", nonce=\"n0nce\", qop=\"auth\", algorithm=SHA-512-256",
       "the camera asks for Digest SHA-512-256, which is not supported"},
      {"Digest realm=\"cam\", nonce=\"n0nce\", qop=\"auth-int\"",
       "the camera asks for Digest with qop auth-int, which is not supported"},
      {"Digest realm=\"cam\", qop=\"auth\"", "the camera's challenge cannot be read"},
      {"Digest realm=\"cam, nonce=\"n0nce", "the camera's challenge cannot be read"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.challenge);
    npktest::ScriptedServer server(
        Answer(std::string("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: ") + row.challenge + "\r\n\r\n"));
    ASSERT_TRUE(server.ok());
    npktest::ControlFixture f;
    TNPKaltoPlugin& c = f.Create(
        {{{"URL", "http://op:s3cret@127.0.0.1:" + std::to_string(server.port()) + "/display_pic.cgi?cam=1"},
          {"width", "352"},
          {"height", "288"}}});
    ASSERT_TRUE(npktest::WaitFor([&] { return !c.Authpanel->isHidden(); }));
    EXPECT_NE(StatusMessage(c).find(row.why), std::string::npos) << StatusMessage(c);
    // Nor what the user types into the panel.
    c.UserIDedit->setText("op");
    c.Passwordedit->setText("typed");
    c.AuthOK->click();
    ASSERT_TRUE(npktest::WaitFor([&] { return server.connections() >= 2 && !c.Authpanel->isHidden(); }));
    for (const std::string& r : server.requests()) EXPECT_EQ(r.find("Authorization"), std::string::npos) << r;
  }
}

TEST(BadInput, ARedirectIsNotFollowedAndItsLocationIsShown) {
  const struct {
    const char* status;
    std::string location;
    std::string shown;
  } rows[] = {
      {"301 Moved Permanently", "http://127.0.0.1:9/moved", "http://127.0.0.1:9/moved"},
      {"302 Found", "/login.html?next=%2Fdisplay_pic.cgi", "/login.html?next=%2Fdisplay_pic.cgi"},
      {"307 Temporary Redirect", "http://op:pw@10.0.0.9/\r\x1b[2J" + std::string(400, 'a'),
       "http://***@10.0.0.9/??[2J" + std::string(npk::kMaxLocationChars - 27, 'a')},
      {"308 Permanent Redirect", "https://camera.example/display_pic.cgi",
       "https://camera.example/display_pic.cgi"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.status);
    npktest::ScriptedServer server(
        Answer(std::string("HTTP/1.1 ") + row.status + "\r\nLocation: " + row.location + "\r\n\r\n"));
    ASSERT_TRUE(server.ok());
    npktest::ControlFixture f;
    TNPKaltoPlugin& c =
        f.Create({{{"URL", server.url("/display_pic.cgi?cam=1")}, {"width", "352"}, {"height", "288"}}});
    const std::string expected = std::string("HTTP ") + row.status +
                                 " from 127.0.0.1:" + std::to_string(server.port()) +
                                 " (Location: " + row.shown + ") \u2014 retrying in 1 s";
    EXPECT_TRUE(npktest::WaitFor([&] { return StatusMessage(c) == expected; })) << StatusMessage(c);
    EXPECT_EQ(server.connections(), 1);
  }
}

TEST(BadInput, ControlCharactersOfACaptionAreShownEscaped) {
  const std::string frame = HostileWithComment("NAME:Ga\x1b[2Jte\x07\rX\tY\x85Z\nNUMBER:1");
  npktest::ScriptedServer server(
      Script{Step::AwaitRequest(), Step::Send(StreamHead() + Part(frame)), Step::Stall()});
  ASSERT_TRUE(server.ok());
  npktest::ControlFixture f;
  TNPKaltoPlugin& c =
      f.Create({{{"URL", server.url("/display_pic.cgi?cam=1")}, {"width", "352"}, {"height", "288"}}});
  ASSERT_TRUE(npktest::WaitFor([&] { return c.FramePath.TotalFrames > 0; }));
  // Kept as the camera sent it (an AVI's caption stream records it so), drawn escaped.
  EXPECT_EQ(c.Companel[1]->Caption().substr(0, 15), "Ga\x1b[2Jte\x07\rX\tY\x85Z");
  const QString shown = c.Companel[1]->CaptionAsShown();
  EXPECT_TRUE(shown.startsWith(QStringLiteral("Ga\\x1B[2Jte\\x07\\rX\\tY\\x85Z 1:"))) << shown.toStdString();
  EXPECT_FALSE(std::any_of(shown.begin(), shown.end(),
                           [](QChar ch) { return ch.category() == QChar::Other_Control; }));
}
