// The document modules straight on a text store: piece-wise loading, the
// two-thread save, the run-wise Find, Replace All as a span and its new text,
// and the per-run character counts, each against the plain rule it speeds up.
// Chunks, pieces, segments and runs are tiny, so that small texts cross many
// of their edges.
#include <QApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include "CharCount.h"
#include "DocLoad.h"
#include "DocSave.h"
#include "DocSearch.h"
#include "FileIO.h"
#include "ProgressRunner.h"
#include "TestSupport.h"
#include "TextStore.h"

Q_DECLARE_METATYPE(TCodePage)

namespace {

QString Show(const TynxWordCount &c) {
  return QStringLiteral("%1 %2 %3 %4").arg(c.AnsiChars).arg(c.MultiByteChars).arg(c.NumChars).arg(c.OtherChars);
}

TTextStore StoreOf(const QString &text) {
  TTextStore store;
  store.Insert(0, text);
  return store;
}

// Every piece within a chunk's size and none empty.
bool PiecesFit(const TTextPieces &pieces) {
  for (const TTextPiece &p : pieces)
    if (p.isEmpty() || p.size() > TTextStore::MaxChunkChars())
      return false;
  return true;
}

// Tiny sizes for the test's lifetime.
struct TTinyEdges {
  explicit TTinyEdges(int chunk)
      : FChunk(TTextStore::SetMaxChunkChars(chunk)), FPiece(SetLoadPieceBytes(13)), FSegment(SetSaveSegmentChars(5)),
        FRunChars(TDocScanner::SetRunChars(7)), FRunLines(TCharCountCache::SetRunLines(3)) {}
  ~TTinyEdges() {
    TTextStore::SetMaxChunkChars(FChunk);
    SetLoadPieceBytes(FPiece);
    SetSaveSegmentChars(FSegment);
    TDocScanner::SetRunChars(FRunChars);
    TCharCountCache::SetRunLines(FRunLines);
  }
  int FChunk;
  std::size_t FPiece;
  int FSegment, FRunChars, FRunLines;
};

// Runs a Replace All as the editor does: the selection counts as an occurrence
// when its text is the find text.
std::unique_ptr<TReplaceAllJob> RunReplaceAll(const TTextStore &store, const TPlainDoc &doc, const AnsiString &findText,
                                              const AnsiString &replaceText, bool matchCase, TCodePage cp) {
  QString sel = doc.FText.mid(doc.SelStart(), doc.SelEnd() - doc.SelStart());
  sel.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  const AnsiString selText = QStringToAnsiLossy(sel, cp);
  const bool selIsFind = matchCase ? selText == findText : AsciiUpper(selText) == AsciiUpper(findText);
  auto job = std::make_unique<TReplaceAllJob>(store, ToDocumentText(findText, cp), ToDocumentText(replaceText, cp),
                                              matchCase, doc.SelStart(), doc.SelEnd(), selIsFind);
  TProgress progress;
  while (!job->Step(1, progress)) {
  }
  return job;
}

} // namespace

class TestDocModules : public QObject {
  Q_OBJECT
  QTemporaryDir FDir;
  std::unique_ptr<QWidget> FWindow;

  QString Path(const QString &name) const { return FDir.filePath(name); }

private slots:
  void init() {
    QVERIFY(FDir.isValid());
    FWindow = std::make_unique<QWidget>();
  }
  void cleanup() { FWindow.reset(); }

  // The first character without a byte form is named by its line and column,
  // wherever the chunk edges fall (a surrogate pair may straddle one), and the
  // old file stays.
  void saveNamesTheFirstUnwritableCharacter_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<TCodePage>("cp");
    QTest::addColumn<QString>("message");
    QTest::newRow("emoji, GBK") << QStringLiteral("ab\nc\U0001F600d\n\U0001F600") << TCodePage::Gbk
                                << "The character U+1F600 in line 2, column 2 cannot be written in the GBK code page";
    QTest::newRow("Thai letter, GBK") << QStringLiteral("x\n\n \u4e2d\u0e01") << TCodePage::Gbk
                                      << "The character U+0E01 in line 3, column 3 cannot be written in the GBK code page";
    QTest::newRow("lone high surrogate, UTF-8")
        << QStringLiteral("abc\ndef") + QChar(0xD83D) + QStringLiteral("\n") << TCodePage::Utf8
        << "The character U+D83D in line 2, column 4 cannot be written in the UTF-8 code page";
  }
  void saveNamesTheFirstUnwritableCharacter() {
    QFETCH(QString, text);
    QFETCH(TCodePage, cp);
    QFETCH(QString, message);
    for (int chunk : {1, 2, 3, 5, 1000}) {
      const TTinyEdges edges(chunk);
      const TTextStore store = StoreOf(text);
      const QString file = Path(QStringLiteral("unwritable.txt"));
      WriteBytes(file, "old");
      QString got;
      try {
        SaveDocument(FWindow.get(), store.Take(), file.toStdString(), cp);
      } catch (const EFileError &e) {
        got = QString::fromStdString(e.Reason());
      }
      QCOMPARE(got, message);
      QCOMPARE(ReadBytes(file), std::string("old"));
      QString want;
      try {
        EncodeDocumentReference(text, cp);
      } catch (const ECodePageError &e) {
        want = QString::fromStdString(e.what());
      }
      QCOMPARE(want, message);
    }
  }

  // Files of any size open: the limit is the positions' own, and a limit set lower
  // (the hook tests use) refuses a bigger file before anything is read.
  void loadRefusesOnlyBeyondTheLimit() {
    const qint64 old = SetLoadLimitBytes(1000);
    const std::shared_ptr<void> restore(nullptr, [old](void *) { SetLoadLimitBytes(old); });
    QCOMPARE(old, MaxLoadBytes);
    const QString file = Path(QStringLiteral("huge.txt"));
    {
      QFile f(file);
      QVERIFY(f.open(QIODevice::WriteOnly));
      QVERIFY(f.resize(1001)); // sparse: nothing is written
    }
    TFileStamp stamp;
    QString reason;
    try {
      LoadDocument(FWindow.get(), file.toStdString(), TCodePage::Utf8, stamp);
    } catch (const EFileError &e) {
      reason = QString::fromStdString(e.Reason());
    }
    QVERIFY2(reason.startsWith(QStringLiteral("the file is ")) &&
                 reason.contains(QStringLiteral("bytes long; this editor opens files of up to")),
             qPrintable(reason));
    // The most a test may set is the maximum.
    QCOMPARE(SetLoadLimitBytes(MaxLoadBytes), qint64(1000));
    QCOMPARE(SetLoadLimitBytes(1000), MaxLoadBytes);
  }

  // Replace All gives the span it changes and the span's new text; put in
  // place they make the loop's text, and the caret is the loop's.
  void replaceAllGivesTheLoopsResult_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selEnd");
    QTest::addColumn<QString>("find");
    QTest::addColumn<QString>("repl");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("spanStart");
    QTest::addColumn<int>("spanLength");
    QTest::addColumn<int>("caret");
    QTest::newRow("foofoo") << "foofoo" << 0 << 3 << "foo"
                            << "bar" << true << "barbar" << 2 << 0 << 6 << 6;
    QTest::newRow("adjacent, any case") << "AbaB ab" << 0 << 2 << "ab"
                                        << "x" << false << "xx x" << 3 << 0 << 7 << 4;
    QTest::newRow("selection is no occurrence") << "foofoo" << 0 << 2 << "foo"
                                                << "bar" << true << "foobar" << 1 << 3 << 3 << 6;
    QTest::newRow("span in the middle") << "12 ab 34 ab 56" << 0 << 0 << "ab"
                                        << "XYZ" << true << "12 XYZ 34 XYZ 56" << 2 << 3 << 8 << 13;
    QTest::newRow("removed") << "aaaa" << 1 << 2 << "a"
                             << "" << true << "a" << 3 << 1 << 3 << 1;
    QTest::newRow("across a line break") << "a\nb a\nb" << 0 << 0 << "a\r\nb"
                                         << "x" << true << "x x" << 2 << 0 << 7 << 3;
    QTest::newRow("into lines") << "a-b" << 0 << 0 << "-"
                                << "\r\n"
                                << true << "a\nb" << 1 << 1 << 1 << 2;
    QTest::newRow("none") << "abc" << 1 << 1 << "x"
                          << "y" << true << "abc" << 0 << 0 << 0 << -1;
    QTest::newRow("no-break space is no space") << "a\u00a0b a b" << 0 << 0 << " "
                                                << "_" << false << "a\u00a0b_a_b" << 2 << 3 << 3 << 6;
  }
  void replaceAllGivesTheLoopsResult() {
    QFETCH(QString, text);
    QFETCH(int, selStart);
    QFETCH(int, selEnd);
    QFETCH(QString, find);
    QFETCH(QString, repl);
    QFETCH(bool, matchCase);
    QFETCH(QString, result);
    QFETCH(int, count);
    QFETCH(int, spanStart);
    QFETCH(int, spanLength);
    QFETCH(int, caret);
    for (int chunk : {1, 2, 1000}) {
      const TTinyEdges edges(chunk);
      TTextStore store = StoreOf(text);
      const auto job = RunReplaceAll(store, TPlainDoc{text, selStart, selEnd}, find.toStdString(), repl.toStdString(),
                                     matchCase, TCodePage::Utf8);
      QCOMPARE(job->Count(), count);
      QCOMPARE(job->SpanStart(), spanStart);
      QCOMPARE(job->SpanLength(), spanLength);
      QCOMPARE(job->Caret(), caret);
      QVERIFY(PiecesFit(job->Result()));
      QCOMPARE(store.Text(), text); // the job changes nothing itself
      store.Remove(job->SpanStart(), job->SpanLength());
      store.Insert(job->SpanStart(), job->Result());
      QCOMPARE(store.Text(), result);
    }
  }

  // Random texts, random edits and every operation after them; each must give
  // exactly what its rule gives.
  // Counts beyond what the record's 32-bit fields hold (a text of 10 GB) are kept whole and
  // reach the record held at its most, never wrapped round; small ones reach it exactly.
  void countsBeyondTheRecord() {
    TTextStore store;
    store.Insert(0, QStringLiteral("a\nb\nc"));
    TCharCountCache counts(store);
    TCharCounts big{}, small{};
    big.AnsiChars = qint64(3) << 30;
    big.NumChars = 7;
    small.AnsiChars = qint64(3) << 30;
    small.OtherChars = 5;
    counts.Counted(0, {TCharCountCache::TRun{1, big, true}, TCharCountCache::TRun{2, small, true}}, TCodePage::Utf8);
    TynxWordCount record{};
    record.NumChars = 1;
    counts.Count(record, TCodePage::Utf8);
    QCOMPARE(record.AnsiChars, INT32_MAX);
    QCOMPARE(record.NumChars, 8);
    QCOMPARE(record.OtherChars, 5);
    QCOMPARE(record.MultiByteChars, 0);
  }

  void randomStepsFollowTheRules_data() {
    QTest::addColumn<TCodePage>("cp");
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<int>("steps");
    for (quint32 seed : {1u, 2u, 3u})
      QTest::addRow("UTF-8, seed %u", seed) << TCodePage::Utf8 << seed << int(3 + seed) << 3000;
    for (quint32 seed : {4u, 5u, 6u})
      QTest::addRow("GBK, seed %u", seed) << TCodePage::Gbk << seed << int(seed - 2) << 3000;
  }
  void randomStepsFollowTheRules() {
    QFETCH(TCodePage, cp);
    QFETCH(quint32, seed);
    QFETCH(int, chunk);
    QFETCH(int, steps);
    const TTinyEdges edges(chunk);
    QRandomGenerator rnd(seed);
    TRandomDoc random{rnd, cp};
    auto randomText = [&](int maxAtoms) { return random.Text(maxAtoms); };
    auto randomFile = [&] { return random.File(40, 6); };
    auto toAnsi = [&](const QString &s) { return random.ToAnsi(s); };
    const QString file = Path(QStringLiteral("doc.txt"));
    const QString saved = Path(QStringLiteral("saved.txt"));
    TTextStore store;
    QString text; // what the store must hold
    TCharCountCache counts(store);
    // Changes the store as the control does and tells the cache.
    auto change = [&](int from, int removed, const TTextPieces &added) {
      const int linesBefore = store.LineCount();
      store.Remove(from, removed);
      store.Insert(from, added);
      text.replace(from, removed, JoinPieces(added));
      counts.Changed(from, removed, int(PiecesLength(added)), linesBefore);
    };
    auto edit = [&](int from, int removed, const QString &added) {
      const int linesBefore = store.LineCount();
      store.Remove(from, removed);
      store.Insert(from, added);
      text.replace(from, removed, added);
      counts.Changed(from, removed, int(added.size()), linesBefore);
    };
    int loads = 0, saves = 0, finds = 0, replaces = 0, countsDone = 0;
    for (int step = 0; step < steps; ++step) {
      const QString where = QStringLiteral("seed %1, step %2").arg(seed).arg(step);
      const int length = int(text.size());
      auto randomPos = [&] { return int(rnd.bounded(length + 1)); };
      const int roll = int(rnd.bounded(40));
      if (step == 0 || roll < 2) {
        // Load: piece by piece, as the whole file decoded at once, with the
        // counts of its lines.
        const std::string bytes = randomFile();
        WriteBytes(file, bytes);
        TFileStamp stamp;
        std::vector<TCharCountCache::TRun> runs;
        const TTextPieces pieces = LoadDocument(FWindow.get(), file.toStdString(), cp, stamp, &runs);
        QVERIFY2(JoinPieces(pieces) == DecodeDocument(bytes, cp), qPrintable(where));
        QVERIFY2(PiecesFit(pieces), qPrintable(where));
        QVERIFY2(stamp == StampOf(file.toStdString()), qPrintable(where));
        change(0, length, pieces);
        counts.Counted(0, runs, cp);
        ++loads;
      } else if (roll < 4) {
        // Save: what the two threads write is the rule's text, or both refuse
        // alike.
        WriteBytes(saved, "old");
        std::string want, wantError, gotError;
        try {
          want = EncodeDocumentReference(text, cp);
        } catch (const ECodePageError &e) {
          wantError = e.what();
        }
        try {
          SaveDocument(FWindow.get(), store.Take(), saved.toStdString(), cp);
        } catch (const EFileError &e) {
          gotError = e.Reason();
        }
        QVERIFY2(gotError == wantError, qPrintable(where + QStringLiteral(": ") + QString::fromStdString(gotError) +
                                                   QStringLiteral(" / ") + QString::fromStdString(wantError)));
        QVERIFY2(ReadBytes(saved) == (wantError.empty() ? want : std::string("old")), qPrintable(where));
        QVERIFY2(DocumentText(store.Take(), cp) == toAnsi(text), qPrintable(where));
        ++saves;
      } else if (roll < 12) {
        // Find from anywhere.
        QString needle = rnd.bounded(3) && length > 0 ? text.mid(randomPos(), int(rnd.bounded(4)) + 1) : randomText(3);
        if (rnd.bounded(4) == 0)
          needle = needle.toUpper();
        const bool matchCase = rnd.bounded(2);
        const int from = randomPos();
        const int want = FindInTextReference(text, needle, matchCase, from);
        const int got = FindInDocument(store, needle, matchCase, from);
        QVERIFY2(got == want, qPrintable(where + QStringLiteral(": %1 / %2").arg(got).arg(want)));
        ++finds;
      } else if (roll < 18) {
        // Replace All, with selections that are, hold or touch occurrences;
        // the result put in place is the loop's, and stays for what follows.
        const int a = randomPos();
        const int b = std::min(length, a + int(rnd.bounded(4)));
        TPlainDoc model{text, rnd.bounded(2) ? a : b, rnd.bounded(2) ? b : a};
        QString needle = rnd.bounded(3) ? text.mid(a, std::max(1, b - a)) : randomText(2);
        if (rnd.bounded(4) == 0)
          needle = needle.toUpper();
        const AnsiString findText = toAnsi(needle);
        const AnsiString replaceText = toAnsi(randomText(3));
        const uint16_t options = uint16_t((rnd.bounded(2) ? frMatchCase : 0) | frReplaceAll);
        const auto job = RunReplaceAll(store, model, findText, replaceText, options & frMatchCase, cp);
        const int want = ReplaceReference(model, findText, replaceText, options, cp);
        QVERIFY2(job->Count() == want, qPrintable(where + QStringLiteral(": %1 / %2").arg(job->Count()).arg(want)));
        QVERIFY2(job->Caret() == (want > 0 ? model.FPos : -1), qPrintable(where));
        QVERIFY2(PiecesFit(job->Result()), qPrintable(where));
        QVERIFY2(store.Text() == text, qPrintable(where)); // nothing changed yet
        if (want > 0)
          change(job->SpanStart(), job->SpanLength(), job->Result());
        QVERIFY2(text == model.FText, qPrintable(where));
        ++replaces;
      } else if (roll < 22) {
        // Count, after whatever edits came before.
        TynxWordCount got{};
        counts.Count(got, cp);
        QVERIFY2(Show(got) == Show(CountDocumentReference(store, cp)),
                 qPrintable(where + QStringLiteral(": ") + Show(got)));
        ++countsDone;
      } else {
        // An edit: insert, remove or replace, small or large.
        const int from = randomPos();
        const int removed = rnd.bounded(3) ? int(rnd.bounded(std::min(length - from, 6) + 1)) : length - from;
        const QString added = rnd.bounded(3) ? randomText(4) : randomText(30);
        edit(from, removed, added);
      }
      QVERIFY2(store.Text() == text, qPrintable(where));
    }
    qInfo("loads %d, saves %d, finds %d, replaces %d, counts %d", loads, saves, finds, replaces, countsDone);
  }
};

QTEST_MAIN(TestDocModules)
#include "tst_docmodules.moc"
