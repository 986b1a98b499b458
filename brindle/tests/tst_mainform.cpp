/*
 * Drives the main form in-process, as a person would, by triggering menu items and tool buttons
 * and by sending key, mouse and drop events, then checks the documents, the enabled commands and
 * the messages shown. Dialogs don't wait for anyone: a scripted object holds the answers a test
 * sets beforehand, and records the messages, captions and flags for checking afterwards. Answers
 * therefore have to be in place before the command that asks. Documents are reached through the
 * global workspace manager, whose slots count from 1, and text through the control of the active
 * document. A new temporary directory and a newly started editor come before each test, and the
 * editor is stopped after it.
 */
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMimeData>
#include <QUrl>
#include <cstdio>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include "../../textcontrol/model/tests/BigPattern.h"
#include "GlobalObject.h"
#include "SettingMgr.h"
#include "TabWorkSpaceMgr.h"
#include "TestSupport.h"
#include "TextView.h"
#include "UMainForm.h"
#include "WorkSpace.h"
#include "WorkSpaceMgr.h"

// Qt Test runs the private slots as tests, with init before and cleanup after each test and each
// data row. The helpers stand under plain private, outside the slots, so that they are not run as
// tests.
class TestMainForm : public QObject {
  Q_OBJECT
private slots:
  void init();
  void cleanup();

  void menusAndToolBar();
  void commandStates();
  void menuShortcutsWin();
  void openThreeSecondUnreadable();
  void saveFailureThenSaveAs();
  void findNextBeforeAnySearch();
  void replaceAllNothing();
  void replaceDialogFeedsFindNext();
  void singleReplaceNotFoundNamesItsText();
  void wordCountEmpty();
  void closeCancelledKeepsWindow();
  void fontReachesOnlyNewEditors();
  void tabPickShowsWrapAndFileName();
  void globalsLifecycle();
  void saveAllFailureIsReported();
  void ctrlF3Finds();
  void findOnASelectionTooLongForAStringStartsEmpty();
  void droppedFilesOpen_data();
  void droppedFilesOpen();
  void textDropStillInserts();
  void defaultFaceIsReadable();

private:
  // These accessors read their pointers at each call. init sets FInter anew for every test, so a
  // reference must not be kept from one test to the next.
  TMainForm &F() { return *MainForm; }
  TScriptedInterActive &Inter() { return *FInter; }
  TTextView *ActiveControl() { return ActiveEditorControl(); }
  QStringList Enabled();

  // Held by pointer so that init can put a new, empty directory in its place. cleanup leaves it
  // alone, so the files outlast the editor and go when the next init replaces the directory or the
  // test object is destroyed.
  std::unique_ptr<QTemporaryDir> FTmp;
  QTemporaryDir &Dir() { return *FTmp; }
  TScriptedInterActive *FInter = nullptr;
};

void TestMainForm::init() {
  FTmp = std::make_unique<QTemporaryDir>();
  FInter = StartEditor(*FTmp);
  // Keys and clicks need a window that is on the screen. If this fails within init, Qt Test skips
  // the body of the test.
  QVERIFY(QTest::qWaitForWindowExposed(&F()));
}

void TestMainForm::cleanup() { StopEditor(); }


// Gives the names of the enabled commands, sorted so that the result doesn't depend on the order
// in which the actions were created. Callers compare the complete list, so a command wrongly
// enabled is caught as well as one wrongly disabled.
QStringList TestMainForm::Enabled() {
  QStringList names;
  // The search goes through all descendants of the form, including the menus' own actions. The
  // prefix leaves out unnamed actions and the tool buttons, which the second loop adds.
  for (QAction *a : F().findChildren<QAction *>())
    if (a->isEnabled() && a->objectName().startsWith(QLatin1String("menu_")) && !a->isSeparator())
      names << a->objectName();
  for (QAction *a : F().ToolBar->actions())
    if (a->isEnabled() && !a->isSeparator())
      names << a->objectName();
  names.sort();
  return names;
}

void TestMainForm::menusAndToolBar() {
  QCOMPARE(F().windowTitle(), QStringLiteral("Orvel Brindlepad 5"));
  QStringList tops;
  for (QAction *a : F().menuBar()->actions())
    tops << a->text();
  QCOMPARE(tops, (QStringList{"&File", "&Edit", "&Search", "&Tools", "&WorkSpace", "&Help"}));
  QStringList file;
  // An item becomes its text, a bar and its shortcut, so "Save &As...|" with nothing after the bar
  // is an item that shows no shortcut.
  for (QAction *a : F().menu_file->actions())
    file << (a->isSeparator() ? QStringLiteral("-") : a->text() + QLatin1Char('|') + a->shortcut().toString());
  QCOMPARE(file, (QStringList{"&New|Ctrl+N", "&Open|Ctrl+O", "-", "&Save|Ctrl+S", "Save &As...|",
                              "Save A&ll|Ctrl+Shift+S", "-", "&Close|", "Clos&e All|", "-", "E&xit|"}));
  QStringList edit;
  for (QAction *a : F().menu_edit->actions())
    edit << (a->isSeparator() ? QStringLiteral("-") : a->text() + QLatin1Char('|') + a->shortcut().toString());
  // Cut, Copy and Paste show no shortcut here, yet their keys work: menuShortcutsWin sends Ctrl+X,
  // Ctrl+C and Ctrl+V to the text control.
  QCOMPARE(edit, (QStringList{"&Undo|Ctrl+Z", "&Redo|Ctrl+Y", "-", "Cu&t|", "&Copy|", "&Paste|", "Delete|", "-",
                              "Se&lect All|Ctrl+A"}));
  QCOMPARE(F().menu_DeleteLine->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Delete));
  QCOMPARE(F().menu_find->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
  QCOMPARE(F().menu_findnext->shortcut(), QKeySequence(Qt::Key_F3));
  QCOMPARE(F().menu_replace->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_H));
  QCOMPARE(F().menu_nextworkspace->shortcut(), QKeySequence(Qt::Key_F6));
  QVERIFY(F().menu_wrap->isCheckable() && !F().menu_wrap->isChecked());
  QStringList tips;
  for (QAction *a : F().ToolBar->actions())
    tips << (a->isSeparator() ? QStringLiteral("-") : a->toolTip());
  QCOMPARE(tips, (QStringList{"New (Ctrl+N)", "Open (Ctrl+O)", "Save (Ctrl+S)", "Save All", "-", "Cut (Ctrl+X)",
                              "Copy (Ctrl+C)", "Paste (Ctrl+V)", "Delete", "-", "Find (Ctrl+F3)"}));
  for (QAction *a : F().ToolBar->actions())
    QVERIFY(a->isSeparator() || !a->icon().isNull());
  QCOMPARE(F().StatusText->text(), QString());
}

void TestMainForm::commandStates() {
  const QStringList always{"menu_about", "menu_exit", "menu_new", "menu_open", "menu_setting", "tb_new", "tb_open"};
  auto expect = [](QStringList l) {
    l.sort();
    return l;
  };
  // Top-level menus stay enabled; their menu actions carry the menu names.
  const QStringList tops{"menu_Help", "menu_WorkSpace", "menu_edit", "menu_file", "menu_search", "menu_tools"};
  // With no document open, these two delete items are enabled in themselves while the action of
  // menu_del is not. Disabling that action is enough to stop Ctrl+Delete, as the end of
  // menuShortcutsWin shows.
  QCOMPARE(Enabled(), expect(always + tops + QStringList{"menu_DeleteSelection", "menu_DeleteLine"}));
  QVERIFY(!F().menu_del->menuAction()->isEnabled());

  F().tb_new->trigger();
  // With a document but no selection, menu_DeleteSelection leaves the list and menu_DeleteLine
  // stays. Undo, redo, cut and copy are still missing, as nothing has been typed or selected.
  const QStringList one = always + tops +
                          QStringList{"menu_save", "tb_save", "menu_saveas", "menu_saveall", "tb_saveall",
                                      "menu_close", "menu_closeall", "menu_paste", "tb_paste", "menu_del",
                                      "menu_selectall", "menu_find", "tb_find", "menu_findnext", "menu_replace",
                                      "menu_wordcount", "menu_wrap", "menu_DeleteLine"};
  QCOMPARE(Enabled(), expect(one));
  F().menu_new->trigger();
  // A second document adds just one command, the one that moves on to the next document.
  QCOMPARE(Enabled(), expect(one + QStringList{"menu_nextworkspace"}));

  // Typing enables undo; selecting enables cut, copy, delete — button with its item.
  QTest::keyClicks(ActiveControl(), QStringLiteral("hello"));
  // Redo is enabled although nothing has been undone yet, because here it is undo once more, as
  // menuShortcutsWin traces.
  QVERIFY(F().menu_undo->isEnabled() && F().menu_redo->isEnabled());
  ActiveControl()->selectAll();
  // The selection was made by a call, so a key release follows it, as at the end of a selection
  // made with Shift, before the states are read.
  QTest::keyRelease(ActiveControl(), Qt::Key_Shift);
  QVERIFY(F().menu_cut->isEnabled() && F().tb_cut->isEnabled() && F().tb_del->isEnabled());

  // A disabled button or item does nothing.
  F().menu_closeall->trigger(); // asks; cancelled by default
  // 7 answers No to the save question, where 2 would cancel. One answer is enough for two
  // documents, since only the second was typed into.
  Inter().FMsgAnswers = {7};
  F().menu_closeall->trigger();
  QCOMPARE(GWorkSpaceMgr->GetCount(), 0);
  // QAction::trigger does nothing on a disabled action. Had the save handler run, it could have
  // asked for a name, which the count of save dialogs would show.
  F().tb_save->trigger();
  F().menu_nextworkspace->trigger();
  QCOMPARE(Inter().FSaveDialogs, 0);
}

// The keys go to the text control, which could act on several of them itself, and the resulting
// text tells whose handler ran. The steps build on one another, so the order matters: each starts
// from the text the last one left.
void TestMainForm::menuShortcutsWin() {
  F().menu_newClick();
  TTextView *ctl = ActiveControl();
  ctl->setFocus();
  QTest::keyClicks(ctl, QStringLiteral("one"));
  QTest::keyClick(ctl, Qt::Key_Return);
  QTest::keyClicks(ctl, QStringLiteral("two"));
  QCOMPARE(ctl->toPlainText(), QStringLiteral("one\ntwo"));
  QTest::keyClick(ctl, Qt::Key_Z, Qt::ControlModifier);
  // The text after one undo is kept rather than spelled out, so the test doesn't depend on how
  // much typing one undo takes back. The four keys then alternate: undone, full, undone, full,
  // which leaves both lines in place for Delete Line.
  const QString undone = ctl->toPlainText();
  QVERIFY(undone != QStringLiteral("one\ntwo"));
  QTest::keyClick(ctl, Qt::Key_Z, Qt::ControlModifier); // the menu's undo takes its undo back
  QCOMPARE(ctl->toPlainText(), QStringLiteral("one\ntwo"));
  QTest::keyClick(ctl, Qt::Key_Y, Qt::ControlModifier); // redo is undo once more
  QCOMPARE(ctl->toPlainText(), undone);
  QTest::keyClick(ctl, Qt::Key_Y, Qt::ControlModifier);
  QCOMPARE(ctl->toPlainText(), QStringLiteral("one\ntwo"));
  QTest::keyClick(ctl, Qt::Key_Delete, Qt::ControlModifier); // Delete Line, not delete word
  // Line "two" is gone, but the line break before it stays.
  QCOMPARE(ctl->toPlainText(), QStringLiteral("one\n"));
  QTest::keyClick(ctl, Qt::Key_A, Qt::ControlModifier);
  QVERIFY(F().menu_cut->isEnabled()); // Select All ran the menu's handler
  QTest::keyClick(ctl, Qt::Key_C, Qt::ControlModifier); // stays with the control
  QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("one\n"));
  QTest::keyClick(ctl, Qt::Key_X, Qt::ControlModifier);
  QCOMPARE(ctl->toPlainText(), QString());
  QTest::keyClick(ctl, Qt::Key_V, Qt::ControlModifier);
  QCOMPARE(ctl->toPlainText(), QStringLiteral("one\n"));
  // A disabled item's shortcut does nothing, and the control does not act on it either.
  F().menu_undo->setEnabled(false);
  QTest::keyClick(ctl, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(ctl->toPlainText(), QStringLiteral("one\n"));
  F().menu_del->menuAction()->setEnabled(false);
  QTest::keyClick(ctl, Qt::Key_Delete, Qt::ControlModifier);
  QCOMPARE(ctl->toPlainText(), QStringLiteral("one\n"));
}

// A file that can't be opened must not stop the ones after it: of a, b and c, b is missing, so two
// documents open and one message is shown.
void TestMainForm::openThreeSecondUnreadable() {
  WriteBytes(Dir().filePath(QStringLiteral("a.txt")), "A");
  WriteBytes(Dir().filePath(QStringLiteral("c.txt")), "C");
  const AnsiString missing = Dir().filePath(QStringLiteral("b.txt")).toStdString();
  Inter().FOpenAnswer = std::vector<AnsiString>{Dir().filePath(QStringLiteral("a.txt")).toStdString(), missing,
                                                Dir().filePath(QStringLiteral("c.txt")).toStdString()};
  F().tb_open->trigger();
  QCOMPARE(GWorkSpaceMgr->GetCount(), 2);
  QCOMPARE(Inter().FMessages.size(), std::size_t(1));
  QCOMPARE(Inter().FMessages[0].FText, "The file can't be opened : " + missing);
  // In these tests a file that can't be opened or saved is reported with 16, and the result of a
  // search, a replace or a count with 64.
  QCOMPARE(Inter().FMessages[0].FFlags, 16);
  QVERIFY(Inter().FMessages[0].FFailure);
  QCOMPARE(Inter().FMessages[0].FFailure->FFileName, missing);
  // The reason is compared with the system's English wording, so the test needs a locale that
  // gives it in English.
  QCOMPARE(Inter().FMessages[0].FFailure->FReason, AnsiString("No such file or directory"));
  QCOMPARE(Inter().FMessages[0].FCaption, AnsiString("Orvel Brindlepad 5"));
  QVERIFY(F().menu_nextworkspace->isEnabled());
  Inter().FOpenAnswer.reset(); // cancelled: nothing happens
  F().menu_openClick();
  QCOMPARE(GWorkSpaceMgr->GetCount(), 2);
}

void TestMainForm::saveFailureThenSaveAs() {
  F().menu_newClick();
  QTest::keyClicks(ActiveControl(), QStringLiteral("x"));
  // Neither directory exists, so a write to either name fails. The names differ so that the
  // messages can be told apart.
  Inter().FSaveNames = {Dir().filePath(QStringLiteral("no/dir/1.txt")).toStdString(),
                        Dir().filePath(QStringLiteral("no/dir/2.txt")).toStdString()};
  F().menu_saveClick(); // untitled: Save asks, fails; then Save As asks, fails
  QCOMPARE(Inter().FSaveDialogs, 2);
  QCOMPARE(Inter().FMessages.size(), std::size_t(2));
  for (std::size_t i = 0; i < 2; ++i) {
    const TShownMsg &m = Inter().FMessages[i];
    QCOMPARE(m.FText, AnsiString("Save file failed, maybe it's read only"));
    QCOMPARE(m.FFlags, 16);
    // Below the text: the file and the system's reason.
    QVERIFY(m.FFailure);
    // The first message must name 1.txt and the second 2.txt: a failure reports the file just
    // tried, not the one before it.
    QCOMPARE(m.FFailure->FFileName, Dir().filePath(QStringLiteral("no/dir/%1.txt").arg(i + 1)).toStdString());
    QCOMPARE(m.FFailure->FReason, AnsiString("No such file or directory"));
  }
  // Two failed saves lose nothing: the document is still open and still counts as unsaved.
  QVERIFY(!GWorkSpaceMgr->GetActiveWorkSpace()->IsSaved());
  QCOMPARE(GWorkSpaceMgr->GetCount(), 1);
}

void TestMainForm::findNextBeforeAnySearch() {
  F().menu_newClick();
  // F3 goes to the form itself. With no earlier search it still searches and reports a miss,
  // rather than doing nothing or asking for a text.
  QTest::keyClick(&F(), Qt::Key_F3);
  QCOMPARE(Inter().FMessages.size(), std::size_t(1));
  QCOMPARE(Inter().FMessages[0].FText, AnsiString("Sorry, can't find string \"\""));
  QCOMPARE(Inter().FMessages[0].FFlags, 64);
}

void TestMainForm::replaceAllNothing() {
  F().menu_newClick();
  QTest::keyClicks(ActiveControl(), QStringLiteral("abc"));
  // Typing leaves the caret after the last character, so it is moved back to have the whole text
  // ahead of it.
  ActiveControl()->setCaret(0);
  F().menu_replaceClick();
  // The script keeps the callback given to the Replace dialog. Calling it stands for pressing the
  // dialog's button, which is why it must be set first.
  QVERIFY(Inter().FOnReplace);
  Inter().FOnReplace("zzz", "y", 0x401);
  QCOMPARE(Inter().FMessages.back().FText, AnsiString("0 occurrences have been replaced"));
  QCOMPARE(Inter().FMessages.back().FFlags, 64);
  // The replacement looks like format codes and must go in as it is: "abc" becomes "a%s%nc", and
  // the count in the message is still right.
  Inter().FOnReplace("b", "%s%n", 0x401);
  QCOMPARE(Inter().FMessages.back().FText, AnsiString("1 occurrences have been replaced"));
  QCOMPARE(ActiveControl()->toPlainText(), QStringLiteral("a%s%nc"));
}

void TestMainForm::replaceDialogFeedsFindNext() {
  F().menu_newClick();
  QTest::keyClicks(ActiveControl(), QStringLiteral("ab ab ab"));
  ActiveControl()->setCaret(0);
  F().menu_replaceClick();
  Inter().FOnFind("ab", 1);
  // The matches in "ab ab ab" start at 0, 3 and 6. The first search takes the one at the caret,
  // and F3 goes on from that selection to 3.
  QCOMPARE(ActiveControl()->selectionStart(), 0);
  QCOMPARE(F().FLastFindText, AnsiString("ab"));
  QTest::keyClick(&F(), Qt::Key_F3);
  QCOMPARE(ActiveControl()->selectionStart(), 3);
  QVERIFY(Inter().FMessages.empty());
}

void TestMainForm::singleReplaceNotFoundNamesItsText() {
  F().menu_newClick();
  QTest::keyClicks(ActiveControl(), QStringLiteral("%s%n"));
  ActiveControl()->selectAll();
  // Sets another text as the last one searched for, so that the checks below can tell it from the
  // text of the replace. It may leave a message of its own, so the later check looks at the last
  // message.
  F().HandleFind("other", 0);
  F().menu_replaceClick();
  // The selected text, not the last searched one, is what the dialog starts with.
  QCOMPARE(Inter().FShownFindText, AnsiString("%s%n"));
  Inter().FOnReplace("%s%n", "q", 0x200);
  QCOMPARE(ActiveControl()->toPlainText(), QStringLiteral("q"));
  // After the replace no further match is left. The message names the text given to this replace,
  // with its percent signs untouched, and the last searched text stays "other" for F3.
  QCOMPARE(Inter().FMessages.back().FText, AnsiString("Sorry, can't find string \"%s%n\""));
  QCOMPARE(F().FLastFindText, AnsiString("other"));
}

// An empty document is counted like any other and reported with four zeros, not refused.
void TestMainForm::wordCountEmpty() {
  F().menu_newClick();
  F().menu_wordcount->trigger();
  QCOMPARE(Inter().FMessages.size(), std::size_t(1));
  QCOMPARE(Inter().FMessages[0].FText,
           AnsiString("WordCount Result: \r\n\r\nAnsi character: 0\r\nMultibyte character: 0\r\n"
                      "Numeric character: 0\r\nOther character: 0"));
  QCOMPARE(Inter().FMessages[0].FFlags, 64);
}

void TestMainForm::closeCancelledKeepsWindow() {
  F().menu_newClick();
  F().menu_newClick();
  F().menu_newClick();
  QTest::keyClicks(ActiveControl(), QStringLiteral("changed")); // slot 3
  // Slots count from 1, so this is the middle document. Slots 2 and 3 now hold changes and slot 1
  // does not.
  GWorkSpaceMgr->Activate(2);
  QTest::keyClicks(ActiveControl(), QStringLiteral("changed"));
  // One Cancel ends the closing. Slots are closed in order: 1 goes without a question, 2 asks and
  // is refused, and 3 is not reached, hence two documents left and one message.
  Inter().FMsgAnswers = {2};
  F().menu_exit->trigger();
  QVERIFY(F().isVisible());
  QCOMPARE(GWorkSpaceMgr->GetCount(), 2); // slot 1 closed, slot 2 refused, slot 3 unasked
  QCOMPARE(Inter().FMessages.size(), std::size_t(1));
  // Both remaining documents are changed, so the second attempt needs two answers of No.
  Inter().FMsgAnswers = {7, 7};
  QVERIFY(F().close());
  QVERIFY(!F().isVisible());
  QCOMPARE(GWorkSpaceMgr->GetCount(), 0);
}

void TestMainForm::fontReachesOnlyNewEditors() {
  F().menu_newClick();
  TTextView *first = ActiveControl();
  const QFont before = first->font();
  TFont chosen;
  chosen.FName = QStringLiteral("DejaVu Serif");
  chosen.FSize = 17;
  chosen.FColor = 0x00FF00;
  // The answer the scripted font dialog gives. It reaches the settings, and through them the
  // editors created later, but not the one already open.
  Inter().FFontAnswer = chosen;
  F().menu_setting->trigger();
  QCOMPARE(first->font(), before);
  F().menu_newClick();
  QCOMPARE(ActiveControl()->font().pointSize(), 17);
  QCOMPARE(ActiveControl()->palette().color(QPalette::Text), QColor(0, 255, 0));
  Inter().FFontAnswer.reset(); // cancelled: the settings stay
  F().menu_settingClick();
  QCOMPARE(GSettingMgr->GetFont().FSize, 17);
}

void TestMainForm::tabPickShowsWrapAndFileName() {
  const QString path = Dir().filePath(QStringLiteral("named.txt"));
  WriteBytes(path, "n");
  Inter().FOpenAnswer = std::vector<AnsiString>{path.toStdString()};
  F().menu_openClick();
  F().menu_newClick();
  F().menu_wrap->trigger(); // on for the untitled one
  QVERIFY(F().menu_wrap->isChecked());
  QVERIFY(GWorkSpaceMgr->GetActiveWorkSpace()->GetWordWrap());
  QCOMPARE(F().StatusText->text(), QString()); // the program's own activation shows nothing
  QTabBar *bar = F().pnl_WorkSpace->findChild<QTabWidget *>()->tabBar();
  // The tab bar counts from 0, so this picks the first document, the named file. Word wrap belongs
  // to a document, so the menu's check mark must go off again with the switch.
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
  QVERIFY(!F().menu_wrap->isChecked());
  QCOMPARE(F().StatusText->text(), path);
  F().menu_newClick();
  F().menu_closeClick();
  // Opening and closing an untitled document changes the active one by command, without a click on
  // a tab, so the status text keeps the path from the last pick.
  QCOMPARE(F().StatusText->text(), path);
}

void TestMainForm::globalsLifecycle() {
  QVERIFY(GSettingMgr && GEditorEvent && GWorkSpaceEvent && GWorkSpaceMgr && GEditorCtor && GInterActive);
  // PageControl is reached through the tabbed manager, so the cast relies on the editor having
  // been started with that kind.
  auto *mgr = static_cast<TynxTabWorkSpaceMgr *>(GWorkSpaceMgr);
  QCOMPARE(mgr->PageControl()->parentWidget(), F().pnl_WorkSpace);
  QCOMPARE(GWorkSpaceMgr->GetCount(), 0);
  QVERIFY(!F().menu_save->isEnabled()); // UpdateCommands ran
  F().menu_newClick();
  QTest::keyClicks(ActiveControl(), QStringLiteral("unsaved"));
  FreeGlobalObjects(); // destroys open workspaces without a question
  QVERIFY(!GSettingMgr && !GEditorEvent && !GWorkSpaceEvent && !GWorkSpaceMgr && !GEditorCtor && !GInterActive);
  // Read after the globals are gone, from this test's own directory. No setting was changed here,
  // so the file holds the defaults.
  const QString ini = QString::fromStdString(ReadBytes(Dir().filePath(QStringLiteral("brindle.ini"))));
  QVERIFY2(ini.contains(QLatin1String("FontName=Comic Sans MS")), qPrintable(ini));
  QVERIFY(ini.contains(QLatin1String("FontSize=10")));
  QVERIFY(ini.contains(QLatin1String("FontColor=0")));
  FreeGlobalObjects(); // freeing what is already gone does nothing
}

void TestMainForm::saveAllFailureIsReported() {
  F().menu_newClick();
  // The name holds characters that read as markup. It must come back in the failure exactly as
  // given, neither stripped nor escaped.
  const AnsiString name = Dir().filePath(QStringLiteral("no/<b>dir</b>/x.txt")).toStdString();
  Inter().FSaveNames = {name};
  F().menu_saveall->trigger(); // the untitled document asks for a name, which cannot be written
  QCOMPARE(Inter().FSaveDialogs, 1);
  QCOMPARE(Inter().FMessages.size(), std::size_t(1));
  const TShownMsg &m = Inter().FMessages[0];
  QCOMPARE(m.FText, SSaveFailed);
  QCOMPARE(m.FFlags, 16);
  QCOMPARE(m.FCaption, AnsiString("Orvel Brindlepad 5"));
  QVERIFY(m.FFailure);
  QCOMPARE(m.FFailure->FFileName, name);
  QCOMPARE(m.FFailure->FReason, AnsiString("No such file or directory"));
  QVERIFY(!QApplication::activeModalWidget()); // nothing went to the toolkit's own report
}

// A selection longer than a string may be is no text to start Find or Replace with: the
// dialogs start empty, and nothing is reported (the text is made on demand, never held).
void TestMainForm::findOnASelectionTooLongForAStringStartsEmpty() {
  F().menu_newClick();
  const auto source = std::make_shared<TPatternSource>();
  TTextPieces pieces;
  // Adds pieces until their total passes the limit, taking a block as KBlock units. With blocks of
  // 4 and a limit of 10, b runs over 0, 1 and 2, giving 12 units. The equals sign matters when the
  // limit is a multiple: for 8, stopping at b = 1 would give exactly 8, which still fits.
  for (qint64 b = 0; b * KBlock <= TTextView::MaxStringUnits; ++b)
    pieces.push_back(Block(source, b));
  ActiveControl()->SetPieces(pieces);
  ActiveControl()->selectAll();
  QVERIFY(!ActiveControl()->SelectionFitsString());
  for (const int key : {int(Qt::Key_F), int(Qt::Key_H)}) {
    // A mark left in place, so that an empty text afterwards proves that the key opened the dialog
    // and the dialog was given nothing.
    Inter().FShownFindText = "before";
    QTest::keyClick(ActiveControl(), Qt::Key(key), Qt::ControlModifier);
    QCOMPARE(Inter().FShownFindText, AnsiString());
  }
  QVERIFY(Inter().FMessages.empty());
  // The selection was only unfit to be copied into the dialogs; it still reaches the end of the
  // text.
  QCOMPARE(ActiveControl()->selectionEnd(), ActiveControl()->characterCount());
}

// The hint of Find names Ctrl+F3; both keys find.
void TestMainForm::ctrlF3Finds() {
  F().menu_newClick();
  QTest::keyClicks(ActiveControl(), QStringLiteral("word"));
  ActiveControl()->selectAll();
  for (const int key : {int(Qt::Key_F3), int(Qt::Key_F)}) {
    // Both are reset before each key, so the second key can't pass on what the first one left.
    Inter().FShownFindText.clear();
    Inter().FOnFind = nullptr;
    QTest::keyClick(ActiveControl(), Qt::Key(key), Qt::ControlModifier);
    QCOMPARE(Inter().FShownFindText, AnsiString("word"));
    QVERIFY(Inter().FOnFind);
  }
  QCOMPARE(F().menu_find->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F)); // the one the menu shows
}

void TestMainForm::droppedFilesOpen_data() {
  QTest::addColumn<bool>("onText"); // over the text control, else over the tool bar
  QTest::newRow("over the text") << true;
  QTest::newRow("over the tool bar") << false;
}

void TestMainForm::droppedFilesOpen() {
  QFETCH(bool, onText);
  F().menu_newClick();
  const QString named = Dir().filePath(QStringLiteral("中文.txt"));
  WriteBytes(named, "dropped");
  // A name that is not UTF-8 comes as the URL's percent-encoded bytes.
  const std::string raw = QFile::encodeName(Dir().path()).toStdString() + "/\xD6\xD0.txt";
  {
    QFile f;
    // AutoCloseHandle hands the FILE over to f, so the end of this block writes out and closes the
    // file before it is dropped.
    QVERIFY(f.open(std::fopen(raw.c_str(), "w"), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
    f.write("raw");
  }
  const std::string missing = QFile::encodeName(Dir().filePath(QStringLiteral("gone.txt"))).toStdString();
  QMimeData data;
  // Two files that exist, one that doesn't and one web address. Added to the untitled document the
  // two make three, the missing file gives the single message, and the address gives neither.
  // Slashes are kept out of the percent-encoding so that they still separate directories.
  data.setUrls({QUrl::fromLocalFile(named),
                QUrl::fromEncoded("file://" + QByteArray::fromStdString(raw).toPercentEncoding("/")),
                QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(missing))),
                QUrl(QStringLiteral("https://example.invalid/x.txt"))});
  // Over the text the events go to the viewport, the child widget that lies under the pointer in a
  // scrolling control.
  QWidget *target = onText ? ActiveControl()->viewport() : F().ToolBar;
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QVERIFY(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  QVERIFY(drop.isAccepted());
  // Waits for the count instead of reading it once, so the files may also be opened after the drop
  // event has returned.
  QTRY_COMPARE(GWorkSpaceMgr->GetCount(), 3);
  GWorkSpaceMgr->Activate(1);
  QCOMPARE(ActiveControl()->toPlainText(), QString()); // nothing inserted where it fell
  GWorkSpaceMgr->Activate(2);
  // The documents follow the order of the dropped list, and names are compared as file system
  // bytes, which the next one needs, as it has no UTF-8 form.
  QCOMPARE(GWorkSpaceMgr->GetActiveWorkSpace()->GetFileName(), QFile::encodeName(named).toStdString());
  GWorkSpaceMgr->Activate(3);
  QCOMPARE(GWorkSpaceMgr->GetActiveWorkSpace()->GetFileName(), raw);
  QCOMPARE(ActiveControl()->toPlainText(), QStringLiteral("raw"));
  QCOMPARE(Inter().FMessages.size(), std::size_t(1)); // as File > Open reports it
  QCOMPARE(Inter().FMessages[0].FText, FormatMsg(SOpenFailed, missing));
}

// Counterpart of droppedFilesOpen: data with text and no file names goes into the document under
// the pointer, and no new document is opened. The events come in the order of a real drag: enter,
// move, drop.
void TestMainForm::textDropStillInserts() {
  F().menu_newClick();
  QMimeData data;
  data.setText(QStringLiteral("dropped text"));
  QWidget *target = ActiveControl()->viewport();
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDragMoveEvent move(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &move);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  QCOMPARE(ActiveControl()->toPlainText(), QStringLiteral("dropped text"));
  QCOMPARE(GWorkSpaceMgr->GetCount(), 1);
}

// The default face is rarely installed; its look-alike is what the text is drawn in.
void TestMainForm::defaultFaceIsReadable() {
  if (!QFontDatabase::families().contains(QStringLiteral("Comic Neue")))
    QSKIP("Comic Neue is not installed (Debian: fonts-comic-neue, which install-deps.sh brings)");
  F().menu_newClick();
  // The setting keeps the name that was asked for. QFontInfo, used next, gives the face really
  // drawn, which is how the two names can differ.
  QCOMPARE(GSettingMgr->GetFont().FName, QStringLiteral("Comic Sans MS"));
  QCOMPARE(QFontInfo(ActiveControl()->font()).family(), QStringLiteral("Comic Neue"));
  // The family name alone would also match a slanted face of the same family.
  QVERIFY(!QFontInfo(ActiveControl()->font()).italic());
}

// Makes the QApplication and runs the slots of the class. The moc file has to be included here
// because the class with Q_OBJECT is defined in a source file, not in a header.
QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
