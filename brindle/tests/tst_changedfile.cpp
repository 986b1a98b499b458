// Files that change under the editor: another program rewrites an open file, or a save was
// cut short and left the file's earlier content in a copy.
#include <QtTest>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

#include "DocSave.h"
#include "FileIO.h"
#include "MultiLan.h"
#include "ProgressRunner.h"
#include "TestSupport.h"
#include "TextView.h"
#include "WorkSpace.h"
#include "WorkSpaceMgr.h"

namespace {

// Another program's write: a new modification time even within the same clock tick.
void WriteAsAnotherProgram(const QString &path, const std::string &bytes) {
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  WriteBytes(path, bytes);
}

} // namespace

class TestChangedFile : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> FTmp;
  TScriptedInterActive *FInter = nullptr;

  QString Open(const QString &name, const std::string &bytes) {
    const QString path = FTmp->filePath(name);
    WriteBytes(path, bytes);
    FInter->FOpenAnswer = std::vector<AnsiString>{path.toStdString()};
    MainForm->menu_open->trigger();
    ActiveEditorControl()->insertPlainText(QStringLiteral("mine "));
    return path;
  }

private slots:
  void init() {
    FTmp = std::make_unique<QTemporaryDir>();
    qputenv("XDG_STATE_HOME", FTmp->filePath(QStringLiteral("state")).toUtf8());
    FInter = StartEditor(*FTmp);
  }
  void cleanup() {
    StopEditor();
    qunsetenv("XDG_STATE_HOME");
    FTmp.reset();
  }

  // Save over a file another program rewrote or appended to asks first: Yes writes, No
  // and Cancel leave the other program's text and keep the document modified.
  void saveAsksWhenChangedByAnother_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("answer");
    for (const char *change : {"rewrite", "append", "same size, time put back"})
      for (int answer : {6, 7, 2})
        QTest::addRow("%s, answer %d", change, answer) << QString::fromLatin1(change) << answer;
  }
  void saveAsksWhenChangedByAnother() {
    QFETCH(QString, change);
    QFETCH(int, answer);
    const QString path = Open(QStringLiteral("shared.txt"), "first\r\n");
    const std::string theirs = change == QLatin1String("append") ? "first\r\nmore\r\n"
                               : change == QLatin1String("rewrite") ? "theirs\r\n"
                                                                    : "FIRST\r\n";
    struct stat read {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &read), 0);
    WriteAsAnotherProgram(path, theirs);
    if (change.startsWith(QLatin1String("same size"))) { // as a program that keeps times does
      const struct timespec back[2] = {{0, UTIME_OMIT}, read.st_mtim};
      QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), back, 0), 0);
    }
    FInter->FMsgAnswers = {answer};
    MainForm->menu_save->trigger();
    QCOMPARE(FInter->FMessages.size(), std::size_t(1));
    QCOMPARE(FInter->FMessages[0].FText, FormatMsg(SFileChanged, path.toStdString()));
    QCOMPARE(FInter->FMessages[0].FFlags, 35);
    const bool written = answer == 6;
    QCOMPARE(ReadBytes(path), written ? std::string("mine first\r\n") : theirs);
    QCOMPARE(GWorkSpaceMgr->GetActiveWorkSpace()->IsSaved(), written);
    // Once written, the file is brindle's again: the next save asks nothing.
    if (written) {
      ActiveEditorControl()->insertPlainText(QStringLiteral("again "));
      MainForm->menu_save->trigger();
      QCOMPARE(FInter->FMessages.size(), std::size_t(1));
    }
  }

  // Yes to overwriting, then the save is cancelled: the other program's text stays, and
  // the next save asks again.
  void cancelledOverwriteAsksAgain() {
    std::string text;
    for (int i = 0; i < 20000; ++i)
      text += "a line of the document " + std::to_string(i) + "\r\n";
    const int chunk = TTextStore::SetMaxChunkChars(4096); // many segments, each a pause long
    const QString path = Open(QStringLiteral("long.txt"), text);
    WriteAsAnotherProgram(path, "theirs\r\n");
    const int delay = SetProgressDialogDelay(0);
    const int segment = SetSaveSegmentChars(1);
    const int pause = SetSaveSegmentPause(20);
    FInter->FMsgAnswers = {6};
    {
      TCancelWhenShown canceller;
      MainForm->menu_save->trigger();
      QVERIFY(canceller.FPressed);
    }
    SetProgressDialogDelay(delay);
    SetSaveSegmentChars(segment);
    SetSaveSegmentPause(pause);
    TTextStore::SetMaxChunkChars(chunk);
    QCOMPARE(ReadBytes(path), std::string("theirs\r\n"));
    FInter->FMsgAnswers = {7};
    MainForm->menu_save->trigger();
    QCOMPARE(FInter->FMessages.size(), std::size_t(2));
    QCOMPARE(FInter->FMessages[1].FText, FormatMsg(SFileChanged, path.toStdString()));
  }

  // An unchanged file, one that brindle itself wrote last, or one that is gone is saved
  // without a question.
  void saveOwnFileAsksNothing() {
    const QString path = Open(QStringLiteral("mine.txt"), "text\r\n");
    MainForm->menu_save->trigger();
    ActiveEditorControl()->insertPlainText(QStringLiteral("more "));
    MainForm->menu_save->trigger();
    QCOMPARE(ReadBytes(path), std::string("mine more text\r\n"));
    QFile::remove(path);
    MainForm->menu_save->trigger();
    QCOMPARE(ReadBytes(path), std::string("mine more text\r\n"));
    QVERIFY(FInter->FMessages.empty());
  }

  // Save All: No skips only the changed file, Cancel stops there.
  void saveAllSkipsOrStops_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("no: the next one is saved") << 7;
    QTest::newRow("cancel: stops") << 2;
  }
  void saveAllSkipsOrStops() {
    QFETCH(int, answer);
    const QString a = Open(QStringLiteral("a.txt"), "a\r\n");
    const QString b = Open(QStringLiteral("b.txt"), "b\r\n");
    WriteAsAnotherProgram(a, "theirs\r\n");
    FInter->FMsgAnswers = {answer};
    MainForm->menu_saveall->trigger();
    QCOMPARE(FInter->FMessages.size(), std::size_t(1));
    QCOMPARE(ReadBytes(a), std::string("theirs\r\n"));
    QCOMPARE(ReadBytes(b), answer == 7 ? std::string("mine b\r\n") : std::string("b\r\n"));
  }

  // A copy left by an interrupted save is reported when its file is opened, and at start
  // for the copies kept in the state folder.
  void leftoverCopiesAreReported() {
    const QString path = FTmp->filePath(QStringLiteral("doc.txt"));
    WriteBytes(path, "half new, half old");
    const QString beside = QString::fromStdString(SaveBackupBesideName(path.toStdString(), "Ab12Cd"));
    WriteBytes(beside, "old\r\n");
    FInter->FOpenAnswer = std::vector<AnsiString>{path.toStdString()};
    MainForm->menu_open->trigger();
    QCOMPARE(FInter->FMessages.size(), std::size_t(1));
    QCOMPARE(FInter->FMessages[0].FText, FormatMsg(SBackupKept, path.toStdString()));
    QCOMPARE(FInter->FMessages[0].FFailure->FReason, beside.toStdString());
    QCOMPARE(FInter->FMessages[0].FFlags, 64);

    const QString folder = QString::fromStdString(SaveBackupFolder()) + QStringLiteral("/Zz9Yy8");
    QVERIFY(QDir().mkpath(folder));
    WriteBytes(folder + QStringLiteral("/locked.txt~"), "old\r\n");
    WriteBytes(folder + QStringLiteral("/target"), "/srv/shared/locked.txt");
    MainForm->ReportSaveBackups();
    QCOMPARE(FInter->FMessages.size(), std::size_t(2));
    QCOMPARE(FInter->FMessages[1].FText, FormatMsg(SBackupKept, "/srv/shared/locked.txt"));
    QCOMPARE(FInter->FMessages[1].FFailure->FReason, (folder + QStringLiteral("/locked.txt~")).toStdString());

    // A hard-linked file whose copy was made under one name is reported under the other.
    const QString linked = FTmp->filePath(QStringLiteral("linked.txt"));
    const QString other = FTmp->filePath(QStringLiteral("other name.txt"));
    WriteBytes(linked, "half new, half old");
    QCOMPARE(::link(QFile::encodeName(linked).constData(), QFile::encodeName(other).constData()), 0);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(linked).constData(), &st), 0);
    const QString entry = QString::fromStdString(SaveBackupFolder()) + QStringLiteral("/Xx7Ww6");
    QVERIFY(QDir().mkpath(entry));
    WriteBytes(entry + QStringLiteral("/linked.txt~"), "old\r\n");
    WriteBytes(entry + QStringLiteral("/target"), QFileInfo(linked).canonicalFilePath().toStdString());
    WriteBytes(entry + QStringLiteral("/file"), std::to_string(st.st_dev) + " " + std::to_string(st.st_ino));
    FInter->FOpenAnswer = std::vector<AnsiString>{other.toStdString()};
    MainForm->menu_open->trigger();
    QCOMPARE(FInter->FMessages.size(), std::size_t(3));
    QCOMPARE(FInter->FMessages[2].FText, FormatMsg(SBackupKept, other.toStdString()));
    QCOMPARE(FInter->FMessages[2].FFailure->FReason, (entry + QStringLiteral("/linked.txt~")).toStdString());
  }
};

QTEST_MAIN(TestChangedFile)
#include "tst_changedfile.moc"
