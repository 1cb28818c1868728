#include "host/ErrorBox.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdlib>
#include <memory>

namespace npk {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool ShowsNothing(const std::string& platform) {
  return platform == "offscreen" || platform == "minimal";
}

}  // namespace

TErrorBoxSetting ErrorBoxSettingFromEnvironment() {
  return {Env("QT_QPA_PLATFORM"), Env("DISPLAY"), Env("WAYLAND_DISPLAY")};
}

bool WantsErrorBox(bool stderrIsTerminal, const TErrorBoxSetting& setting) {
  if (stderrIsTerminal || ShowsNothing(setting.platform)) return false;
  return !setting.display.empty() || !setting.wayland.empty();
}

void ShowErrorBox(const std::string& message) {
  std::unique_ptr<QApplication> own;
  if (!QApplication::instance()) {
    // A display that cannot be reached must not abort the program, whose
    // error is on stderr already: Qt falls back to a platform that shows
    // nothing, and no box is made.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
      qputenv("QT_QPA_PLATFORM",
              qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? "xcb;offscreen" : "wayland;xcb;offscreen");
    static int argc = 1;
    static char name[] = "npkalto";
    static char* argv[] = {name, nullptr};
    own = std::make_unique<QApplication>(argc, argv);
    if (ShowsNothing(QGuiApplication::platformName().toStdString())) return;
  }
  QMessageBox box(QMessageBox::Critical, QStringLiteral("NPKalto"), QString::fromStdString(message),
                  QMessageBox::Ok);
  box.exec();
}

}  // namespace npk
