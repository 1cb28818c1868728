// Texts that must be read in the room they get: the status bar's panels and
// the panels' captions.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QWidget>

#include "display/CaptionFit.h"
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
  bar->SetPanelWidth(2, Advance(*bar, QStringLiteral("Inst=0000k bits/sec, Avg=0000k bits/sec")) + 10);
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
      {2, "Inst=1234567k/sec, Avg=1234567k/sec (1000)"},
  };
  for (const auto& r : rows) {
    bar->SetPanelText(r.panel, r.text);
    // The text is drawn 3 pixels in from the panel's left edge: its last
    // pixel and its right margin are still the panel's.
    const int lastPixel = 3 + Advance(*bar, QString::fromLatin1(r.text));
    EXPECT_EQ(bar->PanelAt(lastPixel), r.panel) << r.text;
    EXPECT_EQ(bar->PanelAt(lastPixel + 3), r.panel) << r.text;
  }
  // A panel never narrower than the load made it; the stats panel shut to
  // one pixel (stats off) stays shut, also before its line is blanked.
  bar->SetPanelText(0, "LO");
  EXPECT_EQ(bar->PanelAt(Advance(*bar, QStringLiteral("HIGH")) + 9), 0);
  bar->SetPanelWidth(2, 1);
  EXPECT_EQ(bar->PanelWidth(2), 1);
  bar->SetPanelText(2, " ");
  const int statsLeft = bar->PanelWidth(0) + bar->PanelWidth(1);
  EXPECT_EQ(bar->PanelWidth(2), 1);
  EXPECT_EQ(bar->PanelAt(statsLeft + 1), 3) << "the message panel follows at once";
}

namespace {

// The demo server's caption: site, number and name, an alarm, the stamp.
const QString kAlarmCaption =
    QStringLiteral(" Demo 1:Camera 1 ALARM:Motion detected on camera 1 04Jan27 07:41:23 GMT");

}  // namespace

TEST(CaptionFit, TheCameraAndTheTimeStay) {
  QWidget w;
  const QFontMetrics fm(w.font());
  auto wide = [&](const char* text, int more = 0) {
    return fm.horizontalAdvance(QString::fromUtf8(text)) + more;
  };
  const struct {
    QString caption;
    int width;
    const char *starts, *ends;
    bool shortened;    // a "…" in it
    const char* gone;  // a part that is no longer there
  } rows[] = {
      // Fits: as it is, blanks and all.
      {kAlarmCaption, wide(" Demo 1:Camera 1 ALARM:Motion detected on camera 1 04Jan27 07:41:23 GMT"),
       " Demo 1:Camera 1 ALARM:Motion detected on camera 1", "07:41:23 GMT", false, ""},
      // The alarm gives way first.
      {kAlarmCaption, wide("Demo 1:Camera 1 ALARM:Motion d… 04Jan27 07:41:23 GMT", 2),
       "Demo 1:Camera 1 ALARM:", " 04Jan27 07:41:23 GMT", true, "on camera 1"},
      // Then the date and locale: the camera and the time of day.
      {kAlarmCaption, wide("Demo 1:Camera 1 A… 07:41:23", 2), "Demo 1:Camera 1", " 07:41:23", true,
       "04Jan27"},
      // Then the site before the camera's number.
      {kAlarmCaption, wide("…1:Camera 1 07:41:23", 2), "…1:Camera 1", " 07:41:23", true, "Demo"},
      // Then the camera itself.
      {kAlarmCaption, wide("Demo… 07:41:23", 2), "De", " 07:41:23", true, "Camera 1"},
      // An RTSP camera's caption: name and wall clock, no alarm.
      {QStringLiteral("Gate H.264 04Jan27 07:41:23"), wide("Gate H.264 07:41:23", 2), "Gate H.264",
       " 07:41:23", false, "04Jan27"},
      // An empty locale leaves a blank at the end.
      {QStringLiteral(" 3:Gate ALARM:Door forced open 04Jan27 07:41:23 "),
       wide("3:Gate ALARM:Do… 04Jan27 07:41:23", 2), "3:Gate ALARM:", "04Jan27 07:41:23", true, "open"},
      // No stamp: shortened at its end.
      {QStringLiteral("SPEED TEST"), wide("SPEE…", 1), "SPE", "…", true, "TEST"},
  };
  for (const auto& r : rows) {
    const QString shown = npk::FitCaption(r.caption, fm, r.width);
    const std::string s = shown.toStdString();
    EXPECT_LE(fm.horizontalAdvance(shown), r.width) << s;
    EXPECT_TRUE(shown.startsWith(QString::fromUtf8(r.starts))) << s;
    EXPECT_TRUE(shown.endsWith(QString::fromUtf8(r.ends))) << s;
    EXPECT_EQ(shown.contains(QChar(0x2026)), r.shortened) << s;
    if (*r.gone) {
      EXPECT_FALSE(shown.contains(QString::fromUtf8(r.gone))) << s;
    }
  }
}

TEST(CaptionFit, TheBarDrawsItShortenedAndTheFrozenMarkAfterIt) {
  QWidget form;
  auto* bar = new npk::TPanel(&form, QStringLiteral("Companel1"));
  bar->setFrameShape(QFrame::Panel);
  // The RTSP demo's cells: 234 pixels.
  bar->setGeometry(0, 0, 234, 17);
  bar->SetCaption(kAlarmCaption.toStdString());
  QString drawn = bar->CaptionAsDrawn();
  EXPECT_TRUE(drawn.startsWith(QStringLiteral("Demo 1:Camera 1"))) << drawn.toStdString();
  EXPECT_TRUE(drawn.endsWith(QStringLiteral("07:41:23"))) << drawn.toStdString();
  EXPECT_LE(QFontMetrics(bar->font()).horizontalAdvance(drawn), bar->contentsRect().width());
  // A frozen picture's mark is read whole, the caption by the same rule before it.
  bar->setGeometry(0, 0, 356, 17);
  bar->SetMark("No picture since 07:41:30");
  drawn = bar->CaptionAsDrawn();
  EXPECT_TRUE(drawn.startsWith(QStringLiteral("Demo 1:Camera 1"))) << drawn.toStdString();
  EXPECT_TRUE(drawn.endsWith(QStringLiteral("07:41:23   No picture since 07:41:30"))) << drawn.toStdString();
}
