/*
 * Runs the current gtest case a second time as a child process and turns that run's output and
 * exit code into the outcome of the outer one. The child inherits an environment variable that
 * makes the same function return false at once, so the test body runs there and the re-run does
 * not repeat itself. The shell script in between prepares the namespace first, since the lookups
 * depend on the mounted file and the running name server.
 */
#include "HangingResolver.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <string>

namespace npktest {

namespace {
constexpr const char* kInsideVariable = "NPK_TEST_IN_HANGING_RESOLVER";
}

bool RunInHangingResolver() {
  if (qEnvironmentVariableIsSet(kInsideVariable)) return false;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  QTemporaryDir dir;
  QFile resolv(dir.filePath("resolv.conf"));
  if (!dir.isValid() || !resolv.open(QIODevice::WriteOnly) ||
      resolv.write("nameserver 127.0.0.1\noptions timeout:30 attempts:5\n") < 0) {
    ADD_FAILURE() << "cannot write a resolv.conf";
    return true;
  }
  resolv.close();
  // The name server is ready before the test begins, and ends with it.
  const QString script = QStringLiteral(
      "echo namespace-made\n"
      "ip link set lo up && mount --bind \"$1\" /etc/resolv.conf || exit 77\n"
      "/usr/bin/python3 \"$2\" > \"$3\" 2>&1 < /dev/null & bh=$!\n"
      "for i in $(seq 200); do grep -q ready \"$3\" && break; sleep 0.05; done\n"
      "grep -q ready \"$3\" || { kill $bh; cat \"$3\"; exit 78; }\n"
      "\"$4\" --gtest_filter=\"$5\" --gtest_color=no; rc=$?\n"
      "kill $bh; exit $rc\n");
  QProcess run;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(kInsideVariable, "1");
  run.setProcessEnvironment(env);
  run.setProcessChannelMode(QProcess::MergedChannels);
  // After sh -c the second "sh" is $0, so the paths and the test's name that follow become $1 to
  // $5 in the script.
  run.start("unshare", {"-n", "-m", "sh", "-c", script, "sh", resolv.fileName(),
                        QStringLiteral(NPK_TEST_SUPPORT_DIR "/dns_blackhole.py"), dir.filePath("dns.log"),
                        QFile::symLinkTarget("/proc/self/exe"), QString::fromStdString(name)});
  const bool started = run.waitForStarted(10000);
  if (started) run.waitForFinished(170000);
  const std::string out = QString::fromLocal8Bit(run.readAll()).toStdString();
  const int rc = started && run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
  if (!started || out.find("namespace-made") == std::string::npos || rc == 77) {
    // GTEST_SKIP returns from the function it stands in without a value, which a bool function
    // cannot do; the lambda takes that return.
    [&] {
      GTEST_SKIP() << "cannot make a network and mount namespace here (unshare -n -m, needs root), so no "
                      "resolver that never answers: "
                   << out;
    }();
    return true;
  }
  std::printf("in the namespace:\n%s", out.c_str());
  EXPECT_NE(rc, 78) << "the name server did not start:\n" << out;
  EXPECT_EQ(rc, 0) << "in the namespace:\n" << out;
  // gtest also exits with 0 when its filter matches no test, so the exit code alone does not prove
  // that the body ran.
  if (rc == 0 && out.find("[  PASSED  ] 1 test") == std::string::npos)
    ADD_FAILURE() << "the inner run ran no test:\n" << out;
  return true;
}

}  // namespace npktest
