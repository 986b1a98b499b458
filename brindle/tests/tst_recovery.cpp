// Unsaved work through the real main window: journals restore in a fresh window, go when
// the document is saved or closed, stay with the brindle that holds them; a termination
// signal keeps them and ends with status 0; a kill -9 at any instant loses at most what
// the journal had not written yet.
//
// Run with "--helper MODE FILE SEED" the binary is the editor under test in a process of
// its own (the program's own start-up, plus edits made by the test).
#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cstdio>
#include <csignal>
#include <random>
#include <sys/stat.h>

#include "Journal.h"
#include "ProgressRunner.h"
#include "DocSave.h"
#include "Recovery.h"
#include "Termination.h"
#include "TestSupport.h"
#include "WorkSpace.h"
#include "WorkSpaceMgr.h"

namespace {

// The edits the helper makes, one document after the other: each changes the text.
struct TEditScript {
  std::mt19937 FRng;
  explicit TEditScript(unsigned seed) : FRng(seed) {}
  // Which of the two documents, then [pos, pos + removed) replaced by text.
  int Next(const QString &file, const QString &fresh, qint64 &pos, qint64 &removed, QString &text) {
    const int doc = int(FRng() % 2);
    const qint64 length = (doc == 0 ? file : fresh).size();
    pos = qint64(FRng() % std::uint64_t(length + 1));
    removed = qint64(FRng() % std::uint64_t(std::min<qint64>(length - pos, 8) + 1));
    static constexpr char16_t Units[] = u"abc \n\u4e2d";
    text.clear();
    for (int n = int(FRng() % 6) + (removed ? 0 : 1); n > 0; --n)
      text += QChar(Units[FRng() % (std::size(Units) - 1)]);
    return doc;
  }
};

TTextView *ControlOfSlot(int slot) {
  auto *tabs = MainForm->pnl_WorkSpace->findChild<QTabWidget *>();
  for (int i = 0; i < tabs->count(); ++i)
    if (auto *sheet = qobject_cast<TynxTabSheet *>(tabs->widget(i)); sheet && sheet->FTag == slot)
      return sheet->findChild<TTextView *>();
  return nullptr;
}

QStringList Journals(const QString &folder) {
  return QDir(folder).entryList({QStringLiteral("*.journal")}, QDir::Files);
}

// The editor as the program starts it, in this process: journals in $XDG_STATE_HOME,
// the program's end on a signal. MODE "sigterm": edits, says "typed", waits for the end.
// MODE "type": edits every few milliseconds, and says "synced DOC N" whenever the
// journal of document DOC holds its first N edits.
int RunHelper(int argc, char **argv) {
  QApplication app(argc, argv);
  const QString mode = QString::fromLocal8Bit(argv[2]);
  const AnsiString file = argv[3];
  const unsigned seed = unsigned(std::stoul(argv[4]));
  std::unique_ptr<TynxRecovery> recovery = StartRecovery();
  if (!recovery)
    return 3;
  EndKeepingUnsavedWorkOnRequest(&app);
  QTemporaryDir settings;
  StartEditor(settings);
  MainForm->OpenFiles({file});
  MainForm->menu_newClick();
  TTextView *docs[2] = {ControlOfSlot(1), ControlOfSlot(2)};
  if (!docs[0] || !docs[1])
    return 4;
  TEditScript script(seed);
  const auto edit = [&] {
    qint64 pos, removed;
    QString text;
    const int d = script.Next(docs[0]->toPlainText(), docs[1]->toPlainText(), pos, removed, text);
    docs[d]->replace(int(pos), int(removed), text.isEmpty() ? TTextPieces{} : TTextPieces{text});
  };
  QTimer timer;
  quint64 reported[2] = {0, 0};
  if (mode == QLatin1String("save")) {
    // A long save of the file with one edit, told when it runs: long on purpose, since
    // a save of this size is over before a timer can see it.
    SetSaveSegmentPause(20);
    docs[0]->setCaret(0);
    docs[0]->insertPlainText(QStringLiteral("saved "));
    QObject::connect(&timer, &QTimer::timeout, &app, [&] {
      if (IsLongWorkRunning()) {
        std::printf("saving\n");
        std::fflush(stdout);
        timer.stop();
      }
    });
    timer.start(2);
    QTimer::singleShot(0, MainForm, [] { GWorkSpaceMgr->Activate(1), MainForm->menu_saveClick(); });
  } else if (mode == QLatin1String("sigterm")) {
    for (int i = 0; i < 40; ++i)
      edit();
    // Typed at the keyboard as well.
    docs[1]->setFocus();
    docs[1]->setCaret(docs[1]->characterCount());
    QTest::keyClicks(docs[1], QStringLiteral("typed last"));
    std::printf("typed\n");
    std::fflush(stdout);
  } else {
    QObject::connect(&timer, &QTimer::timeout, &app, [&] {
      edit();
      for (int d = 0; d < 2; ++d) {
        const quint64 n = TDocJournal::Of(docs[d])->EditsSynced();
        if (n != reported[d]) {
          reported[d] = n;
          std::printf("synced %d %llu\n", d, static_cast<unsigned long long>(n));
          std::fflush(stdout);
        }
      }
    });
    timer.start(3);
    std::printf("typing\n");
    std::fflush(stdout);
  }
  const int rc = QApplication::exec();
  timer.stop();
  StopEditor();
  GRecovery = nullptr;
  return rc;
}

} // namespace

class TRecoveryTest : public QObject {
  Q_OBJECT

private slots:
  void init();
  void cleanup();

  void restoresInFreshWindow_data();
  void restoresInFreshWindow();
  void savingOrClosingDiscards_data();
  void savingOrClosingDiscards();
  void answers_data();
  void answers();
  void anotherRunningEditorKeepsItsJournals();
  void signalKeepsJournalsAndEndsCleanly_data();
  void signalKeepsJournalsAndEndsCleanly();
  void signalDuringLongSave();
  void theProgramEndsOnSignal_data();
  void theProgramEndsOnSignal();
  void killAtRandomInstants();

private:
  // A fresh editor and journals over the folder, as at a new start.
  void Start();
  // The end without questions that a signal brings, in this process.
  void EndKeeping();
  TTextView *OpenAndType(const QString &keys);
  // A program with its state in the test's folder, offscreen.
  void StartChild(QProcess &child, const QString &program, const QStringList &args);
  QString Folder() const { return FDir->filePath(QStringLiteral("state/orvel/recovery")); }

  std::unique_ptr<QTemporaryDir> FDir;
  TScriptedInterActive *FInter = nullptr;
  QString FFile;
};

void TRecoveryTest::init() {
  FDir = std::make_unique<QTemporaryDir>();
  FFile = FDir->filePath(QStringLiteral("notes.txt"));
  WriteBytes(FFile, "first line\r\nsecond line\r\n");
  MakePrivateFolder(Folder().toStdString());
}

void TRecoveryTest::cleanup() {
  StopEditor();
  delete GRecovery;
  GRecovery = nullptr;
  FDir.reset();
}

void TRecoveryTest::Start() {
  GRecovery = new TynxRecovery(Folder().toStdString(), std::chrono::milliseconds(20), std::chrono::milliseconds(40));
  FInter = StartEditor(*FDir);
}

void TRecoveryTest::EndKeeping() {
  GRecovery->Preserve();
  StopEditor();
  delete GRecovery;
  GRecovery = nullptr;
}

TTextView *TRecoveryTest::OpenAndType(const QString &keys) {
  MainForm->OpenFiles({FFile.toStdString()});
  TTextView *control = ActiveEditorControl();
  control->setFocus();
  QTest::keyClick(control, Qt::Key_Down);
  QTest::keyClicks(control, keys);
  return control;
}

void TRecoveryTest::StartChild(QProcess &child, const QString &program, const QStringList &args) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_STATE_HOME"), FDir->filePath(QStringLiteral("state")));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  child.setProcessEnvironment(env);
  child.start(program, args);
}

void TRecoveryTest::restoresInFreshWindow_data() {
  QTest::addColumn<QString>("what");
  QTest::newRow("file") << "file";
  QTest::newRow("new document") << "new";
  QTest::newRow("file changed on disk since") << "changed";
  QTest::newRow("file gone") << "gone";
  QTest::newRow("saved, then edited again") << "saved";
}

void TRecoveryTest::restoresInFreshWindow() {
  QFETCH(QString, what);
  Start();
  QString expected;
  if (what == QLatin1String("new")) {
    MainForm->menu_newClick();
    QTest::keyClicks(ActiveEditorControl(), QStringLiteral("a new note"));
    QTest::keyClick(ActiveEditorControl(), Qt::Key_Return);
    QTest::keyClicks(ActiveEditorControl(), QStringLiteral("with two lines"));
    expected = ActiveEditorControl()->toPlainText();
  } else {
    TTextView *control = OpenAndType(QStringLiteral("inserted "));
    QTest::keyClick(control, Qt::Key_Delete);
    if (what == QLatin1String("saved")) {
      MainForm->menu_saveClick();
      QTest::keyClicks(control, QStringLiteral("again"));
    }
    expected = control->toPlainText();
  }
  const std::string bytesBefore = ReadBytes(FFile);
  EndKeeping();
  QCOMPARE(Journals(Folder()).size(), 1);
  struct stat st {};
  QCOMPARE(::stat(QDir(Folder()).filePath(Journals(Folder()).first()).toLocal8Bit().constData(), &st), 0);
  QCOMPARE(int(st.st_mode & 07777), 0600);

  if (what == QLatin1String("changed"))
    WriteBytes(FFile, bytesBefore + "a line another program added\r\n");
  if (what == QLatin1String("gone")) {
    QFile::remove(FFile);
    expected = QStringLiteral("inserted ");
  }
  const std::string onDisk = ReadBytes(FFile);

  Start();
  FInter->FMsgAnswers = {6};
  GRecovery->OfferOrphans();
  QCOMPARE(FInter->FMessages.size(), std::size_t(1));
  const TShownMsg &question = FInter->FMessages.front();
  QCOMPARE(question.FFlags, 35);
  QVERIFY(question.FText.find(what == QLatin1String("new") ? SNoTitle + ": a new note" : FFile.toStdString()) !=
          std::string::npos);
  QCOMPARE(question.FText.find(SJournalFileChanged) != std::string::npos, what == QLatin1String("changed"));
  QCOMPARE(question.FText.find(SJournalFileGone) != std::string::npos, what == QLatin1String("gone"));

  QCOMPARE(GWorkSpaceMgr->GetCount(), 1);
  TynxWorkSpace *ws = GWorkSpaceMgr->GetActiveWorkSpace();
  QCOMPARE(ActiveEditorControl()->toPlainText(), expected);
  QVERIFY(!ws->IsSaved());
  const bool hasName = what != QLatin1String("new") && what != QLatin1String("gone");
  QCOMPARE(ws->GetFileName(), hasName ? FFile.toStdString() : AnsiString());
  QCOMPARE(ReadBytes(FFile), onDisk);
  // The restored document has its own journal now, and the old one is gone.
  GRecovery->Flush();
  QCOMPARE(Journals(Folder()).size(), 1);
  QCOMPARE(QDir(Folder()).filePath(Journals(Folder()).first()).toStdString(),
           TDocJournal::Of(ActiveEditorControl())->Path());

  // And it restores again after another end.
  QTest::keyClicks(ActiveEditorControl(), QStringLiteral("more"));
  expected = ActiveEditorControl()->toPlainText();
  EndKeeping();
  Start();
  FInter->FMsgAnswers = {6};
  GRecovery->OfferOrphans();
  QCOMPARE(ActiveEditorControl()->toPlainText(), expected);
}

void TRecoveryTest::savingOrClosingDiscards_data() {
  QTest::addColumn<QString>("what");
  QTest::newRow("save") << "save";
  QTest::newRow("close without saving") << "close";
  QTest::newRow("undo back to the saved text") << "undo";
  QTest::newRow("close all without saving") << "closeall";
}

void TRecoveryTest::savingOrClosingDiscards() {
  QFETCH(QString, what);
  Start();
  TTextView *control = OpenAndType(QStringLiteral("abc"));
  GRecovery->Flush();
  QCOMPARE(Journals(Folder()).size(), 1);
  if (what == QLatin1String("save")) {
    MainForm->menu_saveClick();
  } else if (what == QLatin1String("close")) {
    FInter->FMsgAnswers = {7};
    MainForm->menu_closeClick();
  } else if (what == QLatin1String("closeall")) {
    FInter->FMsgAnswers = {7};
    MainForm->menu_closeallClick();
  } else {
    MainForm->menu_undoClick();
    QVERIFY(!control->isModified());
  }
  GRecovery->Flush();
  QCOMPARE(Journals(Folder()), QStringList());
  // Nothing lingers to be offered at the next start either.
  EndKeeping();
  Start();
  GRecovery->OfferOrphans();
  QCOMPARE(FInter->FMessages.size(), std::size_t(0));
}

void TRecoveryTest::answers_data() {
  QTest::addColumn<int>("answer");
  QTest::addColumn<int>("journalsAfter");
  QTest::newRow("no discards") << 7 << 0;
  QTest::newRow("cancel keeps for the next start") << 2 << 2;
}

void TRecoveryTest::answers() {
  QFETCH(int, answer);
  QFETCH(int, journalsAfter);
  Start();
  OpenAndType(QStringLiteral("abc"));
  MainForm->menu_newClick();
  QTest::keyClicks(ActiveEditorControl(), QStringLiteral("new"));
  EndKeeping();
  QCOMPARE(Journals(Folder()).size(), 2);
  Start();
  FInter->FMsgAnswers = {answer};
  GRecovery->OfferOrphans();
  QCOMPARE(FInter->FMessages.size(), std::size_t(1)); // one question for both
  QCOMPARE(GWorkSpaceMgr->GetCount(), 0);
  QCOMPARE(Journals(Folder()).size(), journalsAfter);
}

// A brindle that starts while another one runs does not offer the journals of documents
// that are open in the other one.
void TRecoveryTest::anotherRunningEditorKeepsItsJournals() {
  Start();
  OpenAndType(QStringLiteral("abc"));
  GRecovery->Flush();
  QCOMPARE(Journals(Folder()).size(), 1);
  TynxRecovery other(Folder().toStdString());
  other.OfferOrphans();
  QCOMPARE(FInter->FMessages.size(), std::size_t(0));
  QCOMPARE(Journals(Folder()).size(), 1);
}

void TRecoveryTest::signalKeepsJournalsAndEndsCleanly_data() {
  QTest::addColumn<int>("signal");
  QTest::newRow("SIGTERM") << int(SIGTERM);
  QTest::newRow("SIGINT") << int(SIGINT);
  QTest::newRow("SIGHUP") << int(SIGHUP);
}

// The editor in a process of its own, edited and signalled before its journals were due:
// it writes them all, ends with status 0, and the next start restores both documents.
void TRecoveryTest::signalKeepsJournalsAndEndsCleanly() {
  QFETCH(int, signal);
  QProcess child;
  StartChild(child, QCoreApplication::applicationFilePath(),
             {QStringLiteral("--helper"), QStringLiteral("sigterm"), FFile, QStringLiteral("5")});
  QVERIFY(child.waitForStarted());
  QByteArray out;
  QTRY_VERIFY2_WITH_TIMEOUT((out += child.readAllStandardOutput()).contains("typed"),
                            child.readAllStandardError().constData(), 20000);
  ::kill(pid_t(child.processId()), signal);
  QVERIFY(child.waitForFinished(20000));
  QCOMPARE(child.exitStatus(), QProcess::NormalExit);
  QCOMPARE(child.exitCode(), 0);
  QCOMPARE(Journals(Folder()).size(), 2);

  // The same edits made here give the texts to expect.
  TEditScript script(5);
  QString texts[2] = {QStringLiteral("first line\nsecond line\n"), QString()};
  for (int i = 0; i < 40; ++i) {
    qint64 pos, removed;
    QString text;
    const int d = script.Next(texts[0], texts[1], pos, removed, text);
    texts[d].replace(pos, removed, text);
  }
  texts[1] += QStringLiteral("typed last");

  Start();
  FInter->FMsgAnswers = {6};
  GRecovery->OfferOrphans();
  QCOMPARE(GWorkSpaceMgr->GetCount(), 2);
  QStringList restored{ControlOfSlot(1)->toPlainText(), ControlOfSlot(2)->toPlainText()};
  restored.sort();
  QStringList wanted{texts[0], texts[1]};
  wanted.sort();
  QCOMPARE(restored, wanted);
}

// A termination signal while a long save runs: the save ends whole, the program then ends
// with status 0, and the file holds the whole old or the whole new text.
void TRecoveryTest::signalDuringLongSave() {
  std::string old;
  for (int i = 0; i < 400000; ++i)
    old += "a line of a big file, number " + std::to_string(i) + "\r\n";
  WriteBytes(FFile, old);
  QProcess child;
  StartChild(child, QCoreApplication::applicationFilePath(),
             {QStringLiteral("--helper"), QStringLiteral("save"), FFile, QStringLiteral("1")});
  QVERIFY(child.waitForStarted());
  QByteArray out;
  QTRY_VERIFY2_WITH_TIMEOUT((out += child.readAllStandardOutput()).contains("saving"),
                            (out + child.readAllStandardError()).constData(), 60000);
  ::kill(pid_t(child.processId()), SIGTERM);
  QVERIFY(child.waitForFinished(60000));
  QCOMPARE(child.exitStatus(), QProcess::NormalExit);
  QCOMPARE(child.exitCode(), 0);
  const std::string now = ReadBytes(FFile);
  QVERIFY(now == old || now == "saved " + old);
  QCOMPARE(QDir(FDir->path()).entryList({QStringLiteral(".~*")}, QDir::Hidden | QDir::Files), QStringList());
}

// The program itself: with nothing to keep it ends at once with status 0; signalled while
// it asks whether to restore journals, it ends with status 0 and keeps them.
void TRecoveryTest::theProgramEndsOnSignal_data() {
  QTest::addColumn<bool>("journalWaits");
  QTest::newRow("nothing to keep") << false;
  QTest::newRow("while it asks about journals") << true;
}

void TRecoveryTest::theProgramEndsOnSignal() {
  QFETCH(bool, journalWaits);
  const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/brindle");
  if (!QFile::exists(program))
    QSKIP("the brindle program is not built beside the tests");
  if (journalWaits) {
    Start();
    OpenAndType(QStringLiteral("kept"));
    EndKeeping();
  } else {
    QVERIFY(QDir(Folder()).removeRecursively());
  }
  const QStringList before = Journals(Folder());
  QProcess child;
  StartChild(child, program, {});
  QVERIFY(child.waitForStarted());
  if (journalWaits) // the question is up once the program holds the journal
    QTRY_VERIFY_WITH_TIMEOUT(!TJournalFile::Adopt(QDir(Folder()).filePath(before.first()).toStdString()), 20000);
  else // the signals are watched before the folder is made
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(Folder()).isDir(), 20000);
  ::kill(pid_t(child.processId()), SIGTERM);
  QVERIFY(child.waitForFinished(20000));
  QCOMPARE(child.exitStatus(), QProcess::NormalExit);
  QCOMPARE(child.exitCode(), 0);
  QCOMPARE(Journals(Folder()), before);
  if (journalWaits) {
    Start();
    FInter->FMsgAnswers = {6};
    GRecovery->OfferOrphans();
    QCOMPARE(ActiveEditorControl()->toPlainText(), QStringLiteral("first line\nkeptsecond line\n"));
  }
}

// kill -9 at random instants while the helper edits two documents; every restored text is
// one the document had, and holds at least every edit the journal had synced.
void TRecoveryTest::killAtRandomInstants() {
  std::mt19937 rng(77);
  int trialsWritten = 0;
  for (int trial = 0; trial < 8; ++trial) {
    init();
    const unsigned seed = 100u + unsigned(trial);
    QProcess child;
    StartChild(child, QCoreApplication::applicationFilePath(),
               {QStringLiteral("--helper"), QStringLiteral("type"), FFile, QString::number(seed)});
    QVERIFY(child.waitForStarted());
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += child.readAllStandardOutput()).contains("typing"), 20000);
    // Half the kills come after the journals' first write, the others at any time.
    if (trial % 2 == 0)
      QTRY_VERIFY_WITH_TIMEOUT((out += child.readAllStandardOutput()).contains("synced"), 20000);
    QTest::qWait(int(rng() % 3000));
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(20000));
    out += child.readAllStandardOutput();
    quint64 synced[2] = {0, 0};
    for (const QByteArray &line : out.split('\n')) {
      const QList<QByteArray> f = line.split(' ');
      if (f.size() == 3 && f[0] == "synced")
        synced[f[1].toInt()] = f[2].toULongLong();
    }
    if (synced[0] + synced[1] > 0)
      ++trialsWritten;

    Start();
    FInter->FMsgAnswers = {6};
    GRecovery->OfferOrphans();
    // Which restored document is which: the one with the file's name is the file's; a
    // document without a journal is as it started.
    QString restored[2] = {QStringLiteral("first line\nsecond line\n"), QString()};
    auto *tabs = MainForm->pnl_WorkSpace->findChild<QTabWidget *>();
    for (int i = 0; i < tabs->count(); ++i)
      restored[tabs->tabToolTip(i).isEmpty() ? 1 : 0] = tabs->widget(i)->findChild<TTextView *>()->toPlainText();
    QString texts[2] = {QStringLiteral("first line\nsecond line\n"), QString()};
    // Replay the edits, noting after which the restored texts show.
    TEditScript script(seed);
    quint64 count[2] = {0, 0};
    qint64 matchedAt[2] = {-1, -1};
    const auto check = [&](int d, const QString &have) {
      if (count[d] >= synced[d] && have == restored[d])
        matchedAt[d] = qint64(count[d]);
    };
    check(0, texts[0]);
    check(1, texts[1]);
    for (int i = 0; i < 200000 && (matchedAt[0] < 0 || matchedAt[1] < 0); ++i) {
      qint64 pos, removed;
      QString text;
      const int d = script.Next(texts[0], texts[1], pos, removed, text);
      texts[d].replace(pos, removed, text);
      ++count[d];
      check(d, texts[d]);
    }
    QVERIFY2(matchedAt[0] >= 0 && matchedAt[1] >= 0,
             qPrintable(QStringLiteral("trial %1: a restored text is none the documents had after their synced "
                                       "edits (%2, %3)")
                            .arg(trial)
                            .arg(synced[0])
                            .arg(synced[1])));
    cleanup();
  }
  QVERIFY(trialsWritten >= 4);
  init(); // cleanup() runs once more after the test
}

int main(int argc, char **argv) {
  if (argc == 5 && std::string_view(argv[1]) == "--helper")
    return RunHelper(argc, argv);
  QApplication app(argc, argv);
  TRecoveryTest test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "tst_recovery.moc"
