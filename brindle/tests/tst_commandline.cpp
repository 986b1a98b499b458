// The command line: brindle [--help] [--version] [FILE...]. Names reach the program as the
// bytes of argv and open as File > Open opens them.
#include <QtTest>

#include <QLabel>
#include <QProcess>
#include <QTabBar>
#include <QTabWidget>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include "CommandLine.h"
#include "FaultHarness.h"
#include "TestSupport.h"
#include "WorkSpace.h"
#include "WorkSpaceMgr.h"

// Exercises the command line at three depths: the parser called in-process on byte arrays, the
// built program run as a child process, and parsed names handed to a live main window. The data
// functions supply rows whose expected results are compared as bytes wherever file names are
// concerned, since a name need not be valid text. The tests that open files share the global main
// window, the workspace manager and the process code page, so the editor must be started first and
// all of it is put back after each row. The two enums are registered as metatypes because test
// columns carry them.
Q_DECLARE_METATYPE(TCodePage)
Q_DECLARE_METATYPE(TynxCommandLine::TAction)

namespace {

// The vector holds pointers into the byte arrays of args, so args must stay alive during the call.
// The program's own name takes index 0: one argument gives a count of 2.
TynxCommandLine Parse(const QByteArrayList &args) {
  std::vector<const char *> argv{"/usr/bin/brindle"};
  for (const QByteArray &a : args)
    argv.push_back(a.constData());
  return ParseCommandLine(int(argv.size()), argv.data());
}

// Writes a file under a name given as bytes, which need not be UTF-8.
bool WriteRaw(const std::string &path, const std::string &bytes) {
  // The POSIX call takes the name's bytes unchanged; a detour through QString could not carry
  // bytes that are not valid UTF-8.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0)
    return false;
  // A short write counts as failure too, not just -1.
  const bool ok = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
  // The close comes first in the expression, so the descriptor is released even when the write
  // failed.
  return ::close(fd) == 0 && ok;
}

} // namespace

class TestCommandLine : public QObject {
  Q_OBJECT
private slots:
  void cleanup();
  void parse_data();
  void parse();
  void helpAndVersionNeedNoDisplay_data();
  void helpAndVersionNeedNoDisplay();
  void namesOpenAsFileOpenDoes_data();
  void namesOpenAsFileOpenDoes();
  void slotLimitHolds();
};

// Runs after every row, also a failed or skipped one, and after rows that never started an editor.
// The code page is process-wide, so a GBK row would otherwise change how later rows read names.
void TestCommandLine::cleanup() {
  StopEditor();
  SetProcessCodePage(TCodePage::Utf8);
}

void TestCommandLine::parse_data() {
  using A = TynxCommandLine::TAction;
  QTest::addColumn<QByteArrayList>("args");
  QTest::addColumn<TynxCommandLine::TAction>("action");
  QTest::addColumn<QByteArrayList>("files");
  QTest::addColumn<QString>("text"); // a part of what is printed
  QTest::newRow("nothing") << QByteArrayList{} << A::Run << QByteArrayList{} << QString();
  QTest::newRow("two names") << QByteArrayList{"a.txt", "/tmp/b c.txt"} << A::Run
                             << QByteArrayList{"a.txt", "/tmp/b c.txt"} << QString();
  // 0xFF and the pair C0 AF cannot occur in valid UTF-8, so decoding the names to text and
  // encoding them again would alter them. The row demands the same bytes back.
  QTest::newRow("not UTF-8") << QByteArrayList{"/tmp/\xD6\xD0\xFF\x80.txt", "\xC0\xAF"} << A::Run
                             << QByteArrayList{"/tmp/\xD6\xD0\xFF\x80.txt", "\xC0\xAF"} << QString();
  QTest::newRow("chinese") << QByteArrayList{"中文名字测试文件.txt"} << A::Run
                           << QByteArrayList{"中文名字测试文件.txt"} << QString();
  // The first -- ends the options and is dropped; after it everything is a name, even a second --.
  // Five arguments thus give four names.
  QTest::newRow("names after --") << QByteArrayList{"a", "--", "-v", "--", "--help"} << A::Run
                                  << QByteArrayList{"a", "-v", "--", "--help"} << QString();
  QTest::newRow("dash alone is a name") << QByteArrayList{"-"} << A::Run << QByteArrayList{"-"} << QString();
  // Help wins over a name that came before it, and the file list comes back empty.
  QTest::newRow("--help") << QByteArrayList{"a.txt", "--help"} << A::Help << QByteArrayList{}
                          << QStringLiteral("Usage: brindle [options] [FILE...]");
  QTest::newRow("-h") << QByteArrayList{"-h"} << A::Help << QByteArrayList{} << QStringLiteral("--version");
  QTest::newRow("--version") << QByteArrayList{"--version"} << A::Version << QByteArrayList{}
                             << QStringLiteral("brindle 5.0.0\n");
  QTest::newRow("-v") << QByteArrayList{"-v"} << A::Version << QByteArrayList{} << QStringLiteral("brindle 5.0.0\n");
  QTest::newRow("unknown option") << QByteArrayList{"--bogus", "a.txt"} << A::Error << QByteArrayList{}
                                  << QStringLiteral("brindle: Unknown option 'bogus'.");
  // A toolkit option is one word, not letters that would ask for version or help.
  QTest::newRow("-reverse is no -v") << QByteArrayList{"-reverse"} << A::Error << QByteArrayList{}
                                     << QStringLiteral("Unknown option 'reverse'.");
  QTest::newRow("-platformpluginpath is no -h") << QByteArrayList{"-platformpluginpath", "x"} << A::Error
                                                << QByteArrayList{} << QStringLiteral("'platformpluginpath'");
}

void TestCommandLine::parse() {
  QFETCH(QByteArrayList, args);
  QFETCH(TynxCommandLine::TAction, action);
  QFETCH(QByteArrayList, files);
  QFETCH(QString, text);
  const TynxCommandLine cmd = Parse(args);
  QCOMPARE(cmd.FAction, action);
  QByteArrayList got;
  // Order and exact bytes both count, so the names are gathered as byte arrays rather than as
  // text.
  for (const AnsiString &f : cmd.FFiles)
    got << QByteArray::fromStdString(f);
  QCOMPARE(got, files);
  QVERIFY2(cmd.FText.contains(text), qPrintable(cmd.FText));
}

void TestCommandLine::helpAndVersionNeedNoDisplay_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<bool>("display"); // offscreen; else no display at all
  QTest::addColumn<int>("exitCode");
  QTest::addColumn<QString>("out");
  QTest::addColumn<QString>("err");
  QTest::newRow("--help") << QStringList{"--help"} << false << 0 << QStringLiteral("Usage: brindle [options] [FILE...]")
                          << QString();
  QTest::newRow("--version") << QStringList{"--version"} << false << 0 << QStringLiteral("brindle 5.0.0") << QString();
  QTest::newRow("unknown option") << QStringList{"--bogus"} << true << 1 << QString()
                                  << QStringLiteral("Unknown option 'bogus'");
  // The toolkit's own options are the toolkit's.
  QTest::newRow("toolkit option and --version") << QStringList{"-platform", "offscreen", "--version"} << true << 0
                                                << QStringLiteral("brindle 5.0.0") << QString();
}

void TestCommandLine::helpAndVersionNeedNoDisplay() {
  QFETCH(QStringList, args);
  QFETCH(bool, display);
  QFETCH(int, exitCode);
  QFETCH(QString, out);
  QFETCH(QString, err);
  const QString program = QCoreApplication::applicationDirPath() + QLatin1String("/brindle");
  if (!QFileInfo(program).isExecutable())
    QSKIP("the brindle program is not built beside the tests");
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // With these removed, a program that set up its GUI before answering --help would have no
  // display named to connect to.
  for (const char *v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    env.remove(QString::fromLatin1(v));
  if (display)
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  p.setProcessEnvironment(env);
  p.start(program, args);
  // False on a timeout and also when the program could not be started.
  QVERIFY(p.waitForFinished(60000));
  const QString stdOut = QString::fromLocal8Bit(p.readAllStandardOutput());
  const QString stdErr = QString::fromLocal8Bit(p.readAllStandardError());
  // Checked before the exit code, which means nothing after a crash.
  QCOMPARE(p.exitStatus(), QProcess::NormalExit);
  QVERIFY2(p.exitCode() == exitCode, qPrintable(stdOut + stdErr));
  QVERIFY2(stdOut.contains(out), qPrintable(stdOut));
  QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
}

void TestCommandLine::namesOpenAsFileOpenDoes_data() {
  QTest::addColumn<TCodePage>("cp");
  QTest::addColumn<bool>("locale"); // the code page comes from a real zh_CN.GBK locale
  QTest::newRow("UTF-8") << TCodePage::Utf8 << false;
  QTest::newRow("GBK") << TCodePage::Gbk << false;
  QTest::newRow("zh_CN.GBK locale") << TCodePage::Gbk << true;
}

void TestCommandLine::namesOpenAsFileOpenDoes() {
  QFETCH(TCodePage, cp);
  QFETCH(bool, locale);
  // The parent makes the locale, runs the row in a child and returns; the child gets past this
  // test and runs the body below. Without the check each child would start another.
  if (locale && !FaultIsChild()) {
    // The row runs again in a child whose locale is GBK, as the program's users run it.
    QTemporaryDir locales;
    QProcess def;
    def.setProcessChannelMode(QProcess::MergedChannels);
    def.start(QStringLiteral("localedef"), {QStringLiteral("-i"), QStringLiteral("zh_CN"), QStringLiteral("-f"),
                                            QStringLiteral("GBK"), locales.filePath(QStringLiteral("zh_CN.GBK"))});
    if (!def.waitForFinished(120000) || def.exitCode() != 0)
      QSKIP(qPrintable(QLatin1String("cannot make a zh_CN.GBK locale (localedef, Debian: locales): ") +
                       QString::fromLocal8Bit(def.readAll())));
    const QByteArray oldPath = qgetenv("LOCPATH"), oldAll = qgetenv("LC_ALL");
    // LOCPATH tells the C library where to find the new locale, and LC_ALL overrides the other
    // locale variables. Both must be set before the child starts, as it inherits them.
    qputenv("LOCPATH", QFile::encodeName(locales.path()));
    qputenv("LC_ALL", "zh_CN.GBK");
    const TFaultChildResult child = FaultRunRowInChild(TFaultWrap::None, locales.path());
    qputenv("LOCPATH", oldPath);
    qputenv("LC_ALL", oldAll);
    // A skip inside the child is passed on as a skip here, not counted as a pass.
    if (!child.FSkip.isEmpty())
      QSKIP(qPrintable(child.FSkip));
    QVERIFY2(child.FFail.isEmpty(), qPrintable(child.FFail));
    return;
  }
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const std::string base = QFile::encodeName(dir.path()).toStdString() + "/";
  const std::string chinese = base + "中文名字测试文件.txt"; // UTF-8 bytes, as Qt names files
  // In GBK the first two bytes make one character and the last becomes one mark; in UTF-8 none of
  // the three is valid, so the tab shows three marks.
  const std::string notUtf8 = base + "\xD6\xD0\xFF.txt";    // GBK bytes and a stray byte
  const std::string missing = base + "missing.txt";
  const std::string gbkText = "\xD6\xD0\xCE\xC4";             // GBK bytes of two characters
  QVERIFY(WriteRaw(chinese, gbkText));
  QVERIFY(WriteRaw(notUtf8, "plain"));

  TScriptedInterActive *inter = StartEditor(dir);
  if (locale) {
    // Proves that the child really runs under GBK; otherwise the row could pass without testing
    // the locale.
    QCOMPARE(CodePageFromLocale(), TCodePage::Gbk);
    QCOMPARE(QByteArray(nl_langinfo(CODESET)), QByteArray("GBK"));
  }
  SetProcessCodePage(locale ? CodePageFromLocale() : cp);
  QVERIFY(QTest::qWaitForWindowExposed(MainForm));
  // The missing name stands between the two good ones, so a failure that stopped the list would
  // leave one document instead of two.
  const TynxCommandLine cmd = Parse({QByteArray::fromStdString(chinese), QByteArray::fromStdString(missing),
                                     QByteArray::fromStdString(notUtf8)});
  QCOMPARE(cmd.FAction, TynxCommandLine::TAction::Run);
  MainForm->OpenFilesLater(cmd.FFiles);
  QCOMPARE(GWorkSpaceMgr->GetCount(), 0); // once the event loop runs
  QTRY_COMPARE(GWorkSpaceMgr->GetCount(), 2);

  // The one that cannot be read is reported as File > Open reports it.
  QCOMPARE(inter->FMessages.size(), std::size_t(1));
  QCOMPARE(inter->FMessages[0].FText, FormatMsg(SOpenFailed, missing));
  QCOMPARE(inter->FMessages[0].FFlags, 16);
  QVERIFY(inter->FMessages[0].FFailure);
  QCOMPARE(inter->FMessages[0].FFailure->FFileName, missing);
  QCOMPARE(inter->FMessages[0].FFailure->FReason, AnsiString(std::strerror(ENOENT))); // in the locale's words

  // Each tab holds its file under the very bytes given, shown as the dialogs show names.
  auto *tabs = MainForm->pnl_WorkSpace->findChild<QTabWidget *>();
  QCOMPARE(tabs->count(), 2);
  // The twelve-character name is cut to its first three characters, while the shorter name in the
  // other tab is shown whole.
  QCOMPARE(tabs->tabText(0), QStringLiteral("中文名"));
  // A name that is not UTF-8 is read in the locale's code page; a stray byte stays a mark.
  QCOMPARE(tabs->tabText(1),
           cp == TCodePage::Gbk ? QStringLiteral("中\uFFFD.txt") : QStringLiteral("\uFFFD\uFFFD\uFFFD.txt"));
  // The click makes this tab's document the active one, which the checks after it read.
  QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(0).center());
  QCOMPARE(MainForm->StatusText->text(), FileNameToQString(chinese));
  QCOMPARE(GWorkSpaceMgr->GetActiveWorkSpace()->GetFileName(), chinese);
  if (cp == TCodePage::Gbk)
    QCOMPARE(ActiveEditorControl()->toPlainText(), QStringLiteral("中文"));
  QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
  TynxWorkSpace *ws = GWorkSpaceMgr->GetActiveWorkSpace();
  QCOMPARE(ws->GetFileName(), notUtf8);
  QCOMPARE(ActiveEditorControl()->toPlainText(), QStringLiteral("plain"));

  // Saving writes back under the same bytes.
  ActiveEditorControl()->insertPlainText(QStringLiteral("more "));
  // The text went in at the start, where the caret stands after opening, hence "more plain".
  QVERIFY(ws->Save());
  const int fd = ::open(notUtf8.c_str(), O_RDONLY);
  QVERIFY(fd >= 0);
  char buf[64];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  // A failed read returns -1, which as a size would be huge; taken as 0 it gives an empty string
  // and a plain mismatch.
  QCOMPARE(std::string(buf, std::size_t(std::max<ssize_t>(n, 0))), std::string("more plain"));
}

// As with File > Open, names beyond the 128th find no slot and are not reported.
void TestCommandLine::slotLimitHolds() {
  QTemporaryDir dir;
  const QByteArray file = QFile::encodeName(dir.filePath(QStringLiteral("one.txt")));
  WriteBytes(dir.filePath(QStringLiteral("one.txt")), "x");
  TScriptedInterActive *inter = StartEditor(dir);
  QByteArrayList args;
  // The same file is given each time: a repeated name takes a slot of its own, so 130 arguments
  // fill all 128.
  for (int i = 0; i < 130; ++i)
    args << file;
  MainForm->OpenFilesLater(Parse(args).FFiles);
  QTRY_COMPARE(GWorkSpaceMgr->GetCount(), 128);
  QVERIFY(inter->FMessages.empty());
}

// Written out instead of QTEST_MAIN so that the attribute is set before the application object
// exists. That object also removes the toolkit's options from argv before the test runner reads
// it.
int main(int argc, char **argv) {
  QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  QApplication app(argc, argv);
  TestCommandLine t;
  return QTest::qExec(&t, argc, argv);
}

#include "tst_commandline.moc"
