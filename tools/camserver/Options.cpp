/*
 * Parses the command line from a table in which each row names an option and holds the function
 * that checks and stores its value. ParseOptions finds the row for an argument and runs that
 * function on the Options being filled, while HelpText prints the same rows, so a new row is both
 * parsed and documented. IntInto, CountInto and TextInto build the functions for plain fields. A
 * refusal travels back as text without the option's name, which ParseOptions adds. Rules that span
 * several options are tested after the last argument, so their order doesn't matter.
 */
#include "Options.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>
#include <functional>
#include <sstream>

namespace camserver {
namespace {

std::optional<int64_t> ParseInteger(const std::string& text, int64_t min, int64_t max) {
  int64_t value = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars refuses a leading plus, so it is skipped here: "+5" reads as 5, and a lone "+"
  // leaves nothing to parse and fails.
  if (first != last && *first == '+') ++first;
  auto [ptr, ec] = std::from_chars(first, last, value);
  // The error code must be tested as well as the range: an overflowing number leaves value at 0,
  // which would pass as a port. The end pointer rejects trailing text such as "80x".
  if (first == last || ec != std::errc() || ptr != last || value < min || value > max) return std::nullopt;
  return value;
}

// One command line option. valueName decides whether an argument is consumed as the value; for a
// switch, apply receives an empty string.
struct OptionDef {
  const char* name;
  const char* valueName;  // nullptr for a switch
  const char* help;
  // Applies the value; returns an error text, empty on success.
  std::function<std::string(Options&, const std::string&)> apply;
};

// Builds the apply function for an int field, with both limits inclusive. The limits must fit in
// an int, because the checked number is narrowed to one when stored. Captures are by value, since
// the function outlives this call.
std::function<std::string(Options&, const std::string&)> IntInto(int Options::*field, int64_t min,
                                                                 int64_t max) {
  return [=](Options& o, const std::string& v) -> std::string {
    const auto n = ParseInteger(v, min, max);
    if (!n) return "expects an integer from " + std::to_string(min) + " to " + std::to_string(max);
    o.*field = static_cast<int>(*n);
    return {};
  };
}

std::function<std::string(Options&, const std::string&)> CountInto(int64_t Options::*field) {
  return [=](Options& o, const std::string& v) -> std::string {
    // The lower limit is 1 because 0 in these fields means the limit is off. INT64_C is needed as
    // shifting a plain int by 40 is undefined.
    const auto n = ParseInteger(v, 1, INT64_C(1) << 40);
    if (!n) return "expects a positive frame count";
    o.*field = *n;
    return {};
  };
}

// An empty text is accepted, so giving an empty user and no password leaves hasCredentials()
// false.
std::function<std::string(Options&, const std::string&)> TextInto(std::string Options::*field) {
  return [=](Options& o, const std::string& v) -> std::string {
    // The text goes into a comment line: a line break would forge another key.
    if (v.find_first_of("\r\n") != std::string::npos) return "must be a single line";
    o.*field = v;
    return {};
  };
}

const std::vector<OptionDef>& Table() {
  // Built on the first call and kept for the life of the program, so pointers to its rows stay
  // valid. The help lists the options in this order.
  static const std::vector<OptionDef> table = {
      {"--port", "N", "TCP port to listen on; 0 (the default) lets the kernel choose",
       IntInto(&Options::port, 0, 65535)},
      {"--bind", "ADDR", "loopback address to listen on (default 127.0.0.1; 127.x.x.x or ::1)",
       [](Options& o, const std::string& v) -> std::string {
         // Tested before the assignment, so a refused address leaves the default in place.
         if (!IsLoopbackAddress(v)) return "must be a loopback address (127.x.x.x or ::1)";
         o.bindAddress = v;
         return {};
       }},
      {"--fps", "N", "frames per second per stream (default 10; 0 = as fast as the client reads)",
       IntInto(&Options::fps, 0, 1000)},
      {"--flood", nullptr, "same as --fps 0",
       [](Options& o, const std::string&) -> std::string {
         // Writes the same field as --fps, so the later of the two wins.
         o.fps = 0;
         return {};
       }},
      {"--quality", "Q", "JPEG quality 1..100 (default 75)", IntInto(&Options::quality, 1, 100)},
      {"--grey", nullptr, "send greyscale (one-component) JPEGs",
       [](Options& o, const std::string&) -> std::string {
         o.grey = true;
         return {};
       }},
      {"--pregen", nullptr,
       "encode a ring of 25 frames per camera once and cycle it (their clock and comment repeat)",
       [](Options& o, const std::string&) -> std::string {
         o.pregen = true;
         return {};
       }},
      {"--user", "U", "require credentials (see --auth) with this user id", TextInto(&Options::user)},
      {"--password", "P", "require credentials (see --auth) with this password",
       TextInto(&Options::password)},
      {"--auth", "SCHEME",
       "how --user/--password are asked for: basic (the default), digest (MD5) or digest-sha256",
       [](Options& o, const std::string& v) -> std::string {
         // Names must match exactly, in lower case. Whether a digest scheme has credentials to
         // work with is left to the end of ParseOptions, because --user may come later.
         if (v == "basic")
           o.authMode = AuthMode::Basic;
         else if (v == "digest")
           o.authMode = AuthMode::DigestMd5;
         else if (v == "digest-sha256")
           o.authMode = AuthMode::DigestSha256;
         else
           return "expects basic, digest or digest-sha256";
         return {};
       }},
      {"--tls-cert", "FILE", "serve over TLS (https) with this PEM certificate; needs --tls-key",
       TextInto(&Options::tlsCert)},
      {"--tls-key", "FILE", "the PEM private key of --tls-cert", TextInto(&Options::tlsKey)},
      {"--site", "NAME", "SITE-ID of every frame (default Demo)", TextInto(&Options::site)},
      {"--locale", "TEXT", "LOCALE of every frame (default GMT)", TextInto(&Options::locale)},
      {"--utcoffset", "MIN", "UTCOFFSET in minutes, -1440..1440 (default 0)",
       IntInto(&Options::utcOffsetMin, -1440, 1440)},
      {"--alarms", nullptr, "add ALARM-TEXT every few seconds and numbered TEXT alarm lines",
       [](Options& o, const std::string&) -> std::string {
         o.alarms = true;
         return {};
       }},
      {"--vmd", nullptr, "add a moving VMDZONE around a moving object",
       [](Options& o, const std::string&) -> std::string {
         o.vmd = true;
         return {};
       }},
      {"--angle", "N", "add ANGLE:N; a positive N also sends the picture upside down",
       [](Options& o, const std::string& v) -> std::string {
         // The field is an optional, which IntInto can't fill. "--angle 0" therefore differs from
         // no option: the comment gets its ANGLE line but the picture isn't turned.
         const auto n = ParseInteger(v, -360, 360);
         if (!n) return "expects an integer from -360 to 360";
         o.angle = static_cast<int>(*n);
         return {};
       }},
      {"--frames", "N", "end each stream cleanly (closing boundary) after N frames",
       CountInto(&Options::totalFrames)},
      {"--close-after", "N", "fault: cut the connection after N frames, without a closing boundary",
       CountInto(&Options::closeAfterFrames)},
      {"--stall-after", "N", "fault: stop sending after N frames but keep the connection open",
       CountInto(&Options::stallAfterFrames)},
      {"--drip", "BYTES:MS", "fault: send at most BYTES bytes every MS milliseconds",
       [](Options& o, const std::string& v) -> std::string {
         // "512:20" means 512 bytes every 20 ms. The missing colon is tested for both halves
         // because npos would make each substr cover the whole text, and "500" would pass as
         // 500:500.
         const auto colon = v.find(':');
         const auto bytes =
             colon == std::string::npos ? std::nullopt : ParseInteger(v.substr(0, colon), 1, 1 << 20);
         const auto ms =
             colon == std::string::npos ? std::nullopt : ParseInteger(v.substr(colon + 1), 1, 60000);
         if (!bytes || !ms) return "expects BYTES:MS with BYTES 1..1048576 and MS 1..60000";
         o.dripBytes = static_cast<int>(*bytes);
         o.dripIntervalMs = static_cast<int>(*ms);
         return {};
       }},
      {"--garbage", "BYTES", "fault: put BYTES random non-marker bytes between frames",
       IntInto(&Options::garbageBytes, 1, 1 << 20)},
      {"--oversize-at", "N", "fault: make frame number N larger than 200000 bytes",
       CountInto(&Options::oversizeAtFrame)},
      {"--close-at-eoi", "N",
       "fault: close right after the last byte of frame N (nothing after its end marker)",
       CountInto(&Options::closeAtEoiFrame)},
      {"--html", nullptr, "fault: answer 200 with an HTML page instead of the stream, then close",
       [](Options& o, const std::string&) -> std::string {
         o.html = true;
         return {};
       }},
      {"--header-only", nullptr, "fault: send the stream's header, then nothing, and keep the connection",
       [](Options& o, const std::string&) -> std::string {
         o.headerOnly = true;
         return {};
       }},
      {"--chunked", nullptr,
       "answer HTTP/1.1 with Transfer-Encoding: chunked, the stream in chunks of 1 to 4096 bytes",
       [](Options& o, const std::string&) -> std::string {
         o.chunked = true;
         return {};
       }},
      {"--silent", nullptr, "fault: accept and read the request, then never send a byte",
       [](Options& o, const std::string&) -> std::string {
         o.silent = true;
         return {};
       }},
  };
  return table;
}

}  // namespace

bool IsLoopbackAddress(const std::string& address) {
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) == 1)
    return std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
  return false;
}

// Stops at the first bad argument. Options applied before it remain in result.options, so callers
// must look at outcome first. A repeated option overwrites its earlier value.
ParseResult ParseOptions(const std::vector<std::string>& args) {
  ParseResult result;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Help wins over whatever follows, but an error in an earlier argument has already returned.
    // After an option that takes a value, "--help" is consumed as that value.
    if (arg == "--help" || arg == "-h") {
      result.outcome = ParseResult::Outcome::ShowHelp;
      return result;
    }
    std::string name = arg;
    std::optional<std::string> inlineValue;
    // Only the first "=" splits, so "--site=a=b" sets the site to "a=b".
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }
    const OptionDef* def = nullptr;
    for (const auto& d : Table())
      if (name == d.name) def = &d;
    auto fail = [&](const std::string& why) {
      result.outcome = ParseResult::Outcome::Error;
      result.error = why;
      return result;
    };
    if (!def) return fail("unknown option '" + arg + "' (see --help)");
    std::string value;
    if (def->valueName) {
      // An inline value may be empty: "--port=" still reaches apply, which refuses it as no
      // integer.
      if (inlineValue) {
        value = *inlineValue;
      } else {
        if (i + 1 >= args.size()) return fail(name + " needs a value " + def->valueName);
        // The next argument is taken even when it starts with a dash, which lets "--utcoffset -60"
        // work. The increment keeps the loop from reading it again as an option.
        value = args[++i];
      }
    } else if (inlineValue) {
      return fail(name + " takes no value");
    }
    // A non-empty text is a refusal and is wrapped into one line, such as "--fps expects an
    // integer from 0 to 1000, got 'x'".
    if (const std::string why = def->apply(result.options, value); !why.empty())
      return fail(name + " " + why + ", got '" + value + "'");
  }
  const Options& o = result.options;
  std::string conflict;
  if (o.authMode != AuthMode::Basic && !o.hasCredentials()) conflict = "--auth needs --user or --password";
  // The two flags differ exactly when one file is given without the other. If the --auth rule is
  // broken as well, this message replaces that one.
  if (o.tlsCert.empty() != o.tlsKey.empty()) conflict = "--tls-cert and --tls-key go together";
  if (!conflict.empty()) {
    result.outcome = ParseResult::Outcome::Error;
    result.error = conflict;
    return result;
  }
  // Run is set only here, after every check has passed.
  result.outcome = ParseResult::Outcome::Run;
  return result;
}

std::string HelpText() {
  std::ostringstream out;
  out << "usage: npkalto-camserver [OPTION]...\n"
         "\n"
         "A camera server on loopback for the viewer's demo and tests. It answers\n"
         "GET /display_pic.cgi?cam=N&res=HI|MED|LO&seq=HEX with a multipart JPEG stream.\n"
         "Every client's connection, request (\"client ADDR requested GET /...\") and end\n"
         "is one line on stderr.\n"
         "\n"
         "options:\n";
  for (const auto& d : Table()) {
    std::string left = std::string(d.name) + (d.valueName ? std::string(" ") + d.valueName : "");
    out << "  " << left;
    // Pads the left column to 22 characters: "--port N" has 8 and gets 14 spaces. Longer entries
    // keep one space, and testing the size first stops the unsigned subtraction from wrapping.
    out << std::string(left.size() < 22 ? 22 - left.size() : 1, ' ') << d.help << '\n';
  }
  // This option has no row in the table, so its line is padded by hand to the same column.
  out << "  --help                "
      << "show this text and exit\n";
  out << "  --version             "
      << "show the version and exit\n";
  out << "\nexit status:\n"
         "  0 stopped by SIGINT or SIGTERM; 1 cannot listen or set up; 2 bad command line\n";
  return out.str();
}

}  // namespace camserver
