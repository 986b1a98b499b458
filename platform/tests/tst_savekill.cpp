// A save killed (SIGKILL) at any write, sync or rename leaves the file whole old or whole
// new, or, for a rewrite in place, a save backup that is whole old. The saving process is
// platform_savekill_helper under the fault shim, which kills it at the chosen point.
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include "FileIO.h"
#include "SaveKill.h"

namespace {

enum class TMode { Rename, InPlace, InPlaceReadOnlyFolder };

std::string Enc(const QString &path) { return QFile::encodeName(path).toStdString(); }

std::string Get(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("<unreadable>");
}

// The sanitizer runtime must come first among preloaded libraries.
QString AsanRuntime() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly))
    return {};
  for (const QByteArray &line : maps.readAll().split('\n'))
    if (line.contains("/libasan.so"))
      return QString::fromLocal8Bit(line.mid(line.indexOf('/')));
  return {};
}

} // namespace

Q_DECLARE_METATYPE(TMode)

class TestSaveKill : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void killed_data();
  void killed();

private:
  QTemporaryDir FShimDir;
  QString FPreload;
};

void TestSaveKill::initTestCase() {
  QString shim = qEnvironmentVariable("FAULT_SHIM");
  if (shim.isEmpty() || !QFileInfo::exists(shim)) {
    // Readable by the user the helper may run as.
    QVERIFY(QFile::setPermissions(FShimDir.path(), QFile::permissions(FShimDir.path()) | QFileDevice::ExeOther));
    shim = FShimDir.filePath(QStringLiteral("FaultShim.so"));
    QProcess cc;
    cc.setProcessChannelMode(QProcess::MergedChannels);
    cc.start(QStringLiteral(FAULT_SHIM_BUILDER), {shim});
    QVERIFY2(cc.waitForFinished(120000) && cc.exitCode() == 0, cc.readAll().constData());
  }
  const QString asan = AsanRuntime();
  FPreload = asan.isEmpty() ? shim : asan + QLatin1Char(' ') + shim;
}

void TestSaveKill::killed_data() {
  QTest::addColumn<TMode>("mode");
  QTest::newRow("renamed into place") << TMode::Rename;
  QTest::newRow("rewritten in place (hard link), backup beside") << TMode::InPlace;
  QTest::newRow("rewritten in place, folder not writable, backup in the state folder")
      << TMode::InPlaceReadOnlyFolder;
}

void TestSaveKill::killed() {
  QFETCH(TMode, mode);
  const bool root = ::geteuid() == 0;
  QTemporaryDir tmp(QDir::current().filePath(QStringLiteral("savekill-XXXXXX")));
  QVERIFY(tmp.isValid());
  const QString state = tmp.filePath(QStringLiteral("state"));
  QVERIFY(QDir().mkpath(state));
  qputenv("XDG_STATE_HOME", QFile::encodeName(state));
  QStringList wrap; // the helper acts as another user where root would pass every check
  if (mode == TMode::InPlaceReadOnlyFolder && root) {
    wrap = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                       QStringLiteral("--clear-groups"), QStringLiteral("--")};
    QCOMPARE(::chmod(Enc(tmp.path()).c_str(), 0755), 0);
    QCOMPARE(::chmod(Enc(state).c_str(), 0777), 0);
  }

  const std::size_t oldSize = 1 << 20, newSize = 3 << 19;
  const std::string oldText = SaveKillContent('o', oldSize), newText = SaveKillContent('n', newSize);
  // The bytes the save writes to files named after the document: the new content, and
  // first the backup when in place.
  const std::size_t total = mode == TMode::Rename ? newSize : oldSize + newSize;
  QStringList plans;
  for (std::size_t k = 0; k <= 8; ++k)
    plans << QStringLiteral("op=write,kill=1,path=doc.txt,after=%1").arg(k * total / 8 - (k == 8));
  for (int k = 0; k < 4; ++k)
    plans << QStringLiteral("op=sync,kill=1,path=doc.txt,after=%1").arg(k);
  for (int k = 0; k < 2; ++k)
    plans << QStringLiteral("op=rename,kill=1,path=doc.txt,after=%1").arg(k);

  int kills = 0, halfWritten = 0;
  for (int i = 0; i < plans.size(); ++i) {
    const QString &plan = plans[i];
    const QString dir = tmp.filePath(QStringLiteral("run%1").arg(i));
    QVERIFY(QDir().mkpath(dir));
    const QString path = dir + QStringLiteral("/doc.txt");
    const QString link = dir + QStringLiteral("/second name");
    {
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      QCOMPARE(f.write(oldText.data(), qint64(oldSize)), qint64(oldSize));
    }
    if (mode == TMode::InPlace)
      QCOMPARE(::link(Enc(path).c_str(), Enc(link).c_str()), 0);
    if (mode == TMode::InPlaceReadOnlyFolder) {
      if (root)
        QCOMPARE(::chown(Enc(path).c_str(), 65534, 65534), 0);
      QCOMPARE(::chmod(Enc(dir).c_str(), 0555), 0);
    }

    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), FPreload);
    env.insert(QStringLiteral("FAULT_INJECT"), plan);
    helper.setProcessEnvironment(env);
    helper.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList cmd = wrap + QStringList{QStringLiteral(SAVEKILL_HELPER), path, QStringLiteral("n"),
                                               QString::number(newSize)};
    helper.start(cmd.front(), cmd.mid(1));
    QVERIFY(helper.waitForFinished(120000));
    const bool killed = helper.exitStatus() == QProcess::CrashExit;
    QVERIFY2(killed || helper.exitCode() == 0, qPrintable(plan + QStringLiteral(": ") + helper.readAll()));
    kills += killed;

    const std::string got = Get(path);
    if (got != oldText && got != newText) {
      ++halfWritten;
      const std::optional<std::string> backup = FindSaveBackup(Enc(path));
      QVERIFY2(backup, qPrintable(plan + QStringLiteral(": the file is neither old nor new, and no backup")));
      QVERIFY2(Get(QFile::decodeName(QByteArray::fromStdString(*backup))) == oldText,
               qPrintable(plan + QStringLiteral(": the backup is not the old content")));
      if (mode == TMode::InPlaceReadOnlyFolder) { // listed at the start, with its file
        const std::vector<TSaveBackup> all = ListSaveBackups();
        QVERIFY(std::any_of(all.begin(), all.end(), [&](const TSaveBackup &b) {
          return b.FBackup == *backup && b.FTarget == Enc(QFileInfo(path).canonicalFilePath());
        }));
      }
    }
    if (mode == TMode::InPlace)
      QVERIFY(Get(link) == got);

    // The next save works and removes what the killed one left but its backup.
    if (mode == TMode::InPlaceReadOnlyFolder)
      QCOMPARE(::chmod(Enc(dir).c_str(), 0755), 0);
    WriteWholeFile(Enc(path), newText);
    QVERIFY(Get(path) == newText);
    const QStringList left = QDir(dir)
                                 .entryList(QDir::Files | QDir::Hidden | QDir::System)
                                 .filter(QRegularExpression(QStringLiteral("^\\.~doc\\.txt\\.[A-Za-z0-9]{6}$")));
    QVERIFY2(left.isEmpty(), qPrintable(plan + QStringLiteral(": left ") + left.join(QLatin1Char(' '))));
  }
  QVERIFY(kills >= plans.size() / 2); // some points lie beyond what this path does
  if (mode != TMode::Rename)
    QVERIFY(halfWritten > 0); // the points did reach the rewrite itself
}

QTEST_MAIN(TestSaveKill)
#include "tst_savekill.moc"
