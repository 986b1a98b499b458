// Word edges: what Ctrl+Right, Ctrl+Left and a double click find, case by case, and the
// store's block-wise reading against the rule over a whole line.
#include <QRandomGenerator>
#include <QtTest>

#include "TextStore.h"
#include "WordBounds.h"

namespace {

// Checks the word functions in two forms, one reading a TTextStore and one taking a whole line as
// a QString, against hand-written tables and then against each other on randomly edited text. The
// tables put each line between two others, so a wrong step over a line break shows as a wrong
// offset. The random test takes the in-line form as the rule and the store form as what must match
// it. TMaxChunk sets a small chunk limit for one scope, so that words run across chunks, and puts
// the old limit back at the end.
class TMaxChunk {
public:
  explicit TMaxChunk(int chars) : FOld(TTextStore::SetMaxChunkChars(chars)) {}
  ~TMaxChunk() { TTextStore::SetMaxChunkChars(FOld); }
  // A copy would put the old limit back a second time, at the end of its own scope.
  TMaxChunk(const TMaxChunk &) = delete;
  TMaxChunk &operator=(const TMaxChunk &) = delete;

private:
  int FOld;
};

using TInts = QList<int>;

} // namespace

class TestWordBounds : public QObject {
  Q_OBJECT

private slots:
  // Qt Test runs this first, then edgesAndWords once for each row it made.
  void edgesAndWords_data();
  void edgesAndWords();
  void linesAreEdgesOfTheirOwn();
  void storeAgreesWithTheRule();
};

// Each row: a line and, for each caret position in it (none inside a surrogate pair), the
// word a double click there selects, and where Ctrl+Right and Ctrl+Left go.
void TestWordBounds::edgesAndWords_data() {
  QTest::addColumn<QString>("text");
  // The five lists run in parallel: entry i of the other four is the answer for positions[i], so
  // they must be equally long. Positions may be a sample, but must be offsets in UTF-16 units.
  QTest::addColumn<TInts>("positions");
  QTest::addColumn<TInts>("starts");
  QTest::addColumn<TInts>("ends");
  QTest::addColumn<TInts>("next");
  QTest::addColumn<TInts>("prev");
  const auto row = [](const char16_t *text, TInts pos, TInts starts, TInts ends, TInts next, TInts prev) {
    const QString t = QString::fromUtf16(text);
    QTest::newRow(t.toUtf8().constData()) << t << pos << starts << ends << next << prev;
  };
  row(u"中文字符 測試", {0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 0, 0, 5, 5, 5}, {4, 4, 4, 4, 4, 7, 7, 7}, {5, 5, 5, 5, 5, 7, 7, 7}, {0, 0, 0, 0, 0, 0, 5, 5});
  row(u"alpha beta", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0, 0, 0, 0, 0, 0, 6, 6, 6, 6, 6}, {5, 5, 5, 5, 5, 5, 10, 10, 10, 10, 10}, {6, 6, 6, 6, 6, 6, 10, 10, 10, 10, 10}, {0, 0, 0, 0, 0, 0, 0, 6, 6, 6, 6});
  // An ASCII mark is a word of its own: from 0 the next edge is 3, before the dot, and from 3 it
  // is 5, since the blank after a word is passed over with it.
  row(u"foo. bar", {0, 1, 2, 3, 4, 5, 6, 7, 8}, {0, 0, 0, 3, 3, 5, 5, 5, 5}, {3, 3, 3, 4, 4, 8, 8, 8, 8}, {3, 3, 3, 5, 5, 8, 8, 8, 8}, {0, 0, 0, 0, 3, 3, 5, 5, 5});
  // An emoji takes two units and joins the letters beside it, so the first word is 0-4; positions
  // 2, 6 and 8 are left out as they split a pair.
  row(u"a😀b 😀😀 x", {0, 1, 3, 4, 5, 7, 9, 10, 11}, {0, 0, 0, 0, 5, 5, 5, 10, 10}, {4, 4, 4, 4, 9, 9, 9, 11, 11}, {5, 5, 5, 5, 10, 10, 10, 11, 11}, {0, 0, 0, 0, 0, 5, 5, 5, 10});
  row(u"3.14 x", {0, 1, 2, 3, 4, 5, 6}, {0, 1, 2, 2, 2, 5, 5}, {1, 2, 4, 4, 4, 6, 6}, {1, 2, 5, 5, 5, 6, 6}, {0, 0, 1, 2, 2, 2, 5});
  row(u"don't stop", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0, 0, 0, 3, 4, 4, 6, 6, 6, 6, 6}, {3, 3, 3, 4, 5, 5, 10, 10, 10, 10, 10}, {3, 3, 3, 4, 6, 6, 10, 10, 10, 10, 10}, {0, 0, 0, 0, 3, 4, 4, 6, 6, 6, 6});
  row(u"alpha   beta", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8}, {5, 5, 5, 5, 5, 5, 5, 5, 12, 12, 12, 12, 12}, {8, 8, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12, 12}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8});
  // Full-width marks don't end a word as ASCII ones do: 0-11 is a single word, Latin letters
  // included.
  row(u"中文，字符。測試abc def", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 12, 12, 12}, {11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 15, 15, 15, 15}, {12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 15, 15, 15, 15}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 12, 12});
  // Marks in a row form one word: "--" is 1-3 and ".." is 6-8.
  row(u"x--y  .. z", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0, 1, 1, 3, 3, 3, 6, 6, 6, 9, 9}, {1, 3, 3, 4, 4, 4, 8, 8, 8, 10, 10}, {1, 3, 3, 6, 6, 6, 9, 9, 9, 10, 10}, {0, 0, 1, 1, 3, 3, 3, 6, 6, 6, 9});
  row(u"日本語のテキスト", {0, 4, 8}, {0, 0, 0}, {8, 8, 8}, {8, 8, 8}, {0, 0, 0});
  row(u"foo_bar baz", {0, 3, 7, 8, 11}, {0, 0, 0, 8, 8}, {7, 7, 7, 11, 11}, {8, 8, 8, 11, 11}, {0, 0, 0, 0, 8});
  // Blanks with no word before them select nothing: at 0 and 1 the result is the empty range 0-0.
  row(u"  lead", {0, 1, 2, 3, 4, 5, 6}, {0, 0, 2, 2, 2, 2, 2}, {0, 0, 6, 6, 6, 6, 6}, {2, 2, 6, 6, 6, 6, 6}, {0, 0, 0, 2, 2, 2, 2});
  // Between the trailing blanks, at 4, the word before is still found (0-3), but at the line's
  // end, 5, the range is empty.
  row(u"end  ", {0, 1, 2, 3, 4, 5}, {0, 0, 0, 0, 0, 5}, {3, 3, 3, 3, 3, 5}, {5, 5, 5, 5, 5, 5}, {0, 0, 0, 0, 0, 0});
  row(u"ab\u00a0cd", {0, 1, 2, 3, 4, 5}, {0, 0, 0, 3, 3, 3}, {2, 2, 2, 5, 5, 5}, {3, 3, 3, 5, 5, 5}, {0, 0, 0, 0, 3, 3});
  row(u"a\tb", {0, 1, 2, 3}, {0, 0, 2, 2}, {1, 1, 3, 3}, {2, 2, 3, 3}, {0, 0, 0, 2});
  row(u"한국어 텍스트", {0, 3, 4, 7}, {0, 0, 4, 4}, {3, 3, 7, 7}, {4, 4, 7, 7}, {0, 0, 0, 4});
  row(u"", {0}, {0}, {0}, {0}, {0});
}

void TestWordBounds::edgesAndWords() {
  QFETCH(QString, text);
  QFETCH(TInts, positions);
  QFETCH(TInts, starts);
  QFETCH(TInts, ends);
  QFETCH(TInts, next);
  QFETCH(TInts, prev);
  // Declared before the store, so the limit holds from the store's construction until after its
  // destruction.
  const TMaxChunk chunk(3); // words cross chunk edges
  TTextStore store;
  store.Insert(0, QStringLiteral("first line\n"));
  store.Insert(store.Length(), text);
  store.Insert(store.Length(), QStringLiteral("\nlast line"));
  // Length of "first line" and its break, hence where the tested line starts in the store.
  const int at = 11;
  for (int i = 0; i < positions.size(); ++i) {
    const int p = positions[i];
    TTextPos ws = -1, we = -1;
    WordAt(store, at + p, ws, we);
    QCOMPARE(QString("word at %1: %2-%3").arg(p).arg(ws - at).arg(we - at), QString("word at %1: %2-%3").arg(p).arg(starts[i]).arg(ends[i]));
    // At the line's end the store form steps over the break to the next line, while the in-line
    // form has nowhere to go and stays, as the table says.
    QCOMPARE(NextWordEdge(store, at + p) - at, p == text.size() ? p + 1 : next[i]);
    // At the line's start the store form goes back to the end of "first line", offset 10, which is
    // -1 from here.
    QCOMPARE(PrevWordEdge(store, at + p) - at, p == 0 ? -1 : prev[i]);
    int s = -1, e = -1;
    WordAtInLine(text, p, s, e);
    QCOMPARE(s, starts[i]);
    QCOMPARE(e, ends[i]);
    QCOMPARE(NextWordEdgeInLine(text, p), next[i]);
    QCOMPARE(PrevWordEdgeInLine(text, p), prev[i]);
  }
}

void TestWordBounds::linesAreEdgesOfTheirOwn() {
  TTextStore store;
  // The breaks are at 2 and 3, so line starts are 0, 3 and 4, and the length is 6. A break is a
  // step of its own in both directions; the text's two ends stay put.
  store.Insert(0, QStringLiteral("ab\n\ncd"));
  QCOMPARE(NextWordEdge(store, 0), 2);
  QCOMPARE(NextWordEdge(store, 2), 3);
  QCOMPARE(NextWordEdge(store, 3), 4);
  QCOMPARE(NextWordEdge(store, 6), 6);
  QCOMPARE(PrevWordEdge(store, 4), 3);
  QCOMPARE(PrevWordEdge(store, 3), 2);
  QCOMPARE(PrevWordEdge(store, 0), 0);
  TTextPos s = -1, e = -1;
  WordAt(store, 3, s, e); // an empty line selects nothing
  QCOMPARE(s, 3);
  QCOMPARE(e, 3);
}

// Random lines, some with runs longer than the store's reading block, edited at random;
// after each edit a few positions are asked of the store and of the rule over the line.
void TestWordBounds::storeAgreesWithTheRule() {
  const TMaxChunk chunk(64);
  const QString alphabet = QString::fromUtf16(u"ab9.,-'   \t\u00a0\u3000中文，。é\u0301");
  const QString emoji = QString::fromUtf8("😀");
  for (quint32 seed : {1u, 2u, 3u}) {
    // Fixed seeds repeat the same edits on each run, so a failure's seed and step lead back to it.
    QRandomGenerator rng(seed);
    TTextStore store;
    for (int step = 0; step < 3000; ++step) {
      const TTextPos pos = rng.bounded(store.Length() + 1);
      // Past 6000 characters it only removes, which bounds the text; an empty store only inserts;
      // otherwise about one edit in four is a removal.
      if (store.Length() > 6000 || (store.Length() > 0 && rng.bounded(4) == 0)) {
        const TTextPos len = std::min<TTextPos>(store.Length() - pos, rng.bounded(300));
        store.Remove(pos, len);
      } else {
        QString piece;
        const int kind = rng.bounded(10);
        // About one piece in ten is a run of 1500 to 2999 equal characters, far over the limit of
        // 64; the rest have 0 to 11 items.
        const int n = kind == 0 ? 1500 + rng.bounded(1500) : rng.bounded(12);
        const QChar runChar = alphabet.at(rng.bounded(alphabet.size()));
        for (int i = 0; i < n; ++i) {
          if (kind == 0)
            piece += runChar; // a long run of one class
          else if (rng.bounded(12) == 0)
            piece += QLatin1Char('\n');
          else if (rng.bounded(12) == 0)
            piece += emoji;
          else
            piece += alphabet.at(rng.bounded(alphabet.size()));
        }
        // Never between the halves of a pair.
        const TTextPos at = pos > 0 && pos < store.Length() && store.At(pos).isLowSurrogate() ? pos - 1 : pos;
        store.Insert(at, piece);
      }
      for (int probe = 0; probe < 4; ++probe) {
        // The end of the text and the middle of a pair can come up too; both forms get the same
        // place, so only their agreement is tested.
        const TTextPos p = rng.bounded(store.Length() + 1);
        const TTextPos line = store.LineOf(p);
        const TTextPos lineStart = store.LineStart(line);
        const QString text = store.LineText(line);
        const int in = int(p - lineStart); // within a line held in a QString
        TTextPos s = 0, e = 0;
        int rs = 0, re = 0;
        WordAt(store, p, s, e);
        WordAtInLine(text, in, rs, re);
        const QString where = QString("seed %1 step %2 pos %3").arg(seed).arg(step).arg(p);
        QCOMPARE(QString("%1: %2-%3").arg(where).arg(s).arg(e), QString("%1: %2-%3").arg(where).arg(lineStart + rs).arg(lineStart + re));
        // The line's two ends are left out, for there the forms differ by design: only the store
        // form can cross a break.
        if (in < text.size())
          QCOMPARE(NextWordEdge(store, p), lineStart + NextWordEdgeInLine(text, in));
        if (in > 0)
          QCOMPARE(PrevWordEdge(store, p), lineStart + PrevWordEdgeInLine(text, in));
      }
    }
  }
}

QTEST_GUILESS_MAIN(TestWordBounds)
#include "tst_wordbounds.moc"
