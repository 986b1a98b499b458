// A document's file as a text that stays on disk: its blocks, decoded one by
// one and joined, are the file decoded whole (DecodeDocument) in every code
// page, with the same counts; the fast ASCII count agrees with its rule and
// with the decoded text. Blocks are tiny so that every multibyte character,
// CR LF pair and stray byte falls on a block's edge somewhere.
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <unistd.h>

#include "DocLoad.h"
#include "DocSource.h"
#include "FileTextSource.h"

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

bool WriteFile(const QString &path, std::string_view bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

} // namespace

class TestDocSource : public QObject {
  Q_OBJECT
  QTemporaryDir FDir;

private slots:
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
    const TDocDecoder utf8(TCodePage::Utf8), gbk(TCodePage::Gbk), utf16(TCodePage::Utf16Le);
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
      QCOMPARE(utf8.Count(bytes, refUnits, refBreaks), told);
      QVERIFY(!utf16.Count(bytes, refUnits, refBreaks));
      if (!told)
        continue;
      ++ascii;
      for (const TDocDecoder *decoder : {&utf8, &gbk}) {
        QString text;
        decoder->Decode(bytes, text);
        QCOMPARE(units, text.size());
        QCOMPARE(breaks, text.count(u'\n'));
      }
    }
    QVERIFY(ascii > 1000);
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
};

QTEST_GUILESS_MAIN(TestDocSource)
#include "tst_docsource.moc"
