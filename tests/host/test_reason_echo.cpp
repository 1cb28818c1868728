// Started with URLs from a terminal, the host prints each new reason a
// camera fails with once, as the status bar words it; not at every retry, and
// not at all when stderr is no terminal (a script reads the dump instead).
#include <gtest/gtest.h>

#include <QTcpServer>
#include <string>

#include "TestSupport.h"

namespace {

int CountOf(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST(ReasonEcho, EachNewReasonOnceOnATerminal) {
  // A port nothing listens on: refused at every attempt (1 s, then 2 s apart).
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  const int port = closed.serverPort();
  closed.close();
  const std::string where = "127.0.0.1:" + std::to_string(port);
  const std::string url = "http://" + where + "/display_pic.cgi";
  const std::string command = std::string(NPK_HOST_PATH) + " " + url + " --exit-after 4000";
  // script(1) gives the host a terminal for its output.
  const npktest::ProcessRun onTerminal =
      npktest::RunProcess("script", {"-q", "-e", "-c", QString::fromStdString(command), "/dev/null"}, 30000);
  ASSERT_EQ(onTerminal.exitCode, 0) << onTerminal.out << onTerminal.err;
  EXPECT_EQ(CountOf(onTerminal.out, "npkalto: Connection refused by " + where + " — retrying in 1 s"), 1)
      << onTerminal.out;
  EXPECT_EQ(CountOf(onTerminal.out, "npkalto: Connection refused"), 1) << onTerminal.out;

  const npktest::ProcessRun piped =
      npktest::RunProcess(NPK_HOST_PATH, {QString::fromStdString(url), "--exit-after", "1500"}, 30000);
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(piped.err.find("Connection refused"), std::string::npos) << piped.err;
}

}  // namespace
