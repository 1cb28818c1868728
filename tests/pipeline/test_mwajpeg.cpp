#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "pipeline/mwajpeg.h"

namespace {

using npk::EJPEGError;
using npk::TJPEGFileCompressor;
using npk::TJPEGFileDecompressor;
using npk::TMemoryStream;
using Bytes = std::vector<uint8_t>;

struct LiveDecoder {
  TJPEGFileDecompressor d;
  std::vector<std::string> comments;
  std::vector<std::string> warnings;
  LiveDecoder() {
    npk::ConfigureForLiveVideo(d);
    d.OnJPEGComment = [this](npk::TJPEGBase&, const char* c) { comments.emplace_back(c); };
    d.OnWarning = [this](const std::string& w) { warnings.push_back(w); };
  }
  // bufferSize 0: the bytes read in place; else a stream read through the
  // buffer of that size.
  QImage Decode(const Bytes& jpeg, size_t bufferSize = 0) {
    if (bufferSize == 0) return d.DecodeToBitmap(jpeg);
    d.SetBufferSize(bufferSize);
    TMemoryStream s(jpeg);
    return d.DecodeToBitmap(s);
  }
};

Bytes Splice(Bytes jpeg, size_t at, const Bytes& segment) {
  jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(at), segment.begin(), segment.end());
  return jpeg;
}

// Sets the frame header's height and width (the first SOFn segment).
Bytes PatchSize(Bytes jpeg, int width, int height) {
  for (size_t i = 2; i + 8 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<uint8_t>(height);
      jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<uint8_t>(width);
      return jpeg;
    }
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

// Our rows are B,G,R (or a grey index); the reference's are R,G,B (or a level).
void ExpectSameAsReference(const QImage& image, const npktest::DecodedRef& ref, bool grey) {
  ASSERT_EQ(image.width(), ref.width);
  ASSERT_EQ(image.height(), ref.height);
  ASSERT_EQ(image.format(), grey ? QImage::Format_Indexed8 : QImage::Format_BGR888);
  for (int y = 0; y < ref.height; ++y) {
    const uint8_t* row = image.constScanLine(y);
    for (int x = 0; x < ref.width; ++x) {
      if (grey) {
        const uint8_t level = ref.pixels[static_cast<size_t>(y) * ref.width + x];
        ASSERT_EQ(row[x], level >> 2) << x << "," << y;
      } else {
        const uint8_t* rgb = &ref.pixels[(static_cast<size_t>(y) * ref.width + x) * 3];
        ASSERT_EQ(row[x * 3 + 0], rgb[2]) << x << "," << y;
        ASSERT_EQ(row[x * 3 + 1], rgb[1]) << x << "," << y;
        ASSERT_EQ(row[x * 3 + 2], rgb[0]) << x << "," << y;
      }
    }
  }
}

TEST(MwaJpegDecode, MatchesPlainLibjpegPixelForPixel) {
  struct Case {
    const char* name;
    npktest::JpegRecipe recipe;
    bool grayScaleOutput;
    size_t bufferSize;
  };
  auto recipe = [](int w, int h, int comps, bool progressive) {
    npktest::JpegRecipe s;
    s.width = w;
    s.height = h;
    s.components = comps;
    s.progressive = progressive;
    s.comments = {"SITE-ID:7"};
    return s;
  };
  const Case cases[] = {
      {"colour, odd size (padded rows)", recipe(61, 37, 3, false), false, 0},
      {"colour, progressive", recipe(64, 48, 3, true), false, 0},
      {"colour, 4096-byte reads", recipe(200, 150, 3, false), false, 4096},
      {"colour, 1-byte reads", recipe(40, 24, 3, false), false, 1},
      {"one-component", recipe(33, 20, 1, false), false, 0},
      {"colour with GrayScaleOutput, 7-byte reads", recipe(50, 30, 3, false), true, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes jpeg = npktest::MakeJpeg(c.recipe);
    const bool grey = c.grayScaleOutput || c.recipe.components == 1;
    LiveDecoder dec;
    dec.d.GrayScaleOutput = c.grayScaleOutput;
    const QImage image = dec.Decode(jpeg, c.bufferSize);
    ExpectSameAsReference(image, npktest::ReferenceDecode(jpeg, grey), grey);
    EXPECT_EQ(dec.comments, std::vector<std::string>{"SITE-ID:7"});
    EXPECT_TRUE(dec.warnings.empty());
    EXPECT_EQ(dec.d.PercentDone(), 100);
    if (grey) {
      EXPECT_EQ(image.colorTable(), npk::JpegGreyPalette());
    }
  }
}

// Keeps every row a decode hands out, and how it handed them out.
struct RowRecorder final : npk::TJPEGRowSink {
  int scaleDenom = 1;
  bool throwOnRows = false;
  npk::TJPEGImageInfo image;
  npk::TJPEGRowFormat format;
  std::vector<std::vector<uint8_t>> rows;
  int nextRow = 0, batches = 0;
  npk::TJPEGRowRequest Header(const npk::TJPEGImageInfo& i) override {
    image = i;
    return {scaleDenom, npk::TJPEGColourRows::BGRX32};
  }
  void BeginRows(const npk::TJPEGRowFormat& f) override {
    format = f;
    rows.assign(static_cast<size_t>(f.height), std::vector<uint8_t>(static_cast<size_t>(f.width) * 4));
  }
  uint8_t* RowTarget(int y, int slot) override {
    EXPECT_LT(slot, format.rowsPerBatch);
    return rows[static_cast<size_t>(y)].data();
  }
  void TakeRows(int first, int count, uint8_t* const*) override {
    if (throwOnRows) throw std::runtime_error("from the rows");
    EXPECT_EQ(first, nextRow) << "top to bottom, none twice";
    EXPECT_LE(count, format.rowsPerBatch);
    nextRow = first + count;
    ++batches;
  }
};

TEST(MwaJpegDecode, RowsComeTopToBottomInBatchesAtTheAskedScale) {
  npktest::JpegRecipe colour;
  colour.width = 61;
  colour.height = 37;
  npktest::JpegRecipe grey = colour;
  grey.components = 1;
  for (const auto& recipe : {colour, grey})
    for (int denom : {1, 2, 4, 8}) {
      SCOPED_TRACE((recipe.components == 1 ? "grey 1/" : "colour 1/") + std::to_string(denom));
      const Bytes jpeg = npktest::MakeJpeg(recipe);
      LiveDecoder dec;
      RowRecorder sink;
      sink.scaleDenom = denom;
      dec.d.DecodeToRows(jpeg, sink);
      EXPECT_EQ(sink.image.width, 61);
      EXPECT_EQ(sink.format.width, (61 + denom - 1) / denom);
      EXPECT_EQ(sink.nextRow, sink.format.height);
      const npktest::DecodedRef ref = npktest::ReferenceDecode(jpeg, recipe.components == 1, denom);
      ASSERT_EQ(sink.format.width, ref.width);
      ASSERT_EQ(sink.format.height, ref.height);
      for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x) {
          const uint8_t* got =
              &sink.rows[static_cast<size_t>(y)][static_cast<size_t>(x) * (sink.format.grey ? 1 : 4)];
          const uint8_t* want = &ref.pixels[(static_cast<size_t>(y) * ref.width + x) * ref.components];
          if (sink.format.grey) {
            ASSERT_EQ(got[0], want[0] >> 2) << x << "," << y;
          } else {
            ASSERT_EQ(got[0], want[2]) << x << "," << y;
            ASSERT_EQ(got[1], want[1]) << x << "," << y;
            ASSERT_EQ(got[2], want[0]) << x << "," << y;
            ASSERT_EQ(got[3], 0xFF) << x << "," << y;
          }
        }
    }

  // A sink that fails ends the decode with its error; the next one is whole.
  const Bytes jpeg = npktest::MakeJpeg(colour);
  LiveDecoder dec;
  RowRecorder failing;
  failing.throwOnRows = true;
  EXPECT_THROW(dec.d.DecodeToRows(jpeg, failing), std::runtime_error);
  RowRecorder sink;
  dec.d.DecodeToRows(jpeg, sink);
  EXPECT_EQ(sink.nextRow, 37);
}

TEST(MwaJpegDecode, ReadsFromTheStreamsPosition) {
  const Bytes jpeg = npktest::MakeJpeg({});
  Bytes padded = {'-', '-', '\r', '\n'};
  padded.insert(padded.end(), jpeg.begin(), jpeg.end());
  const npktest::DecodedRef ref = npktest::ReferenceDecode(jpeg);
  LiveDecoder dec;
  TMemoryStream memory(padded);
  memory.Seek(4, npk::SeekOrigin::Begin);
  ExpectSameAsReference(dec.d.DecodeToBitmap(memory), ref, false);
  ExpectSameAsReference(dec.d.DecodeToBitmap(std::span(padded).subspan(4)), ref, false);
}

TEST(MwaJpegDecode, GreyPaletteIsAQuarterSineIndexedByLevelOverFour) {
  const QList<QRgb>& palette = npk::JpegGreyPalette();
  ASSERT_EQ(palette.size(), 64);
  const int start[] = {0, 6, 13, 19};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(qRed(palette[i]), start[i]);
  for (QRgb entry : palette) EXPECT_TRUE(qRed(entry) == qGreen(entry) && qGreen(entry) == qBlue(entry));

  struct Case {
    int level, index, value;
  };
  for (const Case c : {Case{255, 63, 255}, Case{128, 32, 183}}) {
    npktest::JpegRecipe s;
    s.pixel = [&](int, int, int) { return static_cast<uint8_t>(c.level); };
    const Bytes jpeg = npktest::MakeJpeg(s);
    ASSERT_EQ(npktest::ReferenceDecode(jpeg, true).pixels[0], c.level);
    LiveDecoder dec;
    dec.d.GrayScaleOutput = true;
    const QImage image = dec.Decode(jpeg);
    EXPECT_EQ(image.pixelIndex(10, 10), c.index);
    EXPECT_EQ(qRed(image.pixel(10, 10)), c.value);
  }
}

TEST(MwaJpegDecode, CommentAndApplicationMarkers) {
  npktest::JpegRecipe twoComments;
  twoComments.comments = {"first", "second"};
  const Bytes plain = npktest::MakeJpeg({});
  const Bytes app = {0xFF, 0xE1, 0x00, 0x06, 'E', 'x', 'i', 'f', 0xFF, 0xEF, 0x00, 0x04, 'a', 'b'};
  struct Case {
    const char* name;
    Bytes jpeg;
    std::vector<std::string> comments;
    std::vector<int> markers;
  };
  const Case cases[] = {
      {"empty COM segment: no event", Splice(plain, 2, {0xFF, 0xFE, 0x00, 0x02}), {}, {}},
      {"two COM markers: two events", npktest::MakeJpeg(twoComments), {"first", "second"}, {}},
      {"text up to its NUL", Splice(plain, 2, {0xFF, 0xFE, 0x00, 0x07, 'a', 'b', 0, 'c', 'd'}), {"ab"}, {}},
      {"APP1 and APP15, not APP0", Splice(plain, 2, app), {}, {1, 15}},
  };
  for (const Case& c : cases)
    for (size_t bufferSize : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + (bufferSize ? ", 1-byte reads" : ""));
      LiveDecoder dec;
      std::vector<int> markers;
      dec.d.OnJPEGMarker = [&](npk::TJPEGBase&, int m, bool&) { markers.push_back(m); };
      const QImage image = dec.Decode(c.jpeg, bufferSize);
      EXPECT_EQ(image.size(), QSize(64, 48));
      EXPECT_EQ(dec.comments, c.comments);
      EXPECT_EQ(markers, c.markers);
      EXPECT_TRUE(dec.warnings.empty()) << dec.warnings.front();
    }
}

TEST(MwaJpegDecode, TruncatedFrameGivesOneWarningAndStillAPicture) {
  npktest::JpegRecipe s;
  s.width = 160;
  s.height = 120;
  const Bytes jpeg = npktest::MakeJpeg(s);
  const Bytes half(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2));
  for (size_t bufferSize : {0, 4096, 3}) {
    SCOPED_TRACE(bufferSize);
    LiveDecoder dec;
    const QImage image = dec.Decode(half, bufferSize);
    EXPECT_EQ(image.size(), QSize(160, 120));
    EXPECT_EQ(dec.warnings, std::vector<std::string>{"Premature end of JPEG file"});
    EXPECT_GE(dec.d.Warnings(), 1);
    // Counted per image: a whole frame afterwards has none.
    dec.warnings.clear();
    dec.Decode(jpeg, bufferSize);
    EXPECT_EQ(dec.d.Warnings(), 0);
    EXPECT_TRUE(dec.warnings.empty());
  }
  // Without a handler a warning is counted and goes nowhere: the decode
  // neither waits for anyone nor fails.
  TJPEGFileDecompressor bare;
  TMemoryStream stream(half);
  EXPECT_EQ(bare.DecodeToBitmap(stream).size(), QSize(160, 120));
  EXPECT_GE(bare.Warnings(), 1);
}

// A segment that claims more bytes than the frame holds ends the decode at
// once with one error and one warning, not a warning per two made-up bytes.
TEST(MwaJpegDecode, ASegmentRunningPastTheFrameEndsTheDecodeWithOneError) {
  const Bytes plain = npktest::MakeJpeg({});
  const Bytes endlessComment = Splice(plain, 2, {0xFF, 0xFE, 0xFF, 0xFF, 'N', 'A', 'M', 'E', ':', 'Y'});
  const uint8_t dht[] = {0xFF, 0xC4};
  const auto table = std::search(plain.begin(), plain.end(), std::begin(dht), std::end(dht));
  ASSERT_NE(table, plain.end());
  const Bytes cutInTable(plain.begin(), table + 4);  // its length, not its bytes
  struct Case {
    const char* name;
    Bytes jpeg;
    const char* error;
  };
  const Case cases[] = {
      {"comment longer than the frame", endlessComment, "JPEG comment runs past the end of the data"},
      {"frame ends inside a Huffman table", cutInTable, "Premature end of input file"},
  };
  for (const Case& c : cases)
    for (size_t bufferSize : {0, 1, 4096}) {
      SCOPED_TRACE(std::string(c.name) + ", buffer " + std::to_string(bufferSize));
      LiveDecoder dec;
      try {
        dec.Decode(c.jpeg, bufferSize);
        ADD_FAILURE() << "no error";
      } catch (const EJPEGError& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
      EXPECT_TRUE(dec.comments.empty());
      EXPECT_EQ(dec.d.Warnings(), 1);
      EXPECT_EQ(dec.warnings, std::vector<std::string>{"Premature end of JPEG file"});
      // The next frame decodes as if nothing had happened.
      dec.warnings.clear();
      EXPECT_EQ(dec.Decode(plain, bufferSize).size(), QSize(64, 48));
      EXPECT_EQ(dec.d.Warnings(), 0);
    }
}

TEST(MwaJpegDecode, TraceLevelReportsTraceMessages) {
  LiveDecoder dec;
  dec.d.Trace_Level = 1;
  dec.Decode(npktest::MakeJpeg({}));
  EXPECT_NE(std::find(dec.warnings.begin(), dec.warnings.end(), "Start of Image"), dec.warnings.end());
  EXPECT_EQ(dec.d.Warnings(), 0);  // trace messages are not warnings
}

TEST(MwaJpegDecode, FailuresRaiseTheMessageAndLeaveThePicture) {
  const Bytes good = npktest::MakeJpeg({});
  Bytes corrupt = good;
  // Overwrite the quantisation table marker: the header becomes unreadable.
  for (size_t i = 2; i + 1 < corrupt.size(); ++i)
    if (corrupt[i] == 0xFF && corrupt[i + 1] == 0xDB) {
      corrupt[i + 1] = 0x02;
      break;
    }
  struct Case {
    const char* name;
    Bytes jpeg;
    uint64_t maxPixels;
    std::string message;
  };
  const uint64_t limit = TJPEGFileDecompressor().MaxPixels;
  const Case cases[] = {
      {"empty stream", {}, limit, "Empty input file"},
      {"not a JPEG", {'h', 'e', 'l', 'l', 'o'}, limit, "Not a JPEG file: starts with 0x68 0x65"},
      {"no image", {0xFF, 0xD8, 0xFF, 0xD9}, limit, "JPEG datastream contains no image"},
      {"corrupt marker", corrupt, limit, "Unsupported marker type 0x02"},
      {"60000 x 60000 header", PatchSize(good, 60000, 60000), limit,
       "JPEG image of 60000 x 60000 pixels exceeds the limit of 16777216 pixels"},
      {"one pixel over the limit", good, 64 * 48 - 1,
       "JPEG image of 64 x 48 pixels exceeds the limit of 3071 pixels"},
  };
  for (const Case& c : cases)
    for (bool fromStream : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (fromStream ? ", from a stream" : ""));
      LiveDecoder dec;
      dec.d.MaxPixels = c.maxPixels;
      int progressEvents = 0;
      dec.d.OnProgressReport = [&](npk::TJPEGBase&) { ++progressEvents; };
      QImage picture(5, 5, QImage::Format_BGR888);
      picture.fill(Qt::red);
      const QImage before = picture;
      TMemoryStream stream(c.jpeg);
      try {
        if (fromStream)
          dec.d.DecodeToPicture(&picture, stream);
        else
          dec.d.DecodeToPicture(&picture, c.jpeg);
        ADD_FAILURE() << "no error";
      } catch (const EJPEGError& e) {
        EXPECT_EQ(e.what(), c.message);
      }
      EXPECT_EQ(picture, before);
      // Refused at the header: the decompression never started.
      EXPECT_EQ(progressEvents, 0);
      // The same decoder goes on with the next frame.
      dec.d.MaxPixels = limit;
      EXPECT_EQ(dec.Decode(good).size(), QSize(64, 48));
    }

  LiveDecoder dec;
  TMemoryStream s(good);
  try {
    dec.d.DecodeToPicture(nullptr, s);
    ADD_FAILURE() << "no error";
  } catch (const EJPEGError& e) {
    EXPECT_STREQ(e.what(), "The Image Property is empty!");
  }
  dec.d.MaxPixels = 64 * 48;
  EXPECT_EQ(dec.Decode(good).size(), QSize(64, 48));
}

TEST(MwaJpegDecode, AFloodOfScansFails) {
  npktest::JpegRecipe recipe;
  recipe.progressive = true;
  const Bytes progressive = npktest::MakeJpeg(recipe);  // 10 scans
  // Repeat the last scan, header and data, until the frame has 101 scans.
  size_t last = 0;
  for (size_t i = 0; i + 1 < progressive.size(); ++i)
    if (progressive[i] == 0xFF && progressive[i + 1] == 0xDA) last = i;
  const Bytes scan(progressive.begin() + static_cast<long>(last), progressive.end() - 2);
  Bytes flood(progressive.begin(), progressive.end() - 2);
  for (int i = 0; i < 91; ++i) flood.insert(flood.end(), scan.begin(), scan.end());
  flood.insert(flood.end(), {0xFF, 0xD9});

  LiveDecoder dec;
  EXPECT_EQ(dec.Decode(progressive).size(), QSize(64, 48));
  try {
    dec.Decode(flood);
    ADD_FAILURE() << "no error";
  } catch (const EJPEGError& e) {
    EXPECT_STREQ(e.what(), "JPEG image has more than 100 scans");
  }
  dec.d.MaxScans = 101;
  EXPECT_EQ(dec.Decode(flood).size(), QSize(64, 48));
}

TEST(MwaJpegDecode, HandlersThatThrowOrAbortEndTheDecodeCleanly) {
  npktest::JpegRecipe s;
  s.comments = {"hello"};
  s.progressive = true;
  const Bytes jpeg = npktest::MakeJpeg(s);
  LiveDecoder dec;

  dec.d.OnJPEGComment = [](npk::TJPEGBase&, const char*) { throw std::logic_error("from the handler"); };
  EXPECT_THROW(
      {
        try {
          dec.Decode(jpeg);
        } catch (const std::logic_error& e) {
          EXPECT_STREQ(e.what(), "from the handler");
          throw;
        }
      },
      std::logic_error);

  // Progressive: the abort comes during the input passes; baseline: between rows.
  dec.d.OnJPEGComment = nullptr;
  dec.d.OnProgressReport = [](npk::TJPEGBase& sender) { sender.Abort(); };
  for (const Bytes& frame : {jpeg, npktest::MakeJpeg({})}) {
    try {
      dec.Decode(frame);
      ADD_FAILURE() << "no error";
    } catch (const EJPEGError& e) {
      EXPECT_STREQ(e.what(), "User Interrupt");
    }
  }

  // The buffer still holds the rest of the frame while the comment is read.
  dec.d.OnProgressReport = nullptr;
  dec.d.OnJPEGComment = [&](npk::TJPEGBase&, const char*) { dec.d.SetBufferSize(100); };
  try {
    dec.Decode(jpeg);
    ADD_FAILURE() << "no error";
  } catch (const EJPEGError& e) {
    EXPECT_STREQ(e.what(), "Cannot change buffer size while buffer is in use");
  }

  // A decode from inside a decode is refused rather than clobbering the first.
  dec.d.OnJPEGComment = [&](npk::TJPEGBase&, const char*) { dec.Decode(jpeg); };
  EXPECT_THROW(dec.Decode(jpeg), EJPEGError);

  dec.d.OnJPEGComment = nullptr;
  dec.d.SetBufferSize(100);  // between frames the buffer is free
  ExpectSameAsReference(dec.Decode(jpeg), npktest::ReferenceDecode(jpeg), false);
}

// ---------------------------------------------------------------------------
// Encoder

QImage TestPicture(QImage::Format format) {
  // Left half red, right half blue: a swapped channel order shows at once.
  QImage rgb(64, 48, QImage::Format_RGB32);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) rgb.setPixel(x, y, x < 32 ? qRgb(230, 20, 20) : qRgb(20, 20, 230));
  if (format == QImage::Format_Indexed8) {
    QImage indexed(64, 48, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(230, 20, 20), qRgb(20, 20, 230)});
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) indexed.setPixel(x, y, x < 32 ? 0 : 1);
    return indexed;
  }
  return rgb.convertToFormat(format);
}

bool Near(QRgb got, QRgb want) {
  return std::abs(qRed(got) - qRed(want)) <= 12 && std::abs(qGreen(got) - qGreen(want)) <= 12 &&
         std::abs(qBlue(got) - qBlue(want)) <= 12;
}

TEST(MwaJpegEncode, RoundTripsThroughTheDecoder) {
  struct Case {
    const char* name;
    QImage::Format format;
    int width, height;  // 0: the picture's own size
    bool progressive;
  };
  const Case cases[] = {
      {"BGR888", QImage::Format_BGR888, 0, 0, false},     {"RGB888", QImage::Format_RGB888, 0, 0, false},
      {"RGB32", QImage::Format_RGB32, 0, 0, false},       {"ARGB32", QImage::Format_ARGB32, 0, 0, false},
      {"Indexed8", QImage::Format_Indexed8, 0, 0, false}, {"progressive", QImage::Format_BGR888, 0, 0, true},
      {"shrunk", QImage::Format_BGR888, 32, 24, false},   {"stretched", QImage::Format_RGB32, 100, 70, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TJPEGFileCompressor enc;
    enc.Quality = 90;
    enc.Comment = "SITE-ID:1\nNAME:Gate";
    enc.ProgressiveJPEG = c.progressive;
    TMemoryStream out;
    const QImage picture = TestPicture(c.format);
    if (c.width > 0)
      enc.CompressToStream(picture, out, c.width, c.height);
    else
      enc.CompressToStream(picture, out);

    LiveDecoder dec;
    const Bytes bytes(out.Bytes().begin(), out.Bytes().end());
    const QImage image = dec.Decode(bytes);
    const QSize size = c.width > 0 ? QSize(c.width, c.height) : QSize(64, 48);
    ASSERT_EQ(image.size(), size);
    EXPECT_EQ(dec.comments, std::vector<std::string>{"SITE-ID:1\nNAME:Gate"});
    EXPECT_TRUE(Near(image.pixel(size.width() / 8, size.height() / 2), qRgb(230, 20, 20)));
    EXPECT_TRUE(Near(image.pixel(size.width() * 7 / 8, size.height() / 2), qRgb(20, 20, 230)));
  }
}

TEST(MwaJpegEncode, GreyOutputAndExtraMarkers) {
  TJPEGFileCompressor enc;
  enc.GrayscaleOutput = true;
  enc.OnWriteMarkers = [](npk::TJPEGCompressor& e) { e.WriteMarker(JPEG_APP0 + 5, "five", 4); };
  TMemoryStream out;
  enc.CompressToStream(TestPicture(QImage::Format_BGR888), out);

  LiveDecoder dec;
  std::vector<int> markers;
  dec.d.OnJPEGMarker = [&](npk::TJPEGBase&, int m, bool&) { markers.push_back(m); };
  const QImage image = dec.Decode(Bytes(out.Bytes().begin(), out.Bytes().end()));
  EXPECT_EQ(image.format(), QImage::Format_Indexed8);  // a one-component JPEG
  EXPECT_EQ(markers, std::vector<int>{5});
  EXPECT_TRUE(dec.comments.empty());

  // Outside OnWriteMarkers the library refuses, with its message.
  EXPECT_THROW(enc.WriteMarker(JPEG_APP0 + 5, "five", 4), EJPEGError);
}

TEST(MwaJpegEncode, RefusedPictures) {
  struct Case {
    const char* name;
    QImage picture;
    std::string message;
  };
  const Case cases[] = {
      {"null", QImage(), "Cannot obtain a Device Independent Bitmap"},
      {"1 bit", QImage(8, 8, QImage::Format_Mono), "Unable to compress at 1 bit resolution"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TJPEGFileCompressor enc;
    TMemoryStream out;
    try {
      enc.CompressToStream(c.picture, out);
      ADD_FAILURE() << "no error";
    } catch (const EJPEGError& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    EXPECT_EQ(out.Size(), 0);
  }

  // A handler that throws ends the encode; the encoder still works afterwards.
  TJPEGFileCompressor enc;
  enc.OnWriteMarkers = [](npk::TJPEGCompressor&) { throw std::runtime_error("marker failed"); };
  TMemoryStream out;
  EXPECT_THROW(enc.CompressToStream(TestPicture(QImage::Format_BGR888), out), std::runtime_error);
  enc.OnWriteMarkers = nullptr;
  TMemoryStream again;
  enc.CompressToStream(TestPicture(QImage::Format_BGR888), again);
  LiveDecoder dec;
  EXPECT_EQ(dec.Decode(Bytes(again.Bytes().begin(), again.Bytes().end())).size(), QSize(64, 48));
}

}  // namespace
