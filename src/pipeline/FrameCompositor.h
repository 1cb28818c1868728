// Draws one frame into the panels that show it while it is decoded: each
// batch of rows, still in cache, is outlined, turned and stretched straight
// into every panel's next picture, so no full-size picture is ever made. The
// pixels are those of the plain path (decode, outline the zones, turn, then
// stretch each panel's copy by the nearest pixel).
#pragma once

#include <QImage>
#include <array>
#include <cstdint>
#include <vector>

#include "pipeline/ZoneOverlay.h"
#include "pipeline/mwajpeg.h"

namespace npk {

class TFrameCompositor {
 public:
  static constexpr int kMaxTargets = 16;

  // strip: where rows that go straight into no panel are decoded, a batch at
  // a time (the hidden decode target's picture); its memory is reused.
  explicit TFrameCompositor(QImage& strip) : strip_(strip) {}
  ~TFrameCompositor() { strip_ = QImage(); }  // it shows our memory
  TFrameCompositor(const TFrameCompositor&) = delete;
  TFrameCompositor& operator=(const TFrameCompositor&) = delete;

  // Forgets the last frame's panels, turn and zones.
  void Reset();
  // A panel's next picture: Format_RGB32 of the panel's size, kept until the
  // frame is done. Empty pictures and targets past kMaxTargets are ignored.
  void AddTarget(QImage& picture);
  void SetTurned(bool turned) { turned_ = turned; }
  int TargetCount() const { return count_; }
  // The largest width and height among the targets (0 without targets).
  int MaxTargetWidth() const;
  int MaxTargetHeight() const;

  // The decoded picture's size and rows; from here until its last row the
  // frame is being composed, and zones may be added.
  void Begin(const TJPEGRowFormat& format);
  bool Composing() const { return composing_; }
  int Width() const { return format_.width; }
  int Height() const { return format_.height; }
  // A zone in the decoded picture's coordinates, outlined on the rows still
  // to come.
  void AddZone(const ZoneRect& zone) { zones_.push_back(zone); }

  // The row sink's side (see TJPEGRowSink).
  uint8_t* RowTarget(int y, int slot);
  void TakeRows(int first, int count, uint8_t* const* rows);

 private:
  struct Target {
    QImage* picture = nullptr;
    uint8_t* bits = nullptr;  // taken once per frame: no detach check per row
    qsizetype stride = 0;
    std::vector<int> xs;    // decoded column under each panel column, turn applied
    bool straight = false;  // xs is the identity and the frame is not turned
  };
  struct Placement {
    int target, row;  // a panel row that shows a decoded row
  };
  void PlaceRows();
  void Produce(const Target& t, const uint8_t* source, uint32_t* out) const;

  QImage& strip_;
  std::vector<uint8_t> stripMemory_;
  uint8_t* stripBits_ = nullptr;
  qsizetype stripStride_ = 0;
  std::array<Target, kMaxTargets> targets_;
  int count_ = 0;
  bool turned_ = false;
  std::vector<ZoneRect> zones_;
  TJPEGRowFormat format_;
  bool composing_ = false;
  // Placements of decoded row y: placements_[first_[y] .. first_[y + 1]).
  std::vector<int> first_;
  std::vector<Placement> placements_;
  std::vector<int> ys_, fill_;
  // A decoded row written straight into a panel row, per batch slot.
  std::array<Placement, 16> direct_{};
  std::array<uint32_t, 64> grey_{};
};

}  // namespace npk
