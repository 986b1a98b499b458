// The fast paths of the editor (piece-wise loading, the two-thread save, the
// per-run character counts, the run-wise Find and the batched Replace All)
// against the plain rules they speed up: fixed cases first, then random
// documents and random edits compared after every step.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <QtTest>

#include "CharCount.h"
#include "DocEncoding.h"
#include "DocLoad.h"
#include "DocSave.h"
#include "DocSearch.h"
#include "FileIO.h"
#include "ProgressRunner.h"
#include "RichEditor.h"
#include "TestSupport.h"
#include "TextView.h"

Q_DECLARE_METATYPE(TCodePage)

namespace {

QString Show(const TynxWordCount &c) {
  return QStringLiteral("%1 %2 %3 %4").arg(c.AnsiChars).arg(c.MultiByteChars).arg(c.NumChars).arg(c.OtherChars);
}

// The editor with the views the rules need: its text line by line, its selection as the
// plain model holds it, and both character counts.
struct TExactEditor : TEditorOnPage {
  const TTextStore &Store() { return Ctl().Store(); }
  QString PlainText() { return Store().Text(); }
  void SelectFromTo(int anchor, int pos) { Ctl().setSelection(anchor, pos); }
  TPlainDoc Model() { return {PlainText(), Ctl().anchor(), Ctl().position()}; }
  QString FastCount() {
    TynxWordCount c{};
    Ed().WordCount(c);
    return Show(c);
  }
  // The byte rule over the whole exported text; a document in another code page than the
  // process's, over its text in its own code page.
  QString RuleCount() {
    TynxWordCount c{};
    const TCodePage cp = CountingCodePage(Ed().GetEncoding().FCodePage);
    if (cp == ProcessCodePage())
      static_cast<TynxEditor &>(Ed()).TynxEditor::WordCount(c);
    else
      c = CountDocumentReference(Store(), cp);
    return Show(c);
  }
};

// Small runs, segments and pieces, so that small documents cross many of their
// edges.
struct TSmallEdges {
  int FRunChars = TDocScanner::SetRunChars(7);
  int FRunLines = TCharCountCache::SetRunLines(3);
  int FSegment = SetSaveSegmentChars(5);
  int FChunk = TTextStore::SetMaxChunkChars(6);
  int FTextSegment = TTextView::SetSegmentChars(4);
  std::size_t FPiece = SetLoadPieceBytes(13);
  ~TSmallEdges() {
    TDocScanner::SetRunChars(FRunChars);
    TCharCountCache::SetRunLines(FRunLines);
    SetSaveSegmentChars(FSegment);
    TTextStore::SetMaxChunkChars(FChunk);
    TTextView::SetSegmentChars(FTextSegment);
    SetLoadPieceBytes(FPiece);
  }
};

// A random file in a random encoding, and the code page the editor is told to read it in
// (empty: it tells the encoding from the bytes itself). UTF-16 files have their mark now
// and then, and now and then a lone surrogate or an odd last byte.
struct TRandomEncodedFile {
  std::string FBytes;
  std::optional<TCodePage> FAsked;
};

TRandomEncodedFile RandomEncodedFile(QRandomGenerator &rnd) {
  const std::vector<TDocEncoding> all = KnownEncodings();
  const TDocEncoding e = all[rnd.bounded(int(all.size()))];
  TRandomEncodedFile f;
  if (rnd.bounded(3) != 0)
    f.FAsked = e.FCodePage;
  TRandomDoc random{rnd, e.FCodePage};
  if (IsUtf16(e.FCodePage)) {
    QString text = random.Text(40);
    f.FBytes = QStringToAnsiLossy(text, e.FCodePage);
    if (rnd.bounded(4) == 0)
      f.FBytes.insert(f.FBytes.size() / 4 * 2, e.FCodePage == TCodePage::Utf16Le ? std::string("\x00\xDC", 2)
                                                                                   : std::string("\xDC\x00", 2));
    if (rnd.bounded(6) == 0)
      f.FBytes += 'x';
  } else {
    f.FBytes = random.File(40, 10);
  }
  if (e.FBom || (IsUtf16(e.FCodePage) && !f.FAsked))
    f.FBytes.insert(0, ByteOrderMark(e.FCodePage));
  return f;
}

} // namespace

class TestExact : public QObject {
  Q_OBJECT
  std::unique_ptr<TEditorGlobals> FGlobals;

private slots:
  void init() {
    SetProcessCodePage(TCodePage::Utf8);
    FGlobals = std::make_unique<TEditorGlobals>();
  }
  void cleanup() {
    FGlobals.reset();
    SetProcessCodePage(TCodePage::Utf8);
  }

  // Replace All after Find Next: the selection is an occurrence and the next
  // one may start right where it ends.
  void replaceAllKeepsEveryOccurrence_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selEnd");
    QTest::addColumn<QString>("find");
    QTest::addColumn<QString>("repl");
    QTest::addColumn<int>("options");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("caret");
    QTest::newRow("foofoo") << "foofoo" << 0 << 3 << "foo"
                            << "bar" << 0x401 << "barbar" << 2 << 6;
    QTest::newRow("aaa") << "aaa" << 0 << 1 << "a"
                         << "b" << 0x401 << "bbb" << 3 << 3;
    QTest::newRow("abab x") << "abab x" << 0 << 2 << "ab"
                            << "XYZ" << 0x401 << "XYZXYZ x" << 2 << 6;
    QTest::newRow("four spaces, two by one") << "a    b" << 1 << 3 << "  "
                                             << " " << 0x401 << "a  b" << 2 << 3;
    QTest::newRow("selection, then one right after, any case") << "AbaB ab" << 0 << 2 << "ab"
                                                               << "x" << 0x400 << "xx x" << 3 << 4;
    QTest::newRow("selection is no occurrence") << "foofoo" << 0 << 2 << "foo"
                                                << "bar" << 0x400 << "foobar" << 1 << 6;
    QTest::newRow("only the selection") << "foo bar" << 0 << 3 << "foo"
                                        << "x" << 0x400 << "x bar" << 1 << 1;
    QTest::newRow("removed, adjacent") << "aaaa" << 1 << 2 << "a"
                                       << "" << 0x400 << "a" << 3 << 1;
    QTest::newRow("across a line break") << "a\nb a\nb" << 0 << 0 << "a\r\nb"
                                         << "x" << 0x400 << "x x" << 2 << 3;
    QTest::newRow("into lines") << "a-b" << 0 << 0 << "-"
                                << "\r\n"
                                << 0x400 << "a\nb" << 1 << 2;
  }
  void replaceAllKeepsEveryOccurrence() {
    QFETCH(QString, text);
    QFETCH(int, selStart);
    QFETCH(int, selEnd);
    QFETCH(QString, find);
    QFETCH(QString, repl);
    QFETCH(int, options);
    QFETCH(QString, result);
    QFETCH(int, count);
    QFETCH(int, caret);
    TExactEditor p;
    p.Ctl().setPlainText(text);
    p.SelectFromTo(selStart, selEnd);
    TPlainDoc model = p.Model();
    const int modelCount =
        ReplaceReference(model, find.toStdString(), repl.toStdString(), uint16_t(options), TCodePage::Utf8);
    QCOMPARE(model.FText, result); // the rule itself
    QCOMPARE(modelCount, count);
    QCOMPARE(p.Ed().Replace(find.toStdString(), repl.toStdString(), uint16_t(options)), count);
    QCOMPARE(p.PlainText(), result);
    QCOMPARE(p.Ctl().position(), caret);
    QCOMPARE(p.Ctl().anchor(), caret);
    // One change, which undo takes back whole.
    p.Ed().Undo();
    QCOMPARE(p.PlainText(), text);
  }

  // Find, Find Next and Replace All see the same occurrences, and compare
  // characters exactly: a no-break space is no space, a line separator only
  // itself.
  void findAndReplaceAllAgree_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("find");
    QTest::addColumn<int>("options");
    QTest::addColumn<QList<int>>("found");
    QTest::newRow("no-break space") << QStringLiteral("x a\u00a0b a b") << "a b" << 0 << QList<int>{6};
    QTest::newRow("no-break space looked for") << QStringLiteral("a\u00a0b a b") << "\u00a0" << 0 << QList<int>{1};
    QTest::newRow("line separator") << QStringLiteral("a\u2028b a b") << "a\u2028B" << 0 << QList<int>{0};
    QTest::newRow("case beyond ASCII") << QStringLiteral("x ПРИВЕТ привет") << "привет" << 0 << QList<int>{2, 9};
    QTest::newRow("match case beyond ASCII") << QStringLiteral("x ПРИВЕТ привет") << "привет" << 0x20 << QList<int>{9};
    QTest::newRow("overlapping: left to right, no overlap") << "aaaaa"
                                                            << "aa" << 0 << QList<int>{0, 2};
    QTest::newRow("Chinese") << QStringLiteral("中文 中文字") << "中文" << 0 << QList<int>{0, 3};
    QTest::newRow("empty lines") << "\n\n\nx\n\n"
                                 << "\r\n\r\n"
                                 << 0 << QList<int>{0, 4};
  }
  void findAndReplaceAllAgree() {
    QFETCH(QString, text);
    QFETCH(QString, find);
    QFETCH(int, options);
    QFETCH(QList<int>, found);
    const AnsiString needle = find.toStdString();
    TExactEditor p;
    p.Ctl().setPlainText(text);
    p.SelectFromTo(0, 0);
    QList<int> seen;
    while (p.Ed().Find(needle, uint16_t(options)))
      seen << p.Ctl().selectionStart();
    QCOMPARE(seen, found);
    p.SelectFromTo(0, 0);
    QCOMPARE(p.Ed().Replace(needle, "#", uint16_t(options | frReplaceAll)), int(found.size()));
    QCOMPARE(p.PlainText().count(QLatin1Char('#')), found.size());
  }

  // The kept counts follow every edit: load a file of 150 lines, count, edit
  // where runs of lines meet, count again.
  void wordCountFollowsEdits_data() {
    QTest::addColumn<QString>("edit");
    QTest::newRow("delete line 64") << "delete 64";
    QTest::newRow("delete line 128") << "delete 128";
    QTest::newRow("delete line 0") << "delete 0";
    QTest::newRow("delete the last line") << "delete 149";
    QTest::newRow("two whole lines ending at 128") << "two 127";
    QTest::newRow("paste over two lines ending at 64") << "paste 63";
    QTest::newRow("join lines 63 and 64") << "join 63";
    QTest::newRow("undo a deleted line, redo it") << "undo 64";
    QTest::newRow("replace all") << "replaceall 0";
  }
  void wordCountFollowsEdits() {
    QFETCH(QString, edit);
    const QStringList parts = edit.split(QLatin1Char(' '));
    const int line = parts[1].toInt();
    std::string bytes;
    for (int i = 0; i < 150; ++i)
      bytes += QStringLiteral("line %1 with some words and 中文 %2, x\r\n").arg(i).arg(i * 7).toStdString();
    const QString file = FGlobals->Path(QStringLiteral("lines.txt"));
    WriteBytes(file, bytes);
    TExactEditor p;
    p.Ed().OpenFile(file.toStdString());
    QCOMPARE(p.FastCount(), p.RuleCount());
    const int start = p.Store().LineStart(line), next = p.Store().LineStart(line + 1),
              afterNext = p.Store().LineStart(line + 2);
    if (parts[0] == QLatin1String("delete") || parts[0] == QLatin1String("undo")) {
      p.SelectFromTo(start + 2, start + 2);
      p.Ed().DeleteLine();
      if (parts[0] == QLatin1String("undo")) {
        QCOMPARE(p.FastCount(), p.RuleCount());
        p.Ed().Undo();
        QCOMPARE(p.FastCount(), p.RuleCount());
        p.Ed().Redo();
      }
    } else if (parts[0] == QLatin1String("two") || parts[0] == QLatin1String("paste")) {
      p.SelectFromTo(start, afterNext);
      if (parts[0] == QLatin1String("paste")) {
        QApplication::clipboard()->setText(QStringLiteral("pasted 1 2 3"));
        p.Ed().Paste();
      } else {
        p.Ed().DeleteSelection();
      }
    } else if (parts[0] == QLatin1String("join")) {
      p.SelectFromTo(next - 1, next);
      p.Ed().DeleteSelection();
    } else {
      QVERIFY(p.Ed().Replace("line", "L", frReplaceAll) > 0);
    }
    QCOMPARE(p.FastCount(), p.RuleCount());
  }

  // A Replace All whose result memory could not hold changes nothing and says why.
  void replaceAllThatWouldNotFitChangesNothing() {
    TExactEditor p;
    p.Ctl().setPlainText(QString(200000, u'a'));
    p.SelectFromTo(0, 0);
    const AnsiString huge(1000000, 'X'); // 200,000 times: 200 billion characters
    try {
      p.Ed().Replace("a", huge, frReplaceAll);
      QFAIL("no error");
    } catch (const ETextTooLong &e) {
      QVERIFY2(QString::fromUtf8(e.what()).contains(QLatin1String("Nothing was changed")), e.what());
    }
    QCOMPARE(p.PlainText(), QString(200000, u'a'));
    QVERIFY(p.Ed().IsSaved());
    QVERIFY(!p.Ctl().isUndoAvailable());
  }

  // A long Replace All shows the progress dialog; Cancel leaves the text, the
  // modified state and the undo history exactly as they were.
  void cancelledReplaceAllChangesNothing() {
    TExactEditor p;
    QString text;
    for (int i = 0; i < 80000; ++i)
      text += QStringLiteral("ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab\n");
    p.Ctl().setPlainText(text);
    p.SelectFromTo(0, 0);
    p.Ctl().insertPlainText(QStringLiteral("typed "));
    const QString before = p.PlainText();
    const int delay = SetProgressDialogDelay(0);
    TCancelWhenShown canceller;
    bool cancelled = false;
    try {
      p.Ed().Replace("ab", "a longer replacement", frReplaceAll);
    } catch (const ECancelled &) {
      cancelled = true;
    }
    SetProgressDialogDelay(delay);
    QVERIFY(canceller.FPressed);
    QVERIFY(cancelled);
    QCOMPARE(p.PlainText(), before);
    QVERIFY(!p.Ed().IsSaved());
    // The change before the Replace All is still the one undo takes back.
    p.Ed().Undo();
    QCOMPARE(p.PlainText(), text);
  }

  // Random documents and random edits; after every step the fast paths must
  // give exactly what the plain rules give.
  void randomEditsFollowTheRules_data() {
    QTest::addColumn<TCodePage>("cp");
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("blockBytes"); // files kept in the file, in blocks of so many bytes; 0: read whole
    for (quint32 seed : {1u, 2u, 3u})
      QTest::addRow("UTF-8, seed %u", seed) << TCodePage::Utf8 << seed << 2000 << 0;
    for (quint32 seed : {4u, 5u, 6u})
      QTest::addRow("GBK, seed %u", seed) << TCodePage::Gbk << seed << 2000 << 0;
    QTest::addRow("UTF-8 kept in the file, seed 7") << TCodePage::Utf8 << 7u << 2000 << 6;
    QTest::addRow("GBK kept in the file, seed 8") << TCodePage::Gbk << 8u << 2000 << 6;
  }
  void randomEditsFollowTheRules() {
    QFETCH(TCodePage, cp);
    QFETCH(quint32, seed);
    QFETCH(int, steps);
    QFETCH(int, blockBytes);
    SetProcessCodePage(cp);
    TSmallEdges edges;
    const qint64 oldInFile = blockBytes > 0 ? SetLoadInFileBytes(1) : 0;
    const std::size_t oldBlock = blockBytes > 0 ? SetLoadInFileBlockBytes(std::size_t(blockBytes)) : 0;
    // A block has room for a character and a line break beyond its bytes, and a chunk for a block.
    if (blockBytes > 0)
      TTextStore::SetMaxChunkChars(blockBytes + 8);
    const auto restore = qScopeGuard([&] {
      if (blockBytes > 0) {
        SetLoadInFileBytes(oldInFile);
        SetLoadInFileBlockBytes(oldBlock);
      }
    });
    QRandomGenerator rnd(seed);
    TRandomDoc random{rnd, cp};
    auto randomText = [&](int maxAtoms) { return random.Text(maxAtoms); };
    auto randomFile = [&] { return random.File(60, 10); };
    auto toAnsi = [&](const QString &s) { return random.ToAnsi(s); };
    const QString file = FGlobals->Path(QStringLiteral("doc.txt"));
    const QString saved = FGlobals->Path(QStringLiteral("saved.txt"));
    auto p = std::make_unique<TExactEditor>();
    int loads = 0, saves = 0, finds = 0, replaces = 0, foreign = 0;
    for (int step = 0; step < steps; ++step) {
      const QString where = QStringLiteral("step %1").arg(step);
      const int length = p->Store().Length();
      auto randomPos = [&] { return int(rnd.bounded(length + 1)); };
      // Loads and saves are rarer: they are the slow steps.
      const int roll = int(rnd.bounded(40));
      const int action = roll < 2 ? roll : roll < 11 ? 2 : roll < 20 ? 5 : 8 + (roll - 20) % 8;
      if (step == 0 || action == 0) {
        // Load: piece by piece, as the whole file decoded at once; in the process's code
        // page, or a random one, asked for or told from the bytes.
        const TRandomEncodedFile f =
            rnd.bounded(3) == 0 ? TRandomEncodedFile{randomFile(), std::nullopt} : RandomEncodedFile(rnd);
        const std::string &bytes = f.FBytes;
        WriteBytes(file, bytes);
        p = std::make_unique<TExactEditor>();
        p->Ed().SetOpenCodePage(f.FAsked);
        p->Ed().OpenFile(file.toStdString());
        const TDocEncoding e = p->Ed().GetEncoding();
        if (f.FAsked)
          QVERIFY2(e.FCodePage == *f.FAsked, qPrintable(where));
        else
          QVERIFY2(e == DetectEncoding(bytes, true, {}, cp, LocaleName()), qPrintable(where));
        const std::size_t bom = e.FBom ? ByteOrderMark(e.FCodePage).size() : 0;
        QVERIFY2(bytes.compare(0, bom, ByteOrderMark(e.FCodePage).substr(0, bom)) == 0, qPrintable(where));
        QVERIFY2(p->PlainText() == DecodeDocument(std::string_view(bytes).substr(bom), e.FCodePage),
                 qPrintable(where));
        QVERIFY2(p->Ed().IsSaved(), qPrintable(where));
        ++loads;
        foreign += e.FCodePage != cp ? 1 : 0;
      } else if (action == 1) {
        // Save: what the two threads write is the rule's text, or both refuse
        // alike.
        WriteBytes(saved, "old");
        std::string want, wantError, gotError;
        const TDocEncoding encoding = p->Ed().GetEncoding();
        try {
          want = EncodeDocumentReference(p->PlainText(), encoding);
        } catch (const ECodePageError &e) {
          wantError = e.what();
        }
        try {
          SaveDocument(&p->FPage, p->Store().Take(), saved.toStdString(), encoding);
        } catch (const EFileError &e) {
          gotError = e.Reason();
        }
        QVERIFY2(gotError == wantError, qPrintable(where + QStringLiteral(": ") + QString::fromStdString(gotError)));
        QVERIFY2(ReadBytes(saved) == (wantError.empty() ? want : std::string("old")), qPrintable(where));
        ++saves;
      } else if (action == 2) {
        // Find, from wherever the selection is.
        const QString text = p->PlainText();
        QString needle =
            rnd.bounded(3) && !text.isEmpty() ? text.mid(randomPos(), int(rnd.bounded(4)) + 1) : randomText(3);
        const AnsiString findText = toAnsi(needle);
        const uint16_t options = rnd.bounded(2) ? frMatchCase : 0;
        TPlainDoc model = p->Model();
        const TPlainDoc before = model;
        const bool want = FindReference(model, findText, options, cp);
        const bool got = p->Ed().Find(findText, options);
        if (got != want)
          qWarning() << "text" << before.FText << "sel" << before.FAnchor << before.FPos << "needle"
                     << QString::fromStdString(findText) << "options" << options << "want" << want << model.FAnchor
                     << "got" << got << p->Ctl().anchor();
        QVERIFY2(got == want, qPrintable(where));
        QVERIFY2(p->Ctl().anchor() == model.FAnchor && p->Ctl().position() == model.FPos, qPrintable(where));
        ++finds;
      } else if (action == 5) {
        // Replace or Replace All, with selections that are, contain or touch
        // occurrences.
        const QString text = p->PlainText();
        const int a = randomPos();
        const int b = std::min(length, a + int(rnd.bounded(4)));
        p->SelectFromTo(rnd.bounded(2) ? a : b, rnd.bounded(2) ? b : a);
        QString needle = rnd.bounded(3) ? text.mid(a, std::max(1, b - a)) : randomText(2);
        if (rnd.bounded(4) == 0)
          needle = needle.toUpper();
        const AnsiString findText = toAnsi(needle);
        const AnsiString replaceText = toAnsi(randomText(3));
        const uint16_t options = uint16_t((rnd.bounded(2) ? frMatchCase : 0) | (rnd.bounded(4) ? frReplaceAll : 0));
        TPlainDoc model = p->Model();
        const int want = ReplaceReference(model, findText, replaceText, options, cp);
        QVERIFY2(p->Ed().Replace(findText, replaceText, options) == want, qPrintable(where));
        QVERIFY2(p->PlainText() == model.FText, qPrintable(where));
        QVERIFY2(p->Ctl().anchor() == model.FAnchor && p->Ctl().position() == model.FPos, qPrintable(where));
        // The line counts of the parts of a file's blocks it kept.
        QVERIFY2(p->Store().CheckChunks(), qPrintable(where));
        ++replaces;
      } else {
        // Edits that only the control makes; the fast paths must follow them.
        p->SelectFromTo(randomPos(), randomPos());
        switch (action) {
        case 8:
          QApplication::clipboard()->setText(randomText(6));
          p->Ed().Paste();
          break;
        case 9:
          p->Ed().Cut();
          break;
        case 10:
          p->Ed().DeleteLine();
          break;
        case 11:
          p->Ed().Undo();
          break;
        case 12:
          p->Ed().DeleteSelection();
          break;
        case 13:
          QTest::keyClicks(&p->Ctl(), QStringLiteral("ab 1"));
          break;
        case 14:
          QTest::keyClick(&p->Ctl(), Qt::Key_Return);
          break;
        default:
          QTest::keyClick(&p->Ctl(), Qt::Key_Backspace);
          break;
        }
      }
      QVERIFY2(p->Ctl().CheckCaches(), qPrintable(where));
      // The count, every step.
      QVERIFY2(p->FastCount() == p->RuleCount(), qPrintable(where + QStringLiteral(": ") + p->FastCount() +
                                                            QStringLiteral(" against ") + p->RuleCount()));
    }
    qInfo("%d steps: %d loads (%d in another code page than the process's), %d saves, %d finds, "
          "%d replaces, a count after each",
          steps, loads, foreign, saves, finds, replaces);
  }
};

QTEST_MAIN(TestExact)
#include "tst_exact.moc"
