// The document code pages beyond the process's two: the table-driven decoder against a plain
// rule that asks glibc iconv about each character on its own, and the lossless round trip
// (any bytes decode and encode back to themselves) in every code page.
#include <QtTest>
#include <iconv.h>
#include <optional>
#include <random>

#include "CodePage.h"

Q_DECLARE_METATYPE(TCodePage)

namespace {

// Stated again here rather than taken from the code page layer: the rule must not share
// the code it checks.
const char *IconvNameOf(TCodePage cp) {
  switch (cp) {
  case TCodePage::Gbk: return "GBK";
  case TCodePage::Gb18030: return "GB18030";
  case TCodePage::Big5: return "BIG5";
  case TCodePage::ShiftJis: return "CP932";
  case TCodePage::EucKr: return "EUC-KR";
  case TCodePage::Windows1252: return "CP1252";
  case TCodePage::Utf16Le: return "UTF-16LE";
  case TCodePage::Utf16Be: return "UTF-16BE";
  case TCodePage::Utf8: break;
  }
  return "UTF-8";
}

std::optional<std::string> Convert(const char *to, const char *from, std::string_view in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == iconv_t(-1))
    return std::nullopt;
  char buf[64];
  char *ip = const_cast<char *>(in.data()), *op = buf;
  size_t il = in.size(), ol = sizeof buf;
  const bool ok = iconv(cd, &ip, &il, &op, &ol) != size_t(-1) && il == 0 &&
                  iconv(cd, nullptr, nullptr, &op, &ol) != size_t(-1);
  iconv_close(cd);
  return ok ? std::optional<std::string>(std::string(buf, sizeof buf - ol)) : std::nullopt;
}

// The plain rule of a byte code page: at each place the shortest run of bytes (one, two, and
// in GB18030 four) that iconv reads as one character which it writes back as the same
// bytes; a byte that starts none is kept as U+DC00 + byte. In GBK a byte above 0x7F always
// starts a pair.
QString ReferenceDecode(std::string_view bytes, TCodePage cp) {
  QString out;
  const char *name = IconvNameOf(cp);
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out += QChar(b);
      ++i;
      continue;
    }
    bool done = false;
    for (const std::size_t len : {std::size_t(1), std::size_t(2), std::size_t(4)}) {
      if ((len == 1 && cp == TCodePage::Gbk) || (len == 4 && cp != TCodePage::Gb18030) || i + len > bytes.size())
        continue;
      const std::string_view run = bytes.substr(i, len);
      const auto units = Convert("UTF-16LE", name, run);
      if (!units || units->empty() || units->size() > (len == 4 ? 4u : 2u))
        continue;
      const QString ch = QString::fromUtf16(reinterpret_cast<const char16_t *>(units->data()),
                                            qsizetype(units->size() / 2));
      if (ch.size() == 1 && (ch[0].unicode() < 0x80 || ch[0].isSurrogate()))
        continue;
      const auto back = Convert(name, "UTF-16LE", *units);
      if (!back || *back != run)
        continue;
      out += ch;
      i += len;
      done = true;
      break;
    }
    if (!done) {
      out += QChar(char16_t(0xDC00 + b));
      ++i;
    }
  }
  return out;
}

// Random bytes that hit the lead and trail ranges of double-byte code pages often.
std::string RandomBytes(std::mt19937 &rnd, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    const unsigned r = rnd() % 10;
    s += char(r < 3 ? 0x20 + rnd() % 0x60 : r < 4 ? 0x30 + rnd() % 10 : r < 5 ? rnd() % 256 : 0x81 + rnd() % 0x7E);
  }
  return s;
}

} // namespace

class TestCodePages : public QObject {
  Q_OBJECT
private slots:
  void tableAgreesWithIconv_data() {
    QTest::addColumn<TCodePage>("cp");
    QTest::addColumn<quint32>("seed");
    for (const TCodePage cp : {TCodePage::Gbk, TCodePage::Gb18030, TCodePage::Big5, TCodePage::ShiftJis,
                               TCodePage::EucKr, TCodePage::Windows1252})
      QTest::addRow("%s", CodePageName(cp)) << cp << quint32(int(cp) + 11);
  }
  // Random runs of bytes decoded by the table and by the plain rule, then written back.
  void tableAgreesWithIconv() {
    QFETCH(TCodePage, cp);
    QFETCH(quint32, seed);
    std::mt19937 rnd(seed);
    for (int step = 0; step < 3000; ++step) {
      const std::string bytes = RandomBytes(rnd, 1 + int(rnd() % 12));
      const QString fast = AnsiToQString(bytes, cp);
      QCOMPARE(fast, ReferenceDecode(bytes, cp));
      QVERIFY(QStringToAnsi(fast, cp) == bytes);
      // Counting and cutting see the same characters the decoder sees.
      std::size_t chars = 0;
      for (std::size_t i = 0; i < bytes.size(); i += CharByteLength(bytes, i, cp))
        ++chars;
      if (cp != TCodePage::Gbk) // GBK's rule takes any byte after a lead, the decoder only a pair
        QCOMPARE(qsizetype(chars), fast.toUcs4().size());
    }
  }

  // Long runs of ASCII between random characters, decoded sixteen bytes a step and a byte
  // at a time, onto text already there: both as the plain rule.
  void asciiRunsAgreeWithTheRule_data() { tableAgreesWithIconv_data(); }
  void asciiRunsAgreeWithTheRule() {
    QFETCH(TCodePage, cp);
    QFETCH(quint32, seed);
    std::mt19937 rnd(seed);
    const auto restore = qScopeGuard([] { SetDecodeBytesWide(true); });
    for (int step = 0; step < 2000; ++step) {
      std::string bytes;
      for (int runs = int(rnd() % 4); runs >= 0; --runs) {
        bytes.append(rnd() % 50, char(0x20 + rnd() % 0x5F));
        bytes += RandomBytes(rnd, int(rnd() % 3));
      }
      const QString want = ReferenceDecode(bytes, cp);
      for (const bool wide : {true, false}) {
        SetDecodeBytesWide(wide);
        QString out = QStringLiteral("before");
        AppendAnsiToQString(out, bytes, cp);
        QCOMPARE(out, QStringLiteral("before") + want);
      }
    }
  }

  // Every pair of bytes and every single byte comes back as it was.
  void everyPairRoundTrips_data() {
    QTest::addColumn<TCodePage>("cp");
    for (const TCodePage cp : {TCodePage::Gbk, TCodePage::Gb18030, TCodePage::Big5, TCodePage::ShiftJis,
                               TCodePage::EucKr, TCodePage::Windows1252, TCodePage::Utf16Le, TCodePage::Utf16Be,
                               TCodePage::Utf8})
      QTest::addRow("%s", CodePageName(cp)) << cp;
  }
  void everyPairRoundTrips() {
    QFETCH(TCodePage, cp);
    std::string all;
    for (int a = 0; a < 256; ++a)
      for (int b = 0; b < 256; ++b) {
        const char pair[4] = {char(a), char(b), 'x', 'x'};
        all.append(pair, 4); // in UTF-16, 'xx' is one unit that keeps pairs apart
        const std::string one(pair, 2);
        if (QStringToAnsi(AnsiToQString(one, cp), cp) != one)
          QFAIL(qPrintable(QStringLiteral("%1 %2").arg(a, 2, 16).arg(b, 2, 16)));
      }
    QVERIFY(QStringToAnsi(AnsiToQString(all, cp), cp) == all);
    for (int a = 0; a < 256; ++a) {
      const std::string one(1, char(a));
      QVERIFY(QStringToAnsi(AnsiToQString(one, cp), cp) == one);
    }
  }

  void knownCharacters_data() {
    QTest::addColumn<TCodePage>("cp");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("GB18030 pair") << TCodePage::Gb18030 << QByteArray("\xD6\xD0") << QStringLiteral("中");
    QTest::newRow("GB18030 four bytes") << TCodePage::Gb18030 << QByteArray("\x95\x32\x82\x36")
                                        << QString::fromUcs4(U"\U00020000");
    QTest::newRow("GB18030 euro") << TCodePage::Gb18030 << QByteArray("\xA2\xE3") << QStringLiteral("€");
    QTest::newRow("Big5") << TCodePage::Big5 << QByteArray("\xA4\xA4") << QStringLiteral("中");
    QTest::newRow("Big5 trail in ASCII") << TCodePage::Big5 << QByteArray("\xA5\x5C") << QStringLiteral("功");
    QTest::newRow("Shift_JIS backslash") << TCodePage::ShiftJis << QByteArray("\\\x83\x5C")
                                         << QStringLiteral("\\ソ");
    QTest::newRow("Shift_JIS half-width") << TCodePage::ShiftJis << QByteArray("\xB1") << QStringLiteral("ｱ");
    QTest::newRow("EUC-KR") << TCodePage::EucKr << QByteArray("\xC7\xD1") << QStringLiteral("한");
    QTest::newRow("Windows-1252") << TCodePage::Windows1252 << QByteArray("\x80\xE9\x81")
                                  << (QStringLiteral("€é") + QChar(0xDC81));
    QTest::newRow("UTF-16 LE pair") << TCodePage::Utf16Le << QByteArray("\x3D\xD8\x00\xDE", 4)
                                    << QString::fromUcs4(U"\U0001F600");
    QTest::newRow("UTF-16 BE lone low") << TCodePage::Utf16Be << QByteArray("\xDC\x00\x00\x41", 4)
                                        << (QString(QChar(0xDCDC)) + QChar(0xDC00) + QStringLiteral("A"));
  }
  void knownCharacters() {
    QFETCH(TCodePage, cp);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(AnsiToQString(bytes.toStdString(), cp), text);
    QCOMPARE(QByteArray::fromStdString(QStringToAnsi(text, cp)), bytes);
  }

  void unrepresentableNamed() {
    try {
      QStringToAnsi(QStringLiteral("ab中"), TCodePage::Windows1252);
      QFAIL("encoded");
    } catch (const ECodePageError &e) {
      QCOMPARE(e.Char(), char32_t(0x4E2D));
      QCOMPARE(e.Pos(), qsizetype(2));
    }
    QVERIFY(!IsEncodable(u'中', TCodePage::Windows1252));
    QVERIFY(IsEncodable(u'한', TCodePage::Gb18030)); // GB18030 holds every character
    QVERIFY(!IsEncodable(u'한', TCodePage::Gbk));
  }
};

QTEST_MAIN(TestCodePages)
#include "tst_codepages.moc"
