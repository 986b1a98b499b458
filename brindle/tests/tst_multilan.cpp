/*
 * Checks the message texts in both languages and the functions that put an argument into them. The
 * texts are globals that SetLanguage fills in for the current process code page, so a test sets
 * the page first and the language second. The table tests then compare each global with its
 * expected wording, and the format tests feed FormatMsg and FormatMsgText with numbers, raw bytes
 * and file names. Page and language are shared by the whole process and carry over from one test
 * to the next unless set again.
 */
#include <QtTest>

#include "CodePage.h"
#include "MultiLan.h"

Q_DECLARE_METATYPE(TCodePage)

namespace {

// Points at the global instead of copying it, because its content changes with each SetLanguage
// under test.
struct TExpected {
  const AnsiString *FText;
  const char *FEnglish;
  const char *FChinese; // UTF-8 here; the global holds it in the process code page
};

const TExpected kTexts[] = {
    {&SNoTitle, "No Tilte", "无标题"},
    {&SSaveChanges, "Save changes?", "该文件被修改过，是否保存？"},
    {&SSaveFailed, "Save file failed, maybe it's read only", "保存文件失败，可能由于该文件为只读文件"},
    {&SOpenFailed, "The file can't be opened : %s", "打开 %s 文件失败"},
    {&SNotFound, "Sorry, can't find string \"%s\"", "抱歉，没有找到 “%s”"},
    {&SReplaced, "%d occurrences have been replaced", "%d 处已被替换"},
    {&SWordCountResult, "WordCount Result: ", "字数统计结果："},
    {&SAnsiChars, "Ansi character: ", "英文字符："},
    {&SMultiByteChars, "Multibyte character: ", "中文字符："},
    {&SNumChars, "Numeric character: ", "数字字符："},
    {&SOtherChars, "Other character: ", "其它字符："},
};

} // namespace

class TestMultiLan : public QObject {
  Q_OBJECT
private slots:
  // Runs after each data row, also a failed one, so a test may leave GBK set. The language is not
  // reset.
  void cleanup() { SetProcessCodePage(TCodePage::Utf8); }
  void tables_data();
  void tables();
  void chineseBytes();
  void formatText_data();
  void formatText();
  void formatNumber();
  void formatShownText();
};

void TestMultiLan::tables_data() {
  QTest::addColumn<TCodePage>("cp");
  QTest::addColumn<int>("language");
  QTest::addColumn<bool>("chinese");
  for (TCodePage cp : {TCodePage::Utf8, TCodePage::Gbk}) {
    const char *name = CodePageName(cp);
    QTest::addRow("%s 0", name) << cp << 0 << false;
    QTest::addRow("%s 1", name) << cp << 1 << true;
    // Any number other than 1 is expected to give English; 255 is the largest that fits the
    // uint8_t parameter.
    QTest::addRow("%s 2", name) << cp << 2 << false;
    QTest::addRow("%s 255", name) << cp << 255 << false;
  }
}

void TestMultiLan::tables() {
  QFETCH(TCodePage, cp);
  QFETCH(int, language);
  QFETCH(bool, chinese);
  SetProcessCodePage(cp);
  SetLanguage(uint8_t(chinese ? 0 : 1)); // start from the other table: every text must change
  SetLanguage(uint8_t(language));
  for (const TExpected &e : kTexts)
    QCOMPARE(AnsiToQString(*e.FText), QString::fromUtf8(chinese ? e.FChinese : e.FEnglish));
}

void TestMultiLan::chineseBytes() {
  SetProcessCodePage(TCodePage::Gbk);
  SetLanguage(1);
  // Compared as raw bytes, not through AnsiToQString, where an error in both directions could
  // cancel out.
  QCOMPARE(SNoTitle, AnsiString("\xCE\xDE\xB1\xEA\xCC\xE2")); // GBK bytes of the three characters
  SetProcessCodePage(TCodePage::Utf8);
  // The language is 1 already, but the call must still fill the texts again for the new page.
  SetLanguage(1);
  QCOMPARE(SNoTitle, AnsiString("无标题"));
}

void TestMultiLan::formatText_data() {
  QTest::addColumn<QByteArray>("fmt");
  QTest::addColumn<QByteArray>("arg");
  QTest::addColumn<QByteArray>("expected");
  QTest::newRow("not found") << QByteArray("Sorry, can't find string \"%s\"") << QByteArray("abc")
                             << QByteArray("Sorry, can't find string \"abc\"");
  // Specifiers inside the argument must come out untouched: the result is not scanned a second
  // time.
  QTest::newRow("arg with specifiers") << QByteArray("Sorry, can't find string \"%s\"") << QByteArray("%s%n%d%%")
                                       << QByteArray("Sorry, can't find string \"%s%n%d%%\"");
  QTest::newRow("empty arg") << QByteArray("[%s]") << QByteArray("") << QByteArray("[]");
  QTest::newRow("second %s stays") << QByteArray("%s and %s") << QByteArray("x") << QByteArray("x and %s");
  QTest::newRow("%% is one %") << QByteArray("100%% %s") << QByteArray("x") << QByteArray("100% x");
  QTest::newRow("lone % at end") << QByteArray("a %") << QByteArray("x") << QByteArray("a %");
  QTest::newRow("no placeholder") << QByteArray("plain") << QByteArray("x") << QByteArray("plain");
  // The zero byte would end a plain literal, so the lengths are given: 4 GBK bytes, a space and 3
  // argument bytes make 8.
  QTest::newRow("bytes as they are") << QByteArray("\xB4\xF2\xBF\xAA %s") << QByteArray("\x00\xFF\x81", 3)
                                     << QByteArray("\xB4\xF2\xBF\xAA \x00\xFF\x81", 8);
}

void TestMultiLan::formatText() {
  QFETCH(QByteArray, fmt);
  QFETCH(QByteArray, arg);
  QFETCH(QByteArray, expected);
  QCOMPARE(QByteArray::fromStdString(FormatMsg(fmt.toStdString(), arg.toStdString())), expected);
}

void TestMultiLan::formatNumber() {
  SetLanguage(0);
  QCOMPARE(FormatMsg(SReplaced, 3), AnsiString("3 occurrences have been replaced"));
  // The smallest int, written as a subtraction because 2147483648 itself does not fit an int.
  QCOMPARE(FormatMsg(SReplaced, -2147483647 - 1), AnsiString("-2147483648 occurrences have been replaced"));
  SetProcessCodePage(TCodePage::Gbk);
  SetLanguage(1);
  QCOMPARE(AnsiToQString(FormatMsg(SReplaced, 12)), QString::fromUtf8("12 处已被替换"));
  // The argument is converted to GBK first, so that text and argument share one code page when
  // joined.
  QCOMPARE(AnsiToQString(FormatMsg(SNotFound, QStringToAnsi(u"中%s"))), QString::fromUtf8("抱歉，没有找到 “中%s”"));
}

// A file name is not in the texts' code page; the two meet as shown text.
void TestMultiLan::formatShownText() {
  for (TCodePage cp : {TCodePage::Utf8, TCodePage::Gbk}) {
    SetProcessCodePage(cp);
    SetLanguage(1);
    // Here the placeholder stands mid-text, so what follows it must survive too; in English it
    // comes last.
    QCOMPARE(FormatMsgText(SOpenFailed, QStringLiteral("/tmp/中文%s.txt")), QStringLiteral("打开 /tmp/中文%s.txt 文件失败"));
    SetLanguage(0);
    QCOMPARE(FormatMsgText(SOpenFailed, QStringLiteral("a")), QStringLiteral("The file can't be opened : a"));
    QCOMPARE(FormatMsgText("100%% %s", QStringLiteral("x")), QStringLiteral("100% x"));
  }
}

QTEST_GUILESS_MAIN(TestMultiLan)
#include "tst_multilan.moc"
