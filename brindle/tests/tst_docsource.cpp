// A document's file as a text that stays on disk: its blocks, decoded one by
// one and joined, are the file decoded whole (DecodeDocument) in every code
// page, with the same counts; the fast ASCII count agrees with its rule and
// with the decoded text, and the UTF-8 count with the text decoded for any
// bytes. Blocks are tiny so that every multibyte character,
// CR LF pair and stray byte falls on a block's edge somewhere.
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "CharCount.h"
#include "DocLoad.h"
#include "DocSave.h"
#include "DocSource.h"
#include "Editor.h"
#include "FileBlocks.h"
#include "FileTextSource.h"
#include "ProgressRunner.h"

Q_DECLARE_METATYPE(TCodePage)

namespace {

// Characters each code page has, beside ASCII: the file is made of them, of
// line breaks and of bytes that are no character.
QString Characters(TCodePage cp) {
  switch (cp) {
  case TCodePage::ShiftJis:
    return QStringLiteral("今日の会議は午後三時に変更になりましたｱｲ");
  case TCodePage::Big5:
    return QStringLiteral("今天的會議改到下午三點請大家準時參加");
  case TCodePage::EucKr:
    return QStringLiteral("오늘회의는오후세시로변경되었습니다");
  case TCodePage::Windows1252:
    return QStringLiteral("Caféaulaitcrèmebrûléenaïve€");
  case TCodePage::Gbk:
    return QStringLiteral("今天的会议改到下午三点请大家准时参加");
  default: // every character, a pair of surrogates and a paragraph break included
    return QStringLiteral("今天的会议改到下午三点éü日本語\u2029") + QString::fromUcs4(U"\U0001F600\U00020000");
  }
}

std::string RandomFile(TCodePage cp, std::size_t size, QRandomGenerator &rng) {
  const QString chars = Characters(cp);
  std::string out;
  while (out.size() < size) {
    const unsigned r = rng.bounded(100u);
    if (r < 15) {
      static const char *const Breaks[] = {"\r\n", "\r", "\n"};
      out += QStringToAnsi(QString::fromLatin1(Breaks[rng.bounded(3)]), cp);
    } else if (r < 45) {
      qsizetype at = rng.bounded(chars.size());
      if (chars.at(at).isLowSurrogate())
        --at;
      const qsizetype len = chars.at(at).isHighSurrogate() ? 2 : 1;
      out += QStringToAnsi(QStringView(chars).sliced(at, len), cp);
    } else if (r < 50) {
      out += char(0x80 + rng.bounded(128)); // a stray byte, or half of a character
    } else if (r < 52) {
      out += '\0';
    } else {
      out += QStringToAnsi(QString(QChar(char16_t('a' + rng.bounded(26)))), cp);
    }
  }
  return out;
}

// Bytes that make UTF-8 hard to count: characters of every length at the
// edges of their ranges, the three characters kept as their bytes and their
// neighbours, overlong forms, surrogates, code points above U+10FFFF, bytes
// that never occur in UTF-8, lone continuation bytes and breaks.
const std::vector<std::string> &Utf8Pieces() {
  static const std::vector<std::string> pieces = {
      "a", "Z", " ", "\r", "\n", "\r\n", std::string(1, '\0'),
      "\xC2\x80", "\xDF\xBF", "\xC3\xA9", "\xE0\xA0\x80", "\xE4\xBB\x8A", "\xED\x9F\xBF", "\xEE\x80\x80",
      "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF0\x9F\x98\x80", "\xF3\xBF\xBF\xBF", "\xF4\x8F\xBF\xBF",
      "\xE2\x80\xA9", "\xEF\xB7\x90", "\xEF\xB7\x91", "\xE2\x80\xA8", "\xEF\xB7\x8F", "\xEF\xB7\x92",
      "\xE2\x81\xA9", "\xEE\xB7\x90",
      "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xE0\x9F\xBF", "\xF0\x80\x80\x80", "\xF0\x8F\xBF\xBF",
      "\xED\xA0\x80", "\xED\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xF7\xBF\xBF\xBF",
      "\x80", "\xBF", "\xC0", "\xC1", "\xF5", "\xF8", "\xFE", "\xFF", "\xC3", "\xE4\xBB", "\xF0\x9F\x98",
      "\xE2\x80", "\xEF\xB7"};
  return pieces;
}

// A byte string of pieces: mostly from one small palette so that long runs of
// one kind occur (a long stretch of three-byte characters fills the vector
// sums), now and then a piece cut short or a random byte, often ending inside
// a character or after a CR.
std::string RandomUtf8(QRandomGenerator &rng, std::size_t size) {
  const std::vector<std::string> &pieces = Utf8Pieces();
  std::vector<std::size_t> palette;
  for (unsigned k = rng.bounded(1u, 6u); k > 0; --k)
    palette.push_back(rng.bounded(quint32(pieces.size())));
  std::string out;
  while (out.size() < size) {
    const unsigned r = rng.bounded(100u);
    if (r < 3) {
      out += char(rng.bounded(256));
    } else {
      const std::string &piece = r < 80 ? pieces[palette[rng.bounded(quint32(palette.size()))]]
                                        : pieces[rng.bounded(quint32(pieces.size()))];
      out += r < 6 ? piece.substr(0, rng.bounded(quint32(piece.size()))) : piece;
    }
  }
  const unsigned end = rng.bounded(4u);
  if (end == 0 && !out.empty())
    out.resize(out.size() - rng.bounded(1u, 4u) % (out.size() + 1));
  else if (end == 1)
    out += '\r';
  return out;
}

// The same for GBK and GB18030: characters of the code page (GB18030's
// four-byte ones among them, the paragraph break too where it has one), ASCII
// that may be a second byte, digits (the second and fourth byte of a four-byte
// character), and bytes above 0x7F alone or with any byte after them.
std::string RandomDoubleByte(TCodePage cp, QRandomGenerator &rng, std::size_t size) {
  std::vector<std::string> pieces = {"a", "@", "~", "\x7F", "0", "9", "\r", "\n", "\r\n", "\x80", "\x81", "\xFE", "\xFF",
                                     "\x81\x30", "\x81\x30\x81", "\xFE\x39\xFE\x39", "\x84\x31\xA4\x39", "\xE3\x32\x9A\x35"};
  const QString chars = QStringLiteral("今天的会议改到下午三点，。") +
                        QString::fromUcs4(U"\u00E9\u2029\uFDD0\uFDD1\u0080\uFFFF\U0001F600\U00010000\U0010FFFF");
  for (qsizetype k = 0; k < chars.size(); ++k) {
    const qsizetype len = chars.at(k).isHighSurrogate() ? 2 : 1;
    const QStringView ch = QStringView(chars).sliced(k, len);
    k += len - 1;
    const std::string bytes = QStringToAnsiLossy(ch, cp);
    if (bytes != "?")
      pieces.push_back(bytes);
  }
  std::string out;
  while (out.size() < size) {
    const unsigned r = rng.bounded(100u);
    if (r < 15) {
      out += char(0x80 + rng.bounded(128));
      out += char(rng.bounded(256));
    } else if (r < 18) {
      out += char(rng.bounded(256));
    } else {
      out += pieces[rng.bounded(quint32(pieces.size()))];
    }
  }
  if (rng.bounded(3u) == 0)
    out += char(0x81 + rng.bounded(126)); // a lead at the end
  return out;
}

// How a fast count of bytes in cp (units, breaks) or the decoder's own count
// differs from the text decoded; empty when all three agree.
QString Disagreement(const std::string &bytes, TCodePage cp, qint64 units, qint64 breaks) {
  qint64 refUnits = -1, refBreaks = -1, decoderUnits = -1, decoderBreaks = -1;
  CountDecoded(bytes, cp, refUnits, refBreaks);
  const bool told = TDocDecoder(cp).Count(bytes, decoderUnits, decoderBreaks);
  if (units == refUnits && breaks == refBreaks && told && decoderUnits == refUnits && decoderBreaks == refBreaks)
    return QString();
  return QStringLiteral("%1 bytes: %2 units, %3 breaks (the decoder: %4, %5, %6); decoded %7, %8")
      .arg(bytes.size())
      .arg(units)
      .arg(breaks)
      .arg(told ? QStringLiteral("told") : QStringLiteral("not told"))
      .arg(decoderUnits)
      .arg(decoderBreaks)
      .arg(refUnits)
      .arg(refBreaks);
}

// An edit of a text whose blocks stay in the file: a cut, a block moved, a high surrogate
// before an escape a block starts with, a byte that would go on a character the text
// before ends with typed where pieces meet, typing.
void RandomEdit(TTextStore &store, QRandomGenerator &rng) {
  const TTextPos length = store.Length(), pos = rng.bounded(int(length) + 1);
  switch (rng.bounded(5)) {
  case 0:
    store.Remove(pos, rng.bounded(int(std::min<TTextPos>(length - pos, 40)) + 1));
    break;
  case 1: {
    const TTextPos from = rng.bounded(int(length) + 1);
    store.Insert(pos, store.Take(from, rng.bounded(int(std::min<TTextPos>(length - from, 300)) + 1)));
    break;
  }
  case 2: {
    const QString text = store.Text();
    const auto escape = std::find_if(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF; });
    if (escape != text.end())
      store.Insert(escape - text.begin(), QString(QChar(0xD83D)));
    break;
  }
  case 3: {
    // Best after a piece that ends with a lead byte kept as it came.
    std::vector<TTextPos> edges, leads;
    TTextPos edge = 0;
    for (const TTextPiece &piece : store.Take()) {
      edge += piece.size();
      const QString units = piece.Text();
      (units.back().unicode() >= 0xDCC0 && units.back().unicode() <= 0xDCFF ? leads : edges).push_back(edge);
    }
    const std::vector<TTextPos> &from = leads.empty() ? edges : leads;
    if (!from.empty())
      store.Insert(from[rng.bounded(int(from.size()))], QString(QChar(0xDC80 + rng.bounded(64))));
    break;
  }
  default:
    store.Insert(pos, QStringLiteral("typed 7\n"));
  }
}

} // namespace

class TestDocSource : public QObject {
  Q_OBJECT
  QTemporaryDir FDir;

private slots:
  // The two scans a decode makes, against their plain forms: CR and LF made one kind of
  // break in bytes (runs of CR, CR LF, LF CR, at the ends too), and the first character
  // kept as its bytes (with neighbours that differ in a bit), from any offset.
  void decodeScans() {
    QRandomGenerator rng(5);
    const char bytes[] = {'a', '\r', '\n', '\r', char(0xE2), char(0x80), char(0xA9), ' '};
    const char16_t units[] = {u'a', 0x2029, 0xFDD0, 0xFDD1, 0xFDD2, 0xFDCF, 0x2028, 0x3029, u'\n', 0xDC0D};
    std::string scratch = "old";
    for (int step = 0; step < 4000; ++step) {
      std::string in(rng.bounded(step % 20 == 0 ? 2000 : 80), 'a');
      for (char &c : in)
        if (rng.bounded(4) == 0)
          c = bytes[rng.bounded(int(sizeof bytes))];
      QCOMPARE(std::string(UnifyBreakBytes(in, scratch)), UnifyBreakBytesReference(in));

      QString text(rng.bounded(step % 20 == 0 ? 2000 : 80), u'a');
      const int rare = 1 + int(rng.bounded(200));
      for (QChar &c : text)
        if (rng.bounded(rare) == 0)
          c = QChar(units[rng.bounded(int(std::size(units)))]);
      const QStringView view = QStringView(text).sliced(rng.bounded(int(text.size()) + 1));
      QCOMPARE(FirstBreakLike(view), FirstBreakLikeReference(view));
    }
  }

  void count_data() {
    QTest::addColumn<quint32>("seed");
    for (quint32 seed = 1; seed <= 4; ++seed)
      QTest::addRow("seed %u", seed) << seed;
  }

  // The vectorised count against its rule and against the text decoded, on
  // ASCII with breaks of every kind and now and then a byte that is not ASCII.
  void count() {
    QFETCH(quint32, seed);
    QRandomGenerator rng(seed);
    // Shift_JIS has no count of its own beyond ASCII.
    const TDocDecoder sjis(TCodePage::ShiftJis), gbk(TCodePage::Gbk), utf16(TCodePage::Utf16Le);
    int ascii = 0;
    for (int step = 0; step < 3000; ++step) {
      const std::size_t size = step < 200 ? std::size_t(step) : rng.bounded(step % 10 == 0 ? 20000u : 400u);
      std::string bytes(size, 'x');
      for (char &c : bytes) {
        const unsigned r = rng.bounded(100u);
        c = r < 20 ? '\r' : r < 40 ? '\n' : r < 42 ? '\0' : char(' ' + rng.bounded(95));
      }
      if (size > 0 && rng.bounded(4) == 0)
        bytes[rng.bounded(std::uint32_t(size))] = char(0x80 + rng.bounded(128));
      qint64 units = -1, breaks = -1, refUnits = -1, refBreaks = -1;
      const bool told = CountAscii(bytes, units, breaks);
      QCOMPARE(told, CountAsciiReference(bytes, refUnits, refBreaks));
      QCOMPARE(sjis.Count(bytes, refUnits, refBreaks), told);
      QVERIFY(!utf16.Count(bytes, refUnits, refBreaks));
      if (!told)
        continue;
      ++ascii;
      for (const TDocDecoder *decoder : {&sjis, &gbk}) {
        QString text;
        decoder->Decode(bytes, text);
        QCOMPARE(units, text.size());
        QCOMPARE(breaks, text.count(u'\n'));
      }
    }
    QVERIFY(ascii > 1000);
  }

  void countUtf8Cases_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("units");
    QTest::addColumn<int>("breaks");
    const auto row = [](const char *name, const char *bytes, int units, int breaks) {
      QTest::newRow(name) << QByteArray(bytes) << units << breaks;
    };
    row("two bytes", "\xC3\xA9", 1, 0);
    row("three bytes", "\xE4\xBB\x8A", 1, 0);
    row("four bytes, a pair", "\xF0\x9F\x98\x80", 2, 0);
    row("highest code point", "\xF4\x8F\xBF\xBF", 2, 0);
    row("above U+10FFFF", "\xF4\x90\x80\x80", 4, 0);
    row("overlong two", "\xC1\xBF", 2, 0);
    row("overlong three", "\xE0\x9F\xBF", 3, 0);
    row("overlong four", "\xF0\x8F\xBF\xBF", 4, 0);
    row("surrogate", "\xED\xA0\x80", 3, 0);
    row("F5 lead", "\xF5\x80\x80\x80", 4, 0);
    row("lead without continuation", "\xE4\xBB" "a", 3, 0);
    row("lead then a lead", "\xE4\xE4\xBB\x8A", 2, 0);
    row("extra continuation", "\xC3\xA9\xA9", 2, 0);
    row("paragraph break kept", "\xE2\x80\xA9", 3, 0);
    row("FDD0 kept", "\xEF\xB7\x90", 3, 0);
    row("FDD1 kept", "\xEF\xB7\x91", 3, 0);
    row("line separator", "\xE2\x80\xA8", 1, 0);
    row("FDD2", "\xEF\xB7\x92", 1, 0);
    row("CR LF", "\r\n", 1, 1);
    row("lone CR, lone LF", "\r\r\n\n", 3, 3);
    row("CR at the end", "x\r", 2, 1);
    row("CR in a sequence", "\xE4\r\x8A", 3, 1);
    // The most a vector's byte lanes can sum: a character in the same lane
    // of every vector, wide and narrow.
    QTest::newRow("a character a lane") << QByteArray("\xE4\xBB\x8A" "abcdefghijklm").repeated(1000) << 14000 << 0;
  }

  // The rules one by one, in bytes on their own (counted a byte at a time), in
  // the middle of ASCII (in vectors) and at the end of it (a character cut by
  // the end).
  void countUtf8Cases() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, units);
    QFETCH(int, breaks);
    const std::string pad(70, 'a');
    const std::string raw = bytes.toStdString();
    for (const bool wide : {true, false}) {
      const bool was = SetCountUtf8Wide(wide);
      for (const std::string &text : {raw, pad + raw + pad, pad + raw}) {
        qint64 u = -1, b = -1, refUnits = -1, refBreaks = -1;
        CountUtf8(text, u, b);
        CountDecoded(text, TCodePage::Utf8, refUnits, refBreaks);
        QCOMPARE(refUnits, qint64(units) + qint64(text.size() - raw.size()));
        QCOMPARE(refBreaks, qint64(breaks));
        QCOMPARE(u, refUnits);
        QCOMPARE(b, refBreaks);
      }
      SetCountUtf8Wide(was);
    }
  }

  void countUtf8_data() {
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("wide");
    for (quint32 seed = 1; seed <= 4; ++seed)
      for (const bool wide : {true, false})
        QTest::addRow("seed %u, %s", seed, wide ? "wide" : "narrow") << seed << wide;
  }

  // The vectorised UTF-8 count against the text decoded, on bytes biased to
  // what is hard to count, short and long (past the vectors' sums), through
  // the decoder too.
  void countUtf8() {
    QFETCH(quint32, seed);
    QFETCH(bool, wide);
    const bool was = SetCountUtf8Wide(wide);
    const auto restore = qScopeGuard([was] { SetCountUtf8Wide(was); });
    QRandomGenerator rng(seed);
    for (int step = 0; step < 10000; ++step) {
      const std::size_t size = step < 100 ? std::size_t(step) : rng.bounded(step % 50 == 0 ? 40000u : 300u);
      const std::string bytes = RandomUtf8(rng, size);
      qint64 units = -1, breaks = -1;
      CountUtf8(bytes, units, breaks);
      const QString wrong = Disagreement(bytes, TCodePage::Utf8, units, breaks);
      if (!wrong.isEmpty())
        QFAIL(qPrintable(QStringLiteral("step %1: %2").arg(step).arg(wrong)));
    }
  }

  void countDoubleByte_data() {
    QTest::addColumn<TCodePage>("cp");
    QTest::addColumn<quint32>("seed");
    for (quint32 seed = 1; seed <= 3; ++seed) {
      QTest::addRow("GBK, seed %u", seed) << TCodePage::Gbk << seed;
      QTest::addRow("GB18030, seed %u", seed) << TCodePage::Gb18030 << seed;
    }
  }

  // The GBK and GB18030 count against the text decoded, through the decoder
  // too; and the walk from one place to the first character at or after another against
  // the places where the bytes can be cut.
  void countDoubleByte() {
    QFETCH(TCodePage, cp);
    QFETCH(quint32, seed);
    QRandomGenerator rng(seed);
    const TDocDecoder decoder(cp);
    for (int step = 0; step < 10000; ++step) {
      const std::size_t size = step < 100 ? std::size_t(step) : rng.bounded(step % 50 == 0 ? 20000u : 300u);
      const std::string bytes = RandomDoubleByte(cp, rng, size);
      qint64 units = -1, breaks = -1;
      CountDoubleByte(bytes, cp, units, breaks);
      const QString wrong = Disagreement(bytes, cp, units, breaks);
      if (!wrong.isEmpty())
        QFAIL(qPrintable(QStringLiteral("step %1: %2").arg(step).arg(wrong)));
      // The decoder counts the breaks in the pass that finds the runs.
      qint64 counted = -1, breaksCounted = -1;
      TTextRuns runs;
      QVERIFY(decoder.CountRuns(bytes, counted, breaksCounted, runs));
      QVERIFY2(counted == units && breaksCounted == breaks, qPrintable(QStringLiteral("step %1").arg(step)));
      const TTextRuns want = ByteRunsReference(bytes);
      QVERIFY2(runs.FHead == want.FHead && runs.FInner == want.FInner && runs.FTail == want.FTail,
               qPrintable(QStringLiteral("step %1").arg(step)));
      // A search walks from one place found to the next, each where a character starts.
      for (std::size_t from = 0; size <= 300 && step % 3 == 0 && from < bytes.size();) {
        std::size_t to = from + rng.bounded(quint32(std::min<std::size_t>(bytes.size() - from, 12)) + 1);
        if (to < bytes.size() && bytes[to] == '\n')
          continue;
        qint64 u = -1, b = -1, wantUnits = -1, wantBreaks = -1;
        const std::size_t at = WalkDoubleByte(bytes, cp, from, to, u, b);
        const std::size_t wantAt = WalkDoubleByteReference(bytes, cp, from, to, wantUnits, wantBreaks);
        QVERIFY2(at == wantAt && u == wantUnits && b == wantBreaks,
                 qPrintable(QStringLiteral("step %1: from %2 to %3: %4 (%5 units, %6 breaks) against %7 (%8, %9)")
                                .arg(step)
                                .arg(from)
                                .arg(to)
                                .arg(at)
                                .arg(u)
                                .arg(b)
                                .arg(wantAt)
                                .arg(wantUnits)
                                .arg(wantBreaks)));
        from = std::max(at, from + 1);
      }
    }
  }

  void blocks_data() {
    QTest::addColumn<TCodePage>("cp");
    QTest::addColumn<bool>("bom");
    const auto row = [](const char *name, TCodePage cp, bool bom) { QTest::newRow(name) << cp << bom; };
    row("UTF-8", TCodePage::Utf8, false);
    row("UTF-8 with mark", TCodePage::Utf8, true);
    row("GBK", TCodePage::Gbk, false);
    row("GB18030", TCodePage::Gb18030, false);
    row("Shift_JIS", TCodePage::ShiftJis, false);
    row("Big5", TCodePage::Big5, false);
    row("EUC-KR", TCodePage::EucKr, false);
    row("Windows-1252", TCodePage::Windows1252, false);
    row("UTF-16 LE", TCodePage::Utf16Le, true);
    row("UTF-16 BE", TCodePage::Utf16Be, true);
    row("UTF-16 LE, no mark", TCodePage::Utf16Le, false);
  }

  // Random files in each code page, tiny blocks and real ones: the blocks
  // joined are DecodeDocument of the bytes after the mark, and each block
  // counts its own text.
  void blocks() {
    QFETCH(TCodePage, cp);
    QFETCH(bool, bom);
    const QString path = FDir.filePath(QStringLiteral("doc.txt"));
    qint64 blocks = 0;
    for (quint32 seed = 1; seed <= 60; ++seed) {
      QRandomGenerator rng(seed * 31 + quint32(cp));
      const bool big = seed % 15 == 0;
      const std::size_t maxBlock = big ? (seed % 2 ? 4096 : 65536) : rng.bounded(1, 65);
      const std::string mark(bom ? ByteOrderMark(cp) : std::string_view());
      const std::string body = RandomFile(cp, rng.bounded(big ? 300000u : 1500u), rng);
      QVERIFY(WriteFile(path, mark + body));
      const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
      QVERIFY(fd >= 0);
      TFileTextSource source(fd, qint64(mark.size()), qint64(mark.size() + body.size()), std::make_unique<TDocDecoder>(cp),
                             maxBlock);
      ::close(fd);
      source.Start();
      QVERIFY(source.WaitEnded(std::chrono::minutes(1)));
      QCOMPARE(source.Failed(), QString());
      QVERIFY(source.IsComplete());
      const QString rule = DecodeDocument(body, cp);
      QString joined;
      for (qint64 k = 0; k < source.BlockCount(); ++k) {
        const TFileTextSource::TBlock b = source.Block(k);
        const QString text = source.BlockText(k);
        QCOMPARE(text.size(), qsizetype(b.FUnits));
        QCOMPARE(text.count(u'\n'), qsizetype(b.FBreaks));
        // What the count tells of the block's lines bounds what its text holds.
        const TTextRuns exact = TextRuns(text);
        QVERIFY2(exact.FHead <= b.FHead && exact.FInner <= b.FInner && exact.FTail <= b.FTail,
                 qPrintable(QStringLiteral("seed %1 block %2: runs %3/%4/%5 told as %6/%7/%8")
                                .arg(seed)
                                .arg(k)
                                .arg(exact.FHead)
                                .arg(exact.FInner)
                                .arg(exact.FTail)
                                .arg(b.FHead)
                                .arg(b.FInner)
                                .arg(b.FTail)));
        joined += text;
      }
      QVERIFY2(joined == rule, qPrintable(QStringLiteral("seed %1: the blocks differ from the text at %2")
                                              .arg(seed)
                                              .arg(std::mismatch(joined.begin(), joined.end(), rule.begin(), rule.end()).first -
                                                   joined.begin())));
      QCOMPARE(source.Units(), rule.size());
      QCOMPARE(source.Breaks(), rule.count(u'\n'));
      blocks += source.BlockCount();
    }
    QVERIFY(blocks > 1000);
  }

  // The character counts of a text that stays in its file, made from the bytes of its
  // whole blocks without decoding them, are the rule's: the totals over the text
  // (CountDocumentReference) and, run by run, over the lines each run claims; the same
  // edits as the save's (blocks moved, cut, a surrogate put before an escape). And the
  // count over bytes against the rule a byte at a time, in every code page.
  void countBytes_data() { blocks_data(); }
  void countBytes() {
    QFETCH(TCodePage, cp);
    QFETCH(bool, bom);
    const TCodePage counting = CountingCodePage(cp);
    const QString path = FDir.filePath(QStringLiteral("count.txt"));
    const int chunk = TTextStore::SetMaxChunkChars(16);
    const auto restore = qScopeGuard([chunk] {
      TTextStore::SetMaxChunkChars(chunk);
      SetCountRunsByBytes(true);
    });
    const auto same = [](const auto &a, const auto &b) {
      return a.AnsiChars == b.AnsiChars && a.MultiByteChars == b.MultiByteChars && a.NumChars == b.NumChars &&
             a.OtherChars == b.OtherChars;
    };
    for (quint32 seed = 1; seed <= 30; ++seed) {
      QRandomGenerator rng(seed * 13 + quint32(cp));
      const std::string mark(bom ? ByteOrderMark(cp) : std::string_view());
      const std::string body = RandomFile(cp, rng.bounded(3000u), rng);
      TynxWordCount fast{}, plain{};
      CountCharsFast(body, fast, counting);
      CountChars(body, plain, counting);
      QVERIFY2(same(fast, plain), qPrintable(QStringLiteral("seed %1: the bytes counted fast").arg(seed)));
      // Runs of ASCII longer than the lanes count before they are summed (255 steps of 16).
      std::string ascii(rng.bounded(4000u, 12000u), ' ');
      for (char &c : ascii)
        c = char(rng.bounded(128u));
      fast = plain = TynxWordCount{};
      CountCharsFast(ascii + body, fast, counting);
      CountChars(ascii + body, plain, counting);
      QVERIFY2(same(fast, plain), qPrintable(QStringLiteral("seed %1: a long run of ASCII counted fast").arg(seed)));
      TTextStore store;
      QVERIFY(StoreOfFile(path, mark, body, cp, rng.bounded(1, 17), store));
      for (int step = 0; step < 12; ++step) {
        const TynxWordCount rule = CountDocumentReference(store, counting);
        for (const bool byBytes : {true, false}) {
          SetCountRunsByBytes(byBytes);
          TProgress progress;
          const std::vector<TCharCountCache::TRun> runs = CountRuns(store.Take(), counting, progress, "count.txt");
          TCharCounts total{};
          TTextPos line = 0;
          for (const TCharCountCache::TRun &run : runs) {
            TCharCounts lines{};
            for (int k = 0; k < run.FLines; ++k)
              AddCount(lines, CountLine(store.LineText(line + k), counting));
            QVERIFY2(same(lines, run.FCount),
                     qPrintable(QStringLiteral("seed %1 step %2 by bytes %3: the run from line %4").arg(seed).arg(step).arg(byBytes).arg(line)));
            line += run.FLines;
            AddCount(total, run.FCount);
          }
          QVERIFY(line == store.LineCount() || (line == store.LineCount() - 1 && store.LineLength(line) == 0));
          QVERIFY2(same(total, rule), qPrintable(QStringLiteral("seed %1 step %2 by bytes %3").arg(seed).arg(step).arg(byBytes)));
        }
        RandomEdit(store, rng);
      }
    }
  }

  // The bytes a save writes for a text that stays in its file, edited here and
  // there, are those of the text encoded whole (the rule), whether a block's
  // bytes are copied or its text decoded and encoded: files with CR and
  // without, blocks moved, cut and joined, a high surrogate put before an
  // escape a block starts with.
  void saveBytes_data() { blocks_data(); }
  void saveBytes() {
    QFETCH(TCodePage, cp);
    QFETCH(bool, bom);
    const QString path = FDir.filePath(QStringLiteral("save.txt"));
    // Chunks as small as the blocks, so that the blocks stay in the file instead of
    // joining their neighbours in memory.
    const int chunk = TTextStore::SetMaxChunkChars(16);
    const auto restore = qScopeGuard([chunk] { TTextStore::SetMaxChunkChars(chunk); });
    int compared = 0, wholeBlocks = 0;
    for (quint32 seed = 1; seed <= 40; ++seed) {
      QRandomGenerator rng(seed * 17 + quint32(cp));
      const std::string mark(bom ? ByteOrderMark(cp) : std::string_view());
      std::string body = RandomFile(cp, rng.bounded(3000u), rng);
      if (seed % 2 && !IsUtf16(cp))
        std::erase(body, '\r');
      if (seed % 4 == 1) // plain ASCII
        std::erase_if(body, [](char c) { return static_cast<unsigned char>(c) >= 0x80 || c == '\r'; });
      TTextStore store;
      QVERIFY(StoreOfFile(path, mark, body, cp, rng.bounded(1, 17), store));
      for (int step = 0; step < 12; ++step) {
        const QString text = store.Text();
        try {
          const AnsiString want = EncodeDocumentReference(text, cp);
          const TTextPieces pieces = store.Take();
          QVERIFY2(DocumentText(pieces, cp) == want, qPrintable(QStringLiteral("seed %1 step %2").arg(seed).arg(step)));
          ++compared;
          for (const TTextPiece &piece : pieces)
            wholeBlocks += WholeBlockSource(piece, cp) ? 1 : 0;
        } catch (const ECodePageError &) {
          // a character without a byte form: the save stops, nothing to compare
        }
        RandomEdit(store, rng);
      }
    }
    QVERIFY(compared > 100);
    // Whole blocks were compared, those copied as their bytes among them.
    QVERIFY(wholeBlocks > 1000);
  }
};

QTEST_GUILESS_MAIN(TestDocSource)
#include "tst_docsource.moc"
