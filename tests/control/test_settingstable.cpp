// The settings table's rows: each way of setting a value reaches the field
// that the row's dump key shows. Every row gets a value of its own, so that
// two rows on one field show.
#include <gtest/gtest.h>

#include <QJsonObject>

#include "ControlFixture.h"
#include "control/SettingsTable.h"
#include "platform/ErrorInfo.h"

using namespace npk;
using npktest::ControlFixture;

namespace {

// A setting's text as the control is given it, and the JSON value that the dump must then show.
// The two differ where a rule trims, converts or changes case.
struct TSample {
  std::string value;
  QJsonValue shown;
};

// A good value of each validated setting, different from its default.
TSample ValidatedSample(std::string_view name) {
  // A validated setting cannot use the row's probe number: a row numbered 103, say, would be under
  // the 10000 that BufferSizeValue asks for.
  if (name == "maxpixels") return {"1000", QJsonValue(qint64{1000})};
  if (name == "decodescale") return {"fit", "fit"};
  if (name == "stalltime") return {"7", 7};
  if (name == "stalltimeout") return {"9", 9};
  if (name == "buffersize") return {"20000", 20000};
  if (name == "decodethreads") return {"3", 3};
  // Capitals go in and small letters come out, so this sample also checks that the value is stored
  // in one spelling.
  if (name == "rtsptransport") return {"UDP", "udp"};
  if (name == "segmentminutes") return {"30", 30};
  // A camera that refuses (nothing listens on port 1), each row its own.
  if (name.rfind("camera", 0) == 0) {
    const std::string url = "rtsp://127.0.0.1:1/" + std::string(name);
    return {url, QString::fromStdString(url)};
  }
  // The failure is recorded without ending the test, so the caller goes on with an empty sample. A
  // new validated setting needs a line above.
  ADD_FAILURE() << "no sample for " << name;
  return {};
}

// Takes a fresh dump at each call, so it shows the state at that moment. The key is passed with
// its length and needs no closing zero. A key that the dump lacks reads as null, which no proper
// sample expects.
QJsonValue Shown(TNPKaltoPlugin& c, const TSetting& s) {
  return c.DumpState()["state"].toObject()[QString::fromLatin1(s.dumpKey.data(), s.dumpKey.size())];
}

// One file carries the samples of all tested rows and one control reads it, so a row that
// overwrites another's field is noticed in the final comparison.
TEST(SettingsTable, EachSettingsFileRowSetsTheFieldItsDumpShows) {
  ControlFixture f;
  std::string general = "[General]\n", datetime = "[Datetime]\n";
  std::vector<std::pair<const TSetting*, QJsonValue>> expected;
  for (const TSetting& s : Settings()) {
    // The row's distance from the start of the table gives its number: the row at index 3 gets
    // 103. This needs Settings() to return the same contiguous storage each time, as do the row
    // pointers kept in expected.
    const int n = 100 + static_cast<int>(&s - Settings().data());
    TSample sample;
    switch (s.file) {
      case TFileRule::None:
      case TFileRule::Directory:  // a directory that exists: the recording tests
        continue;
      case TFileRule::Integer:
        sample = {std::to_string(n), n};
        break;
      case TFileRule::Text:
        sample = {"probe" + std::to_string(n), QString::fromStdString("probe" + std::to_string(n))};
        break;
      case TFileRule::Trimmed:
        sample = {"  probe" + std::to_string(n) + " ", QString::fromStdString("probe" + std::to_string(n))};
        break;
      case TFileRule::Decimal:
        // A half is exact in binary, so 103.5 can be compared for equality without a tolerance.
        sample = {std::to_string(n) + ".5", n + 0.5};
        break;
      case TFileRule::True:
        sample = {"TRUE", true};
        break;
      case TFileRule::NotFalse:
        sample = {"false", false};
        break;
      case TFileRule::Split:
        sample = {"h", true};
        break;
      case TFileRule::Validated:
        sample = ValidatedSample(s.name);
        break;
    }
    (s.section == "Datetime" ? datetime : general) += std::string(s.name) + "=" + sample.value + "\n";
    expected.emplace_back(&s, sample.shown);
  }
  // The file has to exist before the control is created. The control gets no parameters, so the
  // samples can only have come from the file.
  f.WriteIni(general + datetime);
  TNPKaltoPlugin& c = f.Create(std::vector<std::pair<std::string, std::string>>{});
  for (const auto& [s, shown] : expected) EXPECT_EQ(Shown(c, *s), shown) << s->name;
}

TEST(SettingsTable, EachPageRowSetsTheFieldItsDumpShows) {
  ControlFixture f;
  std::vector<std::pair<std::string, std::string>> params;
  std::vector<std::pair<const TSetting*, QJsonValue>> expected;
  for (const TSetting& s : Settings()) {
    // A row without a dump key has no field that Shown could read back.
    if (s.param == TParamRule::Own || s.dumpKey.empty())
      continue;  // the URL and the recording: their own tests
    const int n = 100 + static_cast<int>(&s - Settings().data());
    TSample sample;
    switch (s.page) {
      case TPageRule::None:
      case TPageRule::StartsRecording:
        continue;
      case TPageRule::Text:
        sample = {"probe" + std::to_string(n), QString::fromStdString("probe" + std::to_string(n))};
        break;
      case TPageRule::Integer:
      // A well-formed number gives the same result under both rules, so the fallback of IntegerOr
      // is not exercised here.
      case TPageRule::IntegerOr:
        sample = {std::to_string(n), n};
        break;
      case TPageRule::DecimalOr:
        sample = {std::to_string(n) + ".5", n + 0.5};
        break;
      case TPageRule::True:
        sample = {"true", true};
        break;
      case TPageRule::NotFalse:
        sample = {"FALSE", false};
        break;
      case TPageRule::Split:
        sample = {"H", true};
        break;
      case TPageRule::PanelSide:
        sample = {std::to_string(n + 200), n + 200};
        break;
      case TPageRule::Validated:
        sample = ValidatedSample(s.name);
        break;
    }
    params.emplace_back(std::string(s.name), sample.value);
    expected.emplace_back(&s, sample.shown);
  }
  TNPKaltoPlugin& c = f.Create(params);
  for (const auto& [s, shown] : expected) EXPECT_EQ(Shown(c, *s), shown) << s->name;
}

TEST(SettingsTable, EachPlainParamSetsTheFieldItsDumpShows) {
  ControlFixture f;
  // The control starts without parameters, and each sample then arrives through its own PARAM
  // call. The fields are compared only after the last call, so that a later row that disturbs an
  // earlier one is caught.
  TNPKaltoPlugin& c = f.Create(std::vector<std::pair<std::string, std::string>>{});
  std::vector<std::pair<const TSetting*, QJsonValue>> expected;
  for (const TSetting& s : Settings()) {
    if (s.param == TParamRule::None || s.param == TParamRule::Own) continue;
    // Read just before the row's own call: a truth or split sample is the opposite of this value,
    // whatever the default is.
    const QJsonValue before = Shown(c, s);
    const int n = 100 + static_cast<int>(&s - Settings().data());
    TSample sample;
    switch (s.param) {
      case TParamRule::None:
      case TParamRule::Own:
        break;
      case TParamRule::Text:
        sample = {"probe" + std::to_string(n), QString::fromStdString("probe" + std::to_string(n))};
        break;
      case TParamRule::Truth:
        sample = {before.toBool() ? "no" : "Yes", !before.toBool()};
        break;
      case TParamRule::Integer:
        sample = {std::to_string(n), n};
        break;
      case TParamRule::Decimal:
        sample = {std::to_string(n) + ".5", n + 0.5};
        break;
      case TParamRule::Split:
        sample = {before.toBool() ? "v" : "h", !before.toBool()};
        break;
      case TParamRule::Validated:
        sample = ValidatedSample(s.name);
        break;
    }
    WideString name = QString::fromLatin1(s.name.data(), s.name.size()).toStdU16String();
    WideString value = QString::fromStdString(sample.value).toStdU16String();
    ASSERT_EQ(c.PARAM(&name, &value), S_OK) << s.name << ": " << TakeErrorInfo();
    // If the sample equalled the old value, a PARAM call that did nothing would pass the final
    // comparison.
    EXPECT_NE(before, sample.shown) << s.name << ": the sample is the value it had";
    expected.emplace_back(&s, sample.shown);
  }
  for (const auto& [s, shown] : expected) EXPECT_EQ(Shown(c, *s), shown) << s->name;
}

}  // namespace
