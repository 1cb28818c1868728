// The programs' --help and the man pages made from it: one text per
// program, its sections in both.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

struct Program {
  const char* page;  // the man page's name
  QString path;
  QStringList args;
  QStringList sections;  // between DESCRIPTION and EXIT STATUS, in order
  QStringList mentions;  // in the page
};

QString HelpOf(const QString& program, const QStringList& args, int& status) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  p.setProcessEnvironment(env);
  p.start(program, args);
  status = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The page as man shows it: roff's escapes of hyphens and backslashes undone.
QString Plain(const QString& roff) {
  QString t = roff;
  t.replace(QStringLiteral("\\-"), QStringLiteral("-")).replace(QStringLiteral("\\e"), QStringLiteral("\\"));
  return t;
}

}  // namespace

TEST(ManPages, EachHasItsSectionsFromItsOwnHelp) {
  const Program programs[] = {
      {"npkalto",
       NPK_HOST_PATH,
       {"--help"},
       {"OPTIONS", "FILES", "KEYS", "MOUSE"},
       {"NPKalto.ini", "cameras.toml", "NPKaltodebug.log", "recordings", "Shift", "right", "double-click",
        "Space", "H, M, L"}},
      {"npkalto-ctl", NPK_HOST_PATH, {"ctl", "--help"}, {"COMMANDS", "OPTIONS"}, {"watch"}},
      {"npkalto-camserver", NPK_CAMSERVER_PATH, {"--help"}, {"OPTIONS"}, {"--fps"}},
      {"npkalto-rec", NPK_REC_PATH, {"--help"}, {"COMMANDS", "OPTIONS", "FILES"}, {"check FILE"}},
  };
  const bool groff = !QStandardPaths::findExecutable("groff").isEmpty();
  for (const Program& p : programs) {
    SCOPED_TRACE(p.page);
    int status = 0;
    const QString help = HelpOf(p.path, p.args, status);
    EXPECT_EQ(status, 0);
    // One spelling across the programs, and --help among the options.
    EXPECT_TRUE(help.startsWith(QStringLiteral("usage: "))) << help.left(40).toStdString();
    EXPECT_FALSE(help.contains(QStringLiteral("Usage:")));
    EXPECT_TRUE(help.contains(QRegularExpression(QStringLiteral("\\n  --help  "))));

    QFile f(QStringLiteral(NPK_MAN_DIR "/%1.1").arg(QString::fromLatin1(p.page)));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
    const QString roff = QString::fromUtf8(f.readAll());
    QStringList sections = {"NAME", "SYNOPSIS", "DESCRIPTION"};
    sections << p.sections << QStringList{"EXIT STATUS", "SEE ALSO"};
    qsizetype at = 0;
    for (const QString& s : sections) {
      const qsizetype next = roff.indexOf(QStringLiteral("\n.SH ") + s + QLatin1Char('\n'), at);
      EXPECT_GE(next, at) << "section " << s.toStdString() << " missing or out of order";
      if (next >= 0) at = next;
    }
    const QString page = Plain(roff);
    for (const QString& m : p.mentions) EXPECT_TRUE(page.contains(m)) << m.toStdString();
    // Every option of the help is in the page: the page is made from it.
    for (const auto& m : QRegularExpression(QStringLiteral("\\n  (--[a-z-]+)")).globalMatch(help))
      EXPECT_TRUE(page.contains(m.captured(1))) << m.captured(1).toStdString();
    // The other programs' pages.
    for (const Program& other : programs) {
      if (&other == &p) continue;
      EXPECT_TRUE(page.contains(QString::fromLatin1(other.page) + "(1)")) << other.page;
    }

    if (groff) {
      QProcess g;
      g.start(QStringLiteral("groff"), {"-man", "-Tutf8", "-ww", "-z", f.fileName()});
      ASSERT_TRUE(g.waitForFinished(30000));
      EXPECT_EQ(g.exitCode(), 0);
      EXPECT_EQ(g.readAllStandardError().toStdString(), "") << "groff's warnings";
    }
  }
}
