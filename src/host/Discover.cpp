/*
 * Runs the discover command: it probes the network for ONVIF cameras, prints each one and can
 * append them to the cameras file. Parse turns the arguments into Args or ends the run with a
 * status. RunDiscover then starts the probe and an event loop, and keeps a Found for each device
 * that answers. Without a login a device is printed at once; with one, a TOnvifCamera first asks
 * it for its description. The loop ends when the probe is over and no Found is still waiting, and
 * AddToCamerasFile runs only after that.
 */
#include "host/Discover.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "onvif/CamerasFileAppend.h"
#include "onvif/Discovery.h"
#include "onvif/OnvifCamera.h"
#include "platform/Paths.h"
#include "platform/QuitOnSignal.h"

namespace npk {

namespace {

using namespace npk::onvif;

// kNothing covers more than an empty result: a cameras file that could not be written and an
// interrupted run return it too.
constexpr int kDone = 0, kNothing = 1, kUsage = 2, kCannotProbe = 3;
constexpr int kMaxSeconds = 60;

// The limit of 60 seconds and the exit statuses are written out again in this text, so a change to
// the constants above has to be made here as well.
const char* kUsageText =
    "usage: npkalto discover [--seconds N] [--interface IF]\n"
    "         [--user U (--password P | --password-file F)] [--add [--cameras FILE]]\n"
    "\n"
    "Sends a WS-Discovery probe for ONVIF cameras (UDP multicast to 239.255.255.250:3702,\n"
    "TTL 1) and prints each camera that answers: its name, maker and model, and its\n"
    "device-service address; with a login also each profile's RTSP and snapshot URI,\n"
    "and which profiles are the sub and main streams.\n"
    "\n"
    "options:\n"
    "  --seconds N         how long to wait for answers (default 3, at most 60)\n"
    "  --interface IF      probe from this network interface only (default: every one that is up)\n"
    "  --user U            the cameras' login, for their profiles\n"
    "  --password P        its password (seen by other users in the process list: prefer --password-file)\n"
    "  --password-file F   the password as the first line of file F\n"
    "  --add               append each camera not yet there to the cameras file; the password\n"
    "                      is written only when the file can be read by its owner alone\n"
    "  --cameras FILE      the cameras file (default: cameras.toml in the settings directory)\n"
    "  --version           the version\n"
    "  --help              this text\n"
    "\n"
    "exit status:\n"
    "  0 cameras answered; 1 none did, or the cameras file could not be written;\n"
    "  2 usage error; 3 the probe could not be sent\n";

// An empty login means the devices are only listed, not queried. cameras is filled in by the end
// of Parse, with the default path if none was given.
struct Args {
  TDiscoveryOptions discovery;
  TLogin login;
  bool add = false;
  QString cameras;
};

// Hands back the status it was given, so a caller can report and return in one statement.
int Say(int status, const std::string& line) {
  std::fprintf(stderr, "npkalto discover: %s\n", line.c_str());
  return status;
}

int UsageError(const std::string& line) {
  return Say(kUsage, line + " (see npkalto discover --help)");
}

// Returns nullopt to go on, or the exit status to stop with. Arguments are taken from left to
// right: "--seconds 0 --help" is a usage error, while "--help --seconds 0" prints the help. A
// repeated option keeps its last value.
std::optional<int> Parse(int argc, char** argv, Args& a) {
  std::optional<std::string> password, passwordFile;
  for (int i = 1; i < argc; ++i) {
    const std::string s = argv[i];
    if (s == "--help" || s == "-h") {
      std::fputs(kUsageText, stdout);
      return kDone;
    }
    if (s == "--version") {
      std::printf("npkalto discover %s\n", NPK_VERSION);
      return kDone;
    }
    if (s == "--add") {
      a.add = true;
      continue;
    }
    // A new option with a value must be added here and also get a branch below, since the last
    // else takes whatever remains as --cameras.
    const bool takesValue = s == "--seconds" || s == "--interface" || s == "--user" || s == "--password" ||
                            s == "--password-file" || s == "--cameras";
    if (!takesValue)
      return UsageError(s.starts_with("-") ? "unknown option " + s : "unexpected operand " + s);
    if (i + 1 >= argc) return UsageError(s + " needs a value");
    // The next argument is taken as it stands, even if it starts with a dash.
    const std::string v = argv[++i];
    if (s == "--seconds") {
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      // *end catches trailing text, so "5x" fails on the x. strtol clamps a number too large for a
      // long, and the range test then rejects it like 0 or 61.
      if (v.empty() || *end || n < 1 || n > kMaxSeconds)
        return UsageError("--seconds takes a number from 1 to " + std::to_string(kMaxSeconds));
      a.discovery.seconds = static_cast<int>(n);
    } else if (s == "--interface") {
      a.discovery.interfaceName = QString::fromStdString(v);
    } else if (s == "--user") {
      a.login.user = QString::fromStdString(v);
    } else if (s == "--password") {
      password = v;
    } else if (s == "--password-file") {
      passwordFile = v;
    } else {
      a.cameras = QString::fromStdString(v);
    }
  }
  // The optionals tell an empty password from none at all, so an empty --password still needs
  // --user.
  if (password && passwordFile) return UsageError("give --password or --password-file, not both");
  if ((password || passwordFile) && a.login.user.isEmpty()) return UsageError("a password needs --user");
  if (password) a.login.password = QString::fromStdString(*password);
  if (passwordFile) {
    QFile f(QString::fromStdString(*passwordFile));
    if (!f.open(QIODevice::ReadOnly))
      return UsageError("cannot read the password file " + *passwordFile + ": " +
                        f.errorString().toStdString());
    // Reads at most 4096 bytes of the first line. Only line ends are cut off: "abc \r\n" becomes
    // "abc " with its space kept.
    QByteArray line = f.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    a.login.password = QString::fromUtf8(line);
  }
  // Has to come before the default path is filled in; afterwards cameras would never be empty and
  // every run without --add would fail.
  if (!a.cameras.isEmpty() && !a.add) return UsageError("--cameras goes with --add");
  if (a.cameras.isEmpty()) a.cameras = QString::fromStdString(SettingsDirectory() + "/cameras.toml");
  return std::nullopt;
}

std::string S(const QString& s) {
  return s.toStdString();
}

// Builds one line, such as "Main: 1920x1080 H264 (no stream URI)" for a profile with a size and an
// encoding but no RTSP address. An unnamed profile shows its token, and a width of 0 leaves the
// size out.
std::string Profile(const TOnvifStream& s) {
  std::string line = S(s.profile.name.isEmpty() ? s.profile.token : s.profile.name) + ": ";
  if (s.profile.width > 0)
    line += std::to_string(s.profile.width) + "x" + std::to_string(s.profile.height) + " ";
  line += S(s.profile.encoding.isEmpty() ? QStringLiteral("?") : s.profile.encoding);
  // Both URIs are printed without their password, as the output may end up in a log or on a shared
  // screen.
  line += " " + (s.rtsp.isEmpty() ? std::string("(no stream URI)")
                                  : S(s.rtsp.toDisplayString(QUrl::RemovePassword)));
  if (!s.snapshot.isEmpty()) line += " snapshot " + S(s.snapshot.toDisplayString(QUrl::RemovePassword));
  return line;
}

// One device found, and what asking it with the login brought.
struct Found {
  TDiscoveredDevice device;
  std::unique_ptr<TOnvifCamera> camera;
  bool done = false;
  QString name;
};

// Takes the name from the probe answer, then the model, then the host. The printed list and the
// cameras file both use it, so they show the same name.
QString NameOf(const Found& f) {
  if (!f.device.match.name.isEmpty()) return f.device.match.name;
  if (f.camera && !f.camera->Description().information.model.isEmpty())
    return f.camera->Description().information.model;
  return QStringLiteral("Camera %1").arg(f.device.device.host());
}

void Print(const Found& f, bool withLogin) {
  const TProbeMatch& m = f.device.match;
  std::string head = S(NameOf(f));
  if (f.camera) {
    const TDeviceInformation& info = f.camera->Description().information;
    // Trimming removes the joining space when one half is missing, and leaves nothing to print
    // when both are.
    const QString maker = (info.manufacturer + u' ' + info.model).trimmed();
    if (!maker.isEmpty()) head += " (" + S(maker) + ")";
  }
  std::printf("%s\n", head.c_str());
  std::printf("  device:   %s\n", S(f.device.device.toDisplayString(QUrl::RemoveUserInfo)).c_str());
  std::printf("  endpoint: %s\n", S(m.endpoint).c_str());
  if (!m.hardware.isEmpty()) std::printf("  hardware: %s\n", S(m.hardware).c_str());
  if (!m.manufacturer.isEmpty()) std::printf("  maker:    %s\n", S(m.manufacturer).c_str());
  if (!m.location.isEmpty()) std::printf("  location: %s\n", S(m.location).c_str());
  if (f.camera) {
    const TOnvifDescription& d = f.camera->Description();
    if (!d.information.firmware.isEmpty()) std::printf("  firmware: %s\n", S(d.information.firmware).c_str());
    if (!d.informationReason.isEmpty())
      std::printf("  no maker and model: %s\n", S(d.informationReason).c_str());
    if (f.camera->State() == TOnvifCamera::TState::Resolved) {
      for (size_t i = 0; i < d.streams.size(); ++i) {
        const int n = static_cast<int>(i);
        // One profile can fill both roles, so that case is tested first. With sub 1 and main 0,
        // profile 0 gets [main] and profile 1 gets [sub].
        const char* role = n == d.choice.sub && n == d.choice.main ? " [sub, main]"
                           : n == d.choice.sub                     ? " [sub]"
                           : n == d.choice.main                    ? " [main]"
                                                                   : "";
        std::printf("  profile %s%s\n", Profile(d.streams[i]).c_str(), role);
      }
      std::printf("  ptz:      %s\n", d.services.ptz.isEmpty() ? "no" : "yes");
      std::printf("  events:   %s\n", d.services.events.isEmpty() ? "no" : "yes");
    } else {
      std::printf("  failed:   %s\n", S(f.camera->Reason()).c_str());
    }
  } else if (!withLogin) {
    std::printf("  (give --user and --password for its profiles)\n");
  }
  // Without the flush, output to a pipe would sit in the buffer instead of appearing as each
  // camera is finished.
  std::fflush(stdout);
}

// Every device found becomes an entry with the same login, including those whose query failed;
// these only lack the comment on profiles. Cameras already in the file are reported and do not
// count as an error.
int AddToCamerasFile(const Args& a, const std::vector<std::unique_ptr<Found>>& found) {
  std::vector<TCameraEntry> entries;
  for (const auto& f : found) {
    TCameraEntry e{NameOf(*f), f->device.device, a.login.user, a.login.password, {}};
    if (f->camera && f->camera->State() == TOnvifCamera::TState::Resolved) {
      const TOnvifDescription& d = f->camera->Description();
      auto describe = [](const TOnvifStream* s) {
        return QStringLiteral("\"%1\" %2x%3 %4")
            .arg(s->profile.token)
            .arg(s->profile.width)
            .arg(s->profile.height)
            .arg(s->profile.encoding);
      };
      e.comment = QStringLiteral("profiles chosen by resolution: sub %1, main %2")
                      .arg(describe(d.Sub()), describe(d.Main()));
    }
    entries.push_back(std::move(e));
  }
  const TAddedCameras added = AddOnvifCameras(a.cameras, entries);
  if (!added.error.isEmpty()) return Say(kNothing, S(added.error));
  auto join = [](const std::vector<QString>& names) {
    std::string out;
    for (const QString& n : names) out += (out.empty() ? "" : ", ") + S(n);
    return out;
  };
  if (!added.added.empty())
    std::printf("added %zu camera(s) to %s: %s\n", added.added.size(), S(a.cameras).c_str(),
                join(added.added).c_str());
  if (!added.known.empty())
    std::printf("already in %s: %s\n", S(a.cameras).c_str(), join(added.known).c_str());
  // Only a warning: the status Say returns is ignored, and the run still ends with kDone.
  if (added.passwordsLeftOut)
    Say(kDone, S(a.cameras) + " is readable by others (chmod 600 it): the password was not written");
  std::fflush(stdout);
  return kDone;
}

}  // namespace

int RunDiscover(int argc, char** argv) {
  Args a;
  if (const auto status = Parse(argc, argv, a)) return *status;
  // Qt sees the program name alone, so it does not act on this command's options. QCoreApplication
  // keeps references to both variables, so they must outlive app.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QCoreApplication app(qtArgc, qtArgv);
  QuitOnTerminationSignals(app);

  // Declared before found, and so destroyed after it, because the cameras in found use this
  // network manager.
  QNetworkAccessManager network;
  TOnvifDiscovery discovery;
  // Each Found is allocated on its own, so its address stays the same when the vector grows. The
  // handlers below hold references to it across events.
  std::vector<std::unique_ptr<Found>> found;
  const bool withLogin = !a.login.empty();
  bool probing = true;
  // Both conditions are needed. A camera done after 1 s of a 3 s probe must not end the run, as
  // others may still answer; one that answers just before the end may need longer than the probe
  // itself.
  auto finishIfDone = [&] {
    if (probing) return;
    for (const auto& f : found)
      if (!f->done) return;
    QCoreApplication::exit(0);
  };
  QObject::connect(&discovery, &TOnvifDiscovery::deviceFound, &app, [&](const TDiscoveredDevice& d) {
    found.push_back(std::make_unique<Found>());
    Found& f = *found.back();
    f.device = d;
    if (!withLogin) {
      f.done = true;
      return Print(f, false);
    }
    TOnvifCameraOptions options;
    options.device = d.device;
    options.login = a.login;
    options.events = false;
    options.calls.requestMs = 5000;
    f.camera = std::make_unique<TOnvifCamera>(&network, options);
    auto end = [&f, &finishIfDone] {
      // Prints a camera once, whichever signal comes first and however many follow. done is set
      // before finishIfDone, which would otherwise still count this camera as waiting.
      if (f.done) return;
      f.done = true;
      Print(f, true);
      finishIfDone();
    };
    // Connected before Start, so that a result cannot arrive unheard.
    QObject::connect(f.camera.get(), &TOnvifCamera::profilesResolved, &app, end);
    QObject::connect(f.camera.get(), &TOnvifCamera::failed, &app, end);
    f.camera->Start();
  });
  QObject::connect(&discovery, &TOnvifDiscovery::finished, &app, [&] {
    probing = false;
    finishIfDone();
  });
  QString error;
  if (!discovery.Start(a.discovery, &error)) return Say(kCannotProbe, "cannot send the probe: " + S(error));
  // finishIfDone exits with 0, so any other code means the loop was ended early; nothing is then
  // added to the cameras file.
  if (QCoreApplication::exec() != 0) return Say(kNothing, "stopped");
  if (found.empty())
    return Say(kNothing,
               "no ONVIF camera answered within " + std::to_string(a.discovery.seconds) + " s" +
                   (a.discovery.interfaceName.isEmpty() ? "" : " on " + S(a.discovery.interfaceName)));
  // The count goes to stderr, so stdout holds only the list. Devices that refused the login count
  // as well, and the status is still kDone.
  std::fprintf(stderr, "npkalto discover: %zu camera(s) found\n", found.size());
  return a.add ? AddToCamerasFile(a, found) : kDone;
}

}  // namespace npk
