// A save killed (SIGKILL) at any write, sync or rename leaves the file whole old or whole
// new, or, for a rewrite in place, a save backup that is whole old, found by every name of
// the file and readable by whoever may read the file; nothing is left unreported. The saving process is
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

// InPlaceSharedGroup: saved by another member of the file's group in a setgid folder;
// InPlaceOtherUser: saved by a user outside that group, whom the file's mode lets write.
enum class TMode { Rename, InPlace, InPlaceReadOnlyFolder, InPlaceSharedGroup, InPlaceOtherUser };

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
  QTest::newRow("rewritten in place (hard link), backup in the state folder") << TMode::InPlace;
  QTest::newRow("rewritten in place, folder not writable, backup in the state folder")
      << TMode::InPlaceReadOnlyFolder;
  QTest::newRow("rewritten in place by another member of a setgid shared folder, backup beside")
      << TMode::InPlaceSharedGroup;
  QTest::newRow("rewritten in place by a user outside the file's group, backup beside without group bits")
      << TMode::InPlaceOtherUser;
}

void TestSaveKill::killed() {
  QFETCH(TMode, mode);
  const bool root = ::geteuid() == 0;
  const bool beside = mode == TMode::InPlaceSharedGroup || mode == TMode::InPlaceOtherUser;
  if (beside && !root)
    QSKIP("only root can set up a file of one user saved by another; not root here");
  const bool stateFolder = mode == TMode::InPlace || mode == TMode::InPlaceReadOnlyFolder;
  QTemporaryDir tmp(QDir::current().filePath(QStringLiteral("savekill-XXXXXX")));
  QVERIFY(tmp.isValid());
  const QString state = tmp.filePath(QStringLiteral("state"));
  QVERIFY(QDir().mkpath(state));
  qputenv("XDG_STATE_HOME", QFile::encodeName(state));
  const QString backups = QString::fromStdString(SaveBackupFolder());
  QStringList wrap; // the helper acts as another user where root would pass every check
  if ((mode == TMode::InPlaceReadOnlyFolder && root) || mode == TMode::InPlaceOtherUser)
    wrap = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                       QStringLiteral("--clear-groups"), QStringLiteral("--")};
  if (mode == TMode::InPlaceSharedGroup)
    wrap = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                       QStringLiteral("--groups=4344"), QStringLiteral("--")};
  if (!wrap.isEmpty()) {
    QCOMPARE(::chmod(Enc(tmp.path()).c_str(), 0755), 0);
    QCOMPARE(::chmod(Enc(state).c_str(), 0777), 0);
  }
  // Runs the helper as the user the saves run as; returns its output.
  auto runHelper = [&](const QStringList &args, const QString &plan, bool &killed) {
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!plan.isEmpty()) {
      env.insert(QStringLiteral("LD_PRELOAD"), FPreload);
      env.insert(QStringLiteral("FAULT_INJECT"), plan);
    }
    helper.setProcessEnvironment(env);
    const QStringList cmd = wrap + QStringList{QStringLiteral(SAVEKILL_HELPER)} + args;
    helper.start(cmd.front(), cmd.mid(1));
    const bool finished = helper.waitForFinished(120000);
    killed = finished && helper.exitStatus() == QProcess::CrashExit;
    const QString out = QString::fromLocal8Bit(helper.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(helper.readAllStandardError());
    if (!finished || (!killed && helper.exitCode() != 0))
      return QStringLiteral("FAILED: ") + plan + QStringLiteral(": ") + out + err;
    return out;
  };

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
  if (stateFolder) { // the backup's own steps: its records, its folder, its completion
    for (int k = 0; k < 5; ++k)
      plans << QStringLiteral("op=sync,kill=1,path=save-backups,after=%1").arg(k);
    for (int k = 0; k < 2; ++k)
      plans << QStringLiteral("op=rename,kill=1,path=save-backups,after=%1").arg(k);
  }

  int kills = 0, halfWritten = 0;
  for (int i = 0; i < plans.size(); ++i) {
    const QString &plan = plans[i];
    const QString dir = tmp.filePath(QStringLiteral("run%1").arg(i));
    QVERIFY(QDir().mkpath(dir));
    const QString path = dir + QStringLiteral("/doc.txt");
    const QString link = dir + QStringLiteral("/second name");
    if (beside) {
      // Shared: files made here take the folder's group, which both users are members
      // of. Otherwise a folder everyone may write.
      QCOMPARE(::chown(Enc(dir).c_str(), 4343, 4344), 0);
      QCOMPARE(::chmod(Enc(dir).c_str(), mode == TMode::InPlaceSharedGroup ? 02775 : 0777), 0);
    }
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
    if (beside) {
      QCOMPARE(::chown(Enc(path).c_str(), 4343, 4344), 0);
      QCOMPARE(::chmod(Enc(path).c_str(), mode == TMode::InPlaceSharedGroup ? 0664 : 0666), 0);
    }

    bool killed = false;
    const QString out = runHelper({path, QStringLiteral("n"), QString::number(newSize)}, plan, killed);
    QVERIFY2(!out.startsWith(QLatin1String("FAILED")), qPrintable(out));
    kills += killed;

    const std::string got = Get(path);
    if (got != oldText && got != newText) {
      ++halfWritten;
      const std::optional<std::string> backup = FindSaveBackup(Enc(path));
      QVERIFY2(backup, qPrintable(plan + QStringLiteral(": the file is neither old nor new, and no backup")));
      const QString copy = QFile::decodeName(QByteArray::fromStdString(*backup));
      QVERIFY2(Get(copy) == oldText, qPrintable(plan + QStringLiteral(": the backup is not the old content")));
      if (stateFolder) { // listed at the start, with its file
        const std::vector<TSaveBackup> all = ListSaveBackups();
        QVERIFY(std::any_of(all.begin(), all.end(), [&](const TSaveBackup &b) {
          return b.FBackup == *backup && b.FTarget == Enc(QFileInfo(path).canonicalFilePath());
        }));
      }
      if (mode == TMode::InPlace) // found through the file's other name as well
        QCOMPARE(FindSaveBackup(Enc(link)), backup);
      if (beside) {
        // The owner, who is told about the copy, may read it: it has the file's group and
        // permissions, no wider; a saver outside the group cannot give the copy that
        // group, and its own group gets nothing.
        struct stat st {};
        QCOMPARE(::stat(Enc(copy).c_str(), &st), 0);
        QCOMPARE(st.st_gid, gid_t(mode == TMode::InPlaceSharedGroup ? 4344 : 65534));
        QCOMPARE(st.st_mode & 07777, mode_t(mode == TMode::InPlaceSharedGroup ? 0664 : 0606));
        QProcess owner;
        owner.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=4343"), QStringLiteral("--regid=4343"),
                                                QStringLiteral("--groups=4344"), QStringLiteral("--"),
                                                QStringLiteral("cat"), copy});
        QVERIFY(owner.waitForFinished(60000));
        QVERIFY2(owner.readAllStandardOutput().toStdString() == oldText,
                 qPrintable(plan + QStringLiteral(": the owner cannot read the backup: ") +
                            owner.readAllStandardError()));
      }
    }
    if (mode == TMode::InPlace)
      QVERIFY(Get(link) == got);

    // Nothing is left in the state folder unreported: what the program lists at its start
    // is all there is (an unfinished backup, of a file not yet touched, is removed).
    if (stateFolder) {
      bool unused = false;
      const QString listedOut = runHelper({QStringLiteral("--list")}, QString(), unused);
      QVERIFY2(!listedOut.startsWith(QLatin1String("FAILED")), qPrintable(listedOut));
      const QStringList listed = listedOut.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
      for (const QString &entry :
           QDir(backups).entryList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString prefix = backups + QLatin1Char('/') + entry + QLatin1Char('/');
        QVERIFY2(std::any_of(listed.begin(), listed.end(), [&](const QString &b) { return b.startsWith(prefix); }),
                 qPrintable(plan + QStringLiteral(": left in the state folder and never reported: ") + entry));
      }
    }

    // The next save, by the same user, works and removes what the killed one left but
    // its backup.
    const QString next = runHelper({path, QStringLiteral("n"), QString::number(newSize)}, QString(), killed);
    QVERIFY2(!next.startsWith(QLatin1String("FAILED")), qPrintable(next));
    QVERIFY(Get(path) == newText);
    const QStringList left = QDir(dir)
                                 .entryList(QDir::Files | QDir::Hidden | QDir::System)
                                 .filter(QRegularExpression(QStringLiteral("^\\.~doc\\.txt\\..*[^~]$")));
    QVERIFY2(left.isEmpty(), qPrintable(plan + QStringLiteral(": left ") + left.join(QLatin1Char(' '))));
  }
  QVERIFY(kills >= plans.size() / 2); // some points lie beyond what this path does
  if (mode != TMode::Rename)
    QVERIFY(halfWritten > 0); // the points did reach the rewrite itself
}

QTEST_MAIN(TestSaveKill)
#include "tst_savekill.moc"
