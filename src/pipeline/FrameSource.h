// Where the panels' pictures come from. Two kinds of source feed the same
// panels: the bytes of a server-push stream, which the frame path cuts,
// decodes and composes into the panels' next pictures (TFramePath), and
// pictures decoded elsewhere (a camera source with a thread of its own),
// handed over whole. Both end in one call of the control: show this in
// panel n.
#pragma once

#include <QImage>
#include <QSize>
#include <cstdint>
#include <span>
#include <string>

namespace npk {

// Panels 1..kSourcePanels; the control's panel arrays have this many.
inline constexpr int kSourcePanels = 16;

// What panel n shows next. A frame that did not decode still brings its
// caption: the picture stays as it was.
struct TPanelPicture {
  enum class TKind { Invalid, Unchanged, Composed, Whole };
  TKind Kind = TKind::Unchanged;
  // Composed: the panel's next picture (IPanelTargets::NextPicture) holds a
  // picture of this size; it is swapped in, no copy is made.
  QSize ComposedSize;
  // Whole: a picture made elsewhere, shown as it is.
  QImage Whole;
  std::string Caption;
  // The frame's comment for the panel's title, when the frame had one.
  const std::string* TitleComment = nullptr;
};

// The control's side of every source: one path to the panels.
class IPanelSink {
 public:
  virtual ~IPanelSink() = default;
  virtual void ShowInPanel(int panel, const TPanelPicture& picture) = 0;
};

// The panels' pictures that a composing source draws into: the control
// implements it over its picture widgets.
class IPanelTargets {
 public:
  virtual ~IPanelTargets() = default;
  // Panel n's next picture, Format_RGB32 of the panel's size.
  virtual QImage& NextPicture(int panel) = 0;
  virtual QSize PanelSize(int panel) const = 0;
  // Where rows that go straight into no panel are decoded, a batch at a time.
  virtual QImage& StripPicture() = 0;
};

// A source of server-push bytes: what has arrived and not yet been consumed.
// The frame path is handed this span; it says how far it consumed, and the
// owner (the connection's receive buffer) drops that much.
using TPushBytes = std::span<const uint8_t>;

}  // namespace npk
