// Long work that a person can stop and a window that a person can close safely:
// Cancel and Esc reach the progress dialog whichever window they were sent to,
// a second close while the questions of a close show is answered by them, keys
// typed meanwhile reach the text, and a file that grows or has no size is read
// only so far.
//
// The cases named windowSystem* need a real X server with a window manager
// (.ci/checks.d/50-windowmanager.sh starts Xvfb and openbox and runs them);
// elsewhere they are skipped. They drive the program from outside, as a
// person does, with xdotool and wmctrl.
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QToolBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <QtTest>

#include "DocLoad.h"
#include "DocSave.h"
#include "MultiLan.h"
#include "ProgressRunner.h"
#include "TestSupport.h"
#include "TextView.h"

namespace {


// The answers of a script, with what the real window system adds: a second close
// request while the save question shows, a real message box, a real modal dialog
// before an open (as the open dialog is).
class TInter : public TScriptedInterActive {
public:
  int ShowMsg(const AnsiString &text, const AnsiString &caption, int flags) override {
    if (flags == 35 && FOnQuestion)
      FOnQuestion();
    if (flags == 35 && FRealQuestion) {
      FMessages.push_back({text, caption, flags, std::nullopt});
      return TynxInterActive::ShowMsg(text, caption, flags);
    }
    return TScriptedInterActive::ShowMsg(text, caption, flags);
  }
  std::optional<std::vector<AnsiString>> GetOpenFileNames() override {
    if (FRealOpenDialog) {
      QDialog d(MainForm);
      d.setWindowTitle(QStringLiteral("Open"));
      auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &d);
      (new QVBoxLayout(&d))->addWidget(buttons);
      QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
      buttons->button(QDialogButtonBox::Ok)->setDefault(true);
      if (FOnOpenDialog)
        QTimer::singleShot(0, &d, [this, &d] { FOnOpenDialog(&d); });
      if (d.exec() != QDialog::Accepted)
        return std::nullopt;
    }
    return TScriptedInterActive::GetOpenFileNames();
  }
  std::function<void()> FOnQuestion;
  std::function<void(QDialog *)> FOnOpenDialog;
  bool FRealQuestion = false;
  bool FRealOpenDialog = false;
};

bool OnRealWindowSystem() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// Starts a tool that acts as a person at the X server. The program goes on
// meanwhile: the window manager asks it to take the focus, and waits for that.
std::shared_ptr<QProcess> Drive(const QString &tool, const QStringList &args) {
  auto p = std::make_shared<QProcess>();
  p->start(tool, args);
  return p;
}

bool Succeeded(const std::shared_ptr<QProcess> &p) {
  return p && p->state() == QProcess::NotRunning && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
}

} // namespace

class TestLongWork : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> FTmp;
  TInter *FInter = nullptr;
  int FDelay = 0;
  std::size_t FPiece = 0;
  int FSegment = 0;
  qint64 FLimit = 0;
  bool FQuick = true;

  QString BigFile() {
    const QString path = FTmp->filePath(QStringLiteral("big.txt"));
    WriteBytes(path, BigText());
    return path;
  }
  // Starts the open, save or Replace All of a big document and returns when it
  // has ended; what it changed is checked by the caller.
  void RunWork(const QString &work, const QString &path) {
    if (work == QLatin1String("open")) {
      FInter->FOpenAnswer = std::vector<AnsiString>{path.toStdString()};
      MainForm->menu_open->trigger();
    } else if (work == QLatin1String("save")) {
      MainForm->menu_save->trigger();
    } else {
      MainForm->menu_replace->trigger();
      QVERIFY(FInter->FOnReplace);
      FInter->FOnReplace("ab", "xyz", 0x400);
    }
  }
  // Before a save or a Replace All: the big file open and edited.
  void OpenEdited(const QString &path) {
    SetProgressDialogDelay(60000);
    FInter->FOpenAnswer = std::vector<AnsiString>{path.toStdString()};
    MainForm->menu_open->trigger();
    QCOMPARE(Tabs(), 1);
    ActiveEditorControl()->insertPlainText(QStringLiteral("x"));
  }

private slots:
  void init() {
    FTmp = std::make_unique<QTemporaryDir>();
    StartEditor(*FTmp);
    delete GInterActive;
    FInter = new TInter;
    GInterActive = FInter;
    FDelay = SetProgressDialogDelay(450);
    FPiece = SetLoadPieceBytes(8192);
    FSegment = SetSaveSegmentChars(1);
    FLimit = SetLoadLimitBytes(qint64(1) << 30);
    // Cancel, keys and close requests must find the work running, however soon it would end.
    FQuick = SetQuickWorkHolds(false);
  }
  void cleanup() {
    SetQuickWorkHolds(FQuick);
    SetProgressDialogDelay(FDelay);
    SetLoadPieceBytes(FPiece);
    SetSaveSegmentChars(FSegment);
    SetLoadLimitBytes(FLimit);
    StopEditor();
    FTmp.reset();
  }

  // A click on Cancel arrives at the dialog's window before its button; Esc
  // arrives wherever the window manager put the focus, often the main window.
  void cancelStopsWork_data() {
    QTest::addColumn<QString>("work");
    QTest::addColumn<QString>("how");
    for (const char *work : {"open", "save", "replace"})
      for (const char *how : {"click", "Esc at the dialog", "Esc at the main window"})
        QTest::addRow("%s, %s", work, how) << QString::fromLatin1(work) << QString::fromLatin1(how);
  }
  void cancelStopsWork() {
    QFETCH(QString, work);
    QFETCH(QString, how);
    const QString path = BigFile();
    const std::string before = ReadBytes(path);
    if (work != QLatin1String("open"))
      OpenEdited(path);
    const QString textBefore = work == QLatin1String("open") ? QString() : ActiveEditorControl()->toPlainText();
    SetProgressDialogDelay(0);
    bool pressed = false;
    QTimer presser;
    connect(&presser, &QTimer::timeout, this, [&] {
      QProgressDialog *dlg = ShownProgressDialog();
      if (pressed || !dlg)
        return;
      pressed = true;
      if (how == QLatin1String("click")) {
        auto *cancel = dlg->findChild<QPushButton *>();
        QTest::mouseClick(dlg->windowHandle(), Qt::LeftButton, {}, cancel->mapTo(dlg, cancel->rect().center()));
      } else {
        QWindow *at = how == QLatin1String("Esc at the dialog") ? dlg->windowHandle() : MainForm->windowHandle();
        QTest::keyClick(at, Qt::Key_Escape);
      }
    });
    presser.start(0);
    RunWork(work, path);
    presser.stop();
    QVERIFY(pressed);
    QVERIFY(!IsLongWorkRunning());
    // Stopped: nothing opened, written or replaced, and nothing to report.
    if (work == QLatin1String("open")) {
      QCOMPARE(Tabs(), 0);
    } else {
      QCOMPARE(ReadBytes(path), before);
      QCOMPARE(ActiveEditorControl()->toPlainText(), textBefore);
    }
    QVERIFY(FInter->FMessages.empty());
  }

  // Clicks on other windows still count for nothing while the dialog shows.
  void clicksElsewhereAreIgnored() {
    const QString path = BigFile();
    SetProgressDialogDelay(0);
    int clicks = 0;
    QTimer clicker;
    connect(&clicker, &QTimer::timeout, this, [&] {
      if (!ShownProgressDialog() || clicks == 3)
        return;
      ++clicks;
      auto *tb = MainForm->findChild<QToolBar *>()->widgetForAction(MainForm->tb_new);
      QTest::mouseClick(MainForm->windowHandle(), Qt::LeftButton, {}, tb->mapTo(MainForm, tb->rect().center()));
    });
    clicker.start(0);
    FInter->FOpenAnswer = std::vector<AnsiString>{path.toStdString()};
    MainForm->menu_open->trigger();
    clicker.stop();
    QCOMPARE(clicks, 3);
    QCOMPARE(Tabs(), 1); // the opened document only, no new one
  }

  // Keys typed at the progress dialog go to the text even when no window had the
  // focus as the work began (a dialog had just closed and the window manager had
  // not yet given the window the focus back).
  void keysReachTextWithoutFocusAtStart() {
    const QString path = BigFile();
    MainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(MainForm));
    SetProgressDialogDelay(0);
    int typed = 0;
    QTimer typist;
    connect(&typist, &QTimer::timeout, this, [&] {
      QProgressDialog *dlg = ShownProgressDialog();
      if (!dlg || typed == 3)
        return;
      ++typed;
      QTest::keyClick(dlg->windowHandle(), Qt::Key_K);
    });
    typist.start(0);
    FInter->FOpenAnswer = std::vector<AnsiString>{path.toStdString()};
    FInter->FRealOpenDialog = true;
    // The open dialog's close leaves no window active, as under a window manager.
    FInter->FOnOpenDialog = [](QDialog *d) {
      d->accept();
      QApplication::setActiveWindow(nullptr);
    };
    MainForm->menu_open->trigger();
    typist.stop();
    QCOMPARE(typed, 3);
    QCOMPARE(Tabs(), 1);
    QTRY_COMPARE(ActiveEditorControl()->toPlainText().left(5), QStringLiteral("kkkab"));
  }

  // A close asked for again while a close's question shows: one round of
  // questions, and nothing is discarded without an answer.
  void secondCloseWhileAsking_data() {
    QTest::addColumn<bool>("held");
    QTest::addColumn<int>("answer");
    for (bool held : {false, true})
      for (int answer : {2, 7})
        QTest::addRow("%s, answer %s", held ? "close held during an open" : "close",
                      answer == 2 ? "cancel" : "no")
            << held << answer;
  }
  void secondCloseWhileAsking() {
    QFETCH(bool, held);
    QFETCH(int, answer);
    MainForm->menu_new->trigger();
    ActiveEditorControl()->insertPlainText(QStringLiteral("unsaved"));
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    int again = 0;
    FInter->FOnQuestion = [&] {
      // As the window system delivers a close: to the window, not the widget.
      QCloseEvent e;
      QCoreApplication::sendEvent(MainForm->windowHandle(), &e);
      ++again;
    };
    FInter->FMsgAnswers = {answer};
    if (held) {
      const QString path = BigFile();
      SetProgressDialogDelay(0);
      QTimer::singleShot(0, this, [] { QCoreApplication::postEvent(MainForm->windowHandle(), new QCloseEvent); });
      FInter->FOpenAnswer = std::vector<AnsiString>{path.toStdString()};
      MainForm->menu_open->trigger();
      QTRY_VERIFY(!FInter->FMessages.empty());
      QTest::qWait(100); // whatever the second close would start
    } else {
      MainForm->close();
    }
    QCOMPARE(again, 1);
    QCOMPARE(FInter->FMessages.size(), std::size_t(1));
    if (answer == 2) {
      QVERIFY(MainForm->isVisible());
      QVERIFY(MainForm->windowHandle()->handle());
      QCOMPARE(Tabs(), held ? 2 : 1);
      QCOMPARE(lastClosed.count(), 0);
    } else {
      QVERIFY(!MainForm->isVisible());
      QCOMPARE(Tabs(), 0);
    }
  }

  // A file another program appends to while it loads is read up to the size it
  // had when opened, and the person is told.
  void growingFileStopsAtItsSize() {
    const QString path = FTmp->filePath(QStringLiteral("grows.log"));
    std::string start;
    for (int i = 0; i < 20000; ++i)
      start += "line " + std::to_string(i) + "\n";
    WriteBytes(path, start);
    SetLoadPieceBytes(512);
    // The other program appends while the file is read: after each of the first pieces, on
    // the reading thread, so that the file grows after its size was taken however busy the
    // machine is (a thread of its own could be held off until the read had ended).
    QFile appender(path);
    QVERIFY(appender.open(QIODevice::Append));
    int appended = 0;
    SetLoadPieceRead([&] {
      if (appended < 40) {
        appender.write(std::string(4096, 'z').c_str(), 4096);
        appender.flush();
        ++appended;
      }
    });
    const auto restore = qScopeGuard([] { SetLoadPieceRead(nullptr); });
    FInter->FOpenAnswer = std::vector<AnsiString>{path.toStdString()};
    MainForm->menu_open->trigger();
    QCOMPARE(Tabs(), 1);
    QVERIFY(appended > 0);
    // What was read is the file as it was when opened, and the file has grown since.
    const std::string now = ReadBytes(path);
    const std::string read = ActiveEditorControl()->toPlainText().toStdString();
    QCOMPARE(read.size(), start.size());
    QVERIFY(read.size() < now.size());
    QVERIFY(read == now.substr(0, read.size()));
    QCOMPARE(FInter->FMessages.size(), std::size_t(1));
    QVERIFY(QString::fromStdString(FInter->FMessages[0].FFailure->FReason)
                .contains(QLocale().toString(qint64(read.size()))));
    QCOMPARE(FInter->FMessages[0].FFlags, 64);
    QVERIFY(FInter->FMessages[0].FFailure);
    QCOMPARE(FInter->FMessages[0].FFailure->FFileName, path.toStdString());
  }

  // A file whose size the system gives as 0 is read up to the limit, no further.
  void sizelessFileStopsAtTheLimit() {
    const qint64 limit = 4096;
    SetLoadLimitBytes(limit);
    SetLoadPieceBytes(128); // it is read in records of 8 bytes
    const AnsiString name = "/proc/self/pagemap";
    FInter->FOpenAnswer = std::vector<AnsiString>{name};
    MainForm->menu_open->trigger();
    QCOMPARE(Tabs(), 1);
    // Its bytes are binary; each is at most one character.
    const qsizetype chars = ActiveEditorControl()->toPlainText().size();
    QVERIFY2(chars > 0 && chars <= limit, qPrintable(QString::number(chars)));
    QCOMPARE(FInter->FMessages.size(), std::size_t(1));
    QCOMPARE(FInter->FMessages[0].FFailure->FFileName, name);
    QVERIFY(QString::fromStdString(FInter->FMessages[0].FFailure->FReason).contains(QLocale().toString(limit)));
  }

  // Through the window system, a window manager running: keys typed right after
  // the open dialog closed, before and while the progress dialog shows.
  void windowSystemKeysAfterOpenDialog() {
    if (!OnRealWindowSystem())
      QSKIP("needs a real X server with a window manager (.ci/checks.d/50-windowmanager.sh)");
    const QString path = BigFile();
    MainForm->show();
    QVERIFY(QTest::qWaitForWindowActive(MainForm));
    SetProgressDialogDelay(450);
    FInter->FOpenAnswer = std::vector<AnsiString>{path.toStdString()};
    FInter->FRealOpenDialog = true;
    std::shared_ptr<QProcess> typed;
    FInter->FOnOpenDialog = [&](QDialog *d) {
      QTimer *wait = new QTimer(d);
      connect(wait, &QTimer::timeout, d, [&typed, d, wait] {
        if (!d->windowHandle() || !d->windowHandle()->isExposed())
          return;
        wait->stop();
        // Return closes the dialog; the keys follow at once, as a person types.
        typed = Drive(QStringLiteral("xdotool"),
                      {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(d->winId()),
                       QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("Return"),
                       QStringLiteral("k"), QStringLiteral("l"), QStringLiteral("m"), QStringLiteral("n"),
                       QStringLiteral("o"), QStringLiteral("p"), QStringLiteral("q")});
      });
      wait->start(20);
    };
    MainForm->menu_open->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(Succeeded(typed), 10000);
    QCOMPARE(Tabs(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(ActiveEditorControl()->toPlainText().left(9), QStringLiteral("klmnopqab"), 10000);
  }

  // Through the window system: a click on Cancel and Esc stop an open.
  void windowSystemCancel_data() {
    QTest::addColumn<bool>("click");
    QTest::newRow("click on Cancel") << true;
    QTest::newRow("Esc") << false;
  }
  void windowSystemCancel() {
    QFETCH(bool, click);
    if (!OnRealWindowSystem())
      QSKIP("needs a real X server with a window manager (.ci/checks.d/50-windowmanager.sh)");
    const QString path = BigFile();
    MainForm->show();
    QVERIFY(QTest::qWaitForWindowActive(MainForm));
    SetLoadPieceBytes(512); // long enough for the tools to act
    SetProgressDialogDelay(0);
    std::shared_ptr<QProcess> pressed;
    QTimer presser;
    connect(&presser, &QTimer::timeout, this, [&] {
      QProgressDialog *dlg = ShownProgressDialog();
      if (pressed || !dlg || !dlg->windowHandle()->isExposed())
        return;
      if (click) {
        auto *cancel = dlg->findChild<QPushButton *>();
        const QPoint at = cancel->mapToGlobal(cancel->rect().center());
        pressed = Drive(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                                    QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
      } else {
        pressed = Drive(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
      }
    });
    presser.start(50);
    FInter->FOpenAnswer = std::vector<AnsiString>{path.toStdString()};
    MainForm->menu_open->trigger();
    presser.stop();
    QTRY_VERIFY_WITH_TIMEOUT(Succeeded(pressed), 10000);
    QCOMPARE(Tabs(), 0);
  }

  // Through the window system: a close held during an open, then the window
  // manager's close while the real "Save changes?" box shows.
  void windowSystemSecondClose() {
    if (!OnRealWindowSystem())
      QSKIP("needs a real X server with a window manager (.ci/checks.d/50-windowmanager.sh)");
    MainForm->show();
    QVERIFY(QTest::qWaitForWindowActive(MainForm));
    MainForm->menu_new->trigger();
    ActiveEditorControl()->insertPlainText(QStringLiteral("unsaved"));
    const QString path = BigFile();
    FInter->FRealQuestion = true;
    std::shared_ptr<QProcess> closedAgain;
    FInter->FOnQuestion = [&] {
      QTimer::singleShot(300, this, [&] {
        closedAgain = Drive(QStringLiteral("wmctrl"),
                            {QStringLiteral("-i"), QStringLiteral("-c"),
                             QStringLiteral("0x%1").arg(MainForm->winId(), 0, 16)});
        // Time for the close to arrive, then Cancel.
        QTimer::singleShot(1000, this, [] {
          if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Cancel)->click();
        });
      });
    };
    SetProgressDialogDelay(0);
    QTimer::singleShot(0, this, [] { QCoreApplication::postEvent(MainForm->windowHandle(), new QCloseEvent); });
    FInter->FOpenAnswer = std::vector<AnsiString>{path.toStdString()};
    MainForm->menu_open->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!FInter->FMessages.empty(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(Succeeded(closedAgain) && !QApplication::activeModalWidget(), 10000);
    QTest::qWait(500);
    QCOMPARE(FInter->FMessages.size(), std::size_t(1));
    QVERIFY(MainForm->isVisible());
    QCOMPARE(Tabs(), 2);
  }
};

QTEST_MAIN(TestLongWork)
#include "tst_longwork.moc"
