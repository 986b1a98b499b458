// A close or quit request from the desktop while a long open, save or Replace
// All runs: it waits until the work has ended, then asks about modified
// documents as usual.
#include <QApplication>
#include <QCloseEvent>
#include <QTabWidget>
#include <QToolBar>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include "DocLoad.h"
#include "DocSave.h"
#include "MultiLan.h"
#include "ProgressRunner.h"
#include "TestSupport.h"
#include "TextView.h"
#include "WorkSpaceMgr.h"

class TestClosing : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> FTmp;
  TScriptedInterActive *FInter = nullptr;
  int FDelay = 0;
  std::size_t FPiece = 0;
  int FSegment = 0;
  bool FQuick = true;

private slots:
  void init() {
    FTmp = std::make_unique<QTemporaryDir>();
    FInter = StartEditor(*FTmp);
    FDelay = SetProgressDialogDelay(450);
    SetProgressDialogDelay(FDelay);
    // The requests and keys must find the work running, however soon it would end.
    FQuick = SetQuickWorkHolds(false);
    // Small pieces and segments make the work long enough to be interrupted.
    FPiece = SetLoadPieceBytes(8192);
    FSegment = SetSaveSegmentChars(1);
  }
  void cleanup() {
    SetQuickWorkHolds(FQuick);
    SetProgressDialogDelay(FDelay);
    SetLoadPieceBytes(FPiece);
    SetSaveSegmentChars(FSegment);
    StopEditor();
    FTmp.reset();
  }

  void requestDuringWork_data() {
    QTest::addColumn<QString>("work");
    QTest::addColumn<bool>("dialog");
    QTest::addColumn<bool>("quit");
    for (const char *work : {"open", "save", "replace"})
      for (bool dialog : {false, true})
        for (bool quit : {false, true})
          QTest::addRow("%s, %s, %s", work, dialog ? "progress dialog shown" : "before the dialog",
                        quit ? "quit" : "close")
              << QString::fromLatin1(work) << dialog << quit;
  }
  void requestDuringWork() {
    QFETCH(QString, work);
    QFETCH(bool, dialog);
    QFETCH(bool, quit);
    const QString path = FTmp->filePath(QStringLiteral("big.txt"));
    const std::string text = BigText();
    WriteBytes(path, text);
    // A modified untitled document, which the close must ask about once the
    // work is done.
    MainForm->menu_new->trigger();
    ActiveEditorControl()->insertPlainText(QStringLiteral("unsaved"));
    if (work != QLatin1String("open")) {
      FInter->FOpenAnswer = std::vector<AnsiString>{path.toStdString()};
      MainForm->menu_open->trigger();
      QCOMPARE(Tabs(), 2);
      ActiveEditorControl()->insertPlainText(QStringLiteral("x"));
    }
    SetProgressDialogDelay(dialog ? 0 : 60000);
    bool sentWhileBusy = false;
    QTimer request;
    request.setSingleShot(true);
    connect(&request, &QTimer::timeout, this, [&] {
      sentWhileBusy = IsLongWorkRunning();
      if (quit) {
        QEvent e(QEvent::Quit);
        QCoreApplication::sendEvent(qApp, &e);
      } else {
        QCoreApplication::postEvent(MainForm->windowHandle(), new QCloseEvent);
      }
    });
    request.start(0); // at the first events the work lets through
    // No for each modified document's question; the replaced document is one of them.
    const bool replace = work == QLatin1String("replace");
    FInter->FMsgAnswers = replace ? std::deque<int>{1, 7, 7} : std::deque<int>{7};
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
    QVERIFY(sentWhileBusy);
    // The work ran to its end, on a document that was never freed.
    if (work == QLatin1String("save"))
      QCOMPARE(ReadBytes(path), "x" + text);
    if (work != QLatin1String("save"))
      QCOMPARE(Tabs(), 2);
    // Then the window closes: the saved or unmodified document without a word,
    // the untitled one after its question.
    QTRY_VERIFY(!MainForm->isVisible());
    QCOMPARE(Tabs(), 0);
    std::vector<int> asked;
    for (const TShownMsg &m : FInter->FMessages)
      asked.push_back(m.FFlags);
    const std::vector<int> want = replace ? std::vector<int>{64, 35, 35} : std::vector<int>{35};
    QCOMPARE(asked, want);
  }

  // Keys typed while a file opens, before and while the progress dialog shows,
  // are all kept, in order, in the opened document; a space does not press
  // Cancel, and a click on the window does nothing.
  void keysTypedWhileOpeningAreKept_data() {
    QTest::addColumn<bool>("dialog");
    QTest::newRow("before the dialog") << false;
    QTest::newRow("progress dialog shown") << true;
  }
  void keysTypedWhileOpeningAreKept() {
    QFETCH(bool, dialog);
    const QString path = FTmp->filePath(QStringLiteral("big.txt"));
    const std::string text = BigText();
    WriteBytes(path, text);
    MainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(MainForm));
    SetProgressDialogDelay(dialog ? 0 : 60000);
    int typed = 0;
    QTimer typist;
    connect(&typist, &QTimer::timeout, this, [&] {
      if (!IsLongWorkRunning() || typed == 3)
        return;
      // Typed at the main window, as a person types, whatever is in front: a
      // dialog that blocked the window would drop them.
      QTest::keyClick(MainForm->windowHandle(), typed++ == 1 ? Qt::Key_Space : Qt::Key_K);
      QTest::mouseClick(MainForm->findChild<QToolBar *>()->widgetForAction(MainForm->tb_new), Qt::LeftButton); // no click counts meanwhile
    });
    typist.start(0);
    FInter->FOpenAnswer = std::vector<AnsiString>{path.toStdString()};
    MainForm->menu_open->trigger();
    typist.stop();
    QCOMPARE(typed, 3);
    QCOMPARE(Tabs(), 1);
    QTRY_COMPARE(ActiveEditorControl()->toPlainText().left(5), QStringLiteral("k kab"));
    QVERIFY(FInter->FMessages.empty());
  }

  // A quit request asks about modified documents first, and Cancel keeps the
  // program.
  void quitAsksFirst() {
    MainForm->menu_new->trigger();
    ActiveEditorControl()->insertPlainText(QStringLiteral("unsaved"));
    FInter->FMsgAnswers = {2};
    QEvent e(QEvent::Quit);
    QVERIFY(QCoreApplication::sendEvent(qApp, &e));
    QCOMPARE(FInter->FMessages.size(), std::size_t(1));
    QVERIFY(MainForm->isVisible());
    QCOMPARE(Tabs(), 1);
  }
};

QTEST_MAIN(TestClosing)
#include "tst_closing.moc"
