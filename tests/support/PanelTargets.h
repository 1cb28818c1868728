// The panels a frame path under test draws into: one next picture per panel
// and the strip, as the control's picture widgets give them. Header only, so
// the fuzz targets take it too.
#pragma once

#include <QImage>
#include <QSize>
#include <array>
#include <cstddef>
#include <functional>

#include "pipeline/FrameSource.h"

namespace npktest {

struct PanelTargets : npk::IPanelTargets {
  // Every panel's picture of the size sizeOf(n) gives; none: null pictures.
  explicit PanelTargets(const std::function<QSize(int panel)>& sizeOf = {}) {
    if (!sizeOf) return;
    for (int n = 1; n <= npk::kSourcePanels; ++n)
      next[static_cast<size_t>(n)] = QImage(sizeOf(n), QImage::Format_RGB32);
  }
  QImage& NextPicture(int panel) override { return next[static_cast<size_t>(panel)]; }
  QSize PanelSize(int panel) const override { return next[static_cast<size_t>(panel)].size(); }
  QImage& StripPicture() override { return strip; }
  std::array<QImage, npk::kSourcePanels + 1> next;
  QImage strip;
};

}  // namespace npktest
