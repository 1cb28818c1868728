// The automation interface in process: dispatch through the member table,
// the runtime commands of PARAM, the events' connection point.
#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <functional>

#include "ControlFixture.h"
#include "TestSupport.h"
#include "display/HSListBox.h"
#include "pipeline/mwajpeg.h"
#include "platform/ErrorInfo.h"
#include "platform/Paths.h"
#include "platform/TextConv.h"
#include "recording/ProcessAvi.h"

using namespace npk;
using npktest::ControlFixture;

namespace {

const std::string kDeadUrl = "http://127.0.0.1:1/display_pic.cgi?cam=1";

template <typename T>
T* Query(TNPKaltoPlugin& c, const IID& iid) {
  void* p = nullptr;
  EXPECT_EQ(c.QueryInterface(iid, &p), S_OK);
  return static_cast<T*>(p);
}

HRESULT Param(TNPKaltoPlugin& c, const char16_t* name, const std::u16string& value) {
  WideString n = name, v = value;
  const HRESULT hr = c.PARAM(&n, &v);
  EXPECT_EQ(n, name) << "PARAM leaves its arguments unchanged";
  EXPECT_EQ(v, value);
  return hr;
}

}  // namespace

TEST(AutomationInterface, MembersInVtableOrderWithTheirDispatchIds) {
  const std::pair<std::string_view, int32_t> expected[] = {
      {"AutoScroll", 1},  {"AxBorderStyle", 2}, {"Caption", 3},      {"Color", 4},    {"Font", 5},
      {"KeyPreview", 6},  {"PixelsPerInch", 7}, {"PrintScale", 8},   {"Scaled", 9},   {"Active", 10},
      {"DropTarget", 11}, {"HelpFile", 12},     {"WindowState", 13}, {"Visible", 14}, {"Enabled", 15},
      {"Cursor", 16},     {"URL", 17},          {"PARAM", 19},       {"Version", 18}, {"ReleaseDate", 20},
  };
  ASSERT_EQ(std::size(expected), kNPKaltoMembers.size());
  for (size_t i = 0; i < kNPKaltoMembers.size(); ++i) {
    EXPECT_EQ(kNPKaltoMembers[i].name, expected[i].first);
    EXPECT_EQ(kNPKaltoMembers[i].dispId, expected[i].second) << expected[i].first;
  }
}

TEST(AutomationInterface, EveryMemberDispatchesThroughTheTable) {
  ControlFixture f;
  TNPKaltoPlugin& c = f.Create({{{"URL", kDeadUrl}, {"debug", "true"}}});
  auto* d = Query<IDispatch>(c, IID_IDispatch);
  ASSERT_NE(d, nullptr);
  ASSERT_NE(Query<INPKaltoPlugin>(c, IID_INPKaltoPlugin), nullptr);

  auto get = [&](int32_t id) {
    std::vector<TVariant> none;
    TVariant v;
    EXPECT_EQ(d->Invoke(id, TInvokeKind::PropertyGet, none, &v), S_OK);
    return v;
  };
  auto put = [&](int32_t id, TVariant v) {
    std::vector<TVariant> args{std::move(v)};
    return d->Invoke(id, TInvokeKind::PropertyPut, args, nullptr);
  };
  for (const TMemberInfo& m : kNPKaltoMembers) {
    SCOPED_TRACE(std::string(m.name));
    int32_t id = 0;
    ASSERT_EQ(d->GetIDsOfNames(LowerCase(m.name), &id), S_OK);
    ASSERT_EQ(id, m.dispId);
    if (m.access == TMemberAccess::Method) continue;
    const TVariant before = get(id);
    EXPECT_EQ(before.type, VarTypeOf(m.type));
    if (m.access == TMemberAccess::ReadOnly) {
      EXPECT_EQ(put(id, before), DISP_E_MEMBERNOTFOUND);
      continue;
    }
    switch (m.type) {
      case TMemberType::Boolean:
        // Any non-zero is true; reads give -1 and 0.
        EXPECT_EQ(put(id, TVariant::Int32(5)), S_OK);
        EXPECT_EQ(get(id).number, VARIANT_TRUE);
        EXPECT_EQ(put(id, TVariant::Bool(false)), S_OK);
        EXPECT_EQ(get(id).number, VARIANT_FALSE);
        break;
      case TMemberType::Text:
        if (m.name == "URL") {  // written, restarts the stream, reads empty
          EXPECT_EQ(put(id, TVariant::Text(u"http://127.0.0.1:1/display_pic.cgi?cam=9")), S_OK);
          EXPECT_EQ(c.Url.URLText, "127.0.0.1:1/display_pic.cgi?cam=9");
          EXPECT_EQ(get(id).text, u"");
        } else {
          EXPECT_EQ(put(id, TVariant::Text(u"Gate")), S_OK);
          EXPECT_EQ(get(id).text, u"Gate");
        }
        break;
      case TMemberType::Color:  // accepted and ignored
        EXPECT_EQ(put(id, TVariant::UInt32(0x0000FF)), S_OK);
        EXPECT_EQ(get(id).number, before.number);
        break;
      case TMemberType::Font:  // none handed out; accepted and ignored
        EXPECT_EQ(before.font, nullptr);
        EXPECT_EQ(put(id, TVariant::Font(nullptr)), S_OK);
        break;
      case TMemberType::Int16:
        EXPECT_EQ(put(id, TVariant::Int16(-21)), S_OK);
        EXPECT_EQ(get(id).number, -21);
        break;
      default:  // 32-bit integers and the enumerations: 2 is a value of each
        EXPECT_EQ(put(id, TVariant::Int32(2)), S_OK);
        EXPECT_EQ(get(id).number, 2);
        break;
    }
    EXPECT_EQ(put(id, TVariant{}), m.type == TMemberType::Font ? S_OK : DISP_E_TYPEMISMATCH);
  }
  EXPECT_EQ(c.frameStyle(), QFrame::Panel | QFrame::Sunken) << "AxBorderStyle 2 is sunken";
  EXPECT_EQ(c.cursor().shape(), Qt::PointingHandCursor) << "Cursor -21 is the hand";
  EXPECT_EQ(get(18).text, u"4.0.2");
  EXPECT_EQ(get(20).text, u"08/06/2005");
  EXPECT_EQ(put(13, TVariant::Int32(7)), E_UNEXPECTED) << "no such window state";
  std::vector<TVariant> one{TVariant::Text(u"stats")};
  EXPECT_EQ(d->Invoke(19, TInvokeKind::Method, one, nullptr), DISP_E_BADPARAMCOUNT);
  int32_t unknown = 0;
  EXPECT_EQ(d->GetIDsOfNames("Nothing", &unknown), DISP_E_UNKNOWNNAME);
}

TEST(RuntimeCommands, EachCommandOfTheTable) {
  ControlFixture f;
  const std::string missing = f.Path("no-such-dir");
  f.WriteIni("[General]\ndirectory=" + f.dir.path().toStdString() + "\n");  // the user's recording folder
  TNPKaltoPlugin& c = f.Create({{{"URL", kDeadUrl}, {"debug", "true"}, {"listbox", "1"}}});
  struct Row {
    const char16_t* name;
    std::u16string value;
    HRESULT result;
    std::function<void()> check;
  };
  const Row rows[] = {
      {u"debug", u"no", S_OK,
       [&] {
         EXPECT_FALSE(c.Display.DebugMode);
         EXPECT_TRUE(c.Button1->isHidden());
         EXPECT_TRUE(c.Edit1->isHidden());
       }},
      {u"debug", u"Ja", S_OK,
       [&] {
         EXPECT_TRUE(c.Display.DebugMode);
         EXPECT_FALSE(c.Button2->isHidden());
         EXPECT_EQ(c.Edit1->text().toStdString(), c.Url.URLText);
       }},
      {u"topline", u"0", S_OK, [&] { EXPECT_TRUE(c.Companel[7]->isHidden()); }},
      {u"topline", u"1", S_OK, [&] { EXPECT_FALSE(c.Companel[7]->isHidden()); }},
      {u"split", u"h", S_OK, [&] { EXPECT_TRUE(c.Display.SplitH); }},
      {u"split", u"v", S_OK, [&] { EXPECT_FALSE(c.Display.SplitH); }},
      {u"aviwidth", u"320", S_OK, [&] { EXPECT_EQ(AviFrameSize().AviWidth, 320); }},
      {u"aviheight", u"$F0", S_OK, [&] { EXPECT_EQ(AviFrameSize().AviHeight, 240); }},
      {u"listbox", u"3", S_OK, [&] { EXPECT_EQ(c.panListBox[1]->height(), 14 * 4); }},
      {u"listshowlines", u"true", S_OK,
       [&] {
         // Stored only: the lists are not set up again.
         EXPECT_TRUE(Shared().ListShowLines);
         EXPECT_EQ(c.panListBox[1]->height(), 14 * 4);
       }},
      {u"listmax", u"12", S_OK, [&] { EXPECT_EQ(Shared().ListMax, 12); }},
      {u"listmaxlinejump", u"40", S_OK, [&] { EXPECT_EQ(Shared().ListMaxLineJump, 40); }},
      {u"listback", u"#102030", S_OK, [&] { EXPECT_EQ(Shared().ListBackColour, "#102030"); }},
      {u"listtext", u"#FFFF00", S_OK, [&] { EXPECT_EQ(Shared().ListTextColour, "#FFFF00"); }},
      {u"filenamelimit", u"8", S_OK, [&] { EXPECT_EQ(c.RecordingSettings.FileNameLimit, 8); }},
      {u"filenamelimit", u"eight", E_UNEXPECTED, [&] { EXPECT_EQ(c.RecordingSettings.FileNameLimit, 8); }},
      {u"mindiskspace", u"2.5e6", S_OK, [&] { EXPECT_EQ(c.RecordingSettings.MinDiskSpace, 2.5e6); }},
      {u"maxfilesize", u"lots", E_UNEXPECTED, [&] { EXPECT_EQ(c.RecordingSettings.MaxFileSize, 0); }},
      {u"directory", QString::fromStdString(missing).toStdU16String(), S_OK,
       [&] {
         // Kept as given: the recording judges it (RecordingControl's tests).
         EXPECT_EQ(c.RecordingSettings.DownloadDirectory, missing);
         EXPECT_FALSE(c.Recording.Downloading) << "no file name yet";
       }},
      {u"directory", u"gate", S_OK, [&] { EXPECT_EQ(c.RecordingSettings.DownloadDirectory, "gate"); }},
      {u"filename", u"gate.avi", S_OK,
       [&] {
         // An AVI recording is set up at once, in the folder beneath the user's.
         EXPECT_TRUE(c.Recording.Downloading);
         EXPECT_TRUE(c.AviOpenHere());
         EXPECT_EQ(c.Recording.DownloadPath, f.Path("gate/gate.avi"));
         EXPECT_TRUE(QFile::exists(QString::fromStdString(f.Path("gate/gate.avi"))));
       }},
      {u"directory", u"gate", S_OK,
       [&] {
         // The same directory again starts no new recording.
         EXPECT_TRUE(c.AviOpenHere());
         EXPECT_EQ(c.Recording.DownloadPath, f.Path("gate/gate.avi"));
       }},
      {u"menudisp", u"no", S_OK, [&] { EXPECT_FALSE(c.Display.MenuDisp); }},
      {u"vmdactive", u"y", S_OK, [&] { EXPECT_TRUE(c.Display.VmdActive); }},
      {u"bwtest", u"x", S_OK, [&] { EXPECT_TRUE(c.Display.BwTest); }},
      {u"bwtest", u"2", S_OK, [&] { EXPECT_FALSE(c.Display.BwTest); }},
      {u"utcoffset", u"60", S_OK, [&] { EXPECT_EQ(c.Metadata.UtcOffsetSetting, "60"); }},
      {u"locale", u"CET", S_OK, [&] { EXPECT_EQ(c.Metadata.LocaleSetting, "CET"); }},
      {u"flip", u"2", S_OK, [&] { EXPECT_EQ(c.Automation.FlipSetting, 2); }},
      {u"stop", u"now", S_OK, [&] { EXPECT_TRUE(c.Connection.State.SocketClosed); }},
      {u"maxpixels", u"33554432", S_OK, [&] { EXPECT_EQ(c.JPEGFileDecompressor1->MaxPixels, 33554432u); }},
      {u"maxpixels", u"0", E_UNEXPECTED, [&] { EXPECT_EQ(c.FramePath.MaxPixels, 33554432); }},
      {u"decodescale", u"fit", S_OK, [&] { EXPECT_EQ(c.FramePath.DecodeScale, npk::TDecodeScale::Fit); }},
      {u"decodescale", u"half", E_UNEXPECTED,
       [&] { EXPECT_EQ(c.FramePath.DecodeScale, npk::TDecodeScale::Fit); }},
      {u"stalltime", u"2", S_OK, [&] { EXPECT_EQ(c.Live.StallTime, 2); }},
      {u"stalltime", u"-2", E_UNEXPECTED, [&] { EXPECT_EQ(c.Live.StallTime, 2); }},
      {u"stalltimeout", u"0", S_OK, [&] { EXPECT_EQ(c.Live.StallTimeout, 0); }},
      {u"buffersize", u"2000000", S_OK,
       [&] {
         EXPECT_EQ(c.Live.BufferSize, 2000000);
         EXPECT_FALSE(c.Automation.RestartPending) << "the next connection takes it";
       }},
      {u"buffersize", u"100000000", E_UNEXPECTED, [&] { EXPECT_EQ(c.Live.BufferSize, 2000000); }},
      {u"certfingerprint", u"AB", S_OK, [&] { EXPECT_EQ(c.Live.CertFingerprint, "") << "no such command"; }},
      {u"Stop", u"now", S_OK, [&] { EXPECT_EQ(c.StatusBar1->Panels()[3].Text, "") << "names are exact"; }},
      {u"update", u"1", S_OK, [&] { EXPECT_TRUE(c.Automation.HoldRestarts); }},
      {u"url", u"http://127.0.0.1:1/display_pic.cgi?seq=3", S_OK,
       [&] {
         EXPECT_TRUE(c.Automation.RestartPending);
         EXPECT_TRUE(c.Layout.ClearOnLayout);
         EXPECT_FALSE(c.Url.MultiCamera) << "held: not laid out yet";
       }},
      {u"update", u"0", S_OK,
       [&] {
         EXPECT_FALSE(c.Automation.RestartPending);
         EXPECT_TRUE(c.Url.MultiCamera) << "the restart laid the new URL out";
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(QString::fromStdU16String(row.name).toStdString() + " " +
                 QString::fromStdU16String(row.value).toStdString());
    EXPECT_EQ(Param(c, row.name, row.value), row.result);
    row.check();
  }
}

TEST(RuntimeCommands, AFailedCommandStillEndsWithTheDueRestart) {
  ControlFixture f;
  TNPKaltoPlugin& c = f.Create({{{"URL", kDeadUrl}, {"debug", "true"}}});
  ASSERT_EQ(Param(c, u"update", u"yes"), S_OK);
  ASSERT_EQ(Param(c, u"cam", u"4"), S_OK);
  ASSERT_TRUE(c.Automation.RestartPending);
  c.Automation.HoldRestarts = false;  // as if released elsewhere; the next call owes the restart
  TakeErrorInfo();
  EXPECT_EQ(Param(c, u"listmax", u"many"), E_UNEXPECTED);
  EXPECT_FALSE(c.Automation.RestartPending) << "step 9 ran";
  EXPECT_NE(c.Url.URLText.find("cam=4"), std::string::npos);
  EXPECT_EQ(TakeErrorInfo(), "PARAM(listmax, many): 'many' is not a valid integer value");
  // An unknown name or an empty value changes nothing and succeeds.
  EXPECT_EQ(Param(c, u"listmax", u""), S_OK);
  EXPECT_EQ(Param(c, u"nosuchcommand", u"1"), S_OK);
}

TEST(AutomationInterface, EventsConnectThroughTheConnectionPoint) {
  struct Sink : INPKaltoPluginEvents {
    std::vector<std::pair<int, int>> seen;
    void Invoke(int dispId, int16_t* key) override { seen.emplace_back(dispId, key ? *key : -1); }
  };
  ControlFixture f;
  TNPKaltoPlugin& c = f.Create({{{"URL", kDeadUrl}, {"debug", "true"}}});
  auto* container = Query<IConnectionPointContainer>(c, IID_IConnectionPointContainer);
  ASSERT_NE(container, nullptr);
  IConnectionPoint* point = nullptr;
  EXPECT_EQ(container->FindConnectionPoint(IID_IDispatch, &point), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(container->FindConnectionPoint(DIID_INPKaltoPluginEvents, &point), S_OK);
  auto sink = std::make_shared<Sink>();
  uint32_t cookie = 0;
  ASSERT_EQ(point->Advise(sink, &cookie), S_OK);
  EXPECT_EQ(point->Advise(std::make_shared<Sink>(), &cookie), CONNECT_E_ADVISELIMIT);

  c.setFocus();
  QTest::keyClick(&c, 'a');
  EXPECT_NE(std::find(sink->seen.begin(), sink->seen.end(), std::pair<int, int>(evOnKeyPress, 'a')),
            sink->seen.end());
  // Keys of a focused child reach the sink only with KeyPreview, and once.
  auto count = [&](int code) {
    return std::count(sink->seen.begin(), sink->seen.end(), std::pair<int, int>(evOnKeyPress, code));
  };
  c.Edit1->setFocus();
  QTest::keyClick(c.Edit1, 'x');
  EXPECT_EQ(count('x'), 0);
  ASSERT_EQ(c.set_KeyPreview(VARIANT_TRUE), S_OK);
  QTest::keyClick(c.Edit1, 'y');
  QTest::keyClick(c.Edit1, Qt::Key_Escape);  // the line edit passes it on to the form
  QTest::keyClick(&c, 'q');
  EXPECT_EQ(count('y'), 1);
  EXPECT_EQ(count(27), 1);
  EXPECT_EQ(count('q'), 1) << "the form's own keys once, too";
  EXPECT_TRUE(c.Edit1->text().endsWith("xy")) << "the child still gets its keys";
  ASSERT_EQ(c.set_KeyPreview(VARIANT_FALSE), S_OK);
  QTest::keyClick(c.Edit1, 'z');
  EXPECT_EQ(count('z'), 0);

  EXPECT_EQ(point->Unadvise(cookie), S_OK);
  EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
  const size_t before = sink->seen.size();
  QTest::keyClick(&c, 'b');
  EXPECT_EQ(sink->seen.size(), before);
}

TEST(RuntimeCommands, TheLogGetsEachCallWithoutCredentialsAndNeverFailsIt) {
  ControlFixture f;
  const std::string log = f.Path("npk.log");
  f.WriteIni("[General]\nlogfile=" + log + "\n");
  TNPKaltoPlugin& c = f.Create({{{"URL", kDeadUrl}, {"debug", "true"}}});
  ASSERT_EQ(Param(c, u"url", u"http://viewer:secret@127.0.0.1:1/display_pic.cgi?cam=2"), S_OK);
  QFile file(QString::fromStdString(log));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_TRUE(text.contains("Received PARAM(url, http://***@127.0.0.1:1/display_pic.cgi?cam=2)"))
      << text.data();
  EXPECT_FALSE(text.contains("secret"));

  // A log that cannot be written is shown, and the command still runs.
  c.LogFile = f.Path("no-such-dir/sub") + "/\x01/npk.log";
  std::ofstream(f.Path("no-such-dir")) << "a file where a directory should be";
  EXPECT_EQ(Param(c, u"listmax", u"4"), S_OK);
  EXPECT_EQ(Shared().ListMax, 4);
}

// A value longer than a setting may be is refused as one that does not parse:
// nothing is stored or copied, and the message quotes only its start.
TEST(RuntimeCommands, ValuesLongerThanASettingMayBeAreRefused) {
  ControlFixture f;
  TNPKaltoPlugin& c = f.Create({{{"URL", kDeadUrl}, {"debug", "true"}}});
  const std::u16string huge(10 * 1024 * 1024, u'A');
  const std::string start(32, 'A');
  const struct {
    const char16_t* name;
    std::u16string value;
    std::string message;
  } rows[] = {
      {u"listback", huge,
       "PARAM(listback, " + start + "...): a value of 10485760 bytes is longer than 4096 bytes"},
      {u"locale", std::u16string(4097, u'x'),
       "PARAM(locale, " + std::string(32, 'x') + "...): a value of 4097 bytes is longer than 4096 bytes"},
      {u"url", u"http://127.0.0.1:1/" + std::u16string(8200, u'p'),
       "PARAM(url, http://127.0.0.1:1/ppppppppppppp...): a value of 8219 bytes is longer than 8192 bytes"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.message.substr(0, 20));
    TakeErrorInfo();
    EXPECT_EQ(Param(c, r.name, r.value), E_UNEXPECTED);
    EXPECT_EQ(TakeErrorInfo(), r.message);
  }
  EXPECT_EQ(Shared().ListBackColour, "#FFFFFF");
  EXPECT_TRUE(c.Metadata.LocaleSetting.empty());
  EXPECT_EQ(c.Url.URLText, kDeadUrl);
  EXPECT_FALSE(c.Automation.RestartPending);
  // The longest values still taken.
  EXPECT_EQ(Param(c, u"locale", std::u16string(4096, u'x')), S_OK);
  EXPECT_EQ(c.Metadata.LocaleSetting.size(), 4096u);
  const std::u16string longUrl = u"http://127.0.0.1:1/" + std::u16string(8192 - 19, u'p');
  EXPECT_EQ(Param(c, u"url", longUrl), S_OK);
  EXPECT_EQ(c.Url.URLText.rfind("127.0.0.1:1/ppp", 0), 0u) << "taken (and cut to a request's length)";
  const std::string taken = c.Url.URLText;
  // An unknown name does nothing, whatever its value.
  EXPECT_EQ(Param(c, u"nosuchcommand", huge), S_OK);
  // The URL property keeps to the same limit.
  TakeErrorInfo();
  EXPECT_EQ(c.set_URL(u"http://127.0.0.1:1/" + std::u16string(9000, u'q')), E_UNEXPECTED);
  EXPECT_EQ(TakeErrorInfo(), "URL: a value of 9019 bytes is longer than 8192 bytes");
  EXPECT_EQ(c.Url.URLText, taken);
}
