// The chunked text store against one plain QString: the same answers after every edit, with
// chunks so small that short texts cross many chunk edges.
#include <QRandomGenerator>
#include <QtTest>

#include "TextSource.h"
#include "TextStore.h"

#include "LongLines.h"

namespace {

// Sets the chunk size for one test and puts the old one back.
class TMaxChunk {
public:
  explicit TMaxChunk(int chars) : FOld(TTextStore::SetMaxChunkChars(chars)) {}
  ~TMaxChunk() { TTextStore::SetMaxChunkChars(FOld); }
  TMaxChunk(const TMaxChunk &) = delete;
  TMaxChunk &operator=(const TMaxChunk &) = delete;

private:
  int FOld;
};

TTextPieces Pieces(const QStringList &list) { return TTextPieces(list.begin(), list.end()); }

// A text that stays "in a file": blocks of a string, read only through the source's interface.
class TStringSource : public TTextSource {
public:
  explicit TStringSource(std::vector<QString> blocks) : FBlocks(std::move(blocks)) {}
  QString BlockText(qint64 block) const override {
    ++FReads;
    return FBlocks[size_t(block)];
  }
  QString Failed() const override { return {}; }
  // The runs of each block, as a file's count tells them: bounds, a few units
  // too long for some blocks.
  bool BlockRuns(qint64 block, TTextRuns &runs) const override {
    runs = TextRuns(FBlocks[size_t(block)]);
    const int slack = int(block % 3);
    runs.FHead += slack, runs.FInner += slack, runs.FTail += slack;
    return true;
  }
  mutable std::atomic<int> FReads{0};

private:
  std::vector<QString> FBlocks;
};

// s holds text as blocks of 1 to 2 * maxChunk units of a source (a block longer than a chunk
// has no place to cut), appended one by one as a file being read adds them, or given all
// at once as pieces, as a file's first blocks are.
std::shared_ptr<TStringSource> AppendFromSource(TTextStore &s, const QString &text, QRandomGenerator &rng,
                                                int maxChunk) {
  std::vector<QString> blocks;
  for (qsizetype at = 0; at < text.size();) {
    const qsizetype n = std::min<qsizetype>(1 + rng.bounded(2 * maxChunk), text.size() - at);
    blocks.push_back(text.mid(at, n));
    at += n;
  }
  auto source = std::make_shared<TStringSource>(blocks);
  TTextPieces pieces;
  for (size_t k = 0; k < blocks.size(); ++k)
    pieces.emplace_back(source, qint64(k), 0, int(blocks[k].size()), int(blocks[k].count(u'\n')));
  if (rng.bounded(2)) {
    s.Insert(s.Length(), pieces);
  } else {
    for (const TTextPiece &p : pieces)
      s.Append(p);
  }
  return source;
}

// s holds text as blocks of size units of a source (the last one shorter).
std::shared_ptr<TStringSource> AppendBlocks(TTextStore &s, const QString &text, int size) {
  std::vector<QString> blocks;
  for (qsizetype at = 0; at < text.size(); at += size)
    blocks.push_back(text.mid(at, size));
  auto source = std::make_shared<TStringSource>(blocks);
  for (size_t k = 0; k < blocks.size(); ++k)
    s.Append(TTextPiece(source, qint64(k), 0, int(blocks[k].size()), int(blocks[k].count(u'\n'))));
  return source;
}

QString ReadAll(const TTextStore &s, TTextPos pos, TTextPos len) {
  QString out;
  s.Read(pos, len, [&out](QStringView v) {
    out.append(v);
    return true;
  });
  return out;
}

// The lines from line on longer than n as the rule has them (see LongLines.h).
QStringList LongLines(const TTextStoreReference &r, TTextPos line, TTextPos n) {
  QStringList rule;
  for (TTextPos l = line; l < r.LineCount(); ++l)
    if (r.LineLength(l) > n)
      rule << QStringLiteral("%1:%2").arg(l).arg(r.LineLength(l));
  return rule;
}

// Where the store and the rule first disagree, or an empty text. every: all lines and all
// positions; otherwise a few chosen by rng.
QString Difference(const TTextStore &s, const TTextStoreReference &r, QRandomGenerator &rng, bool every) {
  if (!s.CheckChunks())
    return QStringLiteral("chunks broken");
  if (s.Length() != r.Length())
    return QStringLiteral("Length %1, expected %2").arg(s.Length()).arg(r.Length());
  if (s.LineCount() != r.LineCount())
    return QStringLiteral("LineCount %1, expected %2").arg(s.LineCount()).arg(r.LineCount());
  if (s.Text() != r.Text())
    return QStringLiteral("Text differs");
  const int lines = every ? r.LineCount() : 4;
  for (int k = 0; k < lines; ++k) {
    const int line = every ? k : int(rng.bounded(r.LineCount()));
    if (s.LineStart(line) != r.LineStart(line))
      return QStringLiteral("LineStart(%1) %2, expected %3").arg(line).arg(s.LineStart(line)).arg(r.LineStart(line));
    if (s.LineLength(line) != r.LineLength(line))
      return QStringLiteral("LineLength(%1) %2, expected %3").arg(line).arg(s.LineLength(line)).arg(r.LineLength(line));
    if (s.LineText(line) != r.Text(r.LineStart(line), r.LineLength(line)))
      return QStringLiteral("LineText(%1) differs").arg(line);
  }
  for (int k = 0; k < 2; ++k) {
    const int line = int(rng.bounded(r.LineCount())), n = 1 + int(rng.bounded(24));
    if (LongLines(s, line, n) != LongLines(r, line, n))
      return QStringLiteral("lines longer than %1 from line %2: %3, expected %4")
          .arg(n)
          .arg(line)
          .arg(LongLines(s, line, n).join(u' '), LongLines(r, line, n).join(u' '));
  }
  // From any place with the units of its line before it, and on to any end: no line that
  // ends before the place returned is long, and at the end the bound given holds.
  for (int k = 0; k < 2; ++k) {
    const TTextPos pos = rng.bounded(r.Length() + 1), end = pos + rng.bounded(r.Length() - pos + 1);
    const TTextPos n = 1 + rng.bounded(24);
    qint64 run = pos - r.LineStart(r.LineOf(pos));
    const TTextPos place = s.NextLongLine(pos, end, n, run);
    const QString call = QStringLiteral("NextLongLine(%1, %2, %3) from a run of %4 gave %5")
                             .arg(pos)
                             .arg(end)
                             .arg(n)
                             .arg(pos - r.LineStart(r.LineOf(pos)))
                             .arg(place);
    if (place < pos || place > end)
      return call;
    for (TTextPos line = r.LineOf(pos); line < r.LineCount() && r.LineStart(line) + r.LineLength(line) < place; ++line)
      if (r.LineLength(line) > n)
        return call + QStringLiteral(" past line %1 of %2 units").arg(line).arg(r.LineLength(line));
    if (place == end && ((run > n && pos < end) || end - r.LineStart(r.LineOf(end)) > run))
      return call + QStringLiteral(" and a bound of %1").arg(run);
  }
  const int positions = every ? r.Length() + 1 : 6;
  for (int k = 0; k < positions; ++k) {
    const int pos = every ? k : int(rng.bounded(r.Length() + 1));
    if (s.LineOf(pos) != r.LineOf(pos))
      return QStringLiteral("LineOf(%1) %2, expected %3").arg(pos).arg(s.LineOf(pos)).arg(r.LineOf(pos));
    if (pos < r.Length() && s.At(pos) != r.At(pos))
      return QStringLiteral("At(%1) differs").arg(pos);
    const int len = int(rng.bounded(r.Length() - pos + 1));
    if (s.Text(pos, len) != r.Text(pos, len))
      return QStringLiteral("Text(%1, %2) differs").arg(pos).arg(len);
    if (ReadAll(s, pos, len) != r.Text(pos, len))
      return QStringLiteral("Read(%1, %2) differs").arg(pos).arg(len);
    if (JoinPieces(s.Take(pos, len)) != r.Text(pos, len))
      return QStringLiteral("Take(%1, %2) differs").arg(pos).arg(len);
    // Given the lines at its ends (or one of them), every piece it can count so says so.
    const TTextPos line = rng.bounded(4) ? r.LineOf(pos) : -1, endLine = rng.bounded(4) ? r.LineOf(pos + len) : -1;
    const TTextPieces hinted = s.Take(pos, len, line, endLine);
    if (JoinPieces(hinted) != r.Text(pos, len))
      return QStringLiteral("Take(%1, %2, %3, %4) differs").arg(pos).arg(len).arg(line).arg(endLine);
    for (const TTextPiece &p : hinted)
      if (p.Lines() != CountLineBreaks(p.Text()))
        return QStringLiteral("Take(%1, %2, %3, %4): a piece of %5 breaks says %6")
            .arg(pos)
            .arg(len)
            .arg(line)
            .arg(endLine)
            .arg(CountLineBreaks(p.Text()))
            .arg(p.Lines());
  }
  return {};
}

// Line breaks, surrogate pairs, a lone surrogate and ordinary letters, line breaks most often.
QString RandomText(QRandomGenerator &rng, int maxUnits) {
  static const QString KTokens[] = {QStringLiteral("\n"),       QStringLiteral("\n"),    QStringLiteral("\n"),
                                    QStringLiteral("a"),        QStringLiteral("b"),     QStringLiteral("中"),
                                    QStringLiteral("\U0001F600"), QString(QChar(0xDC81)), QStringLiteral("\r")};
  QString s;
  const int units = int(rng.bounded(maxUnits + 1));
  while (s.size() < units)
    s += KTokens[rng.bounded(int(std::size(KTokens)))];
  return s;
}

TTextPieces RandomPieces(QRandomGenerator &rng, int maxChunk) {
  TTextPieces pieces(rng.bounded(5));
  for (TTextPiece &p : pieces)
    p = RandomText(rng, rng.bounded(2) ? 3 : 3 * maxChunk); // empty, small and above the maximum
  return pieces;
}

} // namespace

class TestTextStore : public QObject {
  Q_OBJECT

private slots:
  void emptyText() {
    TTextStore s;
    QCOMPARE(s.Length(), 0);
    QCOMPARE(s.LineCount(), 1);
    QCOMPARE(s.LineStart(0), 0);
    QCOMPARE(s.LineLength(0), 0);
    QCOMPARE(s.LineOf(0), 0);
    QCOMPARE(s.Text(), QString());
    QCOMPARE(s.LineText(0), QString());
    QVERIFY(s.Take().empty());
    QVERIFY(s.Take(0, 0).empty());
    bool called = false;
    s.Read(0, 0, [&called](QStringView) { return called = true; });
    QVERIFY(!called);
    s.Remove(0, 0);
    s.Insert(0, QStringView());
    s.Insert(0, Pieces({QString(), QString()}));
    s.Assign({});
    QCOMPARE(s.Length(), 0);
    QVERIFY(s.CheckChunks());
  }

  // One edit on a start text, then every line and position compared with the rule.
  void edits_data() {
    QTest::addColumn<int>("maxChunk");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("op"); // insert, pieces, remove, assign, take
    QTest::addColumn<int>("pos");
    QTest::addColumn<int>("len");
    QTest::addColumn<QStringList>("pieces"); // insert uses the first

    const QString abc = QStringLiteral("abc\ndefg\nhij\nklmnop\nqrstuvwxyz");
    const QString breaks = QStringLiteral("\n\n\n\n\n\n\n\n\n");
    QTest::newRow("only breaks, insert") << 4 << breaks << QStringLiteral("insert") << 5 << 0 << QStringList{"x\ny"};
    QTest::newRow("only breaks, remove some") << 4 << breaks << QStringLiteral("remove") << 2 << 5 << QStringList{};
    QTest::newRow("only breaks, remove all") << 4 << breaks << QStringLiteral("remove") << 0 << 9 << QStringList{};
    QTest::newRow("insert into empty") << 4 << QString() << QStringLiteral("insert") << 0 << 0 << QStringList{"a\nb\ncdefghij\n"};
    QTest::newRow("insert at 0") << 4 << abc << QStringLiteral("insert") << 0 << 0 << QStringList{"\nX"};
    QTest::newRow("insert at the end") << 4 << abc << QStringLiteral("insert") << int(abc.size()) << 0 << QStringList{"Y\n"};
    QTest::newRow("insert at a chunk edge") << 4 << QStringLiteral("abcdefgh") << QStringLiteral("insert") << 4 << 0
                                            << QStringList{"\n"};
    QTest::newRow("insert splits a full chunk") << 4 << QStringLiteral("abcd") << QStringLiteral("insert") << 2 << 0
                                                << QStringList{"12\n345678"};
    QTest::newRow("insert a long text") << 7 << abc << QStringLiteral("insert") << 10 << 0 << QStringList{abc + abc};
    QTest::newRow("remove in one chunk") << 16 << abc << QStringLiteral("remove") << 2 << 3 << QStringList{};
    QTest::newRow("remove across chunks") << 4 << abc << QStringLiteral("remove") << 3 << 17 << QStringList{};
    QTest::newRow("remove a whole chunk") << 4 << QStringLiteral("abcdefghijkl") << QStringLiteral("remove") << 4 << 4
                                          << QStringList{};
    QTest::newRow("remove to the end") << 4 << abc << QStringLiteral("remove") << 9 << int(abc.size()) - 9 << QStringList{};
    QTest::newRow("remove everything") << 4 << abc << QStringLiteral("remove") << 0 << int(abc.size()) << QStringList{};
    QTest::newRow("remove half a surrogate pair") << 4 << QStringLiteral("ab\U0001F600cd") << QStringLiteral("remove") << 3 << 1
                                                  << QStringList{};
    QTest::newRow("take nothing at 0") << 4 << abc << QStringLiteral("take") << 0 << 0 << QStringList{};
    QTest::newRow("take nothing inside") << 4 << abc << QStringLiteral("take") << 7 << 0 << QStringList{};
    QTest::newRow("take nothing at the end") << 4 << abc << QStringLiteral("take") << int(abc.size()) << 0 << QStringList{};
    QTest::newRow("take across chunks") << 4 << abc << QStringLiteral("take") << 3 << 15 << QStringList{};
    QTest::newRow("take all") << 4 << abc << QStringLiteral("take") << 0 << int(abc.size()) << QStringList{};
    const QStringList mixed{"", "ab", "", "0123456789\nabc", "", "\n", ""};
    QTest::newRow("pieces, empty and long, at 0") << 4 << abc << QStringLiteral("pieces") << 0 << 0 << mixed;
    QTest::newRow("pieces inside a chunk") << 4 << abc << QStringLiteral("pieces") << 6 << 0 << mixed;
    QTest::newRow("pieces at a chunk edge") << 4 << QStringLiteral("abcdefgh") << QStringLiteral("pieces") << 4 << 0 << mixed;
    QTest::newRow("pieces at the end") << 4 << abc << QStringLiteral("pieces") << int(abc.size()) << 0 << mixed;
    QTest::newRow("pieces into empty") << 4 << QString() << QStringLiteral("pieces") << 0 << 0 << mixed;
    QTest::newRow("pieces all empty") << 4 << abc << QStringLiteral("pieces") << 3 << 0 << QStringList{"", "", ""};
    QTest::newRow("pieces, small ones") << 16 << abc << QStringLiteral("pieces") << 9 << 0 << QStringList{"a", "\n", "b", "c", "d"};
    QTest::newRow("assign pieces") << 4 << abc << QStringLiteral("assign") << 0 << 0 << mixed;
    QTest::newRow("assign nothing") << 4 << abc << QStringLiteral("assign") << 0 << 0 << QStringList{"", ""};
  }

  void edits() {
    QFETCH(int, maxChunk);
    QFETCH(QString, start);
    QFETCH(QString, op);
    QFETCH(int, pos);
    QFETCH(int, len);
    QFETCH(QStringList, pieces);
    const TMaxChunk chunk(maxChunk);
    TTextStore s;
    TTextStoreReference r;
    s.Insert(0, start);
    r.Insert(0, start);
    if (op == "insert") {
      s.Insert(pos, pieces.front());
      r.Insert(pos, pieces.front());
    } else if (op == "pieces") {
      s.Insert(pos, Pieces(pieces));
      r.Insert(pos, pieces.join(QString()));
    } else if (op == "remove") {
      s.Remove(pos, len);
      r.Remove(pos, len);
    } else if (op == "assign") {
      s.Assign(Pieces(pieces));
      r.Assign(Pieces(pieces));
    } else {
      const TTextPieces taken = s.Take(pos, len);
      QCOMPARE(JoinPieces(taken), r.Text(pos, len));
      QCOMPARE(PiecesLength(taken), qsizetype(len));
      for (const TTextPiece &p : taken)
        QVERIFY(!p.isEmpty());
    }
    QRandomGenerator rng(1);
    const QString why = Difference(s, r, rng, true);
    QVERIFY2(why.isEmpty(), qPrintable(why));
  }

  // Random edits of every kind, compared after each step; a taken range keeps its text
  // whatever the store does afterwards.
  void randomEdits_data() {
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("maxChunk");
    QTest::newRow("seed 1, chunks of 4") << 1u << 4;
    QTest::newRow("seed 2, chunks of 7") << 2u << 7;
    QTest::newRow("seed 3, chunks of 16") << 3u << 16;
    QTest::newRow("seed 4, chunks of 5") << 4u << 5;
  }

  void randomEdits() {
    QFETCH(quint32, seed);
    QFETCH(int, maxChunk);
    const TMaxChunk chunk(maxChunk);
    QRandomGenerator rng(seed);
    TTextStore s;
    TTextStoreReference r;
    std::vector<std::pair<TTextPieces, QString>> snapshots;
    for (int step = 0; step < 3000; ++step) {
      const int length = r.Length();
      const int pos = int(rng.bounded(length + 1));
      // Long texts shrink more often than they grow, so the text stays near a few hundred units.
      const int kind = int(rng.bounded(length > 400 ? 12 : 10));
      if (kind < 3) {
        const QString text = RandomText(rng, 12);
        s.Insert(pos, text);
        r.Insert(pos, text);
      } else if (kind < 5) {
        TTextPieces pieces;
        if (rng.bounded(2)) {
          const int from = int(rng.bounded(length + 1));
          const int len = int(rng.bounded(length - from + 1));
          pieces = rng.bounded(2) ? s.Take(from, len) : s.Take(from, len, r.LineOf(from), r.LineOf(from + len));
        } else {
          pieces = RandomPieces(rng, maxChunk);
        }
        const QString text = JoinPieces(pieces);
        s.Insert(pos, pieces);
        r.Insert(pos, text);
      } else if (kind < 7 || kind >= 10) {
        const int len = int(rng.bounded(std::min(length - pos, kind >= 10 ? 200 : 20) + 1));
        s.Remove(pos, len);
        r.Remove(pos, len);
      } else if (kind == 7) {
        const TTextPieces pieces = rng.bounded(4) ? RandomPieces(rng, maxChunk) : s.Take();
        s.Assign(pieces);
        r.Assign(pieces);
        if (rng.bounded(2)) {
          // What stays in a file is read through its source, edited in memory.
          const QString text = RandomText(rng, 40 * maxChunk);
          AppendFromSource(s, text, rng, maxChunk);
          r.Insert(r.Length(), text);
        }
      } else {
        const int len = int(rng.bounded(length - pos + 1));
        TTextPieces taken = s.Take(pos, len);
        if (JoinPieces(taken) != r.Text(pos, len))
          QFAIL(qPrintable(QStringLiteral("seed %1 step %2: Take(%3, %4) differs").arg(seed).arg(step).arg(pos).arg(len)));
        if (snapshots.size() == 8)
          snapshots.erase(snapshots.begin());
        snapshots.emplace_back(std::move(taken), r.Text(pos, len));
      }
      const QString why = Difference(s, r, rng, false);
      if (!why.isEmpty())
        QFAIL(qPrintable(QStringLiteral("seed %1 step %2: %3").arg(seed).arg(step).arg(why)));
      for (const auto &[pieces, text] : snapshots)
        if (JoinPieces(pieces) != text)
          QFAIL(qPrintable(QStringLiteral("seed %1 step %2: a snapshot changed").arg(seed).arg(step)));
    }
  }

  // Chunks of thousands of units: line look-ups that scan far into a chunk, from either end,
  // across runs of many line breaks and lines longer than a chunk.
  void longChunks_data() {
    QTest::addColumn<int>("maxChunk");
    QTest::newRow("default chunks") << TTextStore::MaxChunkChars();
    QTest::newRow("chunks of 3000") << 3000;
  }

  void longChunks() {
    QFETCH(int, maxChunk);
    const TMaxChunk chunk(maxChunk);
    QRandomGenerator rng(7);
    QString text;
    while (text.size() < 150000)
      text += RandomText(rng, 200) + QStringLiteral("\n");
    text.insert(20000, QString(10000, QLatin1Char('\n')));
    text.insert(90000, QString(70000, QLatin1Char('x')));
    TTextStore s;
    s.Assign({text});
    s.Insert(1234, QStringLiteral("\nmiddle\n"));
    s.Remove(50000, 7);
    text.insert(1234, QStringLiteral("\nmiddle\n"));
    text.remove(50000, 7);
    QVERIFY(s.CheckChunks());
    QCOMPARE(s.Text(), text);

    std::vector<int> starts{0};
    for (int k = 0; k < text.size(); ++k)
      if (text[k] == u'\n')
        starts.push_back(k + 1);
    QCOMPARE(s.LineCount(), int(starts.size()));
    for (int line = 0; line < int(starts.size()); ++line) {
      QCOMPARE(s.LineStart(line), starts[line]);
      const int end = line + 1 < int(starts.size()) ? starts[line + 1] - 1 : int(text.size());
      QCOMPARE(s.LineLength(line), end - starts[line]);
    }
    for (int k = 0; k < 3000; ++k) {
      const int pos = int(rng.bounded(int(text.size()) + 1));
      const int line = int(std::upper_bound(starts.begin(), starts.end(), pos) - starts.begin()) - 1;
      QCOMPARE(s.LineOf(pos), line);
    }
  }

  // Taking and giving back whole chunks moves no text: the pieces are the chunks themselves.
  // A file's text stays in the file: appending, taking and giving back whole blocks reads
  // nothing, and an edit brings into memory only the chunks it touches.
  void fileTextStaysInFile() {
    const TMaxChunk chunk(64);
    QRandomGenerator rng(11);
    QString text;
    while (text.size() < 64 * 200)
      text += RandomText(rng, 50) + QLatin1Char('\n');
    TTextStore s;
    const auto source = AppendBlocks(s, text, 60);
    QCOMPARE(source->FReads.load(), 0);
    QCOMPARE(s.UnitsInMemory(), 0);
    QCOMPARE(s.Length(), int(text.size()));
    QCOMPARE(s.LineCount(), int(text.count(u'\n')) + 1);
    // Looking for long lines reads no block whose count rules them out, and
    // one that may hold one only where it may.
    QCOMPARE(s.NextLongLine(0, s.Length(), 100), s.Length());
    QCOMPARE(source->FReads.load(), 0);
    QVERIFY(s.NextLongLine(0, s.Length(), 10) < 200);
    QVERIFY(source->FReads.load() <= 2);
    source->FReads = 0;

    const TTextPieces all = s.Take();
    s.Remove(0, s.Length());
    s.Insert(0, all);
    QCOMPARE(source->FReads.load(), 0);
    QCOMPARE(s.UnitsInMemory(), 0);

    s.Insert(6000, QStringLiteral("typed"));
    s.Remove(9000, 3);
    text.insert(6000, QStringLiteral("typed"));
    text.remove(9000, 3);
    QVERIFY(s.UnitsInMemory() <= 4 * 64);
    QVERIFY(s.CheckChunks());
    QCOMPARE(s.Text(), text);
  }

  // Replace All in a file's text: the stretches between far-apart hits are the file's, cut
  // anywhere in its chunks, and only the replacements come into memory.
  void replacementsBetweenStretchesOfAFile() {
    const TMaxChunk chunk(64);
    QRandomGenerator rng(23);
    QString text;
    while (text.size() < 64 * 300)
      text += RandomText(rng, 40) + QLatin1Char('\n');
    text.truncate(64 * 300); // blocks of 60 units, none shorter
    TTextStore s;
    AppendBlocks(s, text, 60);
    QCOMPARE(s.UnitsInMemory(), 0);
    // Hits at least two chunks apart, at any offset.
    TTextPieces pieces;
    QString want;
    TTextPos copied = 0;
    int hits = 0;
    for (TTextPos hit = 3; hit + 3 <= s.Length(); hit += 130 + rng.bounded(200)) {
      for (TTextPiece &p : s.Take(copied, hit - copied))
        pieces.push_back(std::move(p));
      pieces.push_back(QStringLiteral("R"));
      want += text.mid(copied, hit - copied) + QLatin1Char('R');
      copied = hit + 3;
      ++hits;
    }
    for (TTextPiece &p : s.Take(copied, s.Length() - copied))
      pieces.push_back(std::move(p));
    want += text.mid(copied);
    s.Remove(0, s.Length());
    s.Insert(0, pieces);
    QVERIFY(s.CheckChunks());
    QCOMPARE(s.Text(), want);
    QCOMPARE(s.UnitsInMemory(), hits);
  }

  void takeAndInsertShareChunks() {
    const TMaxChunk chunk(64);
    QString text;
    for (int k = 0; k < 200; ++k)
      text += QStringLiteral("line %1\n").arg(k);
    TTextStore s;
    s.Assign({text});
    const TTextPieces first = s.Take();
    const TTextPieces again = s.Take();
    QCOMPARE(first.size(), again.size());
    for (size_t k = 0; k < first.size(); ++k)
      QCOMPARE(first[k].Text().constData(), again[k].Text().constData());

    s.Remove(0, s.Length());
    s.Insert(0, first);
    s.Insert(s.Length(), first);
    const TTextPieces twice = s.Take();
    QCOMPARE(JoinPieces(twice), text + text);
    QCOMPARE(twice.size(), 2 * first.size());
    for (size_t k = 0; k < first.size(); ++k) {
      QCOMPARE(twice[k].Text().constData(), first[k].Text().constData());
      QCOMPARE(twice[first.size() + k].Text().constData(), first[k].Text().constData());
    }

    // Editing a shared chunk leaves the taken copy as it was.
    s.Insert(3, QStringLiteral("XYZ"));
    s.Remove(70, 100);
    QCOMPARE(JoinPieces(first), text);
    QVERIFY(s.CheckChunks());
  }

  void maxChunkChars() {
    const int old = TTextStore::MaxChunkChars();
    QCOMPARE(TTextStore::SetMaxChunkChars(9), old);
    QCOMPARE(TTextStore::MaxChunkChars(), 9);
    QCOMPARE(TTextStore::SetMaxChunkChars(old), 9);
    QCOMPARE(TTextStore::MaxChunkChars(), old);
  }
};

QTEST_GUILESS_MAIN(TestTextStore)
#include "tst_textstore.moc"
