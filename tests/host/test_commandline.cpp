// The host's command line, without running it.
#include <gtest/gtest.h>

#include "host/CommandLine.h"

TEST(CommandLine, AnAddressWithoutItsSchemeGetsAHint) {
  const struct {
    const char* argument;
    const char* hint;  // empty: none
  } rows[] = {
      {"127.0.0.1:8090/display_pic.cgi", "http://127.0.0.1:8090/display_pic.cgi"},
      {"127.0.0.1/display_pic.cgi?seq=F", "http://127.0.0.1/display_pic.cgi?seq=F"},
      {"localhost:8090/display_pic.cgi", "http://localhost:8090/display_pic.cgi"},
      {"camera:8090/display_pic.cgi", "http://camera:8090/display_pic.cgi"},
      {"cam-1.example.net/display_pic.cgi", "http://cam-1.example.net/display_pic.cgi"},
      {"[::1]:8090/display_pic.cgi", "http://[::1]:8090/display_pic.cgi"},
      // Paths of files, and what is no host and port.
      {"examples/demo.html", ""},
      {"demo.html", ""},
      {"/tmp/127.0.0.1:8090/x", ""},
      {"./127.0.0.1/x", ""},
      {"~/pages/demo.html", ""},
      {"127.0.0.1:8090", ""},
      {"127.0.0.1:99999/x", ""},
      {"127.0.0.1:/x", ""},
      {"-bad.example/x", ""},
      {"a..b/x", ""},
      {"", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(npk::SchemeHint(r.argument), r.hint) << r.argument;
}
