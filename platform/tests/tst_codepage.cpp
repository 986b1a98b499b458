/*
 * Pins down how bytes and QString convert in GBK and UTF-8: a byte string must survive decoding
 * and encoding unchanged, and a byte that belongs to no valid character travels as one unit,
 * 0xDC00 plus the byte. Table rows feed the conversion, error, length and cutting checks, while a
 * random run looks for mixes the tables lack. The last two tests change the process-wide code page
 * and leave UTF-8 selected when they finish.
 */
#include <QtTest>
#include <random>

#include "CodePage.h"

Q_DECLARE_METATYPE(TCodePage)

namespace {
AnsiString Bytes(std::initializer_list<int> v) {
  AnsiString s;
  for (int b : v)
    s.push_back(char(b));
  return s;
}
} // namespace

// QtTest does not run a slot ending in _data as a test: it fills the rows for the slot of the same
// name, which then runs once per row.
class TestCodePage : public QObject {
  Q_OBJECT
private slots:
  void decodeEncode_data();
  void decodeEncode();
  void unrepresentable_data();
  void unrepresentable();
  void randomRoundTrip_data();
  void randomRoundTrip();
  void charByteLength_data();
  void charByteLength();
  void cutBytes();
  void cutChars_data();
  void cutChars();
  void fileNames_data();
  void fileNames();
  void explicitSelection();
};

void TestCodePage::decodeEncode_data() {
  QTest::addColumn<TCodePage>("cp");
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("text");
  // 0xDC00 + 0x80 is 0xDC80 and 0xDC00 + 0xFF is 0xDCFF, both low surrogates that valid text never
  // holds on their own.
  const QString esc80 = QString(QChar(0xDC80)), escFF = QString(QChar(0xDCFF));
  auto add = [](const char *name, TCodePage cp, const AnsiString &b, const QString &t) {
    QTest::newRow(name) << cp << QByteArray(b.data(), qsizetype(b.size())) << t;
  };
  for (TCodePage cp : {TCodePage::Gbk, TCodePage::Utf8}) {
    const bool g = cp == TCodePage::Gbk;
    QByteArray tag = g ? "gbk " : "utf8 ";
    add(tag + "ascii", cp, "Ab 12,\r\nx", QStringLiteral("Ab 12,\r\nx"));
    // The length 4 is needed: built from the literal alone, the string would end at the first zero
    // byte and hold just "a".
    add(tag + "nul bytes", cp, AnsiString("a\0b\0", 4), QString(QStringLiteral("a")) + QChar(0) + "b" + QChar(0));
    add(tag + "chinese", cp, g ? Bytes({0xD6, 0xD0, 0xCE, 0xC4}) : AnsiString("\xE4\xB8\xAD\xE6\x96\x87"),
        QStringLiteral("中文"));
    // A character cut off by the end of the input is escaped byte by byte, so 0xE4 0xB8 becomes
    // two units, not one replacement character.
    add(tag + "lone lead at end", cp, g ? Bytes({'a', 0xD6}) : Bytes({'a', 0xE4, 0xB8}),
        g ? QStringLiteral("a") + QChar(0xDCD6) : QStringLiteral("a") + QChar(0xDCE4) + QChar(0xDCB8));
    add(tag + "0x80 and 0xFF", cp, Bytes({0x80, 'x', 0xFF}), esc80 + "x" + escFF);
  }
  // GBK: a lead byte before an ASCII byte that cannot be a trail keeps the ASCII byte.
  add("gbk invalid pair in middle", TCodePage::Gbk, Bytes({'a', 0x81, 0x0A, 'b'}),
      QStringLiteral("a") + QChar(0xDC81) + "\nb");
  // 0x40 is '@' on its own but a valid trail here, so a byte below 0x80 is ASCII only if no lead
  // byte claims it.
  add("gbk trail in ascii range", TCodePage::Gbk, Bytes({0x81, 0x40}), QString(QChar(0x4E02)));
  // An overlong spelling of '/'. Accepting it would encode back as the single byte 0x2F and lose
  // the original two.
  add("utf8 overlong", TCodePage::Utf8, Bytes({0xC0, 0xAF}), QString(QChar(0xDCC0)) + QChar(0xDCAF));
  add("utf8 encoded surrogate", TCodePage::Utf8, Bytes({0xED, 0xA0, 0x80}),
      QString(QChar(0xDCED)) + QChar(0xDCA0) + QChar(0xDC80));
  add("utf8 four bytes", TCodePage::Utf8, Bytes({0xF0, 0x9F, 0x98, 0x80}), QString::fromUcs4(U"\U0001F600"));
  add("utf8 cut sequence in middle", TCodePage::Utf8, Bytes({0xE4, 0xB8, 'z'}),
      QString(QChar(0xDCE4)) + QChar(0xDCB8) + "z");
}

void TestCodePage::decodeEncode() {
  QFETCH(TCodePage, cp);
  QFETCH(QByteArray, bytes);
  QFETCH(QString, text);
  const std::string_view in(bytes.constData(), std::size_t(bytes.size()));
  QCOMPARE(AnsiToQString(in, cp), text);
  QCOMPARE(QStringToAnsi(text, cp), AnsiString(in));
}

void TestCodePage::unrepresentable_data() {
  QTest::addColumn<TCodePage>("cp");
  QTest::addColumn<QString>("text");
  QTest::addColumn<uint>("ch");
  QTest::addColumn<int>("pos");
  // The emoji takes two UTF-16 units, yet is reported once, as the whole code point at index 2,
  // where its first unit stands.
  QTest::newRow("gbk emoji") << TCodePage::Gbk << QString::fromUcs4(U"ab\U0001F600") << 0x1F600u << 2;
  QTest::newRow("gbk hangul") << TCodePage::Gbk << QStringLiteral("x한") << 0xD55Cu << 1;
  QTest::newRow("utf8 lone high surrogate") << TCodePage::Utf8 << (QStringLiteral("a") + QChar(0xD800) + "b") << 0xD800u << 1;
  // Escapes stand for bytes 0x80 to 0xFF, thus 0xDC80 to 0xDCFF. 0xDC10 would mean byte 0x10,
  // which decodes as plain ASCII, so it is an error.
  QTest::newRow("utf8 lone low surrogate below escapes")
      << TCodePage::Utf8 << (QStringLiteral("a") + QChar(0xDC10)) << 0xDC10u << 1;
}

void TestCodePage::unrepresentable() {
  QFETCH(TCodePage, cp);
  QFETCH(QString, text);
  QFETCH(uint, ch);
  QFETCH(int, pos);
  // Earlier content lets the last check show that a failed append leaves the target alone, without
  // even the "ab" that could be encoded before the emoji.
  AnsiString out = "keep";
  try {
    AppendQStringToAnsi(out, text, cp);
    QFAIL("no error");
  } catch (const ECodePageError &e) {
    QCOMPARE(uint(e.Char()), ch);
    QCOMPARE(int(e.Pos()), pos);
    QVERIFY(QString::fromUtf8(e.what()).contains(QString::asprintf("U+%04X", ch)));
  }
  QCOMPARE(out, AnsiString("keep"));
}

void TestCodePage::randomRoundTrip_data() {
  QTest::addColumn<TCodePage>("cp");
  QTest::newRow("gbk") << TCodePage::Gbk;
  QTest::newRow("utf8") << TCodePage::Utf8;
}

void TestCodePage::randomRoundTrip() {
  QFETCH(TCodePage, cp);
  // A fixed seed gives the same 2000 strings, 0 to 63 bytes long, on each run, so a failure can be
  // repeated.
  std::mt19937 rng(20261215);
  for (int round = 0; round < 2000; ++round) {
    AnsiString s(rng() % 64, '\0');
    for (char &c : s) // favour high bytes so that many multibyte cases appear
      c = char(rng() % 3 == 0 ? rng() % 0x80 : 0x80 + rng() % 0x80);
    const QString text = AnsiToQString(s, cp);
    QCOMPARE(QStringToAnsi(text, cp), s);
  }
}

void TestCodePage::charByteLength_data() {
  QTest::addColumn<TCodePage>("cp");
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<int>("pos");
  QTest::addColumn<int>("len");
  QTest::newRow("ascii") << TCodePage::Gbk << QByteArray("ab") << 0 << 1;
  QTest::newRow("gbk pair") << TCodePage::Gbk << QByteArray("\xD6\xD0") << 0 << 2;
  QTest::newRow("gbk lead before ascii") << TCodePage::Gbk << QByteArray("\x81x") << 0 << 2;
  QTest::newRow("gbk lead at end") << TCodePage::Gbk << QByteArray("a\xD6") << 1 << 1;
  QTest::newRow("utf8 three") << TCodePage::Utf8 << QByteArray("\xE4\xB8\xAD") << 0 << 3;
  // The cut sequence counts as one step of two bytes here, although decoding gives it two escape
  // units.
  QTest::newRow("utf8 cut") << TCodePage::Utf8 << QByteArray("\xE4\xB8") << 0 << 2;
  QTest::newRow("utf8 stray continuation") << TCodePage::Utf8 << QByteArray("\x80\x80") << 0 << 1;
  QTest::newRow("past end") << TCodePage::Utf8 << QByteArray("a") << 1 << 0;
}

void TestCodePage::charByteLength() {
  QFETCH(TCodePage, cp);
  QFETCH(QByteArray, bytes);
  QFETCH(int, pos);
  QFETCH(int, len);
  QCOMPARE(int(CharByteLength(std::string_view(bytes.constData(), std::size_t(bytes.size())), std::size_t(pos), cp)), len);
}

void TestCodePage::cutBytes() {
  QCOMPARE(CutBytes("abcdef", 3), AnsiString("abc"));
  QCOMPARE(CutBytes("ab", 10), AnsiString("ab"));
  // Counts bytes with no regard for characters, so the GBK pair is split; CutChars keeps such a
  // pair whole.
  QCOMPARE(CutBytes("a\xD6\xD0", 2), AnsiString("a\xD6"));
  QCOMPARE(AsciiUpper("aZ\xE4z1"), AnsiString("AZ\xE4Z1"));
}

// The limit is 10 bytes in each row, and a character that would cross it is dropped whole: 7 + 3
// bytes fit exactly, 8 + 3 would be 11, so 8 remain.
void TestCodePage::cutChars_data() {
  QTest::addColumn<TCodePage>("cp");
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QByteArray>("cut");
  QTest::newRow("short") << TCodePage::Utf8 << QByteArray("a.txt") << QByteArray("a.txt");
  QTest::newRow("plain bytes") << TCodePage::Utf8 << QByteArray("0123456789ab") << QByteArray("0123456789");
  QTest::newRow("utf8 ends at ten") << TCodePage::Utf8 << QByteArray("1234567\xE4\xB8\xAD.txt")
                                    << QByteArray("1234567\xE4\xB8\xAD");
  QTest::newRow("utf8 would cross ten") << TCodePage::Utf8 << QByteArray("12345678\xE4\xB8\xAD")
                                        << QByteArray("12345678");
  QTest::newRow("utf8 lead at tenth") << TCodePage::Utf8 << QByteArray("123456789\xE4\xB8\xAD")
                                      << QByteArray("123456789");
  // 0xD0 is no continuation byte, so 0xD6 stands alone and fills the tenth place; under GBK the
  // same two bytes form a pair and both go.
  QTest::newRow("utf8 stray bytes count one each") << TCodePage::Utf8 << QByteArray("123456789\xD6\xD0")
                                                   << QByteArray("123456789\xD6");
  QTest::newRow("gbk pair would cross ten") << TCodePage::Gbk << QByteArray("123456789\xD6\xD0")
                                            << QByteArray("123456789");
  QTest::newRow("gbk pair ends at ten") << TCodePage::Gbk << QByteArray("12345678\xD6\xD0x")
                                        << QByteArray("12345678\xD6\xD0");
}

void TestCodePage::cutChars() {
  QFETCH(TCodePage, cp);
  QFETCH(QByteArray, bytes);
  QFETCH(QByteArray, cut);
  QCOMPARE(QByteArray::fromStdString(CutChars(bytes.toStdString(), 10, cp)), cut);
}

// Each name has the same UTF-8 bytes under both pages, since file names must not follow the
// process code page.
void TestCodePage::fileNames_data() {
  QTest::addColumn<TCodePage>("cp");
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("bytes");
  for (TCodePage cp : {TCodePage::Utf8, TCodePage::Gbk}) {
    const QByteArray tag = CodePageName(cp);
    QTest::newRow(tag + " ascii") << cp << QStringLiteral("/tmp/a b.txt") << QByteArray("/tmp/a b.txt");
    QTest::newRow(tag + " chinese") << cp << QStringLiteral("/tmp/中文名字测试文件.txt")
                                    << QByteArray("/tmp/\xE4\xB8\xAD\xE6\x96\x87\xE5\x90\x8D\xE5\xAD\x97\xE6"
                                                  "\xB5\x8B\xE8\xAF\x95\xE6\x96\x87\xE4\xBB\xB6.txt");
    // Outside GBK: a name is never held back by the documents' code page.
    QTest::newRow(tag + " emoji") << cp << QString::fromUcs4(U"/tmp/\U0001F600") << QByteArray("/tmp/\xF0\x9F\x98\x80");
  }
}

void TestCodePage::fileNames() {
  QFETCH(TCodePage, cp);
  QFETCH(QString, name);
  QFETCH(QByteArray, bytes);
  SetProcessCodePage(cp);
  QCOMPARE(QByteArray::fromStdString(FileNameFromQString(name)), bytes);
  QCOMPARE(FileNameToQString(bytes.toStdString()), name);
  SetProcessCodePage(TCodePage::Utf8);
}

// Calls that pass no code page must follow the one set last: the same character is read from two
// bytes under GBK and written as three under UTF-8.
void TestCodePage::explicitSelection() {
  SetProcessCodePage(TCodePage::Gbk);
  QCOMPARE(ProcessCodePage(), TCodePage::Gbk);
  QCOMPARE(AnsiToQString("\xD6\xD0"), QStringLiteral("中"));
  SetProcessCodePage(TCodePage::Utf8);
  QCOMPARE(QStringToAnsi(QStringLiteral("中")), AnsiString("\xE4\xB8\xAD"));
}

QTEST_APPLESS_MAIN(TestCodePage)
#include "tst_codepage.moc"
