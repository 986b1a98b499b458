// Documents whose text stays in the file: shown before the file is counted, the
// rest joining the text as it is counted, edits and saves as any document, and
// the work on the whole text waiting for the rest first.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QtTest>
#include <unistd.h>

#include "CharCount.h"
#include "CodePage.h"
#include "DocLoad.h"
#include "DocSave.h"
#include "FileText.h"
#include "Journal.h"
#include "Recovery.h"
#include "RichEditor.h"
#include "TestSupport.h"
#include "TextView.h"

namespace {

// Every file stays in the file, in blocks of a few bytes, for the test's lifetime.
struct TInFile {
  qint64 FOldBytes;
  std::size_t FOldBlock;
  explicit TInFile(std::size_t block)
      : FOldBytes(SetLoadInFileBytes(1)), FOldBlock(SetLoadInFileBlockBytes(block)) {}
  ~TInFile() {
    SetLoadInFileBytes(FOldBytes);
    SetLoadInFileBlockBytes(FOldBlock);
  }
};

// Lines with every kind of break, multibyte characters and bytes that are no character.
std::string RandomBytes(quint32 seed, std::size_t size, TCodePage cp) {
  QRandomGenerator rng(seed);
  const std::vector<std::string> words = {"alpha ", "beta", "\r\n", "\n", "\r", "\t", std::string(1, '\0'),
                                          QStringToAnsi(u"中文", cp), "\xff", "x"};
  std::string s;
  while (s.size() < size)
    s += words[rng.bounded(int(words.size()))];
  return s;
}

// count numbered lines, "prefix 0", "prefix 1"..., each ended by lineBreak.
std::string NumberedLines(const char *prefix, int count, const char *lineBreak) {
  std::string s;
  for (int i = 0; i < count; ++i)
    s += prefix + std::to_string(i) + lineBreak;
  return s;
}

// A file kept in the file, opened on a shown page, its growth looked at every few ms.
struct TWatchedFile {
  TInFile FInFile{4096};
  int FOldCheck = TFileTextFeed::SetGrowthCheckMs(5);
  QWidget FPage;
  TOpenEditor FEd{&FPage};
  TFileTextFeed *FFeed = nullptr;
  explicit TWatchedFile(const QString &path) {
    FPage.show();
    FEd.LoadFromFile(path.toStdString());
    FFeed = TFileTextFeed::Of(FEd.Control());
  }
  ~TWatchedFile() { TFileTextFeed::SetGrowthCheckMs(FOldCheck); }
  bool BarShown() const { return FFeed->GrowthBar() && FFeed->GrowthBar()->isVisible(); }
};

} // namespace

class TestFileText : public QObject {
  Q_OBJECT

  std::unique_ptr<TEditorGlobals> FGlobals;

private slots:
  void init() { FGlobals = std::make_unique<TEditorGlobals>(); }
  void cleanup() {
    FGlobals.reset();
    SetProcessCodePage(TCodePage::Utf8);
  }

  // The text is the file decoded whole, whatever the blocks; the text stays in the file.
  void readsAsAWholeRead_data() {
    QTest::addColumn<int>("cp");
    QTest::addColumn<int>("block");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("UTF-8, blocks of 7") << int(TCodePage::Utf8) << 7 << 1u;
    QTest::newRow("UTF-8, blocks of 4 KiB") << int(TCodePage::Utf8) << 4096 << 2u;
    QTest::newRow("GBK, blocks of 5") << int(TCodePage::Gbk) << 5 << 3u;
    QTest::newRow("GBK, blocks of 64 KiB") << int(TCodePage::Gbk) << 65536 << 4u;
  }
  void readsAsAWholeRead() {
    QFETCH(int, cp);
    QFETCH(int, block);
    QFETCH(quint32, seed);
    SetProcessCodePage(TCodePage(cp));
    const TInFile inFile{std::size_t(block)};
    // Tiny blocks make many of them: a smaller file keeps the test quick under the sanitizers.
    const std::string bytes = RandomBytes(seed, block < 1024 ? 30000 : 300000, TCodePage(cp));
    const QString in = FGlobals->Path(QStringLiteral("in.txt"));
    WriteBytes(in, bytes);
    QWidget page;
    TOpenEditor ed(&page);
    ed.SetOpenCodePage(TCodePage(cp));
    ed.LoadFromFile(in.toStdString());
    TFileTextFeed *feed = TFileTextFeed::Of(ed.Control());
    QVERIFY(feed);
    QTRY_VERIFY(feed->IsComplete());
    const QString whole = DecodeDocument(bytes, TCodePage(cp));
    QCOMPARE(ed.Control()->Store().Length(), int(whole.size()));
    QVERIFY(ed.Control()->Store().Text() == whole);
    QCOMPARE(ed.Control()->lineCount(), int(whole.count(u'\n')) + 1);
    // Blocks smaller than a chunk join their neighbours in memory; real ones stay in the file.
    if (block >= 65536)
      QCOMPARE(ed.Control()->Store().UnitsInMemory(), 0);
    QVERIFY(ed.IsSaved());
    QVERIFY(!ed.CanUndo());
    // Counted on first asking, and after an edit again, as the whole text counts.
    for (int round = 0; round < 2; ++round) {
      TynxWordCount fast{};
      ed.WordCount(fast);
      const TynxWordCount whole = CountDocumentReference(ed.Control()->Store(), CountingCodePage(TCodePage(cp)));
      QCOMPARE(fast.AnsiChars, whole.AnsiChars);
      QCOMPARE(fast.MultiByteChars, whole.MultiByteChars);
      QCOMPARE(fast.NumChars, whole.NumChars);
      QCOMPARE(fast.OtherChars, whole.OtherChars);
      ed.Control()->setCaret(ed.Control()->Store().Length() / 2);
      ed.Control()->insertPlainText(QStringLiteral("7 more\n"));
    }
  }

  // Typing while the rest comes in: the edit stays where it was made, the growth is no
  // edit, undo takes back the typing only, and a save writes the whole file with it.
  void editsWhileReading() {
    const TInFile inFile{512};
    const std::string bytes = NumberedLines("line ", 40000, "\r\n");
    const QString in = FGlobals->Path(QStringLiteral("in.txt"));
    WriteBytes(in, bytes);
    QWidget page;
    TOpenEditor ed(&page);
    ed.LoadFromFile(in.toStdString());
    TTextView *view = ed.Control();
    view->setCaret(0);
    view->insertPlainText(QStringLiteral("typed "));
    QVERIFY(!ed.IsSaved());
    TFileTextFeed *feed = TFileTextFeed::Of(view);
    QVERIFY(feed);
    QTRY_VERIFY(feed->IsComplete());
    const QString whole = DecodeDocument(bytes, TCodePage::Utf8);
    QVERIFY(view->Store().Text() == QStringLiteral("typed ") + whole);
    ed.SaveToFile(in.toStdString());
    QVERIFY(ReadBytes(in) == "typed " + bytes);
    QVERIFY(ed.IsSaved());
    ed.Undo();
    QVERIFY(view->Store().Text() == whole);
    // Written to its own file, the document still reads from the file as it was opened.
    ed.SaveToFile(in.toStdString());
    QVERIFY(ReadBytes(in) == bytes);
  }

  // Ctrl+End, a search for the last line and a save wait for the rest of the file.
  void wholeTextWaits() {
    const TInFile inFile{4096};
    std::string bytes = NumberedLines("row ", 300000, "\n");
    bytes += "the very end";
    const QString in = FGlobals->Path(QStringLiteral("in.txt"));
    WriteBytes(in, bytes);
    QWidget page;
    page.show();
    TOpenEditor ed(&page);
    ed.LoadFromFile(in.toStdString());
    TTextView *view = ed.Control();
    QVERIFY(TFileTextFeed::Of(view));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(view->Store().Length(), int(bytes.size()));
    QCOMPARE(view->selectionEnd(), int(bytes.size()));

    TOpenEditor second(&page);
    second.LoadFromFile(in.toStdString());
    QVERIFY(second.Find("the very end", 0x1)); // down
    QCOMPARE(second.Control()->selectionStart(), int(bytes.size()) - 12);

    TOpenEditor third(&page);
    third.LoadFromFile(in.toStdString());
    const QString out = FGlobals->Path(QStringLiteral("out.txt"));
    third.SaveToFile(out.toStdString());
    std::string crlf;
    for (char c : bytes)
      crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    QVERIFY(ReadBytes(out) == crlf);
  }

  // Replace All over a text that stays in its file: the text between far-apart hits stays
  // in the file (only what lies near a hit comes into memory), the result is the text's
  // own replace, and undo gives the file's text back.
  void replaceAllLeavesTheRestInTheFile() {
    const TInFile inFile{65536};
    const std::string bytes = NumberedLines("row ", 300000, "\n");
    const QString in = FGlobals->Path(QStringLiteral("in.txt"));
    WriteBytes(in, bytes);
    QWidget page;
    page.show();
    TOpenEditor ed(&page);
    ed.LoadFromFile(in.toStdString());
    TTextView *view = ed.Control();
    QVERIFY(TFileTextFeed::Of(view));
    QString want = QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    const QString file = want;
    const int hits = int(want.count(QStringLiteral("row 1234")));
    want.replace(QStringLiteral("row 1234"), QStringLiteral("R"));
    QCOMPARE(ed.Replace("row 1234", "R", frMatchCase | frReplaceAll), hits);
    QVERIFY(view->Store().Text() == want);
    // The hits span rows 1,234 to 123,499: about 1.3 million units, most of them far from any
    // hit. In memory: the two chunks the span's ends cut, the replacements and the rows between
    // hits a few rows apart; what lies either side of a hit stays in the file.
    QVERIFY2(view->Store().UnitsInMemory() < 2 * TTextStore::MaxChunkChars() + 8192,
             qPrintable(QString::number(view->Store().UnitsInMemory())));
    ed.Undo();
    QVERIFY(view->Store().Text() == file);
  }

  // A document closed while its file is still counted goes at once, and nothing of it
  // runs on.
  void closeWhileReading() {
    const TInFile inFile{4096};
    const QString in = FGlobals->Path(QStringLiteral("in.txt"));
    WriteBytes(in, std::string(8 << 20, 'z'));
    QWidget page;
    for (int k = 0; k < 5; ++k) {
      auto ed = std::make_unique<TOpenEditor>(&page);
      ed->LoadFromFile(in.toStdString());
      QVERIFY(TFileTextFeed::Of(ed->Control()));
      QTest::qWait(k);
      ed.reset();
    }
    QTest::qWait(50); // a late progress report finds no feed
  }

  // The file cut short under the document: its text keeps its length, a save refuses and
  // writes nothing, and the person is told.
  void fileCutUnderTheDocument() {
    const TInFile inFile{65536};
    std::string bytes;
    for (int i = 0; i < 20000; ++i)
      bytes += "entry " + std::to_string(i) + "\n";
    const QString in = FGlobals->Path(QStringLiteral("in.txt"));
    const QString out = FGlobals->Path(QStringLiteral("out.txt"));
    WriteBytes(in, bytes);
    WriteBytes(out, "keep me");
    QWidget page;
    TOpenEditor ed(&page);
    ed.LoadFromFile(in.toStdString());
    TFileTextFeed *feed = TFileTextFeed::Of(ed.Control());
    QTRY_VERIFY(feed->IsComplete());
    feed->Source()->SetCacheUnits(0); // every read goes to the file
    const int length = ed.Control()->Store().Length();
    QVERIFY(::truncate(in.toLocal8Bit().constData(), 100) == 0);
    // A line in the middle is no longer in the file: the text keeps its length and lines,
    // never other bytes.
    QVERIFY(!ed.Control()->Store().LineText(10000).contains(QStringLiteral("entry")));
    QCOMPARE(ed.Control()->Store().Length(), length);
    QVERIFY(!feed->Source()->Failed().isEmpty());
    bool refused = false;
    try {
      ed.SaveToFile(out.toStdString());
    } catch (const EFileError &e) {
      refused = QString::fromStdString(e.Reason()).contains(QStringLiteral("could no longer be read"));
    }
    QVERIFY(refused);
    QVERIFY(ReadBytes(out) == "keep me");
  }

  // The recovery journal of a document edited while its file is read: the rest of the file
  // joins its base, so the journal gives the whole text back.
  void journalFollowsTheGrowth() {
    const TInFile inFile{65536};
    const std::string bytes = NumberedLines("record ", 200000, "\n");
    const QString in = FGlobals->Path(QStringLiteral("in.txt"));
    WriteBytes(in, bytes);
    QTemporaryDir dir;
    const std::string folder = dir.filePath(QStringLiteral("recovery")).toStdString();
    MakePrivateFolder(folder);
    TynxRecovery recovery(folder, std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    GRecovery = &recovery;
    const auto unset = qScopeGuard([] { GRecovery = nullptr; });
    QWidget page;
    TOpenEditor ed(&page);
    ed.LoadFromFile(in.toStdString());
    TTextView *view = ed.Control();
    view->setCaret(3);
    view->insertPlainText(QStringLiteral("<early>"));
    TFileTextFeed *feed = TFileTextFeed::Of(view);
    QTRY_VERIFY(feed->IsComplete());
    view->setCaret(view->Store().Length() - 5);
    view->insertPlainText(QStringLiteral("<late>"));
    TTextStore base;
    base.Insert(0, DecodeDocument(bytes, TCodePage::Utf8));
    // The journal's size, once it restores the control's text.
    auto journalRestores = [&]() -> qint64 {
      recovery.Flush();
      TDocJournal *journal = TDocJournal::Of(view);
      if (!journal || journal->Path().empty())
        return -1;
      QFile f(QString::fromStdString(journal->Path()));
      if (!f.open(QIODevice::ReadOnly))
        return -1;
      const QByteArray all = f.readAll();
      const TJournalContent content = ReadJournal(all);
      TJournalText text;
      text.Reset(content.FHeader ? content.FHeader->FBaseLength : 0);
      for (const TJournalRecord &r : content.FRecords)
        if (!text.Apply(r))
          return -1;
      return content.FHeader && JoinPieces(text.Materialize(base)) == view->Store().Text() ? all.size() : -1;
    };
    QVERIFY(journalRestores() > 0);
    // Almost two million units deleted and put back by undo: the journal holds ranges of the file,
    // not their text.
    view->setSelection(100000, 2000000);
    view->cut();
    QVERIFY(journalRestores() > 0);
    ed.Undo();
    const qint64 size = journalRestores();
    QVERIFY2(size > 0 && size < 65536, qPrintable(QString::number(size)));
    QCOMPARE(recovery.Failures(), 0);
  }

  // Another program adding to the file: a bar offers the new text; taking it adds the
  // bytes up to the last whole line, never half a character, as the text's own growth
  // (no edit, nothing to undo); edits made before stay, and once every byte is in, a save
  // over the file does not ask about the additions.
  void growthIsOffered() {
    std::string bytes = NumberedLines("line ", 3000, "\n");
    const QString in = FGlobals->Path(QStringLiteral("grow.log"));
    WriteBytes(in, bytes);
    TWatchedFile watched(in);
    TOpenEditor &ed = watched.FEd;
    TTextView *view = ed.Control();
    TFileTextFeed *feed = watched.FFeed;
    QTRY_VERIFY(feed->IsComplete());
    view->setCaret(0);
    view->insertPlainText(QStringLiteral("typed "));
    const auto append = [&](const std::string &more) {
      QFile f(in);
      QVERIFY(f.open(QIODevice::Append));
      QCOMPARE(f.write(more.data(), qint64(more.size())), qint64(more.size()));
      bytes += more;
    };
    const auto take = [&] {
      QTRY_VERIFY(watched.BarShown());
      auto *button = feed->GrowthBar()->findChild<QPushButton *>(QStringLiteral("growthTake"));
      QVERIFY(button && button->isVisible());
      QTest::mouseClick(button, Qt::LeftButton);
      QTRY_VERIFY(feed->IsComplete());
      QVERIFY(!feed->GrowthBar()->isVisible());
    };
    // "中" is E4 B8 AD: its first two bytes end what is there so far.
    append("added 1\nadded \xe4\xb8\xad\nhalf \xe4\xb8");
    take();
    QCOMPARE(view->Store().Text(), "typed " + DecodeDocument(bytes.substr(0, bytes.size() - 7), TCodePage::Utf8));
    append("\xad done\n");
    take();
    QCOMPARE(view->Store().Text(), "typed " + DecodeDocument(bytes, TCodePage::Utf8));
    QVERIFY(TFileTextFeed::Of(view)->Source()->From() > 0);
    ed.Undo();
    QCOMPARE(view->Store().Text(), DecodeDocument(bytes, TCodePage::Utf8));
    QVERIFY(ed.IsSaved());
    view->insertPlainText(QStringLiteral("x"));
    FGlobals->Inter().FMessages.clear();
    ed.SaveToFile(in.toStdString());
    QVERIFY(FGlobals->Inter().FMessages.empty());
    QVERIFY(ReadBytes(in).substr(1) == [&] {
      std::string crlf;
      for (char c : bytes)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
      return crlf;
    }());
  }

  // A file that was rewritten rather than added to, or replaced by another, is not
  // offered as growth: the text stays as it was read.
  void growthOnlyOfTheSameFile() {
    const std::string bytes = NumberedLines("entry ", 2000, "\n");
    const QString in = FGlobals->Path(QStringLiteral("rewritten.log"));
    WriteBytes(in, bytes);
    TWatchedFile watched(in);
    TTextView *view = watched.FEd.Control();
    TFileTextFeed *feed = watched.FFeed;
    QTRY_VERIFY(feed->IsComplete());
    const QString text = view->Store().Text();
    {
      // Rewritten in place, longer: the end of what was read is no longer there.
      QFile f(in);
      QVERIFY(f.open(QIODevice::ReadWrite));
      const std::string other = NumberedLines("other ", 2100, "\n");
      QVERIFY(f.write(other.data(), qint64(other.size())) == qint64(other.size()));
    }
    QTRY_VERIFY(watched.BarShown());
    QVERIFY(!feed->TakeGrowth());
    QVERIFY(feed->GrowthBar()->findChild<QLabel *>()->text().contains(QStringLiteral("changed by another program")));
    QVERIFY(!feed->GrowthBar()->findChild<QPushButton *>(QStringLiteral("growthTake"))->isVisible());
    QCOMPARE(view->Store().Text(), text);
    // Replaced by a longer file under the same name: no growth of this text.
    QVERIFY(QFile::remove(in));
    WriteBytes(in, bytes + bytes);
    QTRY_VERIFY(!watched.BarShown());
    QTest::qWait(30);
    QVERIFY(!watched.BarShown());
    QVERIFY(!feed->TakeGrowth());
    QCOMPARE(view->Store().Text(), text);
  }

  // The document closed, or its text searched, while the new text is read: nothing runs on
  // after the close, and the search waits for the new end.
  void closeOrFindWhileTakingGrowth() {
    const QString in = FGlobals->Path(QStringLiteral("busy.log"));
    for (int k = 0; k < 2; ++k) {
      WriteBytes(in, "first\n");
      auto watched = std::make_unique<TWatchedFile>(in);
      TFileTextFeed *feed = watched->FFeed;
      QTRY_VERIFY(feed->IsComplete());
      {
        QFile f(in);
        QVERIFY(f.open(QIODevice::Append));
        const std::string more = NumberedLines("more ", 400000, "\n") + "the new end\n";
        QVERIFY(f.write(more.data(), qint64(more.size())) == qint64(more.size()));
      }
      feed->CheckGrowth();
      QVERIFY(feed->TakeGrowth());
      if (k == 0) {
        watched.reset();
        QTest::qWait(20); // a late report finds no feed
        continue;
      }
      QVERIFY(watched->FEd.Find("the new end", 0x1));
      QCOMPARE(watched->FEd.Control()->selectionEnd(), watched->FEd.Control()->Store().Length() - 1);
    }
  }

  // A file smaller than the size from which files stay in the file is read whole.
  void smallFilesAreReadWhole() {
    const QString in = FGlobals->Path(QStringLiteral("in.txt"));
    WriteBytes(in, "small\n");
    QWidget page;
    TOpenEditor ed(&page);
    ed.LoadFromFile(in.toStdString());
    QVERIFY(!TFileTextFeed::Of(ed.Control()));
    QCOMPARE(ed.Control()->Store().Text(), QStringLiteral("small\n"));
  }
};

QTEST_MAIN(TestFileText)
#include "tst_filetext.moc"
