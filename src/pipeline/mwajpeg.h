// The JPEG components: a decoder that turns one JPEG file held in a stream into
// a picture, handing its comment and application markers to the caller on the
// way, and the matching encoder. libjpeg does the coding; this unit owns its
// contexts, feeds them from streams and keeps libjpeg's error jumps away from
// C++ frames: every libjpeg call runs under TJPEGBase::Guarded, and callbacks
// from inside libjpeg never let an exception out.
#pragma once

#include <QImage>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// clang-format off
#include <jpeglib.h>  // after <cstdio>: it uses size_t and FILE undeclared
// clang-format on

#include "platform/Stream.h"

namespace npk {

// A failed decode or encode. what() is libjpeg's formatted message, or ours
// ("User Interrupt", "The Image Property is empty!", the size limit, ...).
class EJPEGError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The decoder's default pixel limit (width x height of one frame).
inline constexpr uint64_t kDefaultMaxPixels = uint64_t{4096} * 4096;

class TJPEGBase;
using TJPEGCommentEvent = std::function<void(TJPEGBase& sender, const char* comment)>;
// marker: the APP number 1..15 (not 0 or 14, which the library reads itself).
// Setting done leaves the segment unskipped: the library then passes over its
// bytes to the next marker, with a warning.
using TJPEGMarkerEvent = std::function<void(TJPEGBase& sender, int marker, bool& done)>;
using TWarningEvent = std::function<void(const std::string& warning_message)>;
using TNotifyEvent = std::function<void(TJPEGBase& sender)>;

// What the decoder and the encoder share: the error manager, the progress
// record and the abort handling.
class TJPEGBase {
 public:
  TJPEGBase(const TJPEGBase&) = delete;
  TJPEGBase& operator=(const TJPEGBase&) = delete;
  virtual ~TJPEGBase() = default;

  // libjpeg trace level: trace messages of this level or lower are reported;
  // above 2 every warning is, otherwise only the first of an image.
  int Trace_Level = 0;
  TNotifyEvent OnProgressReport;
  // Receives warning and trace texts, the only way they leave this unit;
  // without it they are counted (Warnings()) and dropped. Showing them is
  // the owner's choice.
  TWarningEvent OnWarning;

  // Warnings counted for the current (or last) image.
  int Warnings() const { return warnings_; }
  // Progress of the current (or last) job, 0..100.
  int PercentDone() const;
  // From an event during a job: the job stops at its next safe point with
  // "User Interrupt". Between jobs: drops whatever the library still holds.
  virtual void Abort();

 protected:
  TJPEGBase();

  virtual j_common_ptr AttachContext() = 0;
  // Formats the library's message for a fatal error into the message buffer.
  virtual void FatalError() noexcept;
  // Counts and reports a warning (level -1) or a trace message (level >= 0).
  virtual void EmitMessage(int level);
  virtual void Progress();

  // Points a context that is about to be created at this object's error
  // manager; AttachProgress once it exists.
  void AttachErrorManager(j_common_ptr context);
  void AttachProgress(j_common_ptr context);

  // The one place that holds a setjmp: runs body(arg) with a jump target for
  // libjpeg's fatal errors and returns false when one came (or a callback
  // failed). body and everything it calls keep only trivially destructible
  // locals. Nests, so an event handler may call back into the library.
  bool Guarded(void (*body)(void*), void* arg);
  // Leave a guarded body or a libjpeg callback. Never from inside a catch block.
  [[noreturn]] void JumpOut();
  [[noreturn]] void FailWith(const char* text);
  void KeepException(std::exception_ptr error) { pending_ = std::move(error); }
  // Runs call() from a guarded body: an exception is kept and the body left,
  // outside the catch block as JumpOut must be.
  template <class Call>
  void CallOut(Call&& call) {
    bool failed = false;
    try {
      call();
    } catch (...) {
      KeepException(std::current_exception());
      failed = true;
    }
    if (failed) JumpOut();
  }
  // After Guarded returned false: the kept exception, else EJPEGError(message).
  [[noreturn]] void RaiseFailure();

  // Starts and ends one decode or encode; a second one meanwhile (from an
  // event handler, or a box's event loop) is refused.
  void BeginJob();
  void EndJob() { busy_ = false; }
  bool AbortRequested() const { return abortRequested_; }
  // The end-of-job progress report: all passes complete. Guarded bodies only.
  void ReportFinalProgress();

 private:
  static void ErrorExitThunk(j_common_ptr context);
  static void EmitMessageThunk(j_common_ptr context, int level);
  static void ProgressThunk(j_common_ptr context);
  void Report(const std::string& text);

  jpeg_error_mgr errorMgr_{};
  jpeg_progress_mgr progressMgr_{};
  std::jmp_buf* jump_ = nullptr;
  std::exception_ptr pending_;
  char message_[JMSG_LENGTH_MAX] = {};
  int warnings_ = 0;
  bool busy_ = false;
  bool abortRequested_ = false;
};

// Decoder settings and the marker handlers; the source is left to subclasses.
class TJPEGDecompressor : public TJPEGBase {
 public:
  ~TJPEGDecompressor() override;

  // Colour quantisation is never requested by the decode; these are kept as
  // settings and passed to the library.
  int ColoursIn8bitMode = 64;
  bool TwoPassQuantize = true;
  J_DITHER_MODE DitherMode = JDITHER_FS;
  bool GrayScaleOutput = false;
  // There is no bitmap file class to register with; kept for the settings.
  bool DefaultDecompressor = false;
  J_DCT_METHOD DCTMethod = JDCT_ISLOW;
  bool DoFancyUpSampling = true;
  bool DoBlockSmoothing = true;
  // Untrusted frames: a header asking for more pixels fails before any large
  // allocation; libjpeg's own buffers are bounded by MaxMemoryToUse bytes.
  // 4096 x 4096 lets 4K and 12 MP cameras through; larger is the owner's choice.
  uint64_t MaxPixels = kDefaultMaxPixels;
  long MaxMemoryToUse = 512L * 1024 * 1024;
  // Each scan is another pass over the whole picture, and a frame may repeat
  // scan headers at a few bytes each: more scans than this fail.
  int MaxScans = 100;

  TJPEGCommentEvent OnJPEGComment;
  TJPEGMarkerEvent OnJPEGMarker;

 protected:
  TJPEGDecompressor();
  j_common_ptr AttachContext() override { return reinterpret_cast<j_common_ptr>(&cinfo_); }

  // The source operations, called from inside libjpeg: they must not throw
  // (catch, KeepException, JumpOut) and keep only trivially destructible locals.
  virtual void InitSource() = 0;
  virtual bool FillInputBuffer() = 0;
  virtual void SkipInputData(long count) = 0;
  virtual void TermSource() = 0;
  // Fires OnJPEGComment; may throw (the caller catches).
  virtual void CommentReceived(const char* comment);
  void Progress() override;

  jpeg_decompress_struct cinfo_{};
  jpeg_source_mgr sourceMgr_{};
  // The source ran dry and offered a made-up end-of-image marker; cleared
  // when a source is bound or started.
  bool fedFakeEoi_ = false;

 private:
  static void CreateBody(void* self);
  static void InitSourceThunk(j_decompress_ptr context);
  static boolean FillInputBufferThunk(j_decompress_ptr context);
  static void SkipInputDataThunk(j_decompress_ptr context, long count);
  static void TermSourceThunk(j_decompress_ptr context);
  static boolean CommentThunk(j_decompress_ptr context);
  static boolean ApplicationThunk(j_decompress_ptr context);
  uint8_t ReadMarkerByte();
  unsigned ReadMarkerLength();
  void ReadComment();
  void ReadApplicationMarker();

  std::vector<char> commentText_;  // sized once: a segment never exceeds it
  bool created_ = false;
};

// The source manager: a stream read in buffer-sized pieces, or bytes in
// memory read in place (they must not change during the decode).
class TJPEGStreamDecompressor : public TJPEGDecompressor {
 public:
  // Replaces the 4096-byte input buffer (size >= 1) of streams.
  void SetBufferSize(size_t size);

 protected:
  TJPEGStreamDecompressor();
  void InitSource() override;
  bool FillInputBuffer() override;
  void SkipInputData(long count) override;
  void TermSource() override {}
  void BindStream(TStream* stream);
  void BindBytes(std::span<const uint8_t> bytes);
  void Unbind() { BindStream(nullptr); }

 private:
  TStream* stream_ = nullptr;  // bound only for the length of one decode
  std::span<const uint8_t> bytes_;
  bool bytesOffered_ = false;
  std::vector<JOCTET> buffer_;
};

// What a decode tells its row sink before any pixel, and what the sink asks for.
struct TJPEGImageInfo {
  int width = 0, height = 0;  // the image's own size
  bool grey = false;          // decoded to grey levels
};
enum class TJPEGColourRows {
  Invalid,
  BGR24,   // blue, green, red: 3 bytes a pixel
  BGRX32,  // blue, green, red, 0xFF: a 32-bit RGB word a pixel
};
struct TJPEGRowRequest {
  int scaleDenom = 1;  // the library's DCT scaling: 1, 2, 4 or 8
  TJPEGColourRows colour = TJPEGColourRows::BGRX32;
  // The YCbCr planes instead of colour rows, where the library's own
  // conversion is the plain formula (TJPEGPlanes) and no scaling is asked.
  bool planes = false;
};
struct TJPEGRowFormat {
  int width = 0, height = 0;  // the output size, after scaling
  bool grey = false;          // one byte a pixel: the grey palette's index (level >> 2)
  TJPEGColourRows colour = TJPEGColourRows::BGRX32;
  int rowsPerBatch = 1;  // the most rows one batch holds
  bool planes = false;   // TakePlanes instead of RowTarget and TakeRows
};

// One batch of a colour picture as its Y, Cb and Cr planes, before
// upsampling and colour conversion, for a sink that converts only the pixels
// it shows. Pixel (x, y) of the batch has luma y_[y][x] and chroma
// cb_[y >> chromaShiftY][x >> chromaShiftX] (likewise cr). The library would
// make of it, bit for bit: each of red, green and blue the luma plus the
// chroma terms of its YCC-to-RGB tables, clamped to 0..255 (see
// YccToBgrx).
struct TJPEGPlanes {
  const uint8_t* const* y = nullptr;
  const uint8_t* const* cb = nullptr;
  const uint8_t* const* cr = nullptr;
  int chromaShiftX = 0, chromaShiftY = 0;
};
// The library's YCC-to-RGB conversion of one pixel, as a 32-bit RGB word:
// the values of its tables (its merged upsampler's and its colour
// converter's are the same), computed: 16 fractional bits, rounded to
// nearest for red and blue, half added once for green; each clamped to
// 0..255.
inline uint32_t YccToBgrx(int32_t y, int32_t cb, int32_t cr) {
  const int32_t u = cb - 128, v = cr - 128;
  const int32_t r = y + ((91881 * v + 32768) >> 16);               // FIX(1.40200)
  const int32_t g = y + ((-22554 * u - 46802 * v + 32768) >> 16);  // FIX(0.34414), FIX(0.71414)
  const int32_t b = y + ((116130 * u + 32768) >> 16);              // FIX(1.77200)
  const auto clamp = [](int32_t c) { return static_cast<uint32_t>(c < 0 ? 0 : c > 255 ? 255 : c); };
  return 0xFF000000u | clamp(r) << 16 | clamp(g) << 8 | clamp(b);
}

// Where the rows of a decode go. Rows come top to bottom, in batches of at
// most rowsPerBatch, as the library hands them out. Header and BeginRows may
// throw to refuse a picture; RowTarget and TakeRows run inside the library and
// an exception from them fails the decode.
class TJPEGRowSink {
 public:
  virtual ~TJPEGRowSink() = default;
  // After the header (and the comment markers before the picture).
  virtual TJPEGRowRequest Header(const TJPEGImageInfo& image) = 0;
  virtual void BeginRows(const TJPEGRowFormat& format) = 0;
  // Where row y, the slot'th of its batch, is to be written: width pixels.
  virtual uint8_t* RowTarget(int y, int slot) = 0;
  // Rows first .. first + count - 1 are written, at rows[0 .. count - 1].
  virtual void TakeRows(int first, int count, uint8_t* const* rows) = 0;
  // With planes: rows first .. first + count - 1 of the picture.
  virtual void TakePlanes(int, int, const TJPEGPlanes&) {}
};

// Decodes one JPEG file into a picture: QImage::Format_BGR888 in colour, or
// Format_Indexed8 with the 64-entry quarter-sine grey palette (index = level >> 2)
// for a one-component JPEG or with GrayScaleOutput. A fresh QImage each time.
class TJPEGFileDecompressor final : public TJPEGStreamDecompressor {
 public:
  TJPEGFileDecompressor() = default;

  // The stream holds one JPEG file, positioned at its first byte.
  QImage DecodeToBitmap(TStream& stream);
  QImage DecodeToBitmap(std::span<const uint8_t> bytes);
  // Replaces *picture with the decoded image; on failure it keeps its content.
  void DecodeToPicture(QImage* picture, TStream& stream);
  void DecodeToPicture(QImage* picture, std::span<const uint8_t> bytes);
  // The JPEG file in bytes, read in place, row by row into sink.
  void DecodeToRows(std::span<const uint8_t> bytes, TJPEGRowSink& sink);

 private:
  struct HeaderJob;
  struct ScanJob;
  static void HeaderBody(void* job);
  static void DimensionsBody(void* job);
  static void ScanBody(void* job);
  static void PlanesBody(void* job);
  bool PlanesPossible() const;
  void Decode(TJPEGRowSink& sink);
  void CheckPixelLimit() const;

  std::vector<uint8_t> planeMemory_[3];  // one batch of planes, reused
};

// The viewer's instance: speed before quality (fast integer IDCT, plain
// upsampling), no quantisation.
void ConfigureForLiveVideo(TJPEGFileDecompressor& decoder);

// The grey palette of decoded grey pictures: 64 entries, round(255 sin(i pi/126)).
const QList<QRgb>& JpegGreyPalette();

// Encoder settings; the destination is left to subclasses.
class TJPEGCompressor : public TJPEGBase {
 public:
  ~TJPEGCompressor() override;

  bool WriteAllTables = true;
  int Quality = 75;  // baseline tables forced
  bool GrayscaleOutput = false;
  bool ProgressiveJPEG = false;
  int SmoothingFactor = 0;  // 0..100
  std::string Comment;      // written as a COM marker when not empty
  // Fired after the frame header, before the rows: the place for WriteMarker.
  std::function<void(TJPEGCompressor&)> OnWriteMarkers;

  // Writes one marker segment (code 0xE0..0xEF for APPn, 0xFE for COM) from
  // OnWriteMarkers. Raises EJPEGError at any other time or beyond 65533 bytes.
  void WriteMarker(int code, const void* data, size_t length);

 protected:
  TJPEGCompressor();
  j_common_ptr AttachContext() override { return reinterpret_cast<j_common_ptr>(&cinfo_); }

  // Called from inside libjpeg: the same rules as the decoder's source.
  virtual void InitDestination() = 0;
  virtual void EmptyOutputBuffer() = 0;
  virtual void TermDestination() = 0;
  // Runs OnWriteMarkers inside a guarded body; a throwing handler fails the job.
  void FireWriteMarkers();

  jpeg_compress_struct cinfo_{};
  jpeg_destination_mgr destMgr_{};

 private:
  static void CreateBody(void* self);
  static void WriteMarkerBody(void* job);
  static void InitDestinationThunk(j_compress_ptr context);
  static boolean EmptyOutputBufferThunk(j_compress_ptr context);
  static void TermDestinationThunk(j_compress_ptr context);

  bool created_ = false;
};

// The destination over a stream: the 4096-byte buffer is written out each
// time it is full and, at the end, with the bytes used.
class TJPEGStreamCompressor : public TJPEGCompressor {
 protected:
  TJPEGStreamCompressor();
  void InitDestination() override;
  void EmptyOutputBuffer() override;
  void TermDestination() override;
  void BindStream(TStream* stream) { stream_ = stream; }

 private:
  void WriteOut(size_t count);

  TStream* stream_ = nullptr;  // bound only for the length of one encode
  std::vector<JOCTET> buffer_;
};

// Encodes a picture into a stream, rows top-down. Accepted: Format_BGR888 as
// it is; deeper formats (RGB888, RGB32, ARGB32, ...) converted to 24 bits;
// 8-bit formats expanded through their colour table. Other depths raise
// "Unable to compress at N bit resolution"; a null picture raises "Cannot
// obtain a Device Independent Bitmap".
class TJPEGFileCompressor final : public TJPEGStreamCompressor {
 public:
  TJPEGFileCompressor() = default;

  void CompressToStream(const QImage& picture, TStream& out);
  // Stretched to width x height first (area-averaging when shrinking).
  void CompressToStream(const QImage& picture, TStream& out, int width, int height);

 private:
  struct CompressJob;
  static void CompressBody(void* job);
};

}  // namespace npk
