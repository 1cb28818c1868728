#include "pipeline/mwajpeg.h"

#include <jerror.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numbers>

namespace npk {

namespace {

TJPEGBase* OwnerOf(j_common_ptr context) {
  return static_cast<TJPEGBase*>(context->client_data);
}

}  // namespace

// ---------------------------------------------------------------------------
// TJPEGBase

TJPEGBase::TJPEGBase() {
  jpeg_std_error(&errorMgr_);
  errorMgr_.error_exit = &ErrorExitThunk;
  errorMgr_.emit_message = &EmitMessageThunk;
  progressMgr_.progress_monitor = &ProgressThunk;
}

void TJPEGBase::AttachErrorManager(j_common_ptr context) {
  context->err = &errorMgr_;
  context->client_data = this;
}

void TJPEGBase::AttachProgress(j_common_ptr context) {
  context->progress = &progressMgr_;
}

int TJPEGBase::PercentDone() const {
  const jpeg_progress_mgr& p = progressMgr_;
  if (p.total_passes <= 0) return 0;
  const double inPass = p.pass_limit > 0 ? static_cast<double>(p.pass_counter) / p.pass_limit : 0.0;
  const double percent = (inPass + p.completed_passes) / p.total_passes * 100.0;
  return static_cast<int>(std::lround(std::clamp(percent, 0.0, 100.0)));
}

void TJPEGBase::Abort() {
  // Inside a job the library is somewhere down the stack: aborting it there
  // would free memory it is still using, so the job stops at its next check.
  if (busy_) {
    abortRequested_ = true;
    return;
  }
  jpeg_abort(AttachContext());
}

bool TJPEGBase::Guarded(void (*body)(void*), void* arg) {
  std::jmp_buf here;
  std::jmp_buf* const outer = jump_;
  jump_ = &here;
  if (setjmp(here) != 0) {
    jump_ = outer;
    return false;
  }
  body(arg);
  jump_ = outer;
  return true;
}

void TJPEGBase::JumpOut() {
  // Every library call runs under Guarded; getting here without a target is
  // a bug that must not turn into a jump through a dead frame.
  if (jump_ == nullptr) std::abort();
  std::longjmp(*jump_, 1);
}

void TJPEGBase::FailWith(const char* text) {
  std::snprintf(message_, sizeof message_, "%s", text);
  JumpOut();
}

void TJPEGBase::RaiseFailure() {
  if (pending_) {
    std::exception_ptr error = std::move(pending_);
    pending_ = nullptr;
    std::rethrow_exception(error);
  }
  throw EJPEGError(message_);
}

void TJPEGBase::BeginJob() {
  if (busy_) throw EJPEGError("The JPEG component is busy with another image");
  busy_ = true;
  abortRequested_ = false;
  warnings_ = 0;
  pending_ = nullptr;
  message_[0] = '\0';
  errorMgr_.num_warnings = 0;
  errorMgr_.trace_level = Trace_Level;
  progressMgr_.pass_counter = 0;
  progressMgr_.pass_limit = 0;
  progressMgr_.completed_passes = 0;
  progressMgr_.total_passes = 0;
}

void TJPEGBase::ReportFinalProgress() {
  progressMgr_.pass_counter = 0;
  progressMgr_.completed_passes = progressMgr_.total_passes;
  ProgressThunk(AttachContext());
}

void TJPEGBase::FatalError() noexcept {
  (*errorMgr_.format_message)(AttachContext(), message_);
}

void TJPEGBase::EmitMessage(int level) {
  j_common_ptr context = AttachContext();
  if (level < 0) {
    const bool report = warnings_ == 0 || Trace_Level > 2;
    ++warnings_;
    ++errorMgr_.num_warnings;
    if (!report) return;
  } else if (Trace_Level < level) {
    return;
  }
  char text[JMSG_LENGTH_MAX];
  (*errorMgr_.format_message)(context, text);
  Report(text);
}

void TJPEGBase::Report(const std::string& text) {
  if (OnWarning) OnWarning(text);
}

void TJPEGBase::Progress() {
  if (OnProgressReport) OnProgressReport(*this);
}

void TJPEGBase::ErrorExitThunk(j_common_ptr context) {
  TJPEGBase* self = OwnerOf(context);
  self->FatalError();
  self->JumpOut();
}

void TJPEGBase::EmitMessageThunk(j_common_ptr context, int level) {
  TJPEGBase* self = OwnerOf(context);
  self->CallOut([&] { self->EmitMessage(level); });
}

void TJPEGBase::ProgressThunk(j_common_ptr context) {
  TJPEGBase* self = OwnerOf(context);
  self->CallOut([&] { self->Progress(); });
}

// ---------------------------------------------------------------------------
// TJPEGDecompressor

namespace {

TJPEGDecompressor* DecoderOf(j_decompress_ptr context) {
  return static_cast<TJPEGDecompressor*>(OwnerOf(reinterpret_cast<j_common_ptr>(context)));
}

}  // namespace

TJPEGDecompressor::TJPEGDecompressor() : commentText_(65536) {
  AttachErrorManager(AttachContext());
  if (!Guarded(&CreateBody, this)) {
    if (created_) jpeg_destroy_decompress(&cinfo_);
    RaiseFailure();
  }
}

TJPEGDecompressor::~TJPEGDecompressor() {
  if (created_) jpeg_destroy_decompress(&cinfo_);
}

void TJPEGDecompressor::CreateBody(void* arg) {
  auto* self = static_cast<TJPEGDecompressor*>(arg);
  jpeg_create_decompress(&self->cinfo_);
  self->created_ = true;
  self->AttachProgress(self->AttachContext());
  jpeg_source_mgr& src = self->sourceMgr_;
  src.init_source = &InitSourceThunk;
  src.fill_input_buffer = &FillInputBufferThunk;
  src.skip_input_data = &SkipInputDataThunk;
  src.resync_to_restart = &jpeg_resync_to_restart;
  src.term_source = &TermSourceThunk;
  self->cinfo_.src = &src;
  jpeg_set_marker_processor(&self->cinfo_, JPEG_COM, &CommentThunk);
  // APP0 (JFIF) and APP14 (Adobe) stay with the library: they tell it the
  // colour space.
  for (int n = 1; n <= 15; ++n)
    if (n != 14) jpeg_set_marker_processor(&self->cinfo_, JPEG_APP0 + n, &ApplicationThunk);
}

void TJPEGDecompressor::InitSourceThunk(j_decompress_ptr context) {
  DecoderOf(context)->InitSource();
}

boolean TJPEGDecompressor::FillInputBufferThunk(j_decompress_ptr context) {
  return DecoderOf(context)->FillInputBuffer() ? TRUE : FALSE;
}

void TJPEGDecompressor::SkipInputDataThunk(j_decompress_ptr context, long count) {
  DecoderOf(context)->SkipInputData(count);
}

void TJPEGDecompressor::TermSourceThunk(j_decompress_ptr context) {
  DecoderOf(context)->TermSource();
}

boolean TJPEGDecompressor::CommentThunk(j_decompress_ptr context) {
  DecoderOf(context)->ReadComment();
  return TRUE;
}

boolean TJPEGDecompressor::ApplicationThunk(j_decompress_ptr context) {
  DecoderOf(context)->ReadApplicationMarker();
  return TRUE;
}

void TJPEGDecompressor::Progress() {
  // The monitor runs before every row of input, so a flood of scans stops here.
  if (cinfo_.input_scan_number > MaxScans) {
    char text[64];
    std::snprintf(text, sizeof text, "JPEG image has more than %d scans", MaxScans);
    throw EJPEGError(text);
  }
  TJPEGBase::Progress();
}

void TJPEGDecompressor::CommentReceived(const char* comment) {
  if (OnJPEGComment) OnJPEGComment(*this, comment);
}

uint8_t TJPEGDecompressor::ReadMarkerByte() {
  if (sourceMgr_.bytes_in_buffer == 0 && !FillInputBuffer()) FailWith("Read beyond end of JPEG source");
  --sourceMgr_.bytes_in_buffer;
  return *sourceMgr_.next_input_byte++;
}

unsigned TJPEGDecompressor::ReadMarkerLength() {
  const unsigned high = ReadMarkerByte();
  const unsigned length = high << 8 | ReadMarkerByte();
  if (length < 2) ERREXIT1(&cinfo_, JERR_BAD_LENGTH, length);
  return length;
}

void TJPEGDecompressor::ReadComment() {
  const unsigned length = ReadMarkerLength();
  if (length == 2) return;  // no text, no event
  const size_t count = length - 2;
  char* text = commentText_.data();
  for (size_t done = 0; done < count;) {
    if (sourceMgr_.bytes_in_buffer == 0 && !FillInputBuffer()) FailWith("Read beyond end of JPEG source");
    // The made-up end marker is no comment text: a segment longer than the
    // frame is a broken frame, its comment not taken.
    if (fedFakeEoi_) FailWith("JPEG comment runs past the end of the data");
    const size_t n = std::min(count - done, sourceMgr_.bytes_in_buffer);
    std::memcpy(text + done, sourceMgr_.next_input_byte, n);
    sourceMgr_.next_input_byte += n;
    sourceMgr_.bytes_in_buffer -= n;
    done += n;
  }
  text[count] = '\0';
  CallOut([&] { CommentReceived(text); });
}

void TJPEGDecompressor::ReadApplicationMarker() {
  bool done = false;
  if (OnJPEGMarker) {
    CallOut([&] { OnJPEGMarker(*this, cinfo_.unread_marker - JPEG_APP0, done); });
  }
  if (done) return;
  const unsigned length = ReadMarkerLength();
  if (length > 2) SkipInputData(static_cast<long>(length - 2));
}

// ---------------------------------------------------------------------------
// TJPEGStreamDecompressor

namespace {
constexpr size_t kInputBufferSize = 4096;
// Offered when the stream ends early, so the library finishes the picture.
const JOCTET kFakeEoi[2] = {0xFF, JPEG_EOI};
}  // namespace

TJPEGStreamDecompressor::TJPEGStreamDecompressor() : buffer_(kInputBufferSize) {}

void TJPEGStreamDecompressor::SetBufferSize(size_t size) {
  if (sourceMgr_.bytes_in_buffer > 0) throw EJPEGError("Cannot change buffer size while buffer is in use");
  if (size == 0) throw EJPEGError("The input buffer needs at least one byte");
  buffer_.assign(size, 0);
  sourceMgr_.next_input_byte = buffer_.data();
}

void TJPEGStreamDecompressor::BindStream(TStream* stream) {
  stream_ = stream;
  bytes_ = {};
  bytesOffered_ = false;
  fedFakeEoi_ = false;
  // Bytes left over from the last frame belong to no stream any more.
  sourceMgr_.next_input_byte = buffer_.data();
  sourceMgr_.bytes_in_buffer = 0;
}

void TJPEGStreamDecompressor::BindBytes(std::span<const uint8_t> bytes) {
  BindStream(nullptr);
  bytes_ = bytes;
}

void TJPEGStreamDecompressor::InitSource() {
  sourceMgr_.next_input_byte = buffer_.data();
  sourceMgr_.bytes_in_buffer = 0;
  fedFakeEoi_ = false;
}

bool TJPEGStreamDecompressor::FillInputBuffer() {
  size_t got = 0;
  bool atStart = false;
  if (stream_ == nullptr) {
    // Bytes in memory are offered in place, all of them at once: nothing is
    // copied, and libjpeg only takes its fast Huffman path with a few
    // kilobytes of data ahead, which a 4096-byte buffer rarely has.
    if (!bytesOffered_ && !bytes_.empty()) {
      bytesOffered_ = true;
      sourceMgr_.next_input_byte = bytes_.data();
      sourceMgr_.bytes_in_buffer = bytes_.size();
      return true;
    }
    atStart = bytes_.empty();
  } else {
    int64_t position = 0;
    CallOut([&] {
      got = stream_->Read(buffer_.data(), buffer_.size());
      if (got == 0) position = stream_->Position();
    });
    if (got > 0) {
      sourceMgr_.next_input_byte = buffer_.data();
      sourceMgr_.bytes_in_buffer = got;
      return true;
    }
    atStart = position == 0;
  }
  if (atStart) ERREXIT(&cinfo_, JERR_INPUT_EMPTY);
  // The library stops at the made-up marker; asked again, it took the marker
  // for data (a segment longer than the frame), and more made-up markers
  // would only cost a warning each, two bytes at a time.
  if (fedFakeEoi_) ERREXIT(&cinfo_, JERR_INPUT_EOF);
  fedFakeEoi_ = true;
  WARNMS(&cinfo_, JWRN_JPEG_EOF);
  sourceMgr_.next_input_byte = kFakeEoi;
  sourceMgr_.bytes_in_buffer = sizeof kFakeEoi;
  return true;
}

void TJPEGStreamDecompressor::SkipInputData(long count) {
  if (count <= 0) return;
  const size_t n = static_cast<size_t>(count);
  if (n <= sourceMgr_.bytes_in_buffer) {
    sourceMgr_.next_input_byte += n;
    sourceMgr_.bytes_in_buffer -= n;
    return;
  }
  const int64_t beyond = static_cast<int64_t>(n - sourceMgr_.bytes_in_buffer);
  sourceMgr_.next_input_byte = buffer_.data();
  sourceMgr_.bytes_in_buffer = 0;
  // Bytes in memory were all offered: skipping past them is the end.
  if (stream_ == nullptr) return;
  CallOut([&] { stream_->Seek(beyond, SeekOrigin::Current); });
}

// ---------------------------------------------------------------------------
// TJPEGFileDecompressor

const QList<QRgb>& JpegGreyPalette() {
  static const QList<QRgb> palette = [] {
    QList<QRgb> p(64);
    for (int i = 0; i < 64; ++i) {
      const int v = static_cast<int>(std::lround(255.0 * std::sin(i * std::numbers::pi / 126.0)));
      p[i] = qRgb(v, v, v);
    }
    return p;
  }();
  return palette;
}

struct TJPEGFileDecompressor::HeaderJob {
  TJPEGFileDecompressor* self;
  bool grey;
};

struct TJPEGFileDecompressor::ScanJob {
  TJPEGFileDecompressor* self;
  TJPEGRowSink* sink;
  bool grey;
};

void TJPEGFileDecompressor::HeaderBody(void* arg) {
  auto* job = static_cast<HeaderJob*>(arg);
  TJPEGFileDecompressor* self = job->self;
  j_decompress_ptr c = &self->cinfo_;
  jpeg_read_header(c, TRUE);
  c->do_fancy_upsampling = self->DoFancyUpSampling ? TRUE : FALSE;
  c->dct_method = self->DCTMethod;
  c->do_block_smoothing = self->DoBlockSmoothing ? TRUE : FALSE;
  c->two_pass_quantize = self->TwoPassQuantize ? TRUE : FALSE;
  c->dither_mode = self->DitherMode;
  job->grey = self->GrayScaleOutput || c->out_color_space == JCS_GRAYSCALE;
}

void TJPEGFileDecompressor::DimensionsBody(void* arg) {
  jpeg_calc_output_dimensions(&static_cast<TJPEGFileDecompressor*>(arg)->cinfo_);
}

void TJPEGFileDecompressor::ScanBody(void* arg) {
  auto* job = static_cast<ScanJob*>(arg);
  TJPEGFileDecompressor* self = job->self;
  j_decompress_ptr c = &self->cinfo_;
  jpeg_start_decompress(c);
  if (self->AbortRequested()) self->FailWith("User Interrupt");
  // As many rows per call as the library offers: fewer make it upsample into
  // a spare row and copy.
  constexpr int kMaxRows = 16;
  JSAMPROW rows[kMaxRows];
  const JDIMENSION perCall = static_cast<JDIMENSION>(std::clamp(c->rec_outbuf_height, 1, kMaxRows));
  while (c->output_scanline < c->output_height) {
    const JDIMENSION first = c->output_scanline;
    const JDIMENSION wanted = std::min(perCall, c->output_height - first);
    self->CallOut([&] {
      for (JDIMENSION i = 0; i < wanted; ++i)
        rows[i] = job->sink->RowTarget(static_cast<int>(first + i), static_cast<int>(i));
    });
    const JDIMENSION got = jpeg_read_scanlines(c, rows, wanted);
    if (got == 0) self->FailWith("The JPEG library returned no rows");
    if (job->grey)
      for (JDIMENSION i = 0; i < got; ++i)
        for (JDIMENSION x = 0; x < c->output_width; ++x) rows[i][x] >>= 2;
    self->CallOut([&] { job->sink->TakeRows(static_cast<int>(first), static_cast<int>(got), rows); });
    if (self->AbortRequested()) self->FailWith("User Interrupt");
  }
  self->ReportFinalProgress();
  jpeg_finish_decompress(c);
}

void TJPEGFileDecompressor::PlanesBody(void* arg) {
  auto* job = static_cast<ScanJob*>(arg);
  TJPEGFileDecompressor* self = job->self;
  j_decompress_ptr c = &self->cinfo_;
  jpeg_start_decompress(c);
  if (self->AbortRequested()) self->FailWith("User Interrupt");
  constexpr int kMaxRows = 16;
  JSAMPROW rows[3][kMaxRows];
  JSAMPARRAY planes[3] = {rows[0], rows[1], rows[2]};
  for (int k = 0; k < 3; ++k) {
    const jpeg_component_info& comp = c->comp_info[k];
    const size_t width = static_cast<size_t>(comp.width_in_blocks) * DCTSIZE;
    for (int i = 0; i < comp.v_samp_factor * DCTSIZE; ++i)
      rows[k][i] = self->planeMemory_[k].data() + static_cast<size_t>(i) * width;
  }
  const JDIMENSION perCall = static_cast<JDIMENSION>(c->max_v_samp_factor * DCTSIZE);
  const TJPEGPlanes view{rows[0], rows[1], rows[2], c->max_h_samp_factor == 2 ? 1 : 0,
                         c->max_v_samp_factor == 2 ? 1 : 0};
  while (c->output_scanline < c->output_height) {
    const JDIMENSION first = c->output_scanline;
    const JDIMENSION got = jpeg_read_raw_data(c, planes, perCall);
    if (got == 0) self->FailWith("The JPEG library returned no rows");
    const JDIMENSION count = std::min(got, c->output_height - first);
    self->CallOut([&] { job->sink->TakePlanes(static_cast<int>(first), static_cast<int>(count), view); });
    if (self->AbortRequested()) self->FailWith("User Interrupt");
  }
  self->ReportFinalProgress();
  jpeg_finish_decompress(c);
}

bool TJPEGFileDecompressor::PlanesPossible() const {
  // Where the library would convert with the plain formula itself: YCbCr at
  // full size, chroma at 1 x 1, luma at 1 x 1 (no upsampling) or, with plain
  // upsampling, at 2 x 1 or 2 x 2 (its merged upsampler).
  const jpeg_decompress_struct& c = cinfo_;
  if (c.jpeg_color_space != JCS_YCbCr || c.num_components != 3 || c.CCIR601_sampling) return false;
  if (c.scale_num != c.scale_denom || c.output_width != c.image_width) return false;
  for (int k = 1; k < 3; ++k)
    if (c.comp_info[k].h_samp_factor != 1 || c.comp_info[k].v_samp_factor != 1) return false;
  const int h = c.comp_info[0].h_samp_factor, v = c.comp_info[0].v_samp_factor;
  if (h == 1 && v == 1) return true;
  return !c.do_fancy_upsampling && h == 2 && (v == 1 || v == 2);
}

void TJPEGFileDecompressor::CheckPixelLimit() const {
  const uint64_t pixels = uint64_t{cinfo_.output_width} * cinfo_.output_height;
  if (pixels <= MaxPixels) return;
  char text[160];
  std::snprintf(text, sizeof text, "JPEG image of %u x %u pixels exceeds the limit of %llu pixels",
                static_cast<unsigned>(cinfo_.output_width), static_cast<unsigned>(cinfo_.output_height),
                static_cast<unsigned long long>(MaxPixels));
  throw EJPEGError(text);
}

void TJPEGFileDecompressor::Decode(TJPEGRowSink& sink) {
  // The source is bound; it is unbound and the job ended on every path.
  struct Scope {
    TJPEGFileDecompressor& d;
    bool finished = false;
    ~Scope() {
      if (!finished) jpeg_abort_decompress(&d.cinfo_);
      d.Unbind();
      d.EndJob();
    }
  } scope{*this};
  cinfo_.mem->max_memory_to_use = MaxMemoryToUse;

  HeaderJob header{this, false};
  if (!Guarded(&HeaderBody, &header)) RaiseFailure();
  if (AbortRequested()) throw EJPEGError("User Interrupt");
  const TJPEGRowRequest request =
      sink.Header({static_cast<int>(cinfo_.image_width), static_cast<int>(cinfo_.image_height), header.grey});
  if (request.colour == TJPEGColourRows::Invalid) throw EJPEGError("No row layout was asked for");
  // The library writes blue, green, red straight into the sink's rows.
  cinfo_.out_color_space = header.grey                                 ? JCS_GRAYSCALE
                           : request.colour == TJPEGColourRows::BGRX32 ? JCS_EXT_BGRX
                                                                       : JCS_EXT_BGR;
  cinfo_.scale_num = 1;
  cinfo_.scale_denom = static_cast<unsigned>(std::clamp(request.scaleDenom, 1, 8));
  if (!Guarded(&DimensionsBody, this)) RaiseFailure();
  CheckPixelLimit();
  const bool planes = request.planes && !header.grey && PlanesPossible();
  cinfo_.raw_data_out = planes ? TRUE : FALSE;
  if (planes)
    for (int k = 0; k < 3; ++k) {
      const jpeg_component_info& comp = cinfo_.comp_info[k];
      planeMemory_[k].resize(static_cast<size_t>(comp.width_in_blocks) * DCTSIZE * comp.v_samp_factor *
                             DCTSIZE);
    }
  sink.BeginRows({static_cast<int>(cinfo_.output_width), static_cast<int>(cinfo_.output_height), header.grey,
                  request.colour,
                  planes ? cinfo_.max_v_samp_factor * DCTSIZE : std::clamp(cinfo_.rec_outbuf_height, 1, 16),
                  planes});

  ScanJob scan{this, &sink, header.grey};
  if (!Guarded(planes ? &PlanesBody : &ScanBody, &scan)) RaiseFailure();
  scope.finished = true;
}

namespace {
// Rows straight into a new picture's own rows.
class BitmapSink final : public TJPEGRowSink {
 public:
  TJPEGRowRequest Header(const TJPEGImageInfo&) override { return {1, TJPEGColourRows::BGR24}; }
  void BeginRows(const TJPEGRowFormat& f) override {
    image = QImage(f.width, f.height, f.grey ? QImage::Format_Indexed8 : QImage::Format_BGR888);
    if (image.isNull()) throw std::bad_alloc();
    if (f.grey) image.setColorTable(JpegGreyPalette());
    // The library fills the pixels; only the row padding would stay undefined.
    const size_t stride = static_cast<size_t>(image.bytesPerLine());
    const size_t used = static_cast<size_t>(f.width) * (f.grey ? 1 : 3);
    bits = image.bits();
    if (stride > used)
      for (int y = 0; y < f.height; ++y) std::memset(bits + y * stride + used, 0, stride - used);
  }
  uint8_t* RowTarget(int y, int) override { return bits + static_cast<size_t>(y) * image.bytesPerLine(); }
  void TakeRows(int, int, uint8_t* const*) override {}

  QImage image;

 private:
  uint8_t* bits = nullptr;
};
}  // namespace

QImage TJPEGFileDecompressor::DecodeToBitmap(TStream& stream) {
  BeginJob();
  BindStream(&stream);
  BitmapSink sink;
  Decode(sink);
  return std::move(sink.image);
}

QImage TJPEGFileDecompressor::DecodeToBitmap(std::span<const uint8_t> bytes) {
  BeginJob();
  BindBytes(bytes);
  BitmapSink sink;
  Decode(sink);
  return std::move(sink.image);
}

void TJPEGFileDecompressor::DecodeToPicture(QImage* picture, TStream& stream) {
  if (picture == nullptr) throw EJPEGError("The Image Property is empty!");
  QImage decoded = DecodeToBitmap(stream);
  *picture = std::move(decoded);
}

void TJPEGFileDecompressor::DecodeToPicture(QImage* picture, std::span<const uint8_t> bytes) {
  if (picture == nullptr) throw EJPEGError("The Image Property is empty!");
  QImage decoded = DecodeToBitmap(bytes);
  *picture = std::move(decoded);
}

void TJPEGFileDecompressor::DecodeToRows(std::span<const uint8_t> bytes, TJPEGRowSink& sink) {
  BeginJob();
  BindBytes(bytes);
  Decode(sink);
}

void ConfigureForLiveVideo(TJPEGFileDecompressor& decoder) {
  decoder.Trace_Level = 0;
  decoder.GrayScaleOutput = false;
  decoder.TwoPassQuantize = false;
  decoder.DitherMode = JDITHER_NONE;
  decoder.DefaultDecompressor = false;
  decoder.DCTMethod = JDCT_IFAST;
  decoder.DoFancyUpSampling = false;
  decoder.DoBlockSmoothing = true;
}

}  // namespace npk
