#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QtTest>
#include <sys/stat.h>

#include "FileIO.h"
#include "Font.h"
#include "DocSearch.h"
#include "RichEditor.h"
#include "TestSupport.h"
#include "TextView.h"

// Lets a code page travel through QVariant, which the "cp" test columns and QFETCH rely on.
Q_DECLARE_METATYPE(TCodePage)

namespace {

// Keeps its text in memory and can be told to fail writing.
class TMemEditor : public TynxEditor {
public:
  // What GetText() hands to the counting code; a load overwrites it.
  AnsiString FText;
  // Names of successful writes in order, so its size tells how often SaveToFile() went through.
  std::vector<AnsiString> FWritten;
  bool FFailWrite = false;

  bool IsSaved() override { return true; }
  AnsiString GetSelText() override { return {}; }
  void SetFont(const TFont &) override {}
  void Undo() override {}
  bool CanUndo() override { return false; }
  void Redo() override {}
  bool CanRedo() override { return false; }
  void Cut() override {}
  bool CanCut() override { return false; }
  void Copy() override {}
  bool CanCopy() override { return false; }
  void Paste() override {}
  bool CanPaste() override { return true; }
  void DeleteSelection() override {}
  bool CanDeleteSelection() override { return false; }
  void DeleteLine() override {}
  void SelectAll() override {}
  bool Find(const AnsiString &, uint16_t) override { return false; }
  int Replace(const AnsiString &, const AnsiString &, uint16_t) override { return 0; }
  bool GetWordWrap() override { return false; }
  void SetWordWrap(bool) override {}

protected:
  // Leaves a marker built from the name instead of reading the disk, so a test can tell whether a
  // load took place and with which name.
  void LoadFromFile(const AnsiString &fileName) override { FText = "loaded:" + fileName; }
  AnsiString GetText() override { return FText; }
  // Throws before recording the name, so a failed write leaves no entry in FWritten.
  void SaveToFile(const AnsiString &fileName) override {
    if (FFailWrite)
      throw EFileError(fileName, "Permission denied");
    FWritten.push_back(fileName);
  }
};


} // namespace

// Qt Test pairs a slot X with X_data by name: the data slot runs first, then X runs once per row.
// Renaming one of a pair without the other leaves the test without its rows.
class TestEditor : public QObject {
  Q_OBJECT
private slots:
  void init() { FGlobals = std::make_unique<TEditorGlobals>(); }
  // Runs after a failed test too, so a test that switches to GBK need not switch back itself.
  void cleanup() {
    FGlobals.reset();
    SetProcessCodePage(TCodePage::Utf8);
  }

  void events();
  void wordCount_data();
  void wordCount();
  void wordCountAddsUp();
  void saveAndSaveAs();
  void openFile();

  void newEditorState();
  void selectionCommands();
  void singleLevelUndo();
  void find();
  void findFollowsTheRule_data();
  void findFollowsTheRule();
  void replace_data();
  void replace();
  void replaceAllEndsLikeTheLoop();
  void deleteLine_data();
  void deleteLine();
  void wordWrapKeepsTextAndModified();
  void fontIsACopy();
  void releaseRaisesEditorEvent();
  void byteExactRoundTrip_data();
  void byteExactRoundTrip();
  void loadRefusesNonRegularFiles();
  void failedSaveKeepsOldFile();
  void unrepresentableCharFailsBeforeWriting();

private:
  // Has to exist before a TEditorOnPage is built in a test and to outlive it; page objects are
  // locals of the test functions, so they are gone before cleanup() resets this.
  std::unique_ptr<TEditorGlobals> FGlobals;
};

void TestEditor::events() {
  TynxEditorEvent ev;
  ev.DoChange(nullptr); // unset: nothing happens
  QObject sender;
  QObject *seen = nullptr;
  int first = 0, second = 0;
  ev.SetOnChange([&](QObject *s) { ++first; seen = s; });
  // An event holds one handler: setting a second replaces the first, which is why first stays 0
  // below.
  ev.SetOnChange([&](QObject *s) { ++second; seen = s; });
  ev.DoChange(&sender);
  QCOMPARE(first, 0);
  QCOMPARE(second, 1);
  QCOMPARE(seen, &sender);

  // Both events start unset and must tolerate being raised. Afterwards raising the active change
  // must not reach the plain change handler.
  TynxWorkSpaceEvent wev;
  wev.DoChange(nullptr);
  wev.DoActiveChange(nullptr);
  int change = 0, active = 0;
  wev.SetOnChange([&](QObject *) { ++change; });
  wev.SetOnActiveChange([&](QObject *s) { ++active; seen = s; });
  wev.DoActiveChange(&sender);
  QCOMPARE(change, 0);
  QCOMPARE(active, 1);
  QCOMPARE(seen, &sender);
}

void TestEditor::wordCount_data() {
  QTest::addColumn<TCodePage>("cp");
  QTest::addColumn<QByteArray>("bytes");
  // Spaces, CR, LF and NUL fall into none of the four counts.
  QTest::addColumn<QList<int>>("counts"); // ansi, multi, num, other
  auto row = [](const char *name, TCodePage cp, const QByteArray &b, QList<int> c) {
    QTest::newRow(name) << cp << b << c;
  };
  for (TCodePage cp : {TCodePage::Gbk, TCodePage::Utf8}) {
    const QByteArray tag = cp == TCodePage::Gbk ? "gbk " : "utf8 ";
    row(tag + "empty", cp, "", {0, 0, 0, 0});
    // A, b and x are the 3 letters, 1 and 2 the digits, and the comma the single other character;
    // the space and the CR LF add nothing.
    row(tag + "mixed ascii", cp, "Ab 12,\r\nx", {3, 0, 2, 1});
    // Unlike space and line breaks, tab and DEL do count, as other characters.
    row(tag + "tab and DEL", cp, "\t\x7f", {0, 0, 0, 2});
    // The explicit length 3 is needed because a plain literal would end at the NUL.
    row(tag + "nul not counted", cp, QByteArray("a\0b", 3), {2, 0, 0, 0});
  }
  // GBK: every byte above 0x7F takes the next byte with it, whatever its value.
  row("gbk two chinese, trail in ASCII range", TCodePage::Gbk, "\xD6\xD0\x81\x40", {0, 2, 0, 0});
  // The x is swallowed as the second byte, so no letter is counted.
  row("gbk lead before x", TCodePage::Gbk, "\x81x", {0, 1, 0, 0});
  // A lead byte with nothing after it still counts as one, and the count must not read past the
  // end.
  row("gbk lead as last byte", TCodePage::Gbk, "ab\xD6", {2, 1, 0, 0});
  // UTF-8: a lead byte with its continuation bytes is one character.
  row("utf8 two chinese", TCodePage::Utf8, "\xE4\xB8\xAD\xE6\x96\x87", {0, 2, 0, 0});
  row("utf8 emoji and letter", TCodePage::Utf8, "\xF0\x9F\x98\x80z", {1, 1, 0, 0});
  // Here the x is no continuation byte, so it survives as a letter, where GBK would have swallowed
  // it.
  row("utf8 cut sequence then x", TCodePage::Utf8, "\xE4x", {1, 1, 0, 0});
  // Continuation bytes without a lead count one each, not as a group.
  row("utf8 stray continuation", TCodePage::Utf8, "\x80\x80", {0, 2, 0, 0});
}

void TestEditor::wordCount() {
  QFETCH(TCodePage, cp);
  QFETCH(QByteArray, bytes);
  QFETCH(QList<int>, counts);
  SetProcessCodePage(cp);
  TMemEditor ed;
  // Built from pointer and size so that NUL bytes in a row reach the count.
  ed.FText = AnsiString(bytes.constData(), std::size_t(bytes.size()));
  TynxWordCount r;
  ed.WordCount(r);
  QCOMPARE((QList<int>{r.AnsiChars, r.MultiByteChars, r.NumChars, r.OtherChars}), counts);
}

void TestEditor::wordCountAddsUp() {
  // Twice on the same record doubles; the real editor counts its CR LF text the same.
  TEditorOnPage p;
  p.SetText(QStringLiteral("ab 1,\n中"));
  TynxWordCount r;
  p.FEditor->WordCount(r);
  p.FEditor->WordCount(r);
  // One pass finds 2 letters, 1 digit, 1 comma and 1 Chinese character; the second pass adds to
  // the record instead of resetting it, so every figure is doubled.
  QCOMPARE(r.AnsiChars, 4);
  QCOMPARE(r.NumChars, 2);
  QCOMPARE(r.OtherChars, 2);
  QCOMPARE(r.MultiByteChars, 2);
}

void TestEditor::saveAndSaveAs() {
  auto &inter = FGlobals->Inter();
  TMemEditor ed;
  // Untitled, dialog cancelled: nothing written.
  QVERIFY(!ed.Save());
  // With no name queued in FSaveNames the dialog counts as cancelled, yet it is still counted as
  // shown.
  QCOMPARE(inter.FSaveDialogs, 1);
  QVERIFY(ed.FWritten.empty());
  QVERIFY(ed.GetFileName().empty());
  // Untitled, a name given: written and adopted.
  inter.FSaveNames = {"/x/a.txt"};
  QVERIFY(ed.Save());
  QCOMPARE(ed.GetFileName(), AnsiString("/x/a.txt"));
  // Titled: written without asking.
  QVERIFY(ed.Save());
  // The cancelled save and the first named one asked; the third save did not, yet it wrote, which
  // gives two dialogs and two writes.
  QCOMPARE(inter.FSaveDialogs, 2);
  QCOMPARE(ed.FWritten.size(), std::size_t(2));
  // A failed Save As raises and keeps the previous name.
  ed.FFailWrite = true;
  inter.FSaveNames = {"/x/b.txt"};
  QVERIFY_THROWS_EXCEPTION(EFileError, ed.SaveAs());
  QCOMPARE(ed.GetFileName(), AnsiString("/x/a.txt"));
}

void TestEditor::openFile() {
  TMemEditor ed;
  // An empty name must not reach LoadFromFile(), which would leave "loaded:" in FText.
  ed.OpenFile("");
  QVERIFY(ed.GetFileName().empty());
  QVERIFY(ed.FText.empty());
  ed.OpenFile("/d/f");
  QCOMPARE(ed.FText, AnsiString("loaded:/d/f"));
}

void TestEditor::newEditorState() {
  TEditorOnPage p;
  QVERIFY(p.Ed().IsSaved());
  QVERIFY(!p.Ed().GetWordWrap());
  QCOMPARE(p.Ctl().parentWidget(), &p.FPage);
  QCOMPARE(p.Ctl().horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  QCOMPARE(p.Ctl().verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  p.FPage.show();
  // The page passes its size on through the event loop after show(), so this polls instead of
  // comparing once.
  QTRY_COMPARE(p.Ctl().size(), p.FPage.size());
}

void TestEditor::selectionCommands() {
  TEditorOnPage p;
  // The clipboard outlives a test, so it is emptied first; otherwise old content could satisfy the
  // checks below.
  QApplication::clipboard()->clear();
  p.SetText(QStringLiteral("hello world"));
  IynxEditor &e = p.Ed();
  QVERIFY(!e.CanCut() && !e.CanCopy() && !e.CanDeleteSelection());
  // Paste is offered even though the clipboard was just cleared.
  QVERIFY(e.CanPaste());
  p.Select(0, 5);
  QVERIFY(e.CanCut() && e.CanCopy() && e.CanDeleteSelection());
  QCOMPARE(e.GetSelText(), AnsiString("hello"));
  e.Copy();
  QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("hello"));
  e.DeleteSelection();
  QCOMPARE(p.Text(), QStringLiteral(" world"));
  // Deleting, unlike cutting, must leave the clipboard as Copy() filled it.
  QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("hello"));
  QVERIFY(!e.IsSaved());
  e.SelectAll();
  e.Cut();
  QCOMPARE(p.Text(), QString());
  e.Paste();
  QCOMPARE(p.Text(), QStringLiteral(" world"));
  p.SetText(QStringLiteral("a\nb"));
  e.SelectAll();
  // Selected text comes out with CR LF, so the three characters in the control become four bytes.
  QCOMPARE(e.GetSelText(), AnsiString("a\r\nb"));
}

void TestEditor::singleLevelUndo() {
  TEditorOnPage p;
  IynxEditor &e = p.Ed();
  QVERIFY(!e.CanUndo() && !e.CanRedo());
  p.Ctl().insertPlainText(QStringLiteral("one"));
  // Selects the "e", so the next insertion replaces it and is a change separate from typing "one".
  p.Select(2, 1);
  p.Ctl().insertPlainText(QStringLiteral("X")); // a second change
  QCOMPARE(p.Text(), QStringLiteral("onX"));
  QVERIFY(e.CanUndo());
  QCOMPARE(e.CanRedo(), e.CanUndo());
  // Only the last change is remembered, and undoing it is itself a change that can be undone. Undo
  // and Redo therefore both flip between "onX" and "one", and the empty text before "one" is never
  // reached again.
  e.Undo();
  QCOMPARE(p.Text(), QStringLiteral("one"));
  e.Undo(); // takes the undo back
  QCOMPARE(p.Text(), QStringLiteral("onX"));
  e.Redo(); // exactly as Undo
  QCOMPARE(p.Text(), QStringLiteral("one"));
  e.Redo();
  QCOMPARE(p.Text(), QStringLiteral("onX"));
  QCOMPARE(e.CanRedo(), e.CanUndo());
}

void TestEditor::find() {
  TEditorOnPage p;
  IynxEditor &e = p.Ed();
  p.SetText(QStringLiteral("abc xx ABC abc 中文"));
  p.Select(0, 3);
  QVERIFY(e.Find("abc", 0));
  // The search starts after the selection, so the selected "abc" at 0 is passed over.
  QCOMPARE(p.SelStart(), 7); // ABC without match case
  QVERIFY(e.Find("abc", frMatchCase));
  QCOMPARE(p.SelStart(), 11);
  QVERIFY(!e.Find("abc", 0)); // no wrap-around
  // A failed search leaves the previous match selected.
  QCOMPARE(p.SelStart(), 11);
  QCOMPARE(p.SelLen(), 3);
  QVERIFY(e.Find(QStringToAnsi(QStringLiteral("中文")), 0x1 | 0x800)); // other bits ignored
  // The length counts characters of the text, not bytes of the encoded search string.
  QCOMPARE(p.SelLen(), 2);
  QVERIFY(!e.Find("", 0));
  p.Select(0, 0);
  QVERIFY(e.Find("ABC", frMatchCase | 0x800));
  QCOMPARE(p.SelStart(), 7);
}

// Find looks through long runs of lines at once; it must find exactly what the plain rule
// finds, also around the edges of those runs.
void TestEditor::findFollowsTheRule_data() {
  // The rows hold no expected position; the test works it out with FindInTextReference(), so a new
  // row needs only its input.
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("needle");
  QTest::addColumn<bool>("matchCase");
  QTest::addColumn<int>("from");
  QTest::newRow("no-break space is no space") << QStringLiteral("x a\u00a0b") << QStringLiteral("a b") << true << 0;
  QTest::newRow("no-break space found as itself") << QStringLiteral("a\u00a0b") << QStringLiteral("\u00a0") << false << 0;
  QTest::newRow("case beyond ASCII") << QStringLiteral("x ПРИВЕТ привет") << QStringLiteral("привет") << false << 0;
  QTest::newRow("kelvin sign") << QStringLiteral("\u212a k") << QStringLiteral("k") << false << 0;
  QTest::newRow("not across lines") << QStringLiteral("ab\ncd bc") << QStringLiteral("bc") << true << 0;
  QTest::newRow("line break in the text") << QStringLiteral("ab\ncd") << QStringLiteral("b\nc") << true << 0;
  QTest::newRow("line separator inside a line") << QStringLiteral("a\u2028b") << QStringLiteral("A\u2028B") << false << 0;
  QTest::newRow("from inside a match") << QStringLiteral("abcabc") << QStringLiteral("abc") << true << 1;
  QTest::newRow("from the end") << QStringLiteral("abc") << QStringLiteral("c") << true << 3;
  // Must equal the value passed to SetRunChars() in findFollowsTheRule(), or the rows below no
  // longer sit on the edges.
  const int run = 64; // the test's run size
  // With a three-character needle the second run starts at 64 - 2 = 62 and ends at 62 + 64 = 126,
  // hence 2 * run - 2.
  for (int edge : {run, 2 * run - 2}) // the first two runs end here (they overlap by 2)
    for (int k : {-4, -3, -2, -1, 0, 1}) {
      // The needle starts at edge + k. For edge 64, k = -3 puts it at 61 to 63, just inside the
      // run; k = -2 makes it straddle the edge, and k = 0 starts it there.
      QString text(edge + k, u'a');
      // Breaks the filler into lines of 20 letters, so that a run spans several lines.
      for (int i = 20; i < text.size(); i += 21)
        text[i] = u'\n';
      text += QStringLiteral("ZqX tail");
      QTest::addRow("at %d%+d, match case", edge, k) << text << QStringLiteral("ZqX") << true << 0;
      QTest::addRow("at %d%+d, any case", edge, k) << text << QStringLiteral("zQx") << false << 0;
    }
}

void TestEditor::findFollowsTheRule() {
  QFETCH(QString, text);
  QFETCH(QString, needle);
  QFETCH(bool, matchCase);
  QFETCH(int, from);
  // A small run lets short texts cross its edges. The old size is put back before the first
  // QCOMPARE, because a failing QCOMPARE returns at once and would leave the small size set for
  // later tests.
  const int run = TDocScanner::SetRunChars(64);
  TEditorOnPage p;
  p.SetText(text);
  const int want = FindInTextReference(text, needle, matchCase, from);
  p.Select(from, 0);
  const bool found = p.Ed().Find(QStringToAnsi(needle), matchCase ? frMatchCase : 0);
  TDocScanner::SetRunChars(run);
  QCOMPARE(found, want >= 0);
  if (found) {
    QCOMPARE(p.SelStart(), want);
    QCOMPARE(p.SelLen(), int(needle.size()));
  }
}

void TestEditor::replace_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("selStart");
  QTest::addColumn<int>("selLen");
  QTest::addColumn<QString>("find");
  QTest::addColumn<QString>("repl");
  QTest::addColumn<int>("options");
  QTest::addColumn<int>("count");
  QTest::addColumn<QString>("result");
  // Without the replace-all option only the current selection can be replaced; nothing is selected
  // here, so the text stays and the count is 0.
  QTest::newRow("selection not the find text") << "abc abc" << 0 << 0 << "abc" << "x" << 0 << 0 << "abc abc";
  QTest::newRow("ABC vs abc with match case") << "ABC" << 0 << 3 << "abc" << "x" << 0x20 << 0 << "ABC";
  QTest::newRow("ABC vs abc without") << "ABC" << 0 << 3 << "abc" << "x" << 0 << 1 << "x";
  // Comparing without match case folds A to Z only, so Ä and ä differ.
  QTest::newRow("only ASCII folded") << "Ä" << 0 << 1 << "ä" << "x" << 0 << 0 << "Ä";
  QTest::newRow("all from caret") << "a a a" << 0 << 0 << "a" << "b" << 0x400 << 3 << "b b b";
  // Starts at the selected second "a" and counts it; the one before the selection stays.
  QTest::newRow("all from second") << "a a a" << 2 << 1 << "a" << "b" << 0x400 << 2 << "a b b";
  // Inserted text is not searched again, otherwise replacing "a" by "aa" would never end.
  QTest::newRow("all doubles once") << "a ab a" << 0 << 0 << "a" << "aa" << 0x400 << 3 << "aa aab aa";
  QTest::newRow("all case-insensitive") << "x X x" << 0 << 0 << "x" << "y" << 0x400 << 3 << "y y y";
  QTest::newRow("all match case") << "x X x" << 0 << 0 << "x" << "y" << 0x420 << 2 << "y X y";
  QTest::newRow("all nothing") << "abc" << 0 << 0 << "z" << "y" << 0x400 << 0 << "abc";
  QTest::newRow("all across lines") << "ab\nab\nab" << 3 << 2 << "ab" << "c" << 0x400 << 2 << "ab\nc\nc";
  // The search goes on behind each match: "aa" at 0 and at 2, not at 1.
  QTest::newRow("all non-overlapping") << "aaaa" << 0 << 0 << "aa" << "b" << 0x400 << 2 << "bb";
}

void TestEditor::replace() {
  QFETCH(QString, text);
  QFETCH(int, selStart);
  QFETCH(int, selLen);
  QFETCH(QString, find);
  QFETCH(QString, repl);
  QFETCH(int, options);
  QFETCH(int, count);
  QFETCH(QString, result);
  TEditorOnPage p;
  p.SetText(text);
  p.Select(selStart, selLen);
  QCOMPARE(p.Ed().Replace(QStringToAnsi(find), QStringToAnsi(repl), uint16_t(options)), count);
  QCOMPARE(p.Text(), result);
  // Since the editor undoes only one change, a replace-all made of several changes could not be
  // restored by this single Undo().
  if (count > 0) {
    // A replace-all is one change.
    p.Ed().Undo();
    QCOMPARE(p.Text(), text);
  }
}

void TestEditor::replaceAllEndsLikeTheLoop() {
  // The caret ends after the last inserted text, nothing selected.
  TEditorOnPage p;
  p.SetText(QStringLiteral("xa ya za end"));
  p.Select(0, 0);
  QCOMPARE(p.Ed().Replace("a", "AAA", frReplaceAll), 3);
  QCOMPARE(p.Text(), QStringLiteral("xAAA yAAA zAAA end"));
  // "xAAA yAAA zAAA" is 4 + 1 + 4 + 1 + 4 = 14 characters long.
  QCOMPARE(p.SelStart(), 14);
  QCOMPARE(p.SelLen(), 0);
  // Selection replaced, no further occurrences: caret after the inserted text.
  p.SetText(QStringLiteral("abc def"));
  p.Select(0, 3);
  QCOMPARE(p.Ed().Replace("abc", "Q", 0), 1);
  QCOMPARE(p.SelStart(), 1);
  QCOMPARE(p.SelLen(), 0);
}

void TestEditor::deleteLine_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("selStart");
  QTest::addColumn<int>("selLen");
  QTest::addColumn<QString>("result");
  QTest::newRow("middle line") << "one\ntwo\nthree" << 5 << 0 << "one\nthree";
  // Only the text of the last line goes; the break before it stays and leaves an empty line.
  QTest::newRow("last line keeps empty line") << "one\ntwo" << 5 << 0 << "one\n";
  QTest::newRow("only line") << "single" << 2 << 0 << "";
  QTest::newRow("part of line selected") << "one\ntwo\nthree" << 4 << 2 << "one\nthree";
  // The selection runs from 1 to 6, from "one" into "two"; the line holding its end is deleted,
  // not the one where it starts.
  QTest::newRow("selection ends on next line") << "one\ntwo\nthree" << 1 << 5 << "one\nthree";
}

void TestEditor::deleteLine() {
  QFETCH(QString, text);
  QFETCH(int, selStart);
  QFETCH(int, selLen);
  QFETCH(QString, result);
  TEditorOnPage p;
  p.SetText(text);
  p.Select(selStart, selLen);
  p.Ed().DeleteLine();
  QCOMPARE(p.Text(), result);
}

void TestEditor::wordWrapKeepsTextAndModified() {
  TEditorOnPage p;
  p.Ctl().insertPlainText(QStringLiteral("text"));
  QVERIFY(!p.Ed().IsSaved());
  // Switching the wrap mode must neither alter the text nor make unsaved work look saved.
  p.Ed().SetWordWrap(true);
  QVERIFY(p.Ed().GetWordWrap());
  QCOMPARE(p.Text(), QStringLiteral("text"));
  QVERIFY(!p.Ed().IsSaved());
}

void TestEditor::fontIsACopy() {
  TFont f = GSettingMgr->GetFont();
  f.FName = QStringLiteral("DejaVu Sans");
  f.FSize = 15;
  f.FColor = 255;
  f.FBold = true;
  // Set before the page is built, because the editor takes its font from the settings when it is
  // created.
  GSettingMgr->SetFont(f);
  TEditorOnPage p;
  QCOMPARE(p.Ctl().font().pointSize(), 15);
  QVERIFY(p.Ctl().font().bold());
  // The red part sits in the lowest byte of FColor, so 255 is pure red.
  QCOMPARE(p.Ctl().palette().color(QPalette::Text), QColor(255, 0, 0));
  f.FSize = 20;
  GSettingMgr->SetFont(f);
  // A later change of the settings does not reach an editor that already exists.
  QCOMPARE(p.Ctl().font().pointSize(), 15);
}

void TestEditor::releaseRaisesEditorEvent() {
  TEditorOnPage p;
  QObject *sender = nullptr;
  int calls = 0;
  GEditorEvent->SetOnChange([&](QObject *s) { ++calls; sender = s; });
  p.FPage.show();
  QVERIFY(QTest::qWaitForWindowExposed(&p.FPage));
  QTest::keyClick(&p.Ctl(), Qt::Key_A);
  // A key click is a press and a release, yet the event is raised once for the pair.
  QCOMPARE(calls, 1);
  QCOMPARE(sender, &p.Ctl());
  // Mouse input of a scroll area arrives at its viewport, so the click goes there and not to the
  // control.
  QTest::mouseClick(p.Ctl().viewport(), Qt::LeftButton);
  QCOMPARE(calls, 2);
  QCOMPARE(p.Text(), QStringLiteral("a"));
}

void TestEditor::byteExactRoundTrip_data() {
  QTest::addColumn<TCodePage>("cp");
  QTest::addColumn<QByteArray>("input");
  QTest::addColumn<QByteArray>("saved");
  // The length is explicit because of the NUL. The 0x81 before the line feed is a GBK lead byte,
  // but the line feed still counts as a break and is saved as CR LF.
  const QByteArray odd("\x80\xFF\x81\x0A\x00z", 6);
  // CR LF, a lone CR and a lone LF all come back as CR LF; the other bytes, with the cut-off lead
  // byte at the end, must return unchanged.
  QTest::newRow("gbk") << TCodePage::Gbk << (QByteArray("\xD6\xD0\xCE\xC4\r\nline2\rline3\n") + odd + "\xD6")
                       << (QByteArray("\xD6\xD0\xCE\xC4\r\nline2\r\nline3\r\n") + QByteArray("\x80\xFF\x81\r\n\x00z", 7) + "\xD6");
  // Covers characters a text document may treat specially, such as the no-break space, the line
  // and paragraph separators and U+FDD0, and bytes that are not valid UTF-8: an encoded surrogate,
  // a stray C0 and a cut sequence at the end.
  QTest::newRow("utf8") << TCodePage::Utf8
                        << QByteArray("\xE4\xB8\xAD \xC2\xA0 \xE2\x80\xA8 \xE2\x80\xA9 \xEF\xB7\x90 \xED\xA0\x80\xC0\r\n\xF0\x9F\x98\x80\xE4")
                        << QByteArray("\xE4\xB8\xAD \xC2\xA0 \xE2\x80\xA8 \xE2\x80\xA9 \xEF\xB7\x90 \xED\xA0\x80\xC0\r\n\xF0\x9F\x98\x80\xE4");
  QTest::newRow("empty") << TCodePage::Utf8 << QByteArray() << QByteArray();
  QTest::newRow("trailing break") << TCodePage::Utf8 << QByteArray("a\n") << QByteArray("a\r\n");
}

void TestEditor::byteExactRoundTrip() {
  QFETCH(TCodePage, cp);
  QFETCH(QByteArray, input);
  QFETCH(QByteArray, saved);
  // Set before opening, since loading and saving both convert by the process code page.
  SetProcessCodePage(cp);
  const QString in = FGlobals->Path(QStringLiteral("in.txt"));
  WriteBytes(in, input.toStdString());
  TEditorOnPage p;
  // Ed() returns the interface, while OpenFile() is called on the base class. The cast is
  // unchecked, so it holds only while the page's editor derives from TynxEditor.
  static_cast<TynxEditor &>(p.Ed()).OpenFile(in.toStdString());
  QVERIFY(p.Ed().IsSaved());
  const QString out = FGlobals->Path(QStringLiteral("out.txt"));
  FGlobals->Inter().FSaveNames = {out.toStdString()};
  QVERIFY(p.Ed().SaveAs());
  QCOMPARE(QByteArray::fromStdString(ReadBytes(out)), saved);
}

void TestEditor::loadRefusesNonRegularFiles() {
  const QString fifo = FGlobals->Path(QStringLiteral("fifo"));
  QCOMPARE(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  // Reading a fifo nobody writes to would block, and /dev/zero never ends, so loading has to
  // refuse them instead of trying to read them through.
  for (const QString &path : {fifo, FGlobals->Path(QString()), QStringLiteral("/dev/zero"),
                              FGlobals->Path(QStringLiteral("missing"))}) {
    TEditorOnPage p;
    QVERIFY_THROWS_EXCEPTION(EFileError, static_cast<TynxEditor &>(p.Ed()).OpenFile(path.toStdString()));
  }
}

void TestEditor::failedSaveKeepsOldFile() {
  const QString ro = FGlobals->Path(QStringLiteral("ro.txt"));
  WriteBytes(ro, "old bytes");
  // Renaming a new file over an old one needs write access to the directory, not to the file, so
  // the read-only mark has to be respected separately.
  QFile::setPermissions(ro, QFile::ReadOwner);
  TEditorOnPage p;
  static_cast<TynxEditor &>(p.Ed()).OpenFile(ro.toStdString());
  p.Ctl().insertPlainText(QStringLiteral("new "));
  for (const AnsiString &target : {ro.toStdString(), FGlobals->APath(QStringLiteral("nodir/x.txt")),
                                   FGlobals->APath(QString())}) {
    FGlobals->Inter().FSaveNames = {target};
    QVERIFY_THROWS_EXCEPTION(EFileError, p.Ed().SaveAs());
    QCOMPARE(ReadBytes(ro), std::string("old bytes"));
    // After each failure the editor is as before: still modified, with its old name and full text,
    // so the user can try another place.
    QVERIFY(!p.Ed().IsSaved());
    QCOMPARE(p.Ed().GetFileName(), ro.toStdString());
    QCOMPARE(p.Text(), QStringLiteral("new old bytes"));
  }
  // Save() on a titled editor goes straight to the read-only file without a dialog and must fail
  // the same way.
  QVERIFY_THROWS_EXCEPTION(EFileError, p.Ed().Save());
  QFileInfo info(ro);
  // The failed attempts must not have made the file writable either.
  QCOMPARE(info.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther), QFile::Permissions());
}

void TestEditor::unrepresentableCharFailsBeforeWriting() {
  SetProcessCodePage(TCodePage::Gbk);
  const QString path = FGlobals->Path(QStringLiteral("g.txt"));
  WriteBytes(path, "keep");
  TEditorOnPage p;
  static_cast<TynxEditor &>(p.Ed()).OpenFile(path.toStdString());
  // GBK has no code for this character, so converting the text for the save fails.
  p.Ctl().insertPlainText(QString::fromUcs4(U"\U0001F600"));
  try {
    p.Ed().Save();
    QFAIL("saved");
  } catch (const EFileError &e) {
    QVERIFY(QString::fromUtf8(e.what()).contains(QStringLiteral("U+1F600")));
  }
  // The old content survives because conversion comes before the target is touched.
  QCOMPARE(ReadBytes(path), std::string("keep"));
  QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".~")),
           QStringList()); // no half-written copy left behind
  // Counting still works: the character counts as one other character.
  TynxWordCount r;
  p.Ed().WordCount(r);
  QCOMPARE(r.AnsiChars, 4);
  // In GBK the emoji has no multi-byte form and counts as other; under UTF-8 the same character
  // counts as multi-byte.
  QCOMPARE(r.OtherChars, 1);
}

// The .moc include after this is needed because a class with Q_OBJECT is defined in a source file,
// not in a header.
QTEST_MAIN(TestEditor)
#include "tst_editor.moc"
