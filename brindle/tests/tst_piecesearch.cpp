// Find a piece at a time, whole blocks of UTF-8, GBK and GB18030 files searched in their
// bytes, against the rule over the whole text (FindInTextReference), with the line of each
// hit: random files heavy in what makes bytes and units differ (invalid and cut characters,
// CR LF, letters whose other case is outside ASCII, the paragraph break kept as its bytes,
// pairs; in GBK and GB18030 pairs whose second byte is an ASCII letter, four-byte
// characters), cut into blocks, edited between searches, searched for random needles from
// random places, after every step.
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include "DocLoad.h"
#include "DocSearch.h"
#include "DocSource.h"
#include "FileBlocks.h"
#include "FileTextSource.h"
#include "PieceSearch.h"

Q_DECLARE_METATYPE(TCodePage)

namespace {

const std::vector<std::string> Bits = {
    "error ", "Key", "KEY ", "kiss", "\xc5\xbf",         // long s, folds to s
    "\xe2\x84\xaa",                                       // Kelvin sign, folds to k
    "\xc3\x9f", "\xc3\xa9", "\xc3\x89", "\xe4\xb8\xad\xe6\x96\x87", "\r\n", "\n", "\r", "\xff", "\xe4\xb8",
    "\xe2\x80\xa9",                                       // paragraph break, kept as its bytes
    "\xf0\x9f\x98\x80", std::string(1, '\0'), "7", ".", " "};

// The same for GBK and GB18030, in their bytes: pairs that end in an ASCII capital, small
// letter or '@' (a needle's bytes can match there, where no character starts), a lead
// before a digit (how a four-byte character of GB18030 starts), Greek letters (their other
// case is a pair too), full-width letters, stray and cut pairs, long runs of pairs;
// GB18030's four-byte characters, the paragraph break among them (kept as its bytes, two
// of them digits), and the bytes of what GBK cannot hold.
std::vector<std::string> DoubleByteBits(TCodePage cp) {
  std::vector<std::string> bits = {"error ", "Key", "KEY ", "kiss", "\x81\x4b", "\x81\x6b", "\x82\x72",
                                   "\xb0\x45", "\xa1\x40", "\x81\x30", "\r\n", "\n", "\r", "\xff", "\x81",
                                   "\x80", std::string(1, '\0'), "7", ".", " ", "k", "E"};
  // A long run of pairs, every byte above 0x80: read from inside a pair, it pairs up
  // into other characters to its end.
  bits.push_back(QStringToAnsi(QString(QStringLiteral("\u4e2d\u6587")).repeated(24), cp));
  for (const QString &ch : {QStringLiteral("\u4e2d\u6587"), QStringLiteral("\u03b1"), QStringLiteral("\u0391"),
                            QStringLiteral("\uff21"), QStringLiteral("\uff41"), QStringLiteral("\u00e9"),
                            QStringLiteral("\u212a"), QStringLiteral("\u2029"), QString::fromUcs4(U"\U0001F600")})
    if (IsEncodable(ch.front().unicode(), cp) || ch.front().isHighSurrogate())
      try {
        bits.push_back(QStringToAnsi(ch, cp));
      } catch (const ECodePageError &) {
      }
  return bits;
}

std::string RandomFile(QRandomGenerator &rng, int bits, TCodePage cp) {
  static const std::vector<std::string> gbk = DoubleByteBits(TCodePage::Gbk),
                                        gb18030 = DoubleByteBits(TCodePage::Gb18030);
  const std::vector<std::string> &from = cp == TCodePage::Gbk ? gbk : cp == TCodePage::Gb18030 ? gb18030 : Bits;
  std::string s;
  for (int i = 0; i < bits; ++i)
    s += from[rng.bounded(int(from.size()))];
  return s;
}

// A needle from the text (its case changed at random without match case), or made up.
QString RandomNeedle(QRandomGenerator &rng, const QString &text, bool matchCase, TCodePage cp) {
  QString needle;
  if (text.size() > 0 && rng.bounded(4) != 0) {
    const qsizetype len = rng.bounded(1, 9);
    const qsizetype at = rng.bounded(int(text.size()));
    needle = text.mid(at, len);
  } else {
    needle = DecodeDocument(RandomFile(rng, 1 + int(rng.bounded(3)), cp), cp);
  }
  if (!matchCase)
    for (QChar &c : needle)
      if (rng.bounded(2) == 0)
        c = c.isUpper() ? c.toLower() : c.toUpper();
  return needle;
}

// Every occurrence from from on, each after the one before, by the rule.
std::vector<TTextPos> AllByRule(const QString &text, const QString &needle, bool matchCase, TTextPos from) {
  std::vector<TTextPos> hits;
  for (int at = int(from); (at = FindInTextReference(text, needle, matchCase, at)) >= 0; at += int(needle.size()))
    hits.push_back(at);
  return hits;
}

// The occurrences the scanner finds, and with lines the line of each as it counts them.
std::vector<TTextPos> AllByScanner(const TTextStore &store, const QString &needle, bool matchCase, TTextPos from,
                                   bool firstOnly, std::vector<TTextPos> *lines = nullptr) {
  TDocScanner scanner(store, needle, matchCase, from);
  std::vector<TTextPos> hits;
  while (scanner.Next(hits, firstOnly, lines)) {
  }
  return hits;
}

} // namespace

class TestPieceSearch : public QObject {
  Q_OBJECT

private slots:
  // The stretch of a needle that has one form in bytes.
  void byteNeedle_data() {
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<TCodePage>("cp");
    QTest::addColumn<QString>("bytes"); // empty: none
    QTest::addColumn<bool>("whole");
    const TCodePage u8 = TCodePage::Utf8, gbk = TCodePage::Gbk, gb18030 = TCodePage::Gb18030;
    QTest::newRow("ASCII word") << "error" << false << u8 << "error" << true;
    QTest::newRow("k has the Kelvin sign") << "keys" << false << u8 << "ey" << false;
    QTest::newRow("matching case, any letter") << "Keys" << true << u8 << "Keys" << true;
    QTest::newRow("line break") << "a\nbc" << true << u8 << "bc" << false;
    QTest::newRow("accented letter") << QStringLiteral("caf\u00e9 au") << false << u8 << "caf" << false;
    QTest::newRow("ideographs") << QStringLiteral("\u4e2d\u6587") << false << u8 << QStringLiteral("\u4e2d\u6587")
                                << true;
    QTest::newRow("only letters with other forms") << "sk" << false << u8 << "" << false;
    QTest::newRow("lone surrogate") << QStringLiteral("\xdcff") << true << u8 << "" << false;
    // GBK holds neither the Kelvin sign nor the long s: k and s have their two ASCII forms only.
    QTest::newRow("GBK, k and s") << "keys" << false << gbk << "keys" << true;
    QTest::newRow("GB18030 holds the Kelvin sign") << "keys" << false << gb18030 << "ey" << false;
    QTest::newRow("GBK, Greek letter has another case") << QStringLiteral("ab\u03b1cde") << false << gbk << "cde"
                                                        << false;
    QTest::newRow("GBK, Greek letter, matching case")
        << QStringLiteral("ab\u03b1") << true << gbk << QString::fromLatin1(QByteArray("ab\xa6\xc1")) << true;
    QTest::newRow("GBK, what it cannot hold") << QStringLiteral("\u0e01xyz") << true << gbk << "xyz" << false;
    QTest::newRow("GB18030, a character above the basic plane")
        << QString::fromUcs4(U"a\U0001F600") << true << gb18030 << QString::fromLatin1(QByteArray("a\x94\x39\xfc\x36"))
        << true;
    QTest::newRow("GB18030, paragraph break kept as bytes") << QStringLiteral("ab\u2029") << true << gb18030 << "ab"
                                                            << false;
  }
  void byteNeedle() {
    QFETCH(QString, needle);
    QFETCH(bool, matchCase);
    QFETCH(TCodePage, cp);
    QFETCH(QString, bytes);
    QFETCH(bool, whole);
    QString held = needle;
    if (!matchCase)
      FoldUnits(held);
    const std::optional<TByteNeedle> b = ByteNeedle(held, matchCase, cp);
    QCOMPARE(b.has_value(), !bytes.isEmpty());
    if (b) {
      const QString got = cp == TCodePage::Utf8 ? QString::fromStdString(b->FBytes)
                                                : QString::fromLatin1(QByteArray::fromStdString(b->FBytes));
      QCOMPARE(got, bytes);
      QCOMPARE(b->FWhole, whole);
    }
  }

  // The byte search against memmem: haystacks of few distinct bytes, so that the needle's
  // first and last bytes match often without the rest, needles from them or made up, from
  // every offset, in both widths.
  void findBytesAgainstMemmem() {
    const auto restore = qScopeGuard([] { SetFindBytesWide(true); });
    const char alphabet[] = {'a', 'b', 'a', '\0', '\xff', 'a'};
    for (quint32 seed = 1; seed <= 3; ++seed) {
      QRandomGenerator rng(seed);
      for (int step = 0; step < 3000; ++step) {
        std::string hay(rng.bounded(200), 'a');
        for (char &c : hay)
          c = alphabet[rng.bounded(int(sizeof alphabet))];
        std::string needle;
        if (!hay.empty() && rng.bounded(3) != 0) {
          const std::size_t at = rng.bounded(int(hay.size()));
          needle = hay.substr(at, rng.bounded(1, 40));
        } else {
          needle.resize(rng.bounded(6));
          for (char &c : needle)
            c = alphabet[rng.bounded(int(sizeof alphabet))];
        }
        const std::string_view h = std::string_view(hay).substr(rng.bounded(int(hay.size()) + 1));
        const char *want = FindBytesReference(h, needle);
        for (const bool wide : {true, false}) {
          SetFindBytesWide(wide);
          const char *got = FindBytes(h, needle);
          QVERIFY2(got == want, qPrintable(QStringLiteral("seed %1 step %2, wide %3: %4 instead of %5")
                                               .arg(seed)
                                               .arg(step)
                                               .arg(wide)
                                               .arg(got ? got - h.data() : -1)
                                               .arg(want ? want - h.data() : -1)));
        }
      }
    }
  }

  // A GBK block that ends in a long run of pairs and a full stop: the units before the
  // next block, read from a window that starts inside a pair, would pair up otherwise.
  // Needles of every length across the edge, so that the window starts at either byte.
  void acrossTheEdgeAfterPairs() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pairs.txt"));
    const QString run = QStringLiteral("\u4e2d\u6587").repeated(24);
    const std::string bytes =
        QStringToAnsi(run + QStringLiteral(".xyz") + QStringLiteral(" w").repeated(20), TCodePage::Gbk);
    // Chunks as big as a block: the blocks stay in the file, as a big file's do.
    const int oldChunk = TTextStore::SetMaxChunkChars(100);
    const auto restore = qScopeGuard([oldChunk] { TTextStore::SetMaxChunkChars(oldChunk); });
    TTextStore store;
    QVERIFY(StoreOfFile(path, {}, bytes, TCodePage::Gbk, 100, store));
    // The run and its full stop make a block of their own, searched in its bytes.
    const TTextPieces pieces = store.Take();
    QCOMPARE(pieces.size(), std::size_t(2));
    QVERIFY(WholeBlockSource(pieces[0], TCodePage::Gbk));
    for (qsizetype before = 1; before <= 8; ++before) {
      const QString needle = run.right(before) + QStringLiteral(".x");
      const std::vector<TTextPos> hits = AllByScanner(store, needle, true, 0, false);
      QCOMPARE(hits, std::vector<TTextPos>{TTextPos(run.size() - before)});
    }
  }

  void againstTheRule_data() {
    QTest::addColumn<TCodePage>("cp");
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("block");
    for (const TCodePage cp : {TCodePage::Utf8, TCodePage::Gbk, TCodePage::Gb18030})
      for (const int block : {16, 64, 512, 4096})
        for (quint32 seed = 1; seed <= 2; ++seed)
          QTest::addRow("%s, blocks of %d, seed %u", CodePageName(cp), block, seed) << cp << seed << block;
  }
  void againstTheRule() {
    QFETCH(TCodePage, cp);
    QFETCH(quint32, seed);
    QFETCH(int, block);
    QRandomGenerator rng(seed * 31 + quint32(block) + 1000 * quint32(cp));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("text.txt"));
    const int oldRun = TDocScanner::SetRunChars(1 << 19);
    // Chunks as big as a block: the blocks stay in the file, as a big file's do.
    const int oldChunk = TTextStore::SetMaxChunkChars(block);
    const auto restore = qScopeGuard([oldRun, oldChunk] {
      TDocScanner::SetRunChars(oldRun);
      TDocScanner::SetByBytes(true);
      TTextStore::SetMaxChunkChars(oldChunk);
    });
    int steps = 0;
    for (int file = 0; file < 12; ++file) {
      const std::string bytes = RandomFile(rng, int(rng.bounded(50, 1500)), cp);
      TTextStore store;
      QVERIFY(StoreOfFile(path, {}, bytes, cp, std::size_t(block), store));
      QString text = DecodeDocument(bytes, cp);
      QCOMPARE(store.Text(), text);
      for (int step = 0; step < 60; ++step, ++steps) {
        // Now and then an edit splits a block, or joins text of its own to one.
        if (rng.bounded(6) == 0 && text.size() > 0) {
          const TTextPos at = rng.bounded(int(text.size()));
          if (rng.bounded(2) == 0) {
            const TTextPos len = std::min<TTextPos>(rng.bounded(1, 20), text.size() - at);
            store.Remove(at, len);
            text.remove(at, len);
          } else {
            const QString in = DecodeDocument(RandomFile(rng, 2, cp), cp);
            store.Insert(at, in);
            text.insert(at, in);
          }
        }
        const bool matchCase = rng.bounded(2) == 0;
        const QString needle = RandomNeedle(rng, text, matchCase, cp);
        if (needle.isEmpty())
          continue;
        const TTextPos from = rng.bounded(4) == 0 ? rng.bounded(int(text.size()) + 1) : 0;
        TDocScanner::SetRunChars(rng.bounded(3) == 0 ? int(rng.bounded(1, 40)) : 1 << 19);
        const std::vector<TTextPos> rule = AllByRule(text, needle, matchCase, from);
        for (const bool byBytes : {true, false}) {
          TDocScanner::SetByBytes(byBytes);
          std::vector<TTextPos> lines;
          const std::vector<TTextPos> all = AllByScanner(store, needle, matchCase, from, false, &lines);
          const std::vector<TTextPos> first = AllByScanner(store, needle, matchCase, from, true);
          const auto shown = [&](const std::vector<TTextPos> &v) {
            QStringList s;
            for (TTextPos p : v)
              s << QString::number(p);
            return s.join(u',');
          };
          QVERIFY2(all == rule, qPrintable(QStringLiteral("step %1, %2 by bytes %3: needle \"%4\", from %5: %6 "
                                                          "against the rule's %7")
                                              .arg(steps)
                                              .arg(matchCase ? "matching case" : "any case")
                                              .arg(byBytes)
                                              .arg(needle)
                                              .arg(from)
                                              .arg(shown(all), shown(rule))));
          QCOMPARE(lines.size(), all.size());
          for (std::size_t k = 0; k < all.size(); ++k)
            QVERIFY2(lines[k] == QStringView(text).first(all[k]).count(u'\n'),
                     qPrintable(QStringLiteral("step %1: the line of the hit at %2 counted as %3")
                                    .arg(steps)
                                    .arg(all[k])
                                    .arg(lines[k])));
          QCOMPARE(first.empty() ? TTextPos(-1) : first.front(), rule.empty() ? TTextPos(-1) : rule.front());
          QVERIFY(first.size() <= 1);
        }
      }
    }
    QVERIFY(steps > 500);
  }
};

QTEST_MAIN(TestPieceSearch)
#include "tst_piecesearch.moc"
