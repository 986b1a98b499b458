/*
 * Drives the tabbed workspace manager through a real tab widget and checks its slots, captions,
 * closing, saving and change events. Tests address documents by slot number, counted from 1, which
 * is not the same as the position of the tab. Message boxes and save dialogs are answered from
 * scripted queues: a test fills FMsgAnswers or FSaveNames, acts, then reads back what was shown.
 * Two counters fed by the global event object record list changes and changes of the active
 * document.
 */
#include "TextView.h"
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

#include "FileIO.h"
#include "RichEditor.h"
#include "TabWorkSpaceMgr.h"
#include "TestSupport.h"
#include "WorkSpace.h"
#include "WorkSpaceMgrCtor.h"

// Qt Test runs the private slots as tests, with init() and cleanup() around every test function
// and every data row. A slot ending in _data only fills the table for the function it is named
// after.
class TestWorkSpace : public QObject {
  Q_OBJECT
private slots:
  void init();
  void cleanup();

  void captionRule_data();
  void captionRule();
  void newWorkSpaceTabAndCaption();
  void captionShowsNameInEveryCodePage_data();
  void captionShowsNameInEveryCodePage();
  void saveAsUpdatesCaption();
  void tryClose_data();
  void tryClose();
  void unreadableFileLeavesNothing();
  void slotTableFull();
  void freedSlotReusedTabAtEnd();
  void neighbourRule_data();
  void neighbourRule();
  void nextCyclesBySlot();
  void closeAllStopsAtCancel();
  void saveAllStopsAtCancel();
  void activeChangeOnlyForUser();
  void listChangedSeesFinalState();
  void destroyAsksNothing();

private:
  // The cast is unchecked and holds because init() builds the manager with
  // TynxTabWorkSpaceMgrCtor. FMgr must be set, so this cannot be used after FMgr.reset().
  TynxTabWorkSpaceMgr &Mgr() { return static_cast<TynxTabWorkSpaceMgr &>(*FMgr); }
  TynxTabWorkSpace *Ws(int slot);
  TTextView *Control(int slot);
  void OpenSlots(std::initializer_list<int> keep); // opens up to the highest slot, closes the rest
  // Asks the workspace for its page index because slot and tab position part ways once a slot is
  // reused.
  QString TabText(int slot) { return Mgr().PageControl()->tabText(Ws(slot)->GetPageIndex()); }

  // C++ destroys members in reverse order, so the manager goes before its host widget and the
  // globals go last, as in cleanup(). Keep that order when adding fields.
  std::unique_ptr<TEditorGlobals> FGlobals;
  std::unique_ptr<QWidget> FHost;
  std::unique_ptr<TynxWorkSpaceMgr> FMgr;
  int FListChanges = 0;
  int FActiveChanges = 0;
};

void TestWorkSpace::init() {
  FGlobals = std::make_unique<TEditorGlobals>();
  // One test object serves the whole run, so the counters must go back to zero here. The handlers
  // are attached before the manager exists, so they count from its first document on.
  FListChanges = FActiveChanges = 0;
  GWorkSpaceEvent->SetOnChange([this](QObject *) { ++FListChanges; });
  GWorkSpaceEvent->SetOnActiveChange([this](QObject *) { ++FActiveChanges; });
  FHost = std::make_unique<QWidget>();
  FHost->resize(500, 400);
  TynxTabWorkSpaceMgrCtor ctor;
  QVERIFY(ctor.CreateMgr(FMgr, FHost.get()));
}

void TestWorkSpace::cleanup() {
  // The reverse of init(): the manager takes its tab widget down while the host still stands.
  // After destroyAsksNothing() FMgr is already empty and this reset does nothing.
  FMgr.reset();
  FHost.reset();
  FGlobals.reset();
}

// Finds the page whose FTag is the slot, then makes that slot active just long enough to fetch its
// workspace, and puts the former one back. The detour leaves FActiveChanges alone, since
// Activate() does not raise that event. Returns null when no tab carries the slot.
TynxTabWorkSpace *TestWorkSpace::Ws(int slot) {
  for (int i = 0; i < Mgr().PageControl()->count(); ++i) {
    auto *page = static_cast<TynxTabSheet *>(Mgr().PageControl()->widget(i));
    if (page->FTag == slot) {
      const int before = Mgr().GetActiveIndex();
      Mgr().Activate(slot);
      auto *ws = static_cast<TynxTabWorkSpace *>(Mgr().GetActiveWorkSpace());
      Mgr().Activate(before);
      return ws;
    }
  }
  return nullptr;
}

TTextView *TestWorkSpace::Control(int slot) {
  // Searches the sheet's whole widget tree for the editor. The slot must be open, because the
  // result of Ws() is used without a null check.
  return Ws(slot)->TabSheet()->findChild<TTextView *>();
}

// New documents take the lowest free slot, so gaps can be made only by closing: {1, 3} opens 1, 2
// and 3, then closes 2. The list must not be empty, since its maximum is read at once.
void TestWorkSpace::OpenSlots(std::initializer_list<int> keep) {
  const int top = *std::max_element(keep.begin(), keep.end());
  for (int i = 1; i <= top; ++i)
    QCOMPARE(Mgr().NewWorkSpace(""), i);
  for (int i = 1; i <= top; ++i)
    if (std::find(keep.begin(), keep.end(), i) == keep.end())
      QVERIFY(Mgr().CloseWorkSpace(i));
}

void TestWorkSpace::captionRule_data() {
  // Both columns are bytes, not QString, because the limit of ten is counted in bytes and one row
  // holds bytes that are not valid UTF-8.
  QTest::addColumn<QByteArray>("name");
  QTest::addColumn<QByteArray>("caption");
  QTest::newRow("untitled") << QByteArray() << QByteArray("No Tilte");
  QTest::newRow("long") << QByteArray("/home/u/shopping-list.txt") << QByteArray("shopping-l");
  QTest::newRow("short") << QByteArray("/x/a.txt") << QByteArray("a.txt");
  QTest::newRow("exactly ten") << QByteArray("/x/0123456789") << QByteArray("0123456789");
  // A name is the file system's bytes, UTF-8: a character is never cut in two, a stray byte
  // counts as one.
  QTest::newRow("stray bytes") << QByteArray("/x/123456789\xD6\xD0") << QByteArray("123456789\xD6");
  // Nine digits and a three-byte character make twelve bytes; cutting at ten would split the
  // character, so the whole of it is dropped and nine bytes remain.
  QTest::newRow("tenth byte leads a character") << QByteArray("/x/123456789\xE4\xB8\xAD")
                                                << QByteArray("123456789");
  // Seven digits and a three-byte character make exactly ten bytes, so the character stays and
  // only the extension is lost.
  QTest::newRow("character ends at ten") << QByteArray("/x/1234567\xE4\xB8\xAD.txt")
                                         << QByteArray("1234567\xE4\xB8\xAD");
}

void TestWorkSpace::captionRule() {
  QFETCH(QByteArray, name);
  QFETCH(QByteArray, caption);
  QCOMPARE(QByteArray::fromStdString(TabCaptionOf(name.toStdString())), caption);
}

void TestWorkSpace::newWorkSpaceTabAndCaption() {
  QCOMPARE(Mgr().NewWorkSpace(""), 1);
  QCOMPARE(TabText(1), QStringLiteral("No Tilte"));
  QCOMPARE(Ws(1)->GetIndex(), 1);
  QCOMPARE(Ws(1)->TabSheet()->FTag, 1);
  // The language is read when a tab gets its caption, so it is switched before the second document
  // is made.
  SetLanguage(1);
  QCOMPARE(Mgr().NewWorkSpace(""), 2);
  QCOMPARE(TabText(2), QStringLiteral("无标题"));
  SetLanguage(0);
  const QString file = FGlobals->Path(QStringLiteral("shopping-list.txt"));
  WriteBytes(file, "milk\r\neggs");
  QCOMPARE(Mgr().NewWorkSpace(file.toStdString()), 3);
  QCOMPARE(TabText(3), QStringLiteral("shopping-l"));
  // The file holds CR LF, but the editor's text has a bare line feed.
  QCOMPARE(Control(3)->toPlainText(), QStringLiteral("milk\neggs"));
  QCOMPARE(Mgr().GetActiveIndex(), 3);
  QCOMPARE(Mgr().PageControl()->count(), 3);
}

void TestWorkSpace::captionShowsNameInEveryCodePage_data() {
  QTest::addColumn<int>("cp"); // TCodePage
  QTest::newRow("UTF-8") << int(TCodePage::Utf8);
  QTest::newRow("GBK") << int(TCodePage::Gbk);
}

void TestWorkSpace::captionShowsNameInEveryCodePage() {
  QFETCH(int, cp);
  SetProcessCodePage(TCodePage(cp));
  SetLanguage(1);
  const QString file = FGlobals->Path(QStringLiteral("中文名字测试文件.txt"));
  // The content plays no part in the caption; the file only has to exist so that it can be opened.
  WriteBytes(file, "\xD6\xD0");
  QCOMPARE(Mgr().NewWorkSpace(""), 1);
  QCOMPARE(TabText(1), QStringLiteral("无标题")); // a message text, in the code page
  QCOMPARE(Mgr().NewWorkSpace(QFile::encodeName(file).toStdString()), 2);
  // Three characters of three UTF-8 bytes each make nine; a fourth would make twelve. The result
  // is the same under GBK because file names stay UTF-8 whatever the code page. The tool tip
  // carries the full path.
  QCOMPARE(TabText(2), QStringLiteral("中文名"));
  QCOMPARE(Mgr().PageControl()->tabToolTip(Ws(2)->GetPageIndex()), file);
  // Put back what this test changed, so that the next row or test starts from the usual language
  // and code page.
  SetLanguage(0);
  SetProcessCodePage(TCodePage::Utf8);
}

void TestWorkSpace::saveAsUpdatesCaption() {
  Mgr().NewWorkSpace("");
  TynxWorkSpace *ws = Mgr().GetActiveWorkSpace();
  // No name has been queued in FSaveNames, which the scripted dialog treats as a cancel.
  QVERIFY(!ws->SaveAs()); // cancelled
  QCOMPARE(TabText(1), QStringLiteral("No Tilte"));
  FGlobals->Inter().FSaveNames = {FGlobals->APath(QStringLiteral("new-name-here.txt"))};
  QVERIFY(ws->SaveAs());
  QCOMPARE(TabText(1), QStringLiteral("new-name-h"));
  QVERIFY(QFile::exists(FGlobals->Path(QStringLiteral("new-name-here.txt"))));
}

void TestWorkSpace::tryClose_data() {
  QTest::addColumn<bool>("modified");
  // As the row names tell, 6 answers yes, 7 no and 2 cancel. In the last row the 1 dismisses the
  // failure message that follows the yes.
  QTest::addColumn<QList<int>>("answers");
  QTest::addColumn<QByteArray>("saveName"); // "" cancel, "bad" unwritable, else a file name
  QTest::addColumn<bool>("closed");
  // 35 goes with the save question and 16 with the failure message, so this list also proves how
  // many boxes appeared and in which order.
  QTest::addColumn<QList<int>>("flagsShown");
  QTest::newRow("unmodified asks nothing") << false << QList<int>{} << QByteArray() << true << QList<int>{};
  QTest::newRow("no discards") << true << QList<int>{7} << QByteArray() << true << QList<int>{35};
  QTest::newRow("cancel keeps") << true << QList<int>{2} << QByteArray() << false << QList<int>{35};
  QTest::newRow("yes, dialog cancelled") << true << QList<int>{6} << QByteArray() << false << QList<int>{35};
  QTest::newRow("yes, saved") << true << QList<int>{6} << QByteArray("ok.txt") << true << QList<int>{35};
  QTest::newRow("yes, cannot write") << true << QList<int>{6, 1} << QByteArray("bad") << false << QList<int>{35, 16};
}

void TestWorkSpace::tryClose() {
  QFETCH(bool, modified);
  QFETCH(QList<int>, answers);
  QFETCH(QByteArray, saveName);
  QFETCH(bool, closed);
  QFETCH(QList<int>, flagsShown);
  auto &inter = FGlobals->Inter();
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Orvel Brindlepad 5"));
  Mgr().NewWorkSpace("");
  if (modified)
    Control(1)->insertPlainText(QStringLiteral("text"));
  // Answers are used up in order, one for each box, so they must be queued before the close.
  inter.FMsgAnswers.assign(answers.begin(), answers.end());
  // The directory does not exist, so the write fails even when the tests run with full rights.
  if (saveName == "bad")
    inter.FSaveNames = {FGlobals->APath(QStringLiteral("no/such/dir.txt"))};
  else if (!saveName.isEmpty())
    inter.FSaveNames = {FGlobals->APath(QString::fromLatin1(saveName))};
  QCOMPARE(Mgr().CloseWorkSpace(1), closed);
  QList<int> flags;
  for (const auto &m : inter.FMessages) {
    flags << m.FFlags;
    QCOMPARE(m.FCaption, AnsiString("Orvel Brindlepad 5"));
  }
  QCOMPARE(flags, flagsShown);
  if (!flags.isEmpty())
    QCOMPARE(inter.FMessages[0].FText, AnsiString("Save changes?"));
  if (flags.size() > 1) {
    QCOMPARE(inter.FMessages[1].FText, AnsiString("Save file failed, maybe it's read only"));
    QVERIFY(inter.FMessages[1].FFailure); // and below it the file and the system's reason
    QCOMPARE(inter.FMessages[1].FFailure->FFileName, FGlobals->APath(QStringLiteral("no/such/dir.txt")));
    QCOMPARE(inter.FMessages[1].FFailure->FReason, AnsiString("No such file or directory"));
  }
  QCOMPARE(Mgr().GetCount(), closed ? 0 : 1);
  if (!closed) {
    QCOMPARE(Control(1)->toPlainText(), QStringLiteral("text"));
    QVERIFY(!Ws(1)->IsSaved());
    QCOMPARE(TabText(1), QStringLiteral("No Tilte")); // the close path does not refresh it
  }
  QCOMPARE(FListChanges, 2); // the new one, and the close whether done or refused
}

// Slot 1 is freed first so that the failed open has a gap to take. Afterwards the count, the tabs,
// the active slot and the event counter must all be as before, and slot 1 must still be free.
void TestWorkSpace::unreadableFileLeavesNothing() {
  Mgr().NewWorkSpace("");
  Mgr().NewWorkSpace("");
  Mgr().CloseWorkSpace(1);
  const int changes = FListChanges;
  QVERIFY_THROWS_EXCEPTION(EFileError, Mgr().NewWorkSpace(FGlobals->APath(QStringLiteral("missing.txt"))));
  QCOMPARE(Mgr().GetCount(), 1);
  QCOMPARE(Mgr().PageControl()->count(), 1);
  QCOMPARE(Mgr().GetActiveIndex(), 2);
  QCOMPARE(FListChanges, changes);
  QCOMPARE(Mgr().NewWorkSpace(""), 1); // the slot is free again
}

void TestWorkSpace::slotTableFull() {
  for (int i = 1; i <= 128; ++i)
    QCOMPARE(Mgr().NewWorkSpace(""), i);
  FListChanges = 0;
  // A full table is reported by the return value 0, not by an exception, and the last document
  // stays active. The list event is still raised once.
  QCOMPARE(Mgr().NewWorkSpace(""), 0);
  QCOMPARE(Mgr().GetCount(), 128);
  QCOMPARE(Mgr().PageControl()->count(), 128);
  QCOMPARE(Mgr().GetActiveIndex(), 128);
  QCOMPARE(FListChanges, 1);
}

void TestWorkSpace::freedSlotReusedTabAtEnd() {
  OpenSlots({1, 3});
  QCOMPARE(Mgr().NewWorkSpace(""), 2);
  // Page indexes count from 0: the tabs now stand for slots 1, 3, 2, so slot 2 is at index 2.
  QCOMPARE(Ws(2)->GetPageIndex(), 2); // after the tab of slot 3
  QCOMPARE(Mgr().GetActiveIndex(), 2);
}

void TestWorkSpace::neighbourRule_data() {
  QTest::addColumn<QList<int>>("open");
  QTest::addColumn<int>("close");
  QTest::addColumn<int>("shown");
  // Slots 2, 5 and 7 are open; closing 5 shows 2, the nearest lower slot, and not 7. Only when
  // nothing lies below is a higher slot taken, and 0 means none is left.
  QTest::newRow("below first") << QList<int>{2, 5, 7} << 5 << 2;
  QTest::newRow("above when none below") << QList<int>{1, 4} << 1 << 4;
  QTest::newRow("only one") << QList<int>{1} << 1 << 0;
}

void TestWorkSpace::neighbourRule() {
  QFETCH(QList<int>, open);
  QFETCH(int, close);
  QFETCH(int, shown);
  const int top = *std::max_element(open.begin(), open.end());
  for (int i = 1; i <= top; ++i)
    Mgr().NewWorkSpace("");
  for (int i = 1; i <= top; ++i)
    if (!open.contains(i))
      Mgr().CloseWorkSpace(i);
  // Slot 0 and a slot that was never opened are refused with false, and the count checked at the
  // end shows that neither call closed anything.
  QVERIFY(!Mgr().CloseWorkSpace(0));
  QVERIFY(!Mgr().CloseWorkSpace(top + 1));
  QVERIFY(Mgr().CloseWorkSpace(close));
  QCOMPARE(Mgr().GetActiveIndex(), shown);
  QCOMPARE(Mgr().GetActiveWorkSpace() == nullptr, shown == 0);
  QCOMPARE(Mgr().GetCount(), int(open.size()) - 1);
}

void TestWorkSpace::nextCyclesBySlot() {
  OpenSlots({1, 3, 6});
  Mgr().NewWorkSpace(""); // slot 2, tab at the end
  Mgr().CloseWorkSpace(2);
  Mgr().Activate(1);
  QList<int> seen;
  for (int k = 0; k < 4; ++k)
    seen << Mgr().NextWorkSpace();
  // From slot 1 the steps go 3, 6, then wrap to 1 and on to 3, passing over the empty slots. With
  // one document left, the next one is itself.
  QCOMPARE(seen, (QList<int>{3, 6, 1, 3}));
  Mgr().CloseWorkSpace(1);
  Mgr().CloseWorkSpace(6);
  QCOMPARE(Mgr().NextWorkSpace(), 3);
  QCOMPARE(FActiveChanges, 0);
}

void TestWorkSpace::closeAllStopsAtCancel() {
  for (int i = 0; i < 3; ++i) {
    Mgr().NewWorkSpace("");
    Control(i + 1)->insertPlainText(QStringLiteral("x"));
  }
  // Slot 1 is discarded with 7 and slot 2 cancelled with 2, so two documents remain and slot 3 is
  // never asked about, hence two messages.
  FGlobals->Inter().FMsgAnswers = {7, 2};
  QVERIFY(!Mgr().CloseAll());
  QCOMPARE(Mgr().GetCount(), 2);
  QCOMPARE(Mgr().GetActiveIndex(), 2);
  QCOMPARE(FGlobals->Inter().FMessages.size(), std::size_t(2));
  FGlobals->Inter().FMsgAnswers = {7, 7};
  QVERIFY(Mgr().CloseAll());
  QCOMPARE(Mgr().GetCount(), 0);
  // With nothing open, closing all succeeds.
  QVERIFY(Mgr().CloseAll());
}

void TestWorkSpace::saveAllStopsAtCancel() {
  const QString f = FGlobals->Path(QStringLiteral("one.txt"));
  WriteBytes(f, "1");
  Mgr().NewWorkSpace(f.toStdString());
  Mgr().NewWorkSpace("");
  // The same file is opened again, in slot 3, before slot 1 saves; it therefore still holds the
  // old "1".
  Mgr().NewWorkSpace(FGlobals->Path(QStringLiteral("one.txt")).toStdString());
  Control(1)->insertPlainText(QStringLiteral("A"));
  Control(3)->insertPlainText(QStringLiteral("C"));
  QVERIFY(!Mgr().SaveAll()); // the untitled one asks, and is cancelled
  // Slot 1 was saved before the cancel and stays saved; slot 3 comes after it and was not reached.
  // The untitled document asks for a name though nothing was typed in it.
  QCOMPARE(ReadBytes(f), std::string("A1"));
  QVERIFY(!Ws(3)->IsSaved());
  QCOMPARE(FGlobals->Inter().FSaveDialogs, 1);
  FGlobals->Inter().FSaveNames = {FGlobals->APath(QStringLiteral("two.txt"))};
  // Slot 1 wrote the file after slot 3 read it: slot 3 asks before writing over it.
  FGlobals->Inter().FMsgAnswers = {6};
  QVERIFY(Mgr().SaveAll());
  QCOMPARE(FGlobals->Inter().FMessages.size(), std::size_t(1));
  QCOMPARE(TabText(2), QStringLiteral("two.txt"));
  // Slot 3 put its C before the "1" it had read, so the A from slot 1 is gone.
  QCOMPARE(ReadBytes(f), std::string("C1")); // slot 3 saved last
}

void TestWorkSpace::activeChangeOnlyForUser() {
  // The window must be on screen for the tab bar to have a real layout to click in.
  FHost->show();
  QVERIFY(QTest::qWaitForWindowExposed(FHost.get()));
  Mgr().NewWorkSpace("");
  Mgr().NewWorkSpace("");
  Mgr().NewWorkSpace("");
  Mgr().Activate(1);
  Mgr().NextWorkSpace();
  Mgr().CloseWorkSpace(2);
  QCOMPARE(FActiveChanges, 0);
  QTabBar *bar = Mgr().PageControl()->tabBar();
  QCOMPARE(Mgr().GetActiveIndex(), 1);
  // After slot 2 is closed the tabs are slots 1 and 3, so the tab at index 1 is slot 3.
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
  QCOMPARE(FActiveChanges, 1);
  QCOMPARE(Mgr().GetActiveIndex(), 3);
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center()); // already shown
  QCOMPARE(FActiveChanges, 1);
}

void TestWorkSpace::listChangedSeesFinalState() {
  QList<QPair<int, int>> states;
  // This replaces the counting handler from init(). It queries the manager from inside the event,
  // so each pair shows the count and active slot as a listener would find them.
  GWorkSpaceEvent->SetOnChange([&](QObject *sender) {
    QCOMPARE(sender, nullptr);
    states << qMakePair(FMgr->GetCount(), FMgr->GetActiveIndex());
  });
  Mgr().NewWorkSpace("");
  Mgr().NewWorkSpace("");
  Mgr().CloseWorkSpace(2);
  Mgr().CloseWorkSpace(1);
  QCOMPARE(states, (QList<QPair<int, int>>{{1, 1}, {2, 2}, {1, 1}, {0, 0}}));
}

void TestWorkSpace::destroyAsksNothing() {
  Mgr().NewWorkSpace("");
  Control(1)->insertPlainText(QStringLiteral("unsaved"));
  // QPointer turns null when the widget is destroyed, which shows that the manager removes its tab
  // widget itself while the host still lives.
  QPointer<QTabWidget> pages = Mgr().PageControl();
  FMgr.reset();
  QVERIFY(pages.isNull());
  QVERIFY(FGlobals->Inter().FMessages.empty());
  QCOMPARE(FActiveChanges, 0);
}

QTEST_MAIN(TestWorkSpace)
#include "tst_workspace.moc"
