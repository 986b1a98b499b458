// Saving keeps what a file is (owner, group, mode, ACL, attributes, links), refuses links
// that a shared folder makes untrustworthy, copes with long names and the leftovers of
// killed saves, and tells one version of a file from another.
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <acl/libacl.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "FileIO.h"

namespace {

std::string Enc(const QString &path) { return QFile::encodeName(path).toStdString(); }

void Put(const QString &path, const std::string &bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(f.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
}

std::string Get(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return "<unreadable>";
  return f.readAll().toStdString();
}

struct stat Lstat(const QString &path) {
  struct stat st {};
  ::lstat(Enc(path).c_str(), &st);
  return st;
}

// The access ACL as text, or "" for none beyond the mode.
QString AclText(const QString &path) {
  acl_t acl = ::acl_get_file(Enc(path).c_str(), ACL_TYPE_ACCESS);
  if (!acl)
    return QStringLiteral("<error>");
  QString out;
  if (::acl_equiv_mode(acl, nullptr) != 0) {
    char *text = ::acl_to_any_text(acl, nullptr, ',', 0);
    out = QString::fromLatin1(text);
    ::acl_free(text);
  }
  ::acl_free(acl);
  return out;
}

// Sets an ACL given as text; 0 or the errno (EINVAL for text that is no ACL).
int SetAcl(const QString &path, acl_type_t type, const QString &text) {
  acl_t a = ::acl_from_text(text.toLatin1().constData());
  if (!a)
    return EINVAL;
  const int err = ::acl_set_file(Enc(path).c_str(), type, a) == 0 ? 0 : errno;
  ::acl_free(a);
  return err;
}

QByteArray Xattr(const QString &path, const char *name) {
  char buf[256];
  const ssize_t n = ::getxattr(Enc(path).c_str(), name, buf, sizeof buf);
  return n < 0 ? QByteArray("<none>") : QByteArray(buf, int(n));
}

// What a save killed while it writes leaves behind: a child process starts saving path and
// dies in the middle.
void KilledSave(const QString &path) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    try {
      WriteFileFrom(Enc(path), [](const TFileFeed &feed) {
        feed("half of the new text");
        ::_exit(0);
      });
    } catch (...) {
    }
    ::_exit(1);
  }
  int status = 0;
  QCOMPARE(::waitpid(pid, &status, 0), pid);
  QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Hidden entries of dir whose name starts with ".~": temporary files and backups.
QStringList Leftovers(const QString &dir) {
  return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(QRegularExpression("^\\.~"));
}

} // namespace

class TestFileIO : public QObject {
  Q_OBJECT
private slots:
  void init();
  void stamps();
  void keepsIdentity_data();
  void keepsIdentity();
  void longNames_data();
  void longNames();
  void staleTemps();
  void links_data();
  void links();
  void newFileMode_data();
  void newFileMode();
  void reasons_data();
  void reasons();
  void backupsInStateFolder();

private:
  std::unique_ptr<QTemporaryDir> FTmp;
  QString P(const QString &name) const { return FTmp->filePath(name); }
};

void TestFileIO::init() {
  // The build tree, not /tmp: a tmpfs may not hold user attributes.
  FTmp = std::make_unique<QTemporaryDir>(QDir::current().filePath(QStringLiteral("fileio-XXXXXX")));
  QVERIFY(FTmp->isValid());
  qputenv("XDG_STATE_HOME", QFile::encodeName(P(QStringLiteral("state"))));
}

void TestFileIO::stamps() {
  const QString path = P(QStringLiteral("doc.txt"));
  QVERIFY(StampOf(Enc(path)).Empty());
  QVERIFY(StampOf(Enc(P(QStringLiteral("no/such/doc.txt")))).Empty());

  const TFileStamp written = WriteWholeFile(Enc(path), "first");
  QVERIFY(!written.Empty());
  QCOMPARE(written, StampOf(Enc(path)));
  QCOMPARE(written.FSize, 5);
  {
    TFileReader reader(Enc(path));
    QCOMPARE(reader.Stamp(), written);
  }
  // Through a link: the file it names.
  QCOMPARE(::symlink("doc.txt", Enc(P(QStringLiteral("link.txt"))).c_str()), 0);
  QCOMPARE(StampOf(Enc(P(QStringLiteral("link.txt")))), written);

  // The same size and second but another nanosecond is another version.
  struct timespec times[2] = {{0, UTIME_OMIT}, {written.FMtimeSec, (written.FMtimeNsec + 1) % 1000000000}};
  QCOMPARE(::utimensat(AT_FDCWD, Enc(path).c_str(), times, 0), 0);
  QVERIFY(StampOf(Enc(path)) != written);

  const TFileStamp second = WriteWholeFile(Enc(path), "second!");
  QCOMPARE(second, StampOf(Enc(path)));
  QVERIFY(second != written);
  QCOMPARE(second.FSize, 7);

  // Rewritten in place at the same size with the modification time put back: the inode
  // change time, which no program can set back, tells it apart.
  ::usleep(20000); // a clock tick later, on file systems with coarse times
  Put(path, "SECOND!");
  struct timespec back[2] = {{0, UTIME_OMIT}, {second.FMtimeSec, second.FMtimeNsec}};
  QCOMPARE(::utimensat(AT_FDCWD, Enc(path).c_str(), back, 0), 0);
  const struct stat now = Lstat(path);
  QCOMPARE(now.st_ino, ino_t(second.FIno));
  QCOMPARE(std::int64_t(now.st_size), second.FSize);
  QCOMPARE(std::int64_t(now.st_mtim.tv_nsec), second.FMtimeNsec);
  QVERIFY(StampOf(Enc(path)) != second);
}

void TestFileIO::keepsIdentity_data() {
  QTest::addColumn<QString>("acl");      // empty: none
  QTest::addColumn<bool>("attribute");   // user.tag set
  QTest::addColumn<int>("mode");
  QTest::addColumn<bool>("hardLink");    // a second name: rewritten in place
  QTest::newRow("plain 0640") << QString() << false << 0640 << false;
  QTest::newRow("0604, others but not group") << QString() << false << 0604 << false;
  QTest::newRow("ACL u:4343:rw") << QStringLiteral("u::rw-,u:4343:rw-,g::r--,m::rw-,o::---") << false << 0640 << false;
  QTest::newRow("ACL with a narrow mask") << QStringLiteral("u::rw-,u:4343:rw-,g::r--,m::r--,o::---") << false << 0640
                                          << false;
  QTest::newRow("extended attribute") << QString() << true << 0640 << false;
  QTest::newRow("ACL and attribute") << QStringLiteral("u::rw-,u:4343:rw-,g::r--,m::rw-,o::---") << true << 0640
                                     << false;
  QTest::newRow("ACL and attribute, hard-linked") << QStringLiteral("u::rw-,u:4343:rw-,g::r--,m::rw-,o::---") << true
                                                  << 0640 << true;
}

void TestFileIO::keepsIdentity() {
  QFETCH(QString, acl);
  QFETCH(bool, attribute);
  QFETCH(int, mode);
  QFETCH(bool, hardLink);
  const QString path = P(QStringLiteral("doc.txt"));
  Put(path, "old text\n");
  QCOMPARE(::chmod(Enc(path).c_str(), mode_t(mode)), 0);
  if (!acl.isEmpty()) {
    const int err = SetAcl(path, ACL_TYPE_ACCESS, acl);
    if (err == ENOTSUP || err == EOPNOTSUPP)
      QSKIP("this file system holds no ACLs");
    QCOMPARE(err, 0);
  }
  if (attribute) {
    if (::setxattr(Enc(path).c_str(), "user.tag", "blue", 4, 0) != 0) {
      QVERIFY2(errno == ENOTSUP || errno == EOPNOTSUPP, std::strerror(errno));
      QSKIP("this file system holds no user attributes");
    }
  }
  if (hardLink)
    QCOMPARE(::link(Enc(path).c_str(), Enc(P(QStringLiteral("second name.txt"))).c_str()), 0);
  const struct stat before = Lstat(path);
  const QString aclBefore = AclText(path);

  WriteWholeFile(Enc(path), "new text, longer than the old\n");

  QCOMPARE(Get(path), std::string("new text, longer than the old\n"));
  const struct stat after = Lstat(path);
  QCOMPARE(after.st_mode, before.st_mode); // with an ACL the group bits are its mask
  QCOMPARE(after.st_uid, before.st_uid);
  QCOMPARE(after.st_gid, before.st_gid);
  QCOMPARE(AclText(path), aclBefore);
  if (attribute)
    QCOMPARE(Xattr(path, "user.tag"), QByteArray("blue"));
  if (hardLink) {
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(Get(P(QStringLiteral("second name.txt"))), Get(path));
  } else {
    QVERIFY(after.st_ino != before.st_ino); // renamed into place
  }
  QCOMPARE(Leftovers(FTmp->path()), QStringList()); // no temporary file, no backup
  QVERIFY(!FindSaveBackup(Enc(path)));
}

void TestFileIO::longNames_data() {
  QTest::addColumn<int>("length");
  QTest::addColumn<QString>("letter"); // in UTF-8: 1 or 3 bytes
  for (int n : {200, 245, 246, 247, 250, 255})
    QTest::addRow("%d bytes", n) << n << QStringLiteral("a");
  QTest::newRow("255 bytes of 3-byte characters") << 255 << QStringLiteral("\u6587");
}

void TestFileIO::longNames() {
  QFETCH(int, length);
  QFETCH(QString, letter);
  const QByteArray one = letter.toUtf8();
  const QString name = QString::fromUtf8(one.repeated(length / one.size()));
  QCOMPARE(name.toUtf8().size(), length);
  const QString path = P(name);
  const QString other = P(name.left(name.size() - 1) + QStringLiteral("b")); // alike but for the end

  // New, then replaced by rename, then rewritten in place (with a backup of the same name).
  WriteWholeFile(Enc(path), "one");
  WriteWholeFile(Enc(other), "other");
  WriteWholeFile(Enc(path), "two");
  QCOMPARE(::link(Enc(path).c_str(), Enc(P(QStringLiteral("link"))).c_str()), 0);
  WriteWholeFile(Enc(path), "three");
  QCOMPARE(Get(path), std::string("three"));
  QCOMPARE(Get(P(QStringLiteral("link"))), std::string("three"));
  QCOMPARE(Get(other), std::string("other"));
  QCOMPARE(Leftovers(FTmp->path()), QStringList());
}

void TestFileIO::staleTemps() {
  const QString dir = FTmp->path();
  const QString path = P(QStringLiteral("doc.txt"));
  Put(path, "old");
  // Two saves killed while writing, a third that still runs (it holds its file locked).
  KilledSave(path);
  const QStringList first = Leftovers(dir);
  QCOMPARE(first.size(), 1);
  KilledSave(path);
  QStringList second = Leftovers(dir);
  second.removeAll(first[0]);
  QCOMPARE(second.size(), 1);
  KilledSave(path);
  QStringList busy = Leftovers(dir);
  busy.removeAll(first[0]);
  busy.removeAll(second[0]);
  QCOMPARE(busy.size(), 1);
  const int lock = ::open(Enc(P(busy[0])).c_str(), O_RDONLY);
  QVERIFY(lock >= 0);
  QCOMPARE(::flock(lock, LOCK_EX), 0);
  QStringList expected = busy;
  // The user's own files that look alike, and a save backup (the user's to look at).
  const QString backup =
      QFileInfo(QFile::decodeName(QByteArray::fromStdString(SaveBackupBesideName(Enc(path), "Ab3dE9")))).fileName();
  const QStringList userFiles = {QStringLiteral(".~doc.txt.backup"), QStringLiteral(".~doc.txt.Ab3dE9"),
                                 QStringLiteral(".~doc.txt.Ab3dE9-00000000"), QStringLiteral(".~doc.txt.Ab3d"),
                                 QStringLiteral(".~other.txt.Ab3dE9"), backup};
  for (const QString &name : userFiles) {
    Put(P(name), "the user's own");
    QCOMPARE(::chmod(Enc(P(name)).c_str(), 0600), 0);
    expected << name;
  }
  if (::geteuid() == 0) { // another user's killed save: not this program's to remove
    KilledSave(path);
    QStringList theirs = Leftovers(dir);
    for (const QString &known : first + second + expected)
      theirs.removeAll(known);
    QCOMPARE(theirs.size(), 1);
    QCOMPARE(::chown(Enc(P(theirs[0])).c_str(), 4343, 4343), 0);
    expected << theirs;
  }
  expected.sort();

  WriteWholeFile(Enc(path), "new");
  ::close(lock);
  QCOMPARE(Get(path), std::string("new"));
  QStringList left = Leftovers(dir);
  left.sort();
  QCOMPARE(left, expected);
  for (const QString &name : userFiles)
    QCOMPARE(Get(P(name)), std::string("the user's own"));
}

void TestFileIO::links_data() {
  QTest::addColumn<bool>("sticky");     // the link lies in a sticky folder that all may write
  QTest::addColumn<int>("linkOwner");   // -1: this user
  QTest::addColumn<int>("folderOwner"); // -1: this user
  QTest::addColumn<bool>("toFolder");   // a link to the folder the file is saved in
  QTest::addColumn<bool>("missing");    // the file does not exist yet
  QTest::addColumn<QString>("refusal"); // empty: the save goes through the link
  const QString kept = QStringLiteral("The symbolic link belongs to another user in a shared folder and is not followed");
  const QString dangling =
      QStringLiteral("The symbolic link points to a file that does not exist; it is not created through the link");
  QTest::newRow("own link in a private folder") << false << -1 << -1 << false << false << QString();
  QTest::newRow("own link in a sticky shared folder") << true << -1 << 4343 << false << false << QString();
  QTest::newRow("folder owner's link in a sticky shared folder") << true << 4343 << 4343 << false << false << QString();
  QTest::newRow("another user's link in a private folder") << false << 4344 << -1 << false << false << QString();
  QTest::newRow("another user's link in a sticky shared folder") << true << 4344 << 4343 << false << false << kept;
  QTest::newRow("dangling link") << false << -1 << -1 << false << true << dangling;
  QTest::newRow("another user's dangling link in a sticky shared folder")
      << true << 4344 << 4343 << false << true << kept;
  QTest::newRow("own folder link in a sticky shared folder") << true << -1 << 4343 << true << false << QString();
  QTest::newRow("another user's folder link in a private folder, new file")
      << false << 4344 << -1 << true << true << QString();
  QTest::newRow("another user's folder link in a sticky shared folder") << true << 4344 << 4343 << true << false
                                                                        << kept;
  QTest::newRow("another user's folder link in a sticky shared folder, new file")
      << true << 4344 << 4343 << true << true << kept;
}

void TestFileIO::links() {
  QFETCH(bool, sticky);
  QFETCH(int, linkOwner);
  QFETCH(int, folderOwner);
  QFETCH(bool, toFolder);
  QFETCH(bool, missing);
  QFETCH(QString, refusal);
  if ((linkOwner >= 0 || folderOwner >= 0) && ::geteuid() != 0)
    QSKIP("only root can give a link or a folder to another user; not root here");
  const QString shared = P(QStringLiteral("shared"));
  const QString elsewhere = P(QStringLiteral("elsewhere"));
  QVERIFY(QDir().mkpath(shared));
  QVERIFY(QDir().mkpath(elsewhere));
  QCOMPARE(::chmod(Enc(shared).c_str(), sticky ? 01777 : 0755), 0);
  const QString victim = elsewhere + QStringLiteral("/doc.txt");
  if (!missing)
    Put(victim, "precious");
  // Saved as shared/doc.txt (a link to the file) or shared/docs/doc.txt (a link to its folder).
  const QString link = shared + (toFolder ? QStringLiteral("/docs") : QStringLiteral("/doc.txt"));
  const QString saved = toFolder ? link + QStringLiteral("/doc.txt") : link;
  QCOMPARE(::symlink(Enc(toFolder ? elsewhere : victim).c_str(), Enc(link).c_str()), 0);
  if (linkOwner >= 0)
    QCOMPARE(::lchown(Enc(link).c_str(), uid_t(linkOwner), gid_t(linkOwner)), 0);
  if (folderOwner >= 0)
    QCOMPARE(::chown(Enc(shared).c_str(), uid_t(folderOwner), gid_t(folderOwner)), 0);

  if (refusal.isEmpty()) {
    WriteWholeFile(Enc(saved), "saved");
    QCOMPARE(Get(victim), std::string("saved"));
    QVERIFY(S_ISLNK(Lstat(link).st_mode));
    return;
  }
  try {
    WriteWholeFile(Enc(saved), "saved");
    QFAIL("the save went through the link");
  } catch (const EFileError &e) {
    QCOMPARE(QString::fromStdString(e.Reason()), refusal);
    QCOMPARE(e.Path(), Enc(saved));
  }
  QVERIFY(S_ISLNK(Lstat(link).st_mode));
  if (missing)
    QVERIFY(!QFileInfo::exists(victim));
  else
    QCOMPARE(Get(victim), std::string("precious"));
  QCOMPARE(QDir(elsewhere).entryList(QDir::Files | QDir::Hidden), missing ? QStringList() : QStringList{QStringLiteral("doc.txt")});
}

void TestFileIO::newFileMode_data() {
  QTest::addColumn<QString>("defaultAcl"); // of the folder; empty: none
  QTest::addColumn<int>("mask");           // the umask
  QTest::newRow("umask 022") << QString() << 022;
  QTest::newRow("umask 077") << QString() << 077;
  QTest::newRow("default ACL, umask 022") << QStringLiteral("u::rwx,g::rwx,o::r-x") << 022;
  QTest::newRow("default ACL with a named user, umask 077")
      << QStringLiteral("u::rwx,u:4343:rwx,g::r-x,m::rwx,o::---") << 077;
}

// A file made by Save As gets the permissions any program's new file gets in that folder.
void TestFileIO::newFileMode() {
  QFETCH(QString, defaultAcl);
  QFETCH(int, mask);
  const QString folder = P(QStringLiteral("shared"));
  QVERIFY(QDir().mkpath(folder));
  if (!defaultAcl.isEmpty()) {
    const int err = SetAcl(folder, ACL_TYPE_DEFAULT, defaultAcl);
    if (err == ENOTSUP || err == EOPNOTSUPP)
      QSKIP("this file system holds no ACLs");
    QCOMPARE(err, 0);
  }
  const mode_t saved = ::umask(mode_t(mask));
  const QString other = folder + QStringLiteral("/by another program.txt");
  const int fd = ::open(Enc(other).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  const QString mine = folder + QStringLiteral("/saved.txt");
  try {
    WriteWholeFile(Enc(mine), "text");
  } catch (...) {
    ::umask(saved);
    throw;
  }
  ::umask(saved);
  QVERIFY(fd >= 0);
  ::close(fd);
  QCOMPARE(Lstat(mine).st_mode, Lstat(other).st_mode);
  QCOMPARE(AclText(mine), AclText(other));
}

void TestFileIO::reasons_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("reason");
  QTest::newRow("missing folder") << QStringLiteral("missing") << QStringLiteral("No such file or directory");
  QTest::newRow("a folder") << QStringLiteral("folder") << QStringLiteral("Is a directory");
  QTest::newRow("a FIFO") << QStringLiteral("fifo") << QStringLiteral("Not a regular file");
  QTest::newRow("read-only file") << QStringLiteral("readonly") << QStringLiteral("Permission denied");
  QTest::newRow("file size limit, new file") << QStringLiteral("limit") << QStringLiteral("File too large");
  QTest::newRow("file size limit, in place") << QStringLiteral("limit in place") << QStringLiteral("File too large");
}

void TestFileIO::reasons() {
  QFETCH(QString, kind);
  QFETCH(QString, reason);
  QString path = P(QStringLiteral("doc.txt"));
  const std::string old = "old content\n";
  Put(path, old);
  struct rlimit saved {};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  if (kind == QLatin1String("missing")) {
    path = P(QStringLiteral("no/doc.txt"));
  } else if (kind == QLatin1String("folder")) {
    path = FTmp->path();
  } else if (kind == QLatin1String("fifo")) {
    path = P(QStringLiteral("pipe"));
    QCOMPARE(::mkfifo(Enc(path).c_str(), 0644), 0);
  } else if (kind == QLatin1String("readonly")) {
    QCOMPARE(::chmod(Enc(path).c_str(), 0444), 0);
  } else {
    if (kind.endsWith(QLatin1String("in place")))
      QCOMPARE(::link(Enc(path).c_str(), Enc(P(QStringLiteral("second"))).c_str()), 0);
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
  }
  QString got;
  try {
    WriteWholeFile(Enc(path), std::string(100 * 1024, 'x'));
  } catch (const EFileError &e) {
    got = QString::fromStdString(e.Reason());
    QCOMPARE(e.Path(), Enc(path));
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  QCOMPARE(got, reason);
  QCOMPARE(Get(P(QStringLiteral("doc.txt"))), old);
  QCOMPARE(Leftovers(FTmp->path()), QStringList());
}

void TestFileIO::backupsInStateFolder() {
  // The folder of the file is not writable, so a backup would go to the state folder;
  // one left there by an interrupted save is found by its file, and listed.
  const QString folder = QString::fromStdString(SaveBackupFolder());
  QVERIFY(folder.startsWith(P(QStringLiteral("state/"))));
  QVERIFY(ListSaveBackups().empty());
  const QString path = P(QStringLiteral("doc.txt"));
  Put(path, "text");
  QVERIFY(!FindSaveBackup(Enc(path)));

  // An unfinished backup (its save was killed while copying, before the file was touched)
  // is not reported but removed; one that a running save holds stays.
  const QString unfinished = folder + QStringLiteral("/.part-Qw12Er");
  const QString running = folder + QStringLiteral("/.part-Ty34Ui");
  for (const QString &part : {unfinished, running}) {
    QVERIFY(QDir().mkpath(part));
    Put(part + QStringLiteral("/target"), Enc(QFileInfo(path).canonicalFilePath()));
    Put(part + QStringLiteral("/doc.txt~"), "te");
  }
  const int hold = ::open(Enc(running).c_str(), O_RDONLY | O_DIRECTORY);
  QVERIFY(hold >= 0);
  QCOMPARE(::flock(hold, LOCK_EX), 0);
  QVERIFY(ListSaveBackups().empty());
  QVERIFY(!FindSaveBackup(Enc(path)));
  QVERIFY(!QFileInfo::exists(unfinished));
  QVERIFY(QFileInfo::exists(running + QStringLiteral("/doc.txt~")));
  ::close(hold);

  const QString one = folder + QStringLiteral("/Ab12Cd");
  QVERIFY(QDir().mkpath(one));
  Put(one + QStringLiteral("/doc.txt~"), "old text");
  Put(one + QStringLiteral("/target"), Enc(QFileInfo(path).canonicalFilePath()));
  const std::vector<TSaveBackup> all = ListSaveBackups();
  QCOMPARE(all.size(), std::size_t(1));
  QCOMPARE(all[0].FTarget, Enc(QFileInfo(path).canonicalFilePath()));
  QCOMPARE(all[0].FBackup, Enc(one + QStringLiteral("/doc.txt~")));
  QVERIFY(!QFileInfo::exists(running)); // no longer held
  QCOMPARE(FindSaveBackup(Enc(path)), std::optional<std::string>(Enc(one + QStringLiteral("/doc.txt~"))));
  // Through a link, and by a name with "." in it, the same file.
  QCOMPARE(::symlink("doc.txt", Enc(P(QStringLiteral("link"))).c_str()), 0);
  QCOMPARE(FindSaveBackup(Enc(P(QStringLiteral("link")))), FindSaveBackup(Enc(path)));
  QCOMPARE(FindSaveBackup(Enc(FTmp->path() + QStringLiteral("/./doc.txt"))), FindSaveBackup(Enc(path)));
  QVERIFY(!FindSaveBackup(Enc(P(QStringLiteral("other.txt")))));

  // A hard-linked file: found by any of its names, through the device and inode recorded.
  const QString linked = P(QStringLiteral("linked.txt"));
  const QString otherName = P(QStringLiteral("sub/other name.txt"));
  Put(linked, "text");
  QVERIFY(QDir().mkpath(P(QStringLiteral("sub"))));
  QCOMPARE(::link(Enc(linked).c_str(), Enc(otherName).c_str()), 0);
  const struct stat st = Lstat(linked);
  const QString two = folder + QStringLiteral("/Ef34Gh");
  QVERIFY(QDir().mkpath(two));
  Put(two + QStringLiteral("/linked.txt~"), "old text");
  Put(two + QStringLiteral("/target"), Enc(QFileInfo(linked).canonicalFilePath()));
  Put(two + QStringLiteral("/file"), std::to_string(st.st_dev) + " " + std::to_string(st.st_ino));
  const std::optional<std::string> byOther = FindSaveBackup(Enc(otherName));
  QCOMPARE(byOther, std::optional<std::string>(Enc(two + QStringLiteral("/linked.txt~"))));
  QCOMPARE(FindSaveBackup(Enc(linked)), byOther);
  QCOMPARE(ListSaveBackups().size(), std::size_t(2));

  // Beside the file: found for that file only, and only under a name a save gives.
  const std::string beside = SaveBackupBesideName(Enc(P(QStringLiteral("other.txt"))), "Zx81Qw");
  QVERIFY(QFileInfo(QString::fromStdString(beside)).fileName().startsWith(QLatin1String(".~other.txt.Zx81Qw-")));
  Put(QString::fromStdString(beside), "old other");
  QCOMPARE(FindSaveBackup(Enc(P(QStringLiteral("other.txt")))), std::optional<std::string>(beside));
  Put(P(QStringLiteral(".~third.txt.backup~")), "the user's own");
  Put(P(QStringLiteral(".~third.txt.Zx81Qw-00000000~")), "the user's own");
  QVERIFY(!FindSaveBackup(Enc(P(QStringLiteral("third.txt")))));
  QCOMPARE(ListSaveBackups().size(), std::size_t(2));
}

QTEST_MAIN(TestFileIO)
#include "tst_fileio.moc"
