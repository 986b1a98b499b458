// Saving and opening through the real main window while the system fails underneath:
// a full disk, short writes, failing sync and rename, read-only files and file systems,
// links (planted ones, to files and to folders, and dangling ones), another user's file, shared groups, a bind-mounted
// file, files and folders that vanish, read errors, FIFOs and devices.
// Every failed save must leave the file on disk byte-identical, say so clearly, and keep
// the document open with its text and modified state; the program goes on working.
#include <QApplication>
#include <QTabWidget>
#include <QtTest>

#include <fcntl.h>
#include <functional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FaultHarness.h"
#include "FileIO.h"
#include "GlobalObject.h"
#include "MultiLan.h"
#include "TestSupport.h"
#include "TextView.h"
#include "UMainForm.h"
#include "WorkSpace.h"
#include "WorkSpaceMgr.h"

namespace {

// Each kind steers three places in save(): the switch that prepares the file, the switch that
// brings in the fault, and the checks afterwards. A kind with no case of its own falls to the
// empty default there, so a new one needs a row in save_data() and a look at all three, and at the
// lists behind `big` and modeChanged.
enum class TSave {
  DiskFullFirstByte,
  DiskFullMiddle,
  DiskFullInPlace,
  ShortWrite,
  ShortWriteInPlace,
  WriteErrorMiddle,
  WriteErrorOnceInPlace,
  FailingSync,
  FailingRename,
  ReadOnlyFileRoot,
  ReadOnlyFileUser,
  ReadOnlyFileSystem,
  ReadOnlyDirExisting,
  SymbolicLink,
  HardLink,
  OtherUsersFile,
  FileDisappears,
  FolderDisappears,
  BindMounted,
  GroupOfSetgidFolder,
  OneOfTheUsersGroups,
};

enum class TSaveAs { MissingDirectory, TargetIsDirectory, ReadOnlyDirectory, PlantedLink, PlantedFolderLink, DanglingLink };

enum class TOpen { ReadErrorMiddle, Fifo, CharDevice, Directory };

// FSt means something only when FOk is true; after a failed call it holds the zeros it started
// with.
struct TStat {
  bool FOk = false;
  struct stat FSt {};
};

// With follow false a symbolic link is examined itself; otherwise the result describes the file it
// leads to.
TStat StatOf(const QString &path, bool follow = true) {
  TStat s;
  const QByteArray p = QFile::encodeName(path);
  s.FOk = (follow ? ::stat(p.constData(), &s.FSt) : ::lstat(p.constData(), &s.FSt)) == 0;
  return s;
}

// A line takes 15 bytes beside the prefix and the number, so 2000 "old" lines come to 42,890 bytes
// and 6000 "new" ones to 130,890. The limits and fault offsets in save() are chosen between such
// sizes. The closing line break lets appended text start on a line of its own.
std::string Lines(const char *prefix, int count) {
  std::string s;
  for (int i = 0; i < count; ++i)
    s += std::string(prefix) + " line " + std::to_string(i) + " \xE6\x96\x87\xE5\xAD\x97\r\n";
  return s;
}

} // namespace

// QTest keeps the values of a row by their metatype, so the enums must be declared here before
// addColumn and QFETCH use them.
Q_DECLARE_METATYPE(TSave)
Q_DECLARE_METATYPE(TSaveAs)
Q_DECLARE_METATYPE(TOpen)
Q_DECLARE_METATYPE(TFaultWrap)

class TestFaults : public QObject {
  Q_OBJECT
private slots:
  void init();
  void cleanup();

  void save_data();
  void save();
  void saveAs_data();
  void saveAs();
  void open_data();
  void open();

private:
  TMainForm &F() { return *MainForm; }
  TScriptedInterActive &Inter() { return *FInter; }
  TTextView *ActiveControl() { return ActiveEditorControl(); }
  // The text the user added, typed into the active document.
  void Edit(const std::string &text);
  void ExpectOneMessage(const AnsiString &text);

  std::unique_ptr<QTemporaryDir> FTmp;
  // Set only in the child process and null in the parent, so Inter() may be used only after
  // FAULT_RUN_ROW_IN_CHILD.
  TScriptedInterActive *FInter = nullptr;
};

// Runs before each row, in the parent as well as in the child. The parent gets only the temporary
// folder; the editor starts where the row is really carried out, under that row's user, mounts or
// shim.
void TestFaults::init() {
  FTmp = std::make_unique<QTemporaryDir>();
  QVERIFY(FTmp->isValid());
  if (!FaultIsChild())
    return;
  FInter = StartEditor(*FTmp);
  QVERIFY(QTest::qWaitForWindowExposed(&F()));
}

// The editor stops first, while the folder it was started with still exists.
void TestFaults::cleanup() {
  StopEditor();
  FInter = nullptr;
  FTmp.reset();
}


// Appends at the end of the document, so the expected file is simply the old bytes followed by the
// new ones. Line breaks go in as "\n" and are expected back as "\r\n" in the file: "more\r\n" is
// inserted as five characters and saved as six bytes.
void TestFaults::Edit(const std::string &text) {
  TTextView *c = ActiveControl();
  c->setCaret(c->characterCount());
  QString s = AnsiToQString(text);
  s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  c->insertPlainText(s);
}

// Clears the list after checking it, so that a later check for an empty list sees only what came
// after this message.
void TestFaults::ExpectOneMessage(const AnsiString &text) {
  QCOMPARE(Inter().FMessages.size(), std::size_t(1));
  QCOMPARE(Inter().FMessages[0].FText, text);
  QCOMPARE(Inter().FMessages[0].FFlags, 16);
  Inter().FMessages.clear();
}

void TestFaults::save_data() {
  QTest::addColumn<TSave>("kind");
  QTest::addColumn<TFaultWrap>("wrap");
  QTest::addColumn<bool>("saves"); // the fault leaves saving possible (links, vanished file)

  QTest::newRow("disk full at the first byte") << TSave::DiskFullFirstByte << TFaultWrap::MountNs << false;
  QTest::newRow("disk full in the middle") << TSave::DiskFullMiddle << TFaultWrap::MountNs << false;
  QTest::newRow("disk full, hard-linked file written in place")
      << TSave::DiskFullInPlace << TFaultWrap::MountNs << false;
  QTest::newRow("short write (file size limit)") << TSave::ShortWrite << TFaultWrap::None << false;
  QTest::newRow("short write, in place") << TSave::ShortWriteInPlace << TFaultWrap::None << false;
  QTest::newRow("write error in the middle") << TSave::WriteErrorMiddle << TFaultWrap::Shim << false;
  QTest::newRow("write error once, in place") << TSave::WriteErrorOnceInPlace << TFaultWrap::Shim << false;
  QTest::newRow("failing sync") << TSave::FailingSync << TFaultWrap::Shim << false;
  QTest::newRow("failing rename") << TSave::FailingRename << TFaultWrap::Shim << false;
  // Mode 0444 does not normally stop root in the kernel, so this row expects the editor itself to
  // respect the mode.
  QTest::newRow("read-only file, saved by root") << TSave::ReadOnlyFileRoot << TFaultWrap::None << false;
  QTest::newRow("read-only file, saved by a user") << TSave::ReadOnlyFileUser << TFaultWrap::Nobody << false;
  QTest::newRow("read-only file system") << TSave::ReadOnlyFileSystem << TFaultWrap::MountNs << false;
  // The folder's mode forbids making or renaming files in it, but the file itself can still be
  // written. It runs as an ordinary user because root would not be held back by the mode.
  QTest::newRow("writable file in a read-only folder")
      << TSave::ReadOnlyDirExisting << TFaultWrap::Nobody << true;
  QTest::newRow("symbolic link written through") << TSave::SymbolicLink << TFaultWrap::None << true;
  QTest::newRow("hard link: both names see the new text") << TSave::HardLink << TFaultWrap::None << true;
  QTest::newRow("another user's file saved by root") << TSave::OtherUsersFile << TFaultWrap::None << true;
  QTest::newRow("file gone between opening and saving") << TSave::FileDisappears << TFaultWrap::None << true;
  QTest::newRow("folder gone between opening and saving") << TSave::FolderDisappears << TFaultWrap::None << false;
  QTest::newRow("bind-mounted file: rewritten in place") << TSave::BindMounted << TFaultWrap::MountNs << true;
  QTest::newRow("file of the group of a setgid folder: renamed")
      << TSave::GroupOfSetgidFolder << TFaultWrap::NobodyInGroup << true;
  QTest::newRow("file of another of the user's groups: renamed")
      << TSave::OneOfTheUsersGroups << TFaultWrap::NobodyInGroup << true;
}

// Prepares a file, opens it through the menu, adds text, brings in the fault and saves. Rows that
// can still save check the result and return; the others check that nothing was lost, remove the
// cause and save again with the same command.
void TestFaults::save() {
  QFETCH(TSave, kind);
  QFETCH(TFaultWrap, wrap);
  QFETCH(bool, saves);
  FAULT_RUN_ROW_IN_CHILD(wrap, FTmp->path());

  // Asked in the child, so it tells the user the row runs as and not the one who started the
  // tests.
  const bool root = ::geteuid() == 0;
  if (kind == TSave::OtherUsersFile && !root)
    QSKIP("only root can give a file to another user; not root here");
  if (kind == TSave::ReadOnlyFileRoot && !root)
    QSKIP("not root here; the read-only file as a user is its own row");
  // Both can be null when the shim is not loaded, which is why `arm` is tested again after the
  // save.
  TFaultArm arm = FaultArmFunction();
  TFaultCount injected = FaultCountFunction();
  if (wrap == TFaultWrap::Shim)
    QVERIFY2(arm && injected, "the fault shim is not loaded in the child");

  QString dir = FTmp->filePath(QStringLiteral("work"));
  QVERIFY(QDir().mkpath(dir));
  // The mount comes before any file is made, since it hides whatever the folder held. One megabyte
  // has room for the old and the new text side by side, and is small enough to fill quickly.
  if (wrap == TFaultWrap::MountNs) {
    const QString why = FaultMountTmpfs(dir, 1024 * 1024);
    if (!why.isEmpty())
      QSKIP(qPrintable(why));
  }
  // Only this subfolder is deleted later; "work" itself stays.
  if (kind == TSave::FolderDisappears)
    dir += QStringLiteral("/sub");
  QVERIFY(QDir().mkpath(dir));
  const QString path = QDir(dir).filePath(QStringLiteral("doc.txt"));
  const QString link = QDir(dir).filePath(QStringLiteral("other name.txt"));
  // These rows must fail part of the way through, so the text has to be larger than the offset or
  // limit at which the fault sets in.
  const bool big = kind == TSave::DiskFullMiddle || kind == TSave::DiskFullInPlace || kind == TSave::ShortWrite ||
                   kind == TSave::ShortWriteInPlace || kind == TSave::WriteErrorMiddle ||
                   kind == TSave::WriteErrorOnceInPlace;
  const std::string old = Lines("old", big ? 2000 : 3); // about 50 KB when big
  WriteBytes(path, old);
  QCOMPARE(ReadBytes(path), old);
  QString opened = path;
  switch (kind) {
  case TSave::DiskFullInPlace:
  case TSave::ShortWriteInPlace:
  case TSave::WriteErrorOnceInPlace:
  // A second name for the same file rules out a rename, which would replace one name and leave the
  // other with the old text. The three failing kinds above use this to get the file written in
  // place.
  case TSave::HardLink:
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
    break;
  case TSave::SymbolicLink:
    // The link's target is relative and resolved from the link's own folder. The document is
    // opened by the link's name, and that name must survive the save.
    QCOMPARE(::symlink("doc.txt", QFile::encodeName(link).constData()), 0);
    opened = link;
    break;
  case TSave::OtherUsersFile:
    QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    break;
  case TSave::GroupOfSetgidFolder:
    // A shared folder: files made in it take its group, which is not the user's own.
    QCOMPARE(::chown(QFile::encodeName(dir).constData(), uid_t(-1), FaultExtraGroup), 0);
    QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 02775), 0);
    // The setgid bit gives the folder's group only to files made after it was set, so the file is
    // made anew.
    QVERIFY(QFile::remove(path));
    WriteBytes(path, old);
    QCOMPARE(StatOf(path).FSt.st_gid, gid_t(FaultExtraGroup));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0664), 0);
    break;
  case TSave::OneOfTheUsersGroups:
    // An owner id of -1 leaves the owner alone. A user may give an own file to any group the user
    // belongs to, so this needs no root.
    QCOMPARE(::chown(QFile::encodeName(path).constData(), uid_t(-1), FaultExtraGroup), 0);
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    break;
  case TSave::BindMounted: {
    // As in a container: a rename over a mount point fails (EBUSY).
    const QString source = FTmp->filePath(QStringLiteral("outside.txt"));
    // Once mounted, `path` leads to this file, so it needs the same content as the one it covers.
    WriteBytes(source, old);
    if (::mount(QFile::encodeName(source).constData(), QFile::encodeName(path).constData(), nullptr, MS_BIND,
                nullptr) != 0)
      QSKIP(qPrintable(QStringLiteral("cannot bind-mount a file here: ") + QString::fromLocal8Bit(strerror(errno))));
    break;
  }
  default:
    break;
  }
  // Taken after the links, owners and mounts are in place, so for the bind mount it holds the
  // inode of the outside file.
  const TStat before = StatOf(path);

  Inter().FOpenAnswer = std::vector<AnsiString>{opened.toStdString()};
  F().menu_openClick();
  QCOMPARE(GWorkSpaceMgr->GetCount(), 1);
  QVERIFY(Inter().FMessages.empty());
  Edit(Lines("new", big ? 6000 : 2)); // about 150 KB more when big
  const QString shown = ActiveControl()->toPlainText();
  std::string expected = old + Lines("new", big ? 6000 : 2);

  // The fault.
  QString filler;
  // Undoes the fault before the second save. Rows that have nothing to undo keep this empty
  // function, so it can be called without a test.
  std::function<void()> repair = [] {};
  switch (kind) {
  case TSave::DiskFullFirstByte:
    filler = FaultFillDisk(dir);
    repair = [filler] { QFile::remove(filler); };
    break;
  case TSave::DiskFullMiddle:
  case TSave::DiskFullInPlace:
    // The 65,536 bytes passed here are fewer than the 130,890 by which the file grows and fewer
    // than the 173,780 of the whole text, so neither writing in place nor writing a new file can
    // finish.
    filler = FaultFillDisk(dir, 64 * 1024);
    repair = [filler] { QFile::remove(filler); };
    break;
  case TSave::ShortWrite:
  case TSave::ShortWriteInPlace:
    // The limit of 102,400 bytes lies above the old file's 42,890 and below the new text's
    // 173,780: the old text fits and the new one does not.
    QVERIFY(FaultLimitFileSize(100 * 1024));
    repair = [] { FaultUnlimitFileSize(); };
    break;
  case TSave::WriteErrorMiddle:
    // Offset 65,536 falls inside the 173,780 bytes to write, so part of the text is already out
    // when the error comes. On Linux, errno 28 is ENOSPC.
    QCOMPARE(arm("op=write,errno=28,after=65536,path=doc.txt"), 0);
    break;
  // With times=1 later writes go through again, so the old text can be put back into the same file
  // after the failure.
  case TSave::WriteErrorOnceInPlace:
    QCOMPARE(arm("op=write,errno=5,after=65536,times=1,path=doc.txt"), 0);
    break;
  case TSave::FailingSync:
    QCOMPARE(arm("op=sync,errno=5,path=doc.txt"), 0);
    break;
  case TSave::FailingRename:
    QCOMPARE(arm("op=rename,errno=5,path=doc.txt"), 0);
    break;
  case TSave::ReadOnlyFileRoot:
  case TSave::ReadOnlyFileUser:
    // The mode changes only after the file was opened, so the editor meets a file that was
    // writable when it was read.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    repair = [path] { ::chmod(QFile::encodeName(path).constData(), 0644); };
    break;
  case TSave::ReadOnlyFileSystem:
    if (FaultRemount(dir, true) != 0)
      QSKIP("cannot remount the tmpfs read-only here");
    repair = [dir] { FaultRemount(dir, false); };
    break;
  case TSave::ReadOnlyDirExisting:
    QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 0555), 0);
    break;
  case TSave::FileDisappears:
    QVERIFY(QFile::remove(path));
    break;
  case TSave::FolderDisappears:
    QVERIFY(QFile::remove(path));
    QVERIFY(QDir(dir).removeRecursively());
    // Brings back only the folder; the second save has to create the file in it.
    repair = [dir] { QDir().mkpath(dir); };
    break;
  default:
    break;
  }

  // Failed saves are compared with this state and not with `before`, because the fault itself may
  // have changed the mode, as from 0644 to 0444.
  const TStat faulted = StatOf(path);
  // A new mode changes the file's inode change time: brindle asks before writing over
  // what may be another program's change; the answer is Yes here, each time.
  const bool modeChanged = kind == TSave::ReadOnlyFileRoot || kind == TSave::ReadOnlyFileUser;
  // Takes the question off the front of the list. In a read-only row the list holds the question
  // and then the failure, and ExpectOneMessage() accepts only the latter.
  auto dropChangedQuestion = [&] {
    if (!modeChanged)
      return;
    QVERIFY(!Inter().FMessages.empty());
    QCOMPARE(Inter().FMessages[0].FText, FormatMsg(SFileChanged, opened.toStdString()));
    Inter().FMessages.erase(Inter().FMessages.begin());
  };
  if (modeChanged)
    Inter().FMsgAnswers = {6};
  F().menu_saveClick();
  if (arm)
    arm("");
  dropChangedQuestion();

  if (saves) {
    QVERIFY(Inter().FMessages.empty());
    QCOMPARE(ReadBytes(path), expected);
    QVERIFY(GWorkSpaceMgr->GetActiveWorkSpace()->IsSaved());
    const TStat after = StatOf(path);
    QVERIFY(after.FOk);
    switch (kind) {
    case TSave::SymbolicLink:
      // Looks at the link itself; following it would report a regular file even if the link were
      // intact.
      QVERIFY(S_ISLNK(StatOf(link, false).FSt.st_mode));
      QCOMPARE(ReadBytes(link), expected);
      break;
    case TSave::HardLink:
      QCOMPARE(ReadBytes(link), expected);
      // Same inode and still two names: a new file renamed over `path` would have another inode
      // and a link count of one.
      QCOMPARE(after.FSt.st_ino, before.FSt.st_ino);
      QCOMPARE(after.FSt.st_nlink, nlink_t(2));
      break;
    case TSave::OtherUsersFile:
    case TSave::GroupOfSetgidFolder:
    case TSave::OneOfTheUsersGroups:
      // A new file renamed into place (never half written), with the old one's identity.
      QVERIFY(after.FSt.st_ino != before.FSt.st_ino);
      // A new file starts with the ids of the process that makes it, so owner, group and mode must
      // have been carried over before it took the old one's place.
      QCOMPARE(after.FSt.st_uid, before.FSt.st_uid);
      QCOMPARE(after.FSt.st_gid, before.FSt.st_gid);
      QCOMPARE(after.FSt.st_mode, before.FSt.st_mode);
      break;
    case TSave::ReadOnlyDirExisting:
    case TSave::BindMounted:
      // In place, after a backup that is gone again: beside it or in the state folder.
      QCOMPARE(after.FSt.st_ino, before.FSt.st_ino);
      QCOMPARE(after.FSt.st_uid, before.FSt.st_uid);
      QCOMPARE(after.FSt.st_gid, before.FSt.st_gid);
      QCOMPARE(after.FSt.st_mode, before.FSt.st_mode);
      QVERIFY(ListSaveBackups().empty());
      QVERIFY(!FindSaveBackup(path.toStdString()));
      // Hidden and system entries are listed too, so a leftover whose name contains ".~" cannot
      // escape the check.
      QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(QStringLiteral(".~")),
               QStringList());
      break;
    default:
      break;
    }
    // For the symbolic link this is the link's name and not doc.txt.
    QCOMPARE(GWorkSpaceMgr->GetActiveWorkSpace()->GetFileName(), opened.toStdString());
    return;
  }

  // A clear message, Save As offered, the file as it was, the document as it was.
  ExpectOneMessage(SSaveFailed);
  // The plain Save command put up this dialog because the save failed. No name was scripted for
  // it, and the document must keep its old one.
  QCOMPARE(Inter().FSaveDialogs, 1);
  if (kind == TSave::FolderDisappears) {
    QVERIFY(!QFileInfo::exists(dir));
  } else {
    QCOMPARE(ReadBytes(path), old);
    const TStat after = StatOf(path);
    // Equal bytes alone would also pass if a copy had been put in the file's place; the inode
    // shows it is the same file.
    QCOMPARE(after.FSt.st_ino, faulted.FSt.st_ino);
    QCOMPARE(after.FSt.st_mode, faulted.FSt.st_mode);
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(QStringLiteral(".~")),
             QStringList()); // no temporary file left behind
  }
  if (kind == TSave::DiskFullInPlace || kind == TSave::ShortWriteInPlace || kind == TSave::WriteErrorOnceInPlace)
    QCOMPARE(ReadBytes(link), old);
  // Shows that the armed fault really struck, so the failure did not come from something else.
  if (wrap == TFaultWrap::Shim)
    QVERIFY(injected() > 0);
  QCOMPARE(GWorkSpaceMgr->GetCount(), 1);
  QCOMPARE(GWorkSpaceMgr->GetActiveWorkSpace()->GetFileName(), opened.toStdString());
  QCOMPARE(ActiveControl()->toPlainText(), shown);
  QVERIFY(!GWorkSpaceMgr->GetActiveWorkSpace()->IsSaved());

  // Still working: once the cause is gone, the same command saves.
  repair();
  // The failed save left the added text in the document, so the file must end up with the old, the
  // new and this last line in that order.
  Edit("more\r\n");
  expected += "more\r\n";
  // The repair changed the mode back, which again moves the inode change time, so the question
  // comes a second time.
  if (modeChanged)
    Inter().FMsgAnswers = {6};
  F().menu_saveClick();
  dropChangedQuestion();
  QVERIFY2(Inter().FMessages.empty(), Inter().FMessages.empty() ? "" : Inter().FMessages[0].FText.c_str());
  QCOMPARE(ReadBytes(path), expected);
  QVERIFY(GWorkSpaceMgr->GetActiveWorkSpace()->IsSaved());
  if (kind == TSave::DiskFullInPlace || kind == TSave::ShortWriteInPlace || kind == TSave::WriteErrorOnceInPlace)
    QCOMPARE(ReadBytes(link), expected);
}

void TestFaults::saveAs_data() {
  QTest::addColumn<TSaveAs>("kind");
  QTest::addColumn<TFaultWrap>("wrap");
  QTest::newRow("missing directory") << TSaveAs::MissingDirectory << TFaultWrap::None;
  QTest::newRow("target is a directory") << TSaveAs::TargetIsDirectory << TFaultWrap::None;
  QTest::newRow("read-only directory, as a user") << TSaveAs::ReadOnlyDirectory << TFaultWrap::Nobody;
  QTest::newRow("another user's link in a sticky shared folder") << TSaveAs::PlantedLink << TFaultWrap::None;
  QTest::newRow("another user's folder link in a sticky shared folder")
      << TSaveAs::PlantedFolderLink << TFaultWrap::None;
  QTest::newRow("link to a missing file") << TSaveAs::DanglingLink << TFaultWrap::None;
}

// Every kind must refuse the first Save As of a new document in the same way and leave the target
// as it was; a second one to a writable place must then succeed.
void TestFaults::saveAs() {
  QFETCH(TSaveAs, kind);
  QFETCH(TFaultWrap, wrap);
  FAULT_RUN_ROW_IN_CHILD(wrap, FTmp->path());

  const QString dir = FTmp->filePath(QStringLiteral("work"));
  QVERIFY(QDir().mkpath(dir));
  QString target;
  const QString victim = FTmp->filePath(QStringLiteral("victim.txt"));
  switch (kind) {
  case TSaveAs::MissingDirectory:
    target = QDir(dir).filePath(QStringLiteral("no/such/dir/doc.txt"));
    break;
  case TSaveAs::TargetIsDirectory:
    target = QDir(dir).filePath(QStringLiteral("a folder"));
    QVERIFY(QDir().mkpath(target));
    // Shows afterwards that the folder was neither replaced nor emptied.
    WriteBytes(QDir(target).filePath(QStringLiteral("inside.txt")), "inside");
    break;
  case TSaveAs::ReadOnlyDirectory:
    QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 0555), 0);
    target = QDir(dir).filePath(QStringLiteral("doc.txt"));
    break;
  case TSaveAs::PlantedLink:
  case TSaveAs::DanglingLink: {
    // In a folder like /tmp, a link that someone else put there, to a file of ours.
    if (kind == TSaveAs::PlantedLink && ::geteuid() != 0)
      QSKIP("only root can give a link to another user; not root here");
    const QString shared = FTmp->filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkpath(shared));
    // World-writable with the sticky bit: anyone may add entries, but only their owner, the
    // folder's owner or root may remove them.
    QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    // For the dangling link the victim is never written, so the link leads to a name that does not
    // exist.
    if (kind == TSaveAs::PlantedLink)
      WriteBytes(victim, "precious");
    target = QDir(shared).filePath(QStringLiteral("doc.txt"));
    QCOMPARE(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(target).constData()), 0);
    // lchown changes the owner of the link itself; chown would follow it and give away the victim.
    if (kind == TSaveAs::PlantedLink)
      QCOMPARE(::lchown(QFile::encodeName(target).constData(), 4343, 4343), 0);
    break;
  }
  case TSaveAs::PlantedFolderLink: {
    // In a folder like /tmp, a link to a folder of ours that someone else put there; the
    // save would make a new file in our folder.
    if (::geteuid() != 0)
      QSKIP("only root can give a link to another user; not root here");
    const QString shared = FTmp->filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkpath(shared));
    QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString folderLink = QDir(shared).filePath(QStringLiteral("notes"));
    QCOMPARE(::symlink(QFile::encodeName(FTmp->path()).constData(), QFile::encodeName(folderLink).constData()), 0);
    QCOMPARE(::lchown(QFile::encodeName(folderLink).constData(), 4343, 4343), 0);
    // "notes" leads to the temporary folder, so this path resolves to the same place as `victim`,
    // which must not come into being.
    target = QDir(folderLink).filePath(QStringLiteral("victim.txt"));
    break;
  }
  }
  F().menu_newClick();
  // There is no line break at the end, so the later comparison also shows that saving adds none.
  Edit("typed text\r\nsecond line");
  const QString shown = ActiveControl()->toPlainText();
  Inter().FSaveNames = {target.toStdString()};
  F().menu_saveasClick();
  ExpectOneMessage(SSaveFailed);
  // Only the dialog that was asked for; the failure must not bring up another one.
  QCOMPARE(Inter().FSaveDialogs, 1);
  // The document must not take the name of a target it could not be written to.
  QCOMPARE(GWorkSpaceMgr->GetActiveWorkSpace()->GetFileName(), AnsiString());
  QCOMPARE(ActiveControl()->toPlainText(), shown);
  QVERIFY(!GWorkSpaceMgr->GetActiveWorkSpace()->IsSaved());
  if (kind == TSaveAs::TargetIsDirectory) {
    QVERIFY(QFileInfo(target).isDir());
    QCOMPARE(ReadBytes(QDir(target).filePath(QStringLiteral("inside.txt"))), std::string("inside"));
  } else if (kind == TSaveAs::PlantedLink) {
    QCOMPARE(ReadBytes(victim), std::string("precious"));
    // Checks that the link was not replaced by a new file of the same name.
    QVERIFY(QFileInfo(target).isSymLink());
  } else if (kind == TSaveAs::DanglingLink) {
    QVERIFY(!QFileInfo::exists(victim));
    QVERIFY(QFileInfo(target).isSymLink());
  } else if (kind == TSaveAs::PlantedFolderLink) {
    QVERIFY(!QFileInfo::exists(victim)); // the new file it would have made in our folder
    // The path of the target without its last part is the "notes" link itself.
    QVERIFY(QFileInfo(QFileInfo(target).path()).isSymLink());
  } else {
    QVERIFY(!QFileInfo::exists(target));
  }
  // Lists files only, so "a folder" does not count; a leftover temporary file would, even a hidden
  // one.
  QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());

  // Still working: Save As somewhere writable.
  const QString good = FTmp->filePath(QStringLiteral("good.txt"));
  Inter().FSaveNames = {good.toStdString()};
  F().menu_saveasClick();
  QVERIFY(Inter().FMessages.empty());
  QCOMPARE(ReadBytes(good), std::string("typed text\r\nsecond line"));
  QCOMPARE(GWorkSpaceMgr->GetActiveWorkSpace()->GetFileName(), good.toStdString());
  QVERIFY(GWorkSpaceMgr->GetActiveWorkSpace()->IsSaved());
}

void TestFaults::open_data() {
  QTest::addColumn<TOpen>("kind");
  QTest::addColumn<TFaultWrap>("wrap");
  QTest::newRow("read error in the middle of the file") << TOpen::ReadErrorMiddle << TFaultWrap::Shim;
  QTest::newRow("FIFO") << TOpen::Fifo << TFaultWrap::None;
  QTest::newRow("character device") << TOpen::CharDevice << TFaultWrap::None;
  QTest::newRow("directory") << TOpen::Directory << TFaultWrap::None;
}

// Each kind must give one message and leave no document behind, after which a good file must open
// as usual.
void TestFaults::open() {
  QFETCH(TOpen, kind);
  QFETCH(TFaultWrap, wrap);
  FAULT_RUN_ROW_IN_CHILD(wrap, FTmp->path());

  TFaultArm arm = FaultArmFunction();
  const QString good = FTmp->filePath(QStringLiteral("good.txt"));
  // 4000 lines make 90,890 bytes, so a read error at offset 65,536 comes after a good part of the
  // file was read.
  const std::string content = Lines("text", 4000);
  WriteBytes(good, content);
  QString bad;
  switch (kind) {
  case TOpen::ReadErrorMiddle:
    QVERIFY2(arm, "the fault shim is not loaded in the child");
    bad = good;
    QCOMPARE(arm("op=read,errno=5,after=65536,path=good.txt"), 0);
    break;
  case TOpen::Fifo:
    bad = FTmp->filePath(QStringLiteral("pipe"));
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here: an editor
    // that just opened it would hang.
    QCOMPARE(::mkfifo(QFile::encodeName(bad).constData(), 0644), 0);
    break;
  case TOpen::CharDevice:
    // This device never reports an end, so reading it until the end would not finish.
    bad = QStringLiteral("/dev/zero");
    break;
  case TOpen::Directory:
    // On Linux a directory can be opened for reading and only the read fails, so a successful
    // open() does not prove there is a file to load.
    bad = FTmp->path();
    break;
  }
  Inter().FOpenAnswer = std::vector<AnsiString>{bad.toStdString()};
  F().menu_openClick();
  if (arm)
    arm("");
  ExpectOneMessage(FormatMsg(SOpenFailed, bad.toStdString()));
  QCOMPARE(GWorkSpaceMgr->GetCount(), 0);
  // Without this the row could pass for another reason than the injected read error.
  if (kind == TOpen::ReadErrorMiddle)
    QVERIFY(FaultCountFunction()() > 0);

  // Still working: the next open of a good file shows it whole.
  Inter().FOpenAnswer = std::vector<AnsiString>{good.toStdString()};
  F().menu_openClick();
  QVERIFY(Inter().FMessages.empty());
  QCOMPARE(GWorkSpaceMgr->GetCount(), 1);
  // 4000 line breaks make 4001 lines, the last one empty.
  QCOMPARE(ActiveControl()->lineCount(), 4001);
  // Nothing was edited, so after this command the file must still hold the same bytes, line breaks
  // included.
  F().menu_saveClick();
  QCOMPARE(ReadBytes(good), content);
}

// The test class is declared in this source file and uses Q_OBJECT, so the code moc generates for
// it is included below.
QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
