// The panel grid: cell sizes from the page's declared size, one to sixteen
// panels in 1, 2, 3 or 4 columns.
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include "control/NPKaltoImpl.h"
#include "control/SettingRules.h"
#include "pipeline/mwajpeg.h"
#include "platform/Paths.h"
#include "platform/Stream.h"

namespace npk {

void TNPKaltoPlugin::FormResize(QObject* sender) {
  const int32_t h = StatusBar1->isHidden() ? Display.EmbedHeight : Display.EmbedHeight - StatusBar1->height();
  const int32_t w = Display.EmbedWidth;
  for (int d = 1; d <= 4; ++d) {
    Layout.CellWidth[d] = w / d;
    Layout.CellHeight[d] = h / d;
  }
  Fillarrays();
  if (!Display.TopLine)
    for (int n = 1; n <= kPanels; ++n) Companel[n]->hide();
  LoadPlaceholderPicture();
  if (!Display.DebugMode && sender) {
    CheckURL();
    RestartURL();
  } else if (Display.DebugMode && sender && !streamLayout_) {
    ShowDebugLayout();
  }
}

void TNPKaltoPlugin::ShowDebugLayout() {
  // The designed places put all sixteen panels on Panel1, over its debug
  // controls: until Start lays them out for the URL, Panel1 is shown alone.
  for (int n = 2; n <= kPanels; ++n) Panel[n]->hide();
  int32_t w = Layout.CellWidth[1], h = Layout.CellHeight[1];
  if (w <= 0 || h <= 0) {
    w = width();
    h = StatusBar1->isHidden() ? height() : height() - StatusBar1->height();
  }
  Panel[1]->setGeometry(0, 0, std::max(0, w), std::max(0, h));
  for (QWidget* debugControl : std::initializer_list<QWidget*>{Button1, Button2, Edit1})
    debugControl->raise();
}

HRESULT TNPKaltoPlugin::SetPanelArea(int32_t width, int32_t height) {
  if (width < 1 || height < 1) return E_INVALIDARG;
  try {
    const TPanelArea area = BoundPanelArea(width, height);
    Display.ContainerWidth = area.width;
    Display.ContainerHeight = area.height;
    if (!PropBag) {
      // Before the load: the start size, which the page's values replace.
      Display.EmbedWidth = area.width;
      Display.EmbedHeight = area.height;
      return S_OK;
    }
    Display.ContainerAreaSet = true;
    if (area.width == Display.EmbedWidth && area.height == Display.EmbedHeight) return S_OK;
    Display.EmbedWidth = area.width;
    Display.EmbedHeight = area.height;
    // As "split" does: new cells, the same panels laid out again, no restart.
    const int enlarged = EnlargedPanel();
    FormResize(nullptr);
    if (Display.DebugMode && !streamLayout_) {
      ShowDebugLayout();
      return S_OK;
    }
    CheckURL();
    if (enlarged != 0) TogglePanelEnlarged(enlarged);
  } catch (const std::exception& e) {
    ReportFailure("SetPanelArea", e.what(), e.what());
    return E_UNEXPECTED;
  }
  return S_OK;
}

void TNPKaltoPlugin::LoadPlaceholderPicture() {
  const std::string path = PlaceholderPicturePath();
  if (!FileExists(path)) return;
  // Someone put the picture there to see it: say why it is not shown, without
  // hiding a message that the load already gave.
  auto fail = [&](const std::string& why) {
    ReportFailure("Placeholder picture " + path, why,
                  StatusBar1->Panels()[3].Text.empty() ? "Cannot show " + path + ": " + why : "");
  };
  QFile file(QString::fromStdString(path));
  // A placeholder is a small picture; anything larger is not one.
  constexpr qint64 kMaxPlaceholderBytes = 16 * 1024 * 1024;
  if (!file.open(QIODevice::ReadOnly)) return fail(file.errorString().toStdString());
  if (file.size() > kMaxPlaceholderBytes) return fail("larger than 16 MiB");
  const QByteArray bytes = file.readAll();
  TMemoryStream stream(
      std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())));
  // One decode serves every panel.
  try {
    QImage picture = JPEGFileDecompressor1->DecodeToBitmap(stream);
    for (int n = 1; n <= kPanels; ++n) Image[n]->SetPicture(picture);
  } catch (const std::exception& e) {
    fail(e.what());
  }
}

void TNPKaltoPlugin::Singlepanel() {
  streamLayout_ = true;
  for (int n = 2; n <= kPanels; ++n) Panel[n]->hide();
  Panel[1]->resize(Layout.CellWidth[1], Layout.CellHeight[1]);
}

void TNPKaltoPlugin::Showpanels(int count) {
  if (count <= 1) {
    Singlepanel();
    return;
  }
  streamLayout_ = true;
  if (count == 2) {
    if (!Display.SplitH) {
      Panel[1]->resize(Layout.CellWidth[2], Layout.CellHeight[1]);
      Panel[2]->setGeometry(Layout.CellWidth[2], 0, Layout.CellWidth[2], Layout.CellHeight[1]);
    } else {
      Panel[1]->resize(width(), Layout.CellHeight[2]);
      Panel[2]->setGeometry(0, Layout.CellHeight[2], width(), Layout.CellHeight[2]);
    }
    Panel[2]->show();
    for (int n = 3; n <= kPanels; ++n) Panel[n]->hide();
    return;
  }
  count = std::min(count, kPanels);
  const int columns = count <= 4 ? 2 : count <= 9 ? 3 : 4;
  const int32_t w = Layout.CellWidth[columns];
  const int32_t h = Layout.CellHeight[columns];
  for (int i = 0; i < count; ++i) {
    const int n = i + 1;
    Panel[n]->setGeometry(w * (i % columns), h * (i / columns), w, h);
    Panel[n]->show();
    if (Layout.ClearOnLayout) {
      Image[n]->ClearPicture();
      Companel[n]->SetCaption("");
      Layout.PanelTitle[n].clear();
    }
  }
  Layout.ClearOnLayout = false;
  for (int n = count + 1; n <= kPanels; ++n) Panel[n]->hide();
}

}  // namespace npk
