/*
 * Turns the program's arguments into a THostArgs without touching Qt, files or the screen.
 * ParseHostArgs walks the arguments once, sorting each into an option, a stream URL or a page, and
 * checks how they go together after the walk, because options may come in any order. A problem
 * ends the parse with one line of text in the result, and nothing is printed here. LooksLikeUrl
 * tells URLs from pages, while SchemeHint recognises a camera address given without its scheme.
 * The accepted schemes come from kStreamSchemes, for the check, the error text and the help alike.
 */
#include "host/CommandLine.h"

#include <cstdlib>

#include "platform/TextConv.h"

namespace npk {

namespace {

// A duration option: whole milliseconds from `least` up to a day.
std::optional<int> Milliseconds(const std::string& text, long least) {
  // strtol reports no error by itself. The end pointer catches trailing text such as "500ms", the
  // empty test catches a string without digits to stop at, and a number too big for long comes
  // back clamped and fails the range test. A day is 86,400,000 ms, so the cast to int cannot
  // overflow.
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < least || v > 24L * 3600 * 1000) return std::nullopt;
  return static_cast<int>(v);
}

std::string SchemeOf(std::string_view url) {
  return LowerCase(url.substr(0, url.find("://")));
}

// Compares exactly, so the scheme must already be in lower case, as SchemeOf returns it.
bool IsStreamScheme(const std::string& scheme) {
  for (std::string_view s : kStreamSchemes)
    if (scheme == s) return true;
  return false;
}

std::string SchemeList() {
  std::string list;
  for (std::string_view s : kStreamSchemes) list += (list.empty() ? "" : ", ") + std::string(s) + "://";
  return list;
}

}  // namespace

bool LooksLikeUrl(std::string_view argument) {
  const size_t sep = argument.find("://");
  if (sep == std::string_view::npos || sep == 0) return false;
  // RFC 3986: a letter, then letters, digits, "+", "-" or ".".
  for (size_t i = 0; i < sep; ++i) {
    const char c = argument[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return false;
  }
  return true;
}

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Empty text is refused, so that "cam:/live", with a colon but no port, gets no hint.
bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!IsDigit(c)) return false;
  return true;
}

// A host name's labels (letters, digits, inner hyphens), or a dotted quad.
// Without a port it must have a dot, or be localhost: a folder of pages has
// neither.
bool LooksLikeHost(std::string_view host, bool hasPort) {
  // An IPv6 address in brackets, checked by its characters only: hex digits, colons, and dots for
  // an embedded IPv4 part. The colon asked for at the end refuses "[]" and "[12]", while "[::1]"
  // passes.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    for (char c : host.substr(1, host.size() - 2))
      if (!(IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.'))
        return false;
    return host.find(':') != std::string_view::npos;
  }
  // 253 characters for the name and 63 for one label are the limits of DNS.
  if (host.empty() || host.size() > 253) return false;
  size_t dots = 0;
  // The loop has no condition of its own, since the label after the last dot must be checked too
  // before the break. "a..b" and "cam.lan." both fail on an empty label, and so do the folders "."
  // and "..", which keeps relative paths from looking like hosts.
  for (size_t from = 0;;) {
    const size_t dot = host.find('.', from);
    const std::string_view label = host.substr(from, dot == std::string_view::npos ? dot : dot - from);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!(IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
    if (dot == std::string_view::npos) break;
    ++dots;
    from = dot + 1;
  }
  // "pages/cam.html" is a folder and its file, so "pages" fails here; "cam1:8080" passes by its
  // port, "cam.lan" by its dot and "LocalHost" by its name.
  return hasPort || dots > 0 || LowerCase(host) == "localhost";
}

}  // namespace

std::string SchemeHint(std::string_view argument) {
  const size_t slash = argument.find('/');
  if (slash == std::string_view::npos || slash == 0) return {};
  const std::string_view authority = argument.substr(0, slash);
  std::string_view host = authority;
  bool hasPort = false;
  // The port follows the last colon, after an IPv6 address's bracket.
  if (const size_t colon = authority.rfind(':');
      colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    // The order of these tests matters: std::stol throws on text without digits and on numbers out
    // of range, so only one to five digits may reach it. "cam:99999/x" gets as far as the last
    // test and is refused there.
    const std::string_view port = authority.substr(colon + 1);
    if (!AllDigits(port) || port.size() > 5 || std::stol(std::string(port)) < 1 ||
        std::stol(std::string(port)) > 65535)
      return {};
    host = authority.substr(0, colon);
    hasPort = true;
  }
  if (!LooksLikeHost(host, hasPort)) return {};
  return "http://" + std::string(argument);
}

// Returns a string literal or null, so the caller may keep the pointer without owning it.
const char* SnapshotFormatOf(std::string_view path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a folder: "shots.png/wall" has no extension and gives
  // null.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return nullptr;
  const std::string ext = LowerCase(path.substr(dot + 1));
  if (ext == "png") return "PNG";
  if (ext == "jpg" || ext == "jpeg") return "JPEG";
  return nullptr;
}

// The first error, --help or --version ends the walk at once, so "--help --bogus" shows the help
// and "--bogus --help" is an error. On an error the options hold whatever was read up to then; a
// caller must look at the outcome before using them.
THostArgs ParseHostArgs(const std::vector<std::string>& args) {
  THostArgs r;
  THostOptions& o = r.options;
  // Captures r by reference and returns a copy of it, so that each check can report and leave in
  // one statement.
  auto fail = [&r](const std::string& why) {
    r.outcome = THostArgs::Outcome::Error;
    r.error = why;
    return r;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Every option that takes a value must test this before it reads args[++i], which also steps
    // over the value so that it is not parsed as an argument itself.
    const bool hasValue = i + 1 < args.size();
    if (a == "--help" || a == "-h") {
      r.outcome = THostArgs::Outcome::Help;
      return r;
    }
    if (a == "--version") {
      r.outcome = THostArgs::Outcome::Version;
      return r;
    }
    if (a == "--param") {
      if (!hasValue) return fail("--param needs NAME=VALUE");
      const std::string& p = args[++i];
      const auto eq = p.find('=');
      if (eq == std::string::npos || eq == 0)
        return fail("malformed --param '" + p + "': expected NAME=VALUE");
      o.params.emplace_back(p.substr(0, eq), p.substr(eq + 1));
    } else if (a == "--snapshot") {
      if (!hasValue) return fail("--snapshot needs a file name");
      o.snapshot = args[++i];
      o.snapshotFormat = SnapshotFormatOf(o.snapshot);
      if (!o.snapshotFormat)
        return fail("--snapshot " + o.snapshot +
                    ": the name must end in .png, .jpg or .jpeg (the picture's format)");
    } else if (a == "--snapshot-every" || a == "--exit-after") {
      if (!hasValue) return fail(a + " needs milliseconds");
      // --exit-after may be 0, which its std::optional keeps apart from not being given.
      // --snapshot-every uses 0 as "off", so its least value must stay above 0.
      const long least = a == "--snapshot-every" ? 100 : 0;
      const auto ms = Milliseconds(args[++i], least);
      if (!ms)
        return fail("malformed " + a + " '" + args[i] + "' (milliseconds, at least " + std::to_string(least) +
                    ")");
      if (a == "--snapshot-every")
        o.snapshotEveryMs = *ms;
      else
        o.exitAfterMs = *ms;
    } else if (a == "--dump-state") {
      o.dumpState = true;
    } else if (a == "--cameras" || a == "--view" || a == "--tour") {
      // An empty value is refused because an empty camerasFile or tour means "not given" in the
      // options, and the tests for a second one below rely on that.
      if (!hasValue || args[i + 1].empty())
        return fail(a + " needs a " + (a == "--cameras" ? "file" : "name"));
      const std::string& v = args[++i];
      if (a == "--cameras") {
        if (!o.camerasFile.empty()) return fail("more than one --cameras given: " + v);
        o.camerasFile = v;
      } else if (a == "--view") {
        o.views.push_back(v);
      } else {
        if (!o.tour.empty()) return fail("more than one --tour given: " + v);
        o.tour = v;
      }
      // Set for each of the wall's options, so that the checks after the loop can tell a wall that
      // was asked for from one that is only the default.
      o.wallAsked = true;
    } else if (a == "--screen") {
      if (!hasValue) return fail("--screen needs a screen's number");
      const std::string& v = args[++i];
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      // 0 must be refused, as screen == 0 stands for "each view's own" in the options. Numbers too
      // big for long are clamped by strtol and fail the upper limit.
      if (v.empty() || *end != '\0' || n < 1 || n > 64)
        return fail("malformed --screen '" + v + "' (a screen's number, 1 for the first)");
      o.screen = static_cast<int>(n);
      o.wallAsked = true;
    } else if (a == "--recording-folder") {
      if (!hasValue || args[i + 1].empty()) return fail("--recording-folder needs a folder");
      o.recordingFolder = args[++i];
    } else if (!a.empty() && a[0] == '-') {
      return fail("unknown option " + a + " (see --help)");
    } else if (LooksLikeUrl(a)) {
      // An unknown scheme is an error at once; the argument is not tried as a page's file name.
      if (!IsStreamScheme(SchemeOf(a)))
        return fail("cannot stream from '" + a + "': the viewer takes " + SchemeList() + " URLs");
      o.urls.push_back(a);
    } else if (o.page.empty()) {
      o.page = a;
    } else {
      return fail("more than one page given: " + a);
    }
  }
  // From here on the options are checked against each other, which needs the whole command line:
  // --snapshot may come after --snapshot-every.
  if (o.snapshotEveryMs > 0 && o.snapshot.empty()) return fail("--snapshot-every needs --snapshot FILE.png");
  if (!o.page.empty() && !o.urls.empty()) return fail("give either a page or stream URLs, not both");
  if (!o.page.empty() && !o.params.empty()) return fail("give either a page or --param, not both");
  // --param applies to every URL's control, so a URL among the parameters would compete with the
  // arguments. The name is compared without regard to case, so "url=" is caught as well.
  if (!o.urls.empty())
    for (const auto& [name, value] : o.params)
      if (SameText(name, "URL"))
        return fail("give the stream URL either as an argument or as --param URL=, not both");
  // True when controls were asked for in some way. The wall is its exact opposite, so one run
  // never shows both.
  const bool controls = !o.page.empty() || !o.urls.empty() || !o.params.empty();
  if (o.wallAsked && controls)
    return fail(
        "give either the wall's --cameras, --view, --tour and --screen, or a page, stream URLs or "
        "--param, not both");
  // One screen number cannot place several views. A tour needs no such limit, as only one can be
  // given.
  if (o.screen > 0 && o.views.size() > 1)
    return fail("--screen goes with a single --view (each view goes to its own screen)");
  if (o.screen > 0 && o.views.empty() && o.tour.empty()) return fail("--screen needs a --view or a --tour");
  // Nothing but options for scripts: the wall of the cameras file, when there is one.
  o.wall = !controls;
  return r;
}

// The one text of the host's options, files, keys and mouse: --help prints
// it and the man page is made from it (cmake/ManPage.cmake reads its
// headings).
std::string HostHelpText() {
  // The scheme list is put in from kStreamSchemes and follows it by itself. The rest is written by
  // hand: an option added to or changed in ParseHostArgs must be changed here as well.
  return "usage: npkalto [options] URL [URL ...]\n"
         "       npkalto [options] PAGE.html\n"
         "       npkalto [options] --param NAME=VALUE [--param NAME=VALUE ...]\n"
         "       npkalto [options] [--cameras FILE] [--view NAME ...] [--tour NAME] [--screen N]\n"
         "       npkalto ctl ...      steer a running viewer over D-Bus (npkalto ctl --help)\n"
         "\n"
         "An argument with a scheme (" +
         SchemeList() +
         ") is a camera's stream URL:\n"
         "each opens one control, and the controls share the window. Any other\n"
         "argument is a web page whose OBJECTs of the viewer's class are the controls,\n"
         "their PARAMs its parameters. The panels follow the window's size; a page's\n"
         "width and height are the start size. Each control is on the session bus as\n"
         "/controls/<OBJECT id, or 1, 2, ...> of org.npkalto.Viewer.\n"
         "\n"
         "Without a URL, page or --param the viewer shows the wall: the cameras, views\n"
         "and tours of the cameras file, a window per screen, each view's cells sharing\n"
         "one source per camera. With none of the wall's options either, it shows the\n"
         "views last shown on each screen. The wall is /org/npkalto/Wall on the bus.\n"
         "\n"
         "options:\n"
         "  --param NAME=VALUE  a page parameter (repeatable): of the single control, or\n"
         "                      of every URL's control; a name the viewer does not know\n"
         "                      is a warning on stderr\n"
         "  --snapshot FILE     write a picture of the window when the host exits; the\n"
         "                      extension gives the format: .png, .jpg or .jpeg\n"
         "  --snapshot-every MS with --snapshot, also write it every MS milliseconds\n"
         "  --dump-state        print the controls' state as one JSON object when the host exits\n"
         "  --recording-folder DIR\n"
         "                      the user's recording folder for this run, instead of the\n"
         "                      settings file's directory; a page's (and --param's)\n"
         "                      directory names a folder beneath it\n"
         "  --exit-after MS     exit after MS milliseconds (with --snapshot or --dump-state\n"
         "                      alone, the host exits as soon as the controls are loaded)\n"
         "  --cameras FILE      the wall's cameras file instead of the settings directory's\n"
         "  --view NAME         a view of the cameras file, on its screen or the first free\n"
         "                      one (repeatable: one per screen); group:NAME is a group\n"
         "  --tour NAME         a tour of the cameras file, stepping through its views\n"
         "  --screen N          the screen (1, 2, ...) of a single --view or of the --tour\n"
         "  --version           the version\n"
         "  --help              this text\n"
         "\n"
         "files:\n"
         "  The settings directory is $NPKALTO_CONFIG_DIR, else $XDG_CONFIG_HOME/npkalto\n"
         "  (~/.config/npkalto).\n"
         "  NPKalto.ini         the settings file, in the settings directory\n"
         "  cameras.toml        the cameras file (cameras, groups, views, tours), in the\n"
         "                      settings directory\n"
         "  NPkalto.jpg         the picture every panel shows until its first frame, in\n"
         "                      the settings directory\n"
         "  NPKaltodebug.log    the log of debug mode: the settings file's logfile, else\n"
         "                      $XDG_STATE_HOME/npkalto (~/.local/state/npkalto)\n"
         "  recordings          in the recording folder: the settings file's directory,\n"
         "                      else $XDG_VIDEOS_DIR/NPKalto (~/Videos/NPKalto), or\n"
         "                      --recording-folder; a page's directory and filename name\n"
         "                      a file beneath it, and no file is ever replaced\n"
         "  wall.toml           the wall's windows, their screens and views, in\n"
         "                      $XDG_STATE_HOME/npkalto\n"
         "\n"
         "keys:\n"
         "  Once a picture was clicked; not with menudisp=false, but for Esc and Ctrl+C.\n"
         "  1 ... 9             camera 1 ... 9\n"
         "  H, M, L             resolution HI, MED, LO: the stream starts again\n"
         "  Space               STOP; after it, Space starts the stream again\n"
         "  Enter, Esc          in the login panel: OK, Cancel\n"
         "  Esc                 closes the about box and the information labels; leaves\n"
         "                      full screen\n"
         "  Ctrl+C              copies the status bar's message\n"
         "  F11                 full screen, and back\n"
         "  On the wall: C the camera list, T the first tour (or stop it), PageUp and\n"
         "  PageDown a tour's steps, Ctrl+S saves the view, Esc back from a cell alone.\n"
         "\n"
         "mouse:\n"
         "  left press          the frame's comment at the pointer while the button is held\n"
         "  Shift+left click    the menu: camera, resolution, colour, STOP or Start, About\n"
         "  right click         copies the window (the viewer without its status bar) to\n"
         "                      the clipboard\n"
         "  double-click        the panel enlarged to the whole viewer, and back (on the\n"
         "                      wall: the cell alone, on the camera's main stream)\n"
         "  drag                on the wall: a camera from the list onto a cell, or a cell\n"
         "                      onto another to swap them\n"
         "  on the status bar   a panel's whole text as its tooltip; right click: Copy Message\n"
         "\n"
         "exit status:\n"
         "  0 done; 1 the snapshot or the state could not be written; 2 bad command line,\n"
         "  a page that cannot be read or holds no control, or a wall with nothing to show\n"
         "  (one line on stderr, and a message box when stderr is no terminal and a\n"
         "  display is there)\n";
}

}  // namespace npk
