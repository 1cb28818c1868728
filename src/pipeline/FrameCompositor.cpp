/*
 * Composes a frame into its panels while the decoder delivers it, by working out beforehand which
 * panel rows and columns show each decoded pixel. Reset comes first, then the turn and the
 * targets, then Begin, which fixes the column maps and row placements for the whole frame. After
 * that each batch arrives either as finished rows, where RowTarget names the memory to decode into
 * and TakeRows spreads it, or as separate luma and chroma planes through TakePlanes. Zones may
 * still be added between batches, and the batch that reaches the bottom row ends the composing.
 */
#include "pipeline/FrameCompositor.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "pipeline/Stretch.h"

namespace npk {

// Clears only the per-frame state; the strip and the vectors keep their memory for the next frame.
// It must run before AddTarget, since it sets the target count to 0.
void TFrameCompositor::Reset() {
  count_ = 0;
  turned_ = false;
  zones_.clear();
  composing_ = false;
}

// Keeps a pointer, not a copy, so the picture must stay in place until the frame is done.
void TFrameCompositor::AddTarget(QImage& picture) {
  if (picture.isNull() || picture.format() != QImage::Format_RGB32 || count_ >= kMaxTargets) return;
  targets_[static_cast<size_t>(count_++)].picture = &picture;
}

int TFrameCompositor::MaxTargetWidth() const {
  int w = 0;
  for (int i = 0; i < count_; ++i) w = std::max(w, targets_[static_cast<size_t>(i)].picture->width());
  return w;
}

int TFrameCompositor::MaxTargetHeight() const {
  int h = 0;
  for (int i = 0; i < count_; ++i) h = std::max(h, targets_[static_cast<size_t>(i)].picture->height());
  return h;
}

// Targets and turn must be set before this call, as they are worked into the maps here. A picture
// without area leaves composing_ false.
void TFrameCompositor::Begin(const TJPEGRowFormat& format) {
  if (!format.grey && format.colour != TJPEGColourRows::BGRX32)
    throw std::invalid_argument("The compositor takes 32-bit colour rows");
  format_ = format;
  composing_ = format.width > 0 && format.height > 0;
  if (!composing_) return;
  const QImage::Format stripFormat = format.grey ? QImage::Format_Indexed8 : QImage::Format_RGB32;
  // A strip taller than the batch still fits, but the width must match exactly.
  const bool stripFits = strip_.width() == format.width && strip_.height() >= format.rowsPerBatch &&
                         strip_.format() == stripFormat;
  if (!format.planes && !stripFits) {
    // Rows 4 bytes off a 16-byte boundary: libjpeg-turbo writes aligned rows
    // with non-temporal stores, past the cache, and these rows are read back
    // at once.
    const size_t stride = (static_cast<size_t>(format.width) * (format.grey ? 1 : 4) + 15) / 16 * 16;
    // The spare 32 bytes cover the shift of the first row: up to 15 to reach the boundary, plus
    // the 4.
    stripMemory_.resize(stride * static_cast<size_t>(format.rowsPerBatch) + 32);
    const uintptr_t at = reinterpret_cast<uintptr_t>(stripMemory_.data());
    uint8_t* first = stripMemory_.data() + ((16 - at % 16) % 16) + 4;
    strip_ = QImage(first, format.width, format.rowsPerBatch, static_cast<qsizetype>(stride), stripFormat);
    if (strip_.isNull()) throw std::bad_alloc();
    if (format.grey) strip_.setColorTable(JpegGreyPalette());
  }
  stripBits_ = strip_.bits();
  stripStride_ = strip_.bytesPerLine();
  if (format.grey) {
    const QList<QRgb>& palette = JpegGreyPalette();
    for (size_t i = 0; i < grey_.size(); ++i) grey_[i] = palette[static_cast<qsizetype>(i)] | 0xFF000000u;
  }
  // Room for three runs, luma, Cb and Cr, each as long as the widest panel row.
  if (format.planes) gathered_.resize(static_cast<size_t>(MaxTargetWidth()) * 3);
  for (int i = 0; i < count_; ++i) {
    Target& t = targets_[static_cast<size_t>(i)];
    t.bits = t.picture->bits();
    t.stride = t.picture->bytesPerLine();
    SampleMap(format.width, t.picture->width(), t.xs);
    // A turned frame reads its columns from the far end: at width 640, column 0 becomes 639.
    if (turned_)
      for (int& x : t.xs) x = format.width - 1 - x;
    // Grey rows hold palette indexes and need converting, so they can never go straight into a
    // panel.
    t.straight = !turned_ && !format.grey && t.picture->width() == format.width;
  }
  PlaceRows();
}

void TFrameCompositor::PlaceRows() {
  // Which panel rows show each decoded row: the nearest-pixel rule on the
  // turned picture, counted, then laid out by decoded row.
  const int h = format_.height;
  // Each count goes one entry late, so the running sum turns counts into start positions. With
  // four rows, row 1 shown twice and row 3 once, first_ becomes 0, 0, 2, 2, 3: row 1 owns
  // placements 0 and 1, row 3 owns placement 2.
  first_.assign(static_cast<size_t>(h) + 1, 0);
  size_t total = 0;
  for (int i = 0; i < count_; ++i) {
    const QImage& p = *targets_[static_cast<size_t>(i)].picture;
    SampleMap(h, p.height(), ys_);
    for (int y : ys_) ++first_[static_cast<size_t>(turned_ ? h - 1 - y : y) + 1];
    total += ys_.size();
  }
  for (int y = 0; y < h; ++y) first_[static_cast<size_t>(y) + 1] += first_[static_cast<size_t>(y)];
  placements_.resize(total);
  // A moving copy of the starts, so first_ itself stays intact for the lookups.
  fill_.assign(first_.begin(), first_.end() - 1);
  for (int i = 0; i < count_; ++i) {
    const QImage& p = *targets_[static_cast<size_t>(i)].picture;
    // This pass must map and turn rows exactly as the counting pass did, or entries would land in
    // another row's range.
    SampleMap(h, p.height(), ys_);
    for (int row = 0; row < p.height(); ++row) {
      const int y = ys_[static_cast<size_t>(row)];
      placements_[static_cast<size_t>(fill_[static_cast<size_t>(turned_ ? h - 1 - y : y)]++)] = {i, row};
    }
  }
}

// slot is the row's index within its batch and must be below 16, the size of direct_. TakeRows
// looks up the same slot to learn where the row went.
uint8_t* TFrameCompositor::RowTarget(int y, int slot) {
  Placement& direct = direct_[static_cast<size_t>(slot)];
  // Cleared for each row, or a placement left from an earlier batch would make TakeRows skip a
  // copy.
  direct = {-1, -1};
  if (y >= 0 && y < format_.height)
    for (int k = first_[static_cast<size_t>(y)]; k < first_[static_cast<size_t>(y) + 1]; ++k) {
      const Placement& p = placements_[static_cast<size_t>(k)];
      Target& t = targets_[static_cast<size_t>(p.target)];
      if (!t.straight) continue;
      // Decoded straight into the panel: no copy for a panel of the picture's width.
      direct = p;
      return t.bits + p.row * t.stride;
    }
  return stripBits_ + slot * stripStride_;
}

void TFrameCompositor::TakeRows(int first, int count, uint8_t* const* rows) {
  const QImage::Format rowFormat = format_.grey ? QImage::Format_Indexed8 : QImage::Format_RGB32;
  for (int i = 0; i < count; ++i) {
    const int y = first + i;
    if (y < 0 || y >= format_.height) continue;
    const int begin = first_[static_cast<size_t>(y)], end = first_[static_cast<size_t>(y) + 1];
    if (begin == end) continue;  // no panel shows this row
    uint8_t* row = rows[i];
    // Outlined before any copying, so every panel gets the outline, including one whose own memory
    // is this row.
    for (const ZoneRect& zone : zones_)
      DrawZoneOutlineOnRow(row, rowFormat, static_cast<int>(grey_.size()), format_.width, format_.height, y,
                           zone);
    const Placement direct = direct_[static_cast<size_t>(i)];
    for (int k = begin; k < end; ++k) {
      const Placement& p = placements_[static_cast<size_t>(k)];
      // The decoder already wrote this panel row; source and destination would be the same memory.
      if (p.target == direct.target && p.row == direct.row) continue;
      const Target& t = targets_[static_cast<size_t>(p.target)];
      Produce(t, row, reinterpret_cast<uint32_t*>(t.bits + p.row * t.stride));
    }
  }
  if (first + count >= format_.height) composing_ = false;
}

// Rebuilds spans_ for one decoded row, to be shared by all panel rows that show it.
void TFrameCompositor::ZoneSpans(int y) {
  spans_.clear();
  for (const ZoneRect& zone : zones_) {
    const ZoneRowSpans s = ZoneSpansOnRow(zone, format_.width, format_.height, y);
    for (int i = 0; i < s.count; ++i) spans_.push_back(s.span[i]);
  }
}

void TFrameCompositor::TakePlanes(int first, int count, const TJPEGPlanes& planes) {
  for (int i = 0; i < count; ++i) {
    const int y = first + i;
    if (y < 0 || y >= format_.height) continue;
    const int begin = first_[static_cast<size_t>(y)], end = first_[static_cast<size_t>(y) + 1];
    if (begin == end) continue;
    const uint8_t* luma = planes.y[i];
    // Chroma rows count from the start of the batch. With a shift of 1, rows 0 and 1 share chroma
    // row 0, and luma column 5 takes chroma column 2.
    const uint8_t* cb = planes.cb[i >> planes.chromaShiftY];
    const uint8_t* cr = planes.cr[i >> planes.chromaShiftY];
    const int shift = planes.chromaShiftX;
    if (!zones_.empty()) ZoneSpans(y);
    for (int k = begin; k < end; ++k) {
      const Placement& p = placements_[static_cast<size_t>(k)];
      const Target& t = targets_[static_cast<size_t>(p.target)];
      auto* out = reinterpret_cast<uint32_t*>(t.bits + p.row * t.stride);
      const size_t w = t.xs.size();
      const int* xs = t.xs.data();
      // Gathered first, then converted in a loop of plain arithmetic.
      int32_t* py = gathered_.data();
      // The runs are packed by this panel's width, which is never more than the width gathered_
      // was sized for.
      int32_t* pcb = py + w;
      int32_t* pcr = pcb + w;
      for (size_t x = 0; x < w; ++x) {
        const int sx = xs[x];
        py[x] = luma[sx];
        pcb[x] = cb[sx >> shift];
        pcr[x] = cr[sx >> shift];
      }
      for (size_t x = 0; x < w; ++x) out[x] = YccToBgrx(py[x], pcb[x], pcr[x]);
      // The outline inverts the decoded pixels under it: those shown here.
      if (!zones_.empty())
        for (const ZoneRowSpans::Span& span : spans_)
          for (size_t x = 0; x < w; ++x)
            if (xs[x] >= span.x0 && xs[x] <= span.x1) out[x] ^= 0x00FFFFFFu;
    }
  }
  if (first + count >= format_.height) composing_ = false;
}

// Spreads one decoded row over one panel row by the panel's column map, which already includes the
// turn.
void TFrameCompositor::Produce(const Target& t, const uint8_t* source, uint32_t* out) const {
  const size_t w = t.xs.size();
  const int* xs = t.xs.data();
  if (format_.grey) {
    // The mask keeps the index inside the 64 entries of grey_.
    for (size_t x = 0; x < w; ++x) out[x] = grey_[source[xs[x]] & 63u];
  } else if (t.straight) {
    std::memcpy(out, source, w * 4);
  } else {
    const auto* s = reinterpret_cast<const uint32_t*>(source);
    for (size_t x = 0; x < w; ++x) out[x] = s[xs[x]] | 0xFF000000u;
  }
}

}  // namespace npk
