// Texts that must be read in the room they get: the status bar's panels and
// the panels' captions.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QWidget>

#include "display/Components.h"

namespace {

int Advance(const QWidget& w, const QString& text) {
  return QFontMetrics(w.font()).horizontalAdvance(text);
}

}  // namespace

TEST(StatusBarFit, APanelIsAsWideAsItsText) {
  QWidget form;
  form.resize(712, 446);
  auto* bar = new npk::TStatusBar(&form, QStringLiteral("StatusBar1"));
  bar->setGeometry(0, 427, 712, 19);
  // The load's widths: "HIGH" + 10, "Aborting" + 10, the stats line off.
  bar->SetPanelWidth(0, Advance(*bar, QStringLiteral("HIGH")) + 10);
  bar->SetPanelWidth(1, Advance(*bar, QStringLiteral("Aborting")) + 10);
  bar->SetPanelWidth(2, 1);
  const struct {
    int panel;
    const char* text;
  } rows[] = {
      {0, "HIGH"},
      {0, "320x180"},
      {0, "1280x720"},
      {0, "MED"},
      {1, "Running"},
      {1, "Stopped"},
      {2, "Inst=120k/sec, Avg= 98k/sec (12)"},
      {2, "Inst=123456k/sec, Avg=123456k/sec (250)"},
  };
  for (const auto& r : rows) {
    bar->SetPanelText(r.panel, r.text);
    // The text is drawn 3 pixels in from the panel's left edge: its last
    // pixel and its right margin are still the panel's.
    const int lastPixel = 3 + Advance(*bar, QString::fromLatin1(r.text));
    EXPECT_EQ(bar->PanelAt(lastPixel), r.panel) << r.text;
    EXPECT_EQ(bar->PanelAt(lastPixel + 3), r.panel) << r.text;
  }
  // A panel never narrower than the load made it, and a blank keeps the
  // stats panel's one pixel.
  bar->SetPanelText(0, "LO");
  EXPECT_EQ(bar->PanelAt(Advance(*bar, QStringLiteral("HIGH")) + 9), 0);
  bar->SetPanelText(2, " ");
  const int statsLeft = bar->PanelWidth(0) + bar->PanelWidth(1);
  EXPECT_EQ(bar->PanelWidth(2), 1);
  EXPECT_EQ(bar->PanelAt(statsLeft + 1), 3) << "the message panel follows at once";
}
