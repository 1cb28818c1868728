// The encoder half of the JPEG components.
#include <jerror.h>

#include <algorithm>

#include "pipeline/mwajpeg.h"

namespace npk {

namespace {

// The context carries its owner as an untyped pointer, read back as TJPEGBase before the cast down
// to the encoder. The callbacks below find their object this way.
TJPEGCompressor* EncoderOf(j_compress_ptr context) {
  return static_cast<TJPEGCompressor*>(static_cast<TJPEGBase*>(context->client_data));
}

constexpr size_t kOutputBufferSize = 4096;

// The picture as 24-bit blue, green, red rows, or an error for what cannot be
// read that way.
QImage ToBgrRows(const QImage& picture) {
  if (picture.isNull()) throw EJPEGError("Cannot obtain a Device Independent Bitmap");
  // QImage shares its pixels, so this costs no copy of the picture.
  if (picture.format() == QImage::Format_BGR888) return picture;
  const int depth = picture.depth();
  // Null was refused above, so depth 0 can't get here; a 1-bit mono image fails with "Unable to
  // compress at 1 bit resolution".
  if (depth < 8) {
    char text[64];
    std::snprintf(text, sizeof text, "Unable to compress at %d bit resolution", depth);
    throw EJPEGError(text);
  }
  // Deeper pictures are read as 24 bits; 8-bit ones through their colour table.
  QImage rows = picture.convertToFormat(QImage::Format_BGR888);
  if (rows.isNull()) throw EJPEGError("Cannot obtain a Device Independent Bitmap");
  return rows;
}

}  // namespace

// ---------------------------------------------------------------------------
// TJPEGCompressor

TJPEGCompressor::TJPEGCompressor() {
  // Must come before the create call, which can already fail and reports through the error
  // manager.
  AttachErrorManager(AttachContext());
  if (!Guarded(&CreateBody, this)) {
    // A constructor that throws never gets its own destructor run, so a context already created is
    // released here.
    if (created_) jpeg_destroy_compress(&cinfo_);
    RaiseFailure();
  }
}

TJPEGCompressor::~TJPEGCompressor() {
  if (created_) jpeg_destroy_compress(&cinfo_);
}

void TJPEGCompressor::CreateBody(void* arg) {
  auto* self = static_cast<TJPEGCompressor*>(arg);
  j_compress_ptr c = &self->cinfo_;
  jpeg_create_compress(c);
  // Set straight after creation: the calls below may jump out, and this flag tells the constructor
  // whether there is a context to destroy.
  self->created_ = true;
  self->AttachProgress(self->AttachContext());
  jpeg_destination_mgr& dest = self->destMgr_;
  dest.init_destination = &InitDestinationThunk;
  dest.empty_output_buffer = &EmptyOutputBufferThunk;
  dest.term_destination = &TermDestinationThunk;
  c->dest = &dest;
  c->input_components = 3;
  // jpeg_set_defaults picks the file's colour space from this value, so it has to be set first.
  c->in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(c);
  jpeg_set_quality(c, self->Quality, TRUE);
}

void TJPEGCompressor::InitDestinationThunk(j_compress_ptr context) {
  EncoderOf(context)->InitDestination();
}

boolean TJPEGCompressor::EmptyOutputBufferThunk(j_compress_ptr context) {
  EncoderOf(context)->EmptyOutputBuffer();
  // TRUE says the buffer is free again; FALSE would ask libjpeg to suspend. A failed write doesn't
  // return here but jumps out.
  return TRUE;
}

void TJPEGCompressor::TermDestinationThunk(j_compress_ptr context) {
  EncoderOf(context)->TermDestination();
}

namespace {
struct MarkerJob {
  j_compress_ptr context;
  int code;
  const JOCTET* data;
  unsigned length;
};
}  // namespace

void TJPEGCompressor::WriteMarkerBody(void* arg) {
  auto* job = static_cast<MarkerJob*>(arg);
  jpeg_write_marker(job->context, job->code, job->data, job->length);
}

void TJPEGCompressor::WriteMarker(int code, const void* data, size_t length) {
  // Longer than a segment holds: let the library refuse it with its message.
  const unsigned clipped = static_cast<unsigned>(std::min<size_t>(length, 65534));
  // 65534 is one more than a segment can hold, so the library still refuses it. A plain cast could
  // wrap instead: with a 32-bit unsigned, 4294967297 would pass as length 1.
  MarkerJob job{&cinfo_, code, static_cast<const JOCTET*>(data), clipped};
  // Called from OnWriteMarkers, this guard nests in the one around CompressBody. A library error
  // becomes an exception that unwinds the handler normally; CallOut then catches it and jumps to
  // the outer guard.
  if (!Guarded(&WriteMarkerBody, &job)) RaiseFailure();
}

void TJPEGCompressor::FireWriteMarkers() {
  if (!OnWriteMarkers) return;
  CallOut([&] { OnWriteMarkers(*this); });
}

// ---------------------------------------------------------------------------
// TJPEGStreamCompressor

TJPEGStreamCompressor::TJPEGStreamCompressor() : buffer_(kOutputBufferSize) {}

void TJPEGStreamCompressor::InitDestination() {
  destMgr_.next_output_byte = buffer_.data();
  destMgr_.free_in_buffer = buffer_.size();
}

void TJPEGStreamCompressor::EmptyOutputBuffer() {
  // The whole buffer goes out, whatever free_in_buffer says: libjpeg calls this only when it is
  // full and may not have stored its counters back.
  WriteOut(buffer_.size());
  InitDestination();
}

void TJPEGStreamCompressor::TermDestination() {
  // With 4000 of the 4096 bytes still free, 96 are written.
  WriteOut(buffer_.size() - destMgr_.free_in_buffer);
}

void TJPEGStreamCompressor::WriteOut(size_t count) {
  if (count == 0) return;
  size_t written = 0;
  CallOut([&] { written = stream_->Write(buffer_.data(), count); });
  // Raised outside CallOut's try block, so the jump crosses no C++ handler. A short write fails
  // the whole job.
  if (written != count) ERREXIT(&cinfo_, JERR_FILE_WRITE);
}

// ---------------------------------------------------------------------------
// TJPEGFileCompressor

struct TJPEGFileCompressor::CompressJob {
  TJPEGFileCompressor* self;
  const QImage* rows;
};

void TJPEGFileCompressor::CompressBody(void* arg) {
  auto* job = static_cast<CompressJob*>(arg);
  TJPEGFileCompressor* self = job->self;
  j_compress_ptr c = &self->cinfo_;
  const QImage& image = *job->rows;
  c->image_width = static_cast<JDIMENSION>(image.width());
  c->image_height = static_cast<JDIMENSION>(image.height());
  c->input_components = 3;
  c->in_color_space = JCS_EXT_BGR;
  // From the defaults each time, so no setting of the last image lingers.
  jpeg_set_defaults(c);
  jpeg_set_quality(c, self->Quality, TRUE);
  // Before jpeg_simple_progression, which builds its scan script from the components chosen here.
  jpeg_set_colorspace(c, self->GrayscaleOutput ? JCS_GRAYSCALE : JCS_YCbCr);
  if (self->ProgressiveJPEG) jpeg_simple_progression(c);
  c->smoothing_factor = std::clamp(self->SmoothingFactor, 0, 100);
  jpeg_start_compress(c, self->WriteAllTables ? TRUE : FALSE);
  // Markers are accepted only between jpeg_start_compress and the first row. An overlong comment
  // is cut to 65534 bytes, which the library refuses, failing the job.
  if (!self->Comment.empty())
    jpeg_write_marker(c, JPEG_COM, reinterpret_cast<const JOCTET*>(self->Comment.data()),
                      static_cast<unsigned>(std::min<size_t>(self->Comment.size(), 65534)));
  self->FireWriteMarkers();
  while (c->next_scanline < c->image_height) {
    // The library only reads the rows.
    JSAMPROW row = const_cast<JSAMPROW>(image.constScanLine(static_cast<int>(c->next_scanline)));
    // Advances next_scanline, which drives the loop.
    jpeg_write_scanlines(c, &row, 1);
    // Checked after each row, the last included, so a late request still stops the job before the
    // file is completed.
    if (self->AbortRequested()) self->FailWith("User Interrupt");
  }
  self->ReportFinalProgress();
  // Flushes the last bytes through TermDestination, so the stream must still be bound.
  jpeg_finish_compress(c);
}

void TJPEGFileCompressor::CompressToStream(const QImage& picture, TStream& out) {
  // Converted before BeginJob, so a refused picture leaves no job open.
  const QImage rows = ToBgrRows(picture);
  BeginJob();
  // Declared after BeginJob, so a refused nested call doesn't end the job already running. On
  // failure it also resets the context, keeping it usable for the next picture.
  struct Scope {
    TJPEGFileCompressor& e;
    bool finished = false;
    ~Scope() {
      if (!finished) jpeg_abort_compress(&e.cinfo_);
      e.BindStream(nullptr);
      e.EndJob();
    }
  } scope{*this};
  BindStream(&out);
  CompressJob job{this, &rows};
  if (!Guarded(&CompressBody, &job)) RaiseFailure();
  scope.finished = true;
}

void TJPEGFileCompressor::CompressToStream(const QImage& picture, TStream& out, int width, int height) {
  if (picture.isNull() || (width == picture.width() && height == picture.height())) {
    CompressToStream(picture, out);
    return;
  }
  // A null result (a size of 0 or less) is refused like any null picture.
  CompressToStream(picture.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), out);
}

}  // namespace npk
