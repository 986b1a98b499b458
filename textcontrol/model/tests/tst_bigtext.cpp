// A text past 2^32 units and 2^31 lines, without the memory for it (BigPattern.h): an edit
// near the end must bring only the chunks it touches into memory.
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include "TextDocument.h"
#include "TextSource.h"
#include "TextStore.h"
#include "WordBounds.h"

#include "LongLines.h"

#include "BigPattern.h"

class TestBigText : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() {
    TTextStore::SetMaxChunkChars(KBlock);
    // The pattern's counts and runs are those of its text.
    for (qint64 block : {qint64(0), qint64(1), KBlocks - 1}) {
      const QString text = MakeBlock(block);
      QCOMPARE(text.size(), KBlock);
      QCOMPARE(text.count(QLatin1Char('\n')), LinesIn(block));
      const TTextRuns runs = TextRuns(text), known = TPatternSource::Runs(block);
      QCOMPARE(runs.FHead, known.FHead);
      QCOMPARE(runs.FInner, known.FInner);
      QCOMPARE(runs.FTail, known.FTail);
    }
    QVERIFY(KBlocks * KBlock > KTwo32);
    QVERIFY(LinesBefore(KBlocks) > KTwo31);
  }

  // Every look-up beyond 2^31 and 2^32, against the pattern; the text is never read whole.
  void storeLooksUpPastTwoToThe32() {
    auto source = std::make_shared<TPatternSource>();
    TTextStore s;
    for (qint64 k = 0; k < KBlocks; ++k)
      s.Append(Block(source, k));
    QCOMPARE(source->FReads, 0);
    QCOMPARE(s.UnitsInMemory(), 0);
    const TTextPos length = KBlocks * KBlock;
    QCOMPARE(s.Length(), length);
    QCOMPARE(s.LineCount(), LinesBefore(KBlocks) + 1);

    // The only long line is the last: found without reading a block.
    QCOMPARE(s.LineOf(s.NextLongLine(0, length, 100)), s.LineCount() - 1);
    QVERIFY(source->FReads <= 1);

    QRandomGenerator rng(7);
    std::vector<TTextPos> positions = {0,          1,          KTwo31 - 1, KTwo31,     KTwo31 + 1, KTwo31 + 70,
                                       KTwo32 - 1, KTwo32,     KTwo32 + 1, KTwo32 + 65599,        length - 1, length};
    for (int k = 0; k < 60; ++k)
      positions.push_back(TTextPos(rng.bounded(quint64(length + 1))));
    for (TTextPos pos : positions) {
      const QString where = QStringLiteral("pos %1").arg(pos);
      const TTextPos line = PatternLineOf(pos);
      QCOMPARE(where + QStringLiteral(" line %1").arg(s.LineOf(pos)), where + QStringLiteral(" line %1").arg(line));
      QCOMPARE(s.LineStart(line), PatternLineStart(line));
      QCOMPARE(s.LineLength(line), PatternLineLength(line));
      if (pos < length)
        QCOMPARE(s.At(pos), PatternText(pos, 1).at(0));
      const TTextPos from = std::max<TTextPos>(0, pos - 40);
      QCOMPARE(s.Text(from, std::min<TTextPos>(80, length - from)), PatternText(from, std::min<TTextPos>(80, length - from)));
    }
    // Lines by number past 2^31.
    for (TTextPos line : {KTwo31 - 1, KTwo31, KTwo31 + 1, s.LineCount() - 2, s.LineCount() - 1}) {
      QCOMPARE(s.LineStart(line), PatternLineStart(line));
      QCOMPARE(s.LineLength(line), PatternLineLength(line));
      QCOMPARE(s.LineOf(s.LineStart(line)), line);
    }
    // A range across 2^32, read and taken.
    const TTextPos from = KTwo32 - 100000, len = 300000;
    QString read;
    s.Read(from, len, [&read](QStringView v) {
      read.append(v);
      return true;
    });
    QCOMPARE(read, PatternText(from, len));
    QCOMPARE(JoinPieces(s.Take(from, len)), read);
    QCOMPARE(s.Text(from, len), read);
    QCOMPARE(s.UnitsInMemory(), 0);
    QVERIFY(s.CheckChunks(length - 3 * KBlock));

    // Words are found on a line past 2^32.
    const TTextPos line = PatternLineOf(KTwo32 + KBlock + 5 * (KTextLine + 1));
    const TTextPos start = s.LineStart(line);
    const QString text = s.LineText(line);
    QVERIFY(text.startsWith(QStringLiteral("b65537 l5 ")));
    for (int in : {0, 3, 7, 11, 12, 20, KTextLine}) {
      TTextPos ws = 0, we = 0;
      int rs = 0, re = 0;
      WordAt(s, start + in, ws, we);
      WordAtInLine(text, in, rs, re);
      QCOMPARE(ws, start + rs);
      QCOMPARE(we, start + re);
      if (in < text.size())
        QCOMPARE(NextWordEdge(s, start + in), start + NextWordEdgeInLine(text, in));
      if (in > 0)
        QCOMPARE(PrevWordEdge(s, start + in), start + PrevWordEdgeInLine(text, in));
    }
  }

  // Random edits past 2^32: the text from there on is compared with a plain string after each
  // step; what comes before never changes and never comes into memory.
  void storeEditsPastTwoToThe32() {
    auto source = std::make_shared<TPatternSource>();
    TTextStore s;
    for (qint64 k = 0; k < KBlocks; ++k)
      s.Append(Block(source, k));
    // 2^32 is the start of a line: the rule holds the text from there.
    const TTextPos base = KTwo32, baseLine = PatternLineOf(base);
    QCOMPARE(s.LineStart(baseLine), base);
    TTextStoreReference tail;
    tail.Assign({PatternText(base, s.Length() - base)});

    // One small edit brings one chunk into memory, and only that.
    s.Insert(base + 70000, QStringLiteral("typed\n"));
    tail.Insert(70000, QStringLiteral("typed\n"));
    QVERIFY(s.UnitsInMemory() > 0);
    QVERIFY(s.UnitsInMemory() <= 2 * KBlock);
    s.Remove(base + 69990, 20);
    tail.Remove(69990, 20);
    QVERIFY(s.UnitsInMemory() <= 2 * KBlock);

    QRandomGenerator rng(3);
    for (int step = 0; step < 400; ++step) {
      const TTextPos end = s.Length();
      const TTextPos pos = base + TTextPos(rng.bounded(quint64(end - base + 1)));
      const int op = int(rng.bounded(10));
      if (op < 3 && pos < end) {
        const TTextPos len = std::min<TTextPos>(end - pos, rng.bounded(3000));
        s.Remove(pos, len);
        tail.Remove(pos - base, len);
      } else if (op < 6) {
        QString text;
        for (int n = int(rng.bounded(150)); n > 0; --n)
          text += rng.bounded(8) == 0 ? QLatin1Char('\n') : QLatin1Char(char('a' + rng.bounded(26)));
        s.Insert(pos, text);
        tail.Insert(pos - base, text);
      } else {
        // A copy of a range from anywhere, often beyond 2^31 and across a block's edge;
        // sometimes whole blocks, which stay in the file.
        const bool blocks = rng.bounded(20) == 0;
        const TTextPos len = blocks ? 3 * KBlock : TTextPos(rng.bounded(2000));
        const TTextPos from = blocks ? KTwo31 : TTextPos(rng.bounded(quint64(base - len)));
        const TTextPieces pieces = s.Take(from, len);
        const QString text = PatternText(from, len);
        QCOMPARE(JoinPieces(pieces), text);
        s.Insert(pos, pieces);
        tail.Insert(pos - base, text);
      }
      const QString where = QStringLiteral("step %1").arg(step);
      QCOMPARE(where + QString::number(s.Length()), where + QString::number(base + tail.Length()));
      QCOMPARE(where + QString::number(s.LineCount()), where + QString::number(baseLine + tail.LineCount()));
      // What comes before stays in the file.
      QVERIFY(s.UnitsInMemory() <= tail.Length() + 2 * KBlock);
      // The line around a place is found from the place: the rule's LineStart scans every
      // line before it, and the tail holds some hundred thousand.
      const QString text = tail.Text();
      for (int probe = 0; probe < 3; ++probe) {
        const TTextPos in = TTextPos(rng.bounded(quint64(tail.Length() + 1)));
        const TTextPos line = tail.LineOf(in);
        const TTextPos start = in == 0 ? 0 : text.lastIndexOf(QLatin1Char('\n'), in - 1) + 1;
        const TTextPos next = text.indexOf(QLatin1Char('\n'), in);
        QCOMPARE(where + QString::number(s.LineOf(base + in)), where + QString::number(baseLine + line));
        QCOMPARE(s.LineStart(baseLine + line), base + start);
        QCOMPARE(s.LineLength(baseLine + line), (next < 0 ? tail.Length() : next) - start);
        if (in < tail.Length())
          QCOMPARE(s.At(base + in), tail.At(in));
        QCOMPARE(s.Text(base + in, 90), tail.Text(in, 90));
      }
      if (step % 100 == 99) {
        QVERIFY(s.CheckChunks(base));
        QCOMPARE(s.Text(base, s.Length() - base), text);
        QStringList rule;
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (qsizetype l = 0; l < lines.size(); ++l)
          if (lines[l].size() > 70)
            rule << QStringLiteral("%1:%2").arg(baseLine + l).arg(lines[l].size());
        QCOMPARE(LongLines(s, baseLine, 70), rule);
      }
    }
  }

  // The document past 2^32: its signals carry the positions whole, an edit that removes more
  // than 2^31 units is undone, and Edit clamps beyond the end.
  void documentEditsPastTwoToThe32() {
    auto source = std::make_shared<TPatternSource>();
    TTextDocument doc;
    TTextPieces all;
    for (qint64 k = 0; k + 1 < KBlocks; ++k)
      all.push_back(Block(source, k));
    doc.Append(all);
    QSignalSpy before(&doc, &TTextDocument::contentsAboutToChange);
    QSignalSpy change(&doc, &TTextDocument::contentsChange);
    const TTextPos last = (KBlocks - 1) * KBlock;
    doc.Append({Block(source, KBlocks - 1)});
    const TTextPos length = KBlocks * KBlock, lines = LinesBefore(KBlocks) + 1;
    QCOMPARE(doc.Length(), length);
    QCOMPARE(doc.LineCount(), lines);
    QCOMPARE(before.takeFirst(), QVariantList({last, TTextPos(0)}));
    QCOMPARE(change.takeFirst(), QVariantList({last, TTextPos(0), TTextPos(KBlock), LinesBefore(KBlocks - 1) + 1}));

    using TCase = std::pair<TTextPos, TTextPos>; // pos, len
    for (const auto &[pos, len] : {TCase{KTwo32 + 70000, 10}, TCase{KTwo31 - 3, KTwo31 + 10}}) {
      const QString where = QStringLiteral("edit %1 %2").arg(pos).arg(len);
      const QString removed = len < 1000 ? PatternText(pos, len) : QString();
      const TTextPos removedLines = PatternLineOf(pos + len) - PatternLineOf(pos);
      QVERIFY2(doc.Edit(pos, len, {QStringLiteral("hello\nworld")}), qPrintable(where));
      QCOMPARE(before.takeFirst(), QVariantList({pos, len}));
      QCOMPARE(change.takeFirst(), QVariantList({pos, len, TTextPos(11), lines}));
      QCOMPARE(doc.Length(), length - len + 11);
      QCOMPARE(doc.LineCount(), lines - removedLines + 1);
      QCOMPARE(doc.Store().Text(pos - 2, 15), PatternText(pos - 2, 2) + QStringLiteral("hello\nworld") + PatternText(pos + len, 2));
      QCOMPARE(doc.Store().At(doc.Length() - 1), QChar(u'y'));

      TTextPos undonePos = -1, undoneLen = -1;
      QVERIFY(doc.Undo(&undonePos, &undoneLen));
      QCOMPARE(undonePos, pos);
      QCOMPARE(undoneLen, len);
      QCOMPARE(before.takeFirst(), QVariantList({pos, TTextPos(11)}));
      QCOMPARE(change.takeFirst(), QVariantList({pos, TTextPos(11), len, lines - removedLines + 1}));
      QCOMPARE(doc.Length(), length);
      QCOMPARE(doc.LineCount(), lines);
      if (!removed.isEmpty())
        QCOMPARE(doc.Store().Text(pos, len), removed);
      for (TTextPos p : {pos - 1, pos, pos + len - 1, pos + len})
        QCOMPARE(doc.Store().LineOf(p), PatternLineOf(p));
      QCOMPARE(doc.Store().Text(pos + len - 5, 10), PatternText(pos + len - 5, 10));
    }
    // Past the end an edit goes to the end.
    QVERIFY(doc.Edit(length + KTwo32, 3, {QStringLiteral("!")}));
    QCOMPARE(change.takeFirst(), QVariantList({length, TTextPos(0), TTextPos(1), lines}));
    QCOMPARE(doc.Store().At(length), QChar(u'!'));
    // The four chunks the edits cut, not the text.
    QVERIFY(doc.Store().UnitsInMemory() <= 5 * KBlock);
  }
};

QTEST_GUILESS_MAIN(TestBigText)
#include "tst_bigtext.moc"
