// Find a piece at a time, whole blocks of UTF-8 files searched in their bytes, against
// the rule over the whole text (FindInTextReference), with the line of each hit: random
// files heavy in what makes bytes and units differ (invalid and cut characters, CR LF,
// letters whose other case is outside ASCII, the paragraph break kept as its bytes, pairs),
// cut into blocks, edited between searches, searched for random needles from random places,
// after every step.
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <unistd.h>

#include "DocLoad.h"
#include "DocSearch.h"
#include "DocSource.h"
#include "FileTextSource.h"
#include "PieceSearch.h"

namespace {

const std::vector<std::string> Bits = {
    "error ", "Key", "KEY ", "kiss", "\xc5\xbf",         // long s, folds to s
    "\xe2\x84\xaa",                                       // Kelvin sign, folds to k
    "\xc3\x9f", "\xc3\xa9", "\xc3\x89", "\xe4\xb8\xad\xe6\x96\x87", "\r\n", "\n", "\r", "\xff", "\xe4\xb8",
    "\xe2\x80\xa9",                                       // paragraph break, kept as its bytes
    "\xf0\x9f\x98\x80", std::string(1, '\0'), "7", ".", " "};

std::string RandomFile(QRandomGenerator &rng, int bits) {
  std::string s;
  for (int i = 0; i < bits; ++i)
    s += Bits[rng.bounded(int(Bits.size()))];
  return s;
}

// A needle from the text (its case changed at random without match case), or made up.
QString RandomNeedle(QRandomGenerator &rng, const QString &text, bool matchCase) {
  QString needle;
  if (text.size() > 0 && rng.bounded(4) != 0) {
    const qsizetype len = rng.bounded(1, 9);
    const qsizetype at = rng.bounded(int(text.size()));
    needle = text.mid(at, len);
  } else {
    needle = QString::fromUtf8(QByteArray::fromStdString(RandomFile(rng, 1 + int(rng.bounded(3)))));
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
    QTest::addColumn<QString>("bytes"); // empty: none
    QTest::addColumn<bool>("whole");
    QTest::newRow("ASCII word") << "error" << false << "error" << true;
    QTest::newRow("k has the Kelvin sign") << "keys" << false << "ey" << false;
    QTest::newRow("matching case, any letter") << "Keys" << true << "Keys" << true;
    QTest::newRow("line break") << "a\nbc" << true << "bc" << false;
    QTest::newRow("accented letter") << QStringLiteral("caf\u00e9 au") << false << "caf" << false;
    QTest::newRow("ideographs") << QStringLiteral("\u4e2d\u6587") << false << QStringLiteral("\u4e2d\u6587") << true;
    QTest::newRow("only letters with other forms") << "sk" << false << "" << false;
    QTest::newRow("lone surrogate") << QStringLiteral("\xdcff") << true << "" << false;
  }
  void byteNeedle() {
    QFETCH(QString, needle);
    QFETCH(bool, matchCase);
    QFETCH(QString, bytes);
    QFETCH(bool, whole);
    QString held = needle;
    if (!matchCase)
      FoldUnits(held);
    const std::optional<TByteNeedle> b = ByteNeedle(held, matchCase);
    QCOMPARE(b.has_value(), !bytes.isEmpty());
    if (b) {
      QCOMPARE(QString::fromStdString(b->FBytes), bytes);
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

  void againstTheRule_data() {
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("block");
    for (const int block : {16, 64, 512, 4096})
      for (quint32 seed = 1; seed <= 2; ++seed)
        QTest::addRow("blocks of %d, seed %u", block, seed) << seed << block;
  }
  void againstTheRule() {
    QFETCH(quint32, seed);
    QFETCH(int, block);
    QRandomGenerator rng(seed * 31 + quint32(block));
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
      const std::string bytes = RandomFile(rng, int(rng.bounded(50, 1500)));
      {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
      }
      const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
      QVERIFY(fd >= 0);
      auto source = std::make_shared<TFileTextSource>(fd, 0, qint64(bytes.size()),
                                                      std::make_unique<TDocDecoder>(TCodePage::Utf8), std::size_t(block));
      ::close(fd);
      source->Start();
      QVERIFY(source->WaitEnded(std::chrono::minutes(1)));
      TTextStore store;
      for (qint64 b = 0; b < source->BlockCount(); ++b)
        store.Append(BlockPiece(source, b));
      QString text = DecodeDocument(bytes, TCodePage::Utf8);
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
            const QString in = QString::fromUtf8(QByteArray::fromStdString(RandomFile(rng, 2)));
            store.Insert(at, in);
            text.insert(at, in);
          }
        }
        const bool matchCase = rng.bounded(2) == 0;
        const QString needle = RandomNeedle(rng, text, matchCase);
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
