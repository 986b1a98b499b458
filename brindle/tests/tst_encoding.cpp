// Each document keeps the encoding its file came in: told from the bytes on open, used by
// Save and Word Count, shown in tab captions for names in the locale's code page.
#include <QtTest>
#include <cstdio>

#include <QMenu>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include "CommandLine.h"
#include "DocEncoding.h"
#include "DocLoad.h"
#include "DocSave.h"
#include "Editor.h"
#include "RichEditor.h"
#include "TestSupport.h"
#include "TextView.h"
#include "UMainForm.h"
#include "WorkSpace.h"
#include "WorkSpaceMgr.h"

// QtTest keeps data columns as QVariant values, so both types must be known to the metatype system
// before addColumn and QFETCH can carry them.
Q_DECLARE_METATYPE(TCodePage)
Q_DECLARE_METATYPE(TDocEncoding)

namespace {

// Gives the bare bytes with no byte order mark; rows that need a mark put it in front by hand.
std::string Enc(const QString &text, TCodePage cp) { return QStringToAnsi(text, cp); }

// The sample texts carry CR LF, as their files do. The editor's store holds LF, so expected texts
// go through Lf() first.
const QString KChinese = QStringLiteral("今天的会议改到下午三点。\r\n请大家准时参加，带上笔记本。\r\n会议结束后一起吃晚饭。\r\n");
const QString KTraditional = QStringLiteral("今天的會議改到下午三點。\r\n請大家準時參加，帶上筆記本。\r\n會議結束後一起吃晚飯。\r\n");
const QString KJapanese = QStringLiteral("今日の会議は午後三時に変更になりました。\r\n皆さん時間通りに参加してください。\r\n");
const QString KKorean = QStringLiteral("오늘 회의는 오후 세 시로 변경되었습니다.\r\n모두 제시간에 참석해 주세요.\r\n");
const QString KWestern = QStringLiteral("Café au lait, crème brûlée, naïve façade, déjà vu.\r\n");

// Takes its argument by value because replace() changes the string in place; the shared constants
// stay as they are.
QString Lf(QString s) { return s.replace(QLatin1String("\r\n"), QLatin1String("\n")); }

// The bytes an edit at the start adds in an encoding, after its mark.
std::string WithPrefix(const std::string &file, const TDocEncoding &e, const QString &prefix) {
  // The mark is not part of the text, so an edit at caret 0 lands behind it. With a UTF-8 mark,
  // "Z" gives EF BB BF 5A and then the old bytes; with a UTF-16 BE mark it gives FE FF 00 5A.
  // Without a mark the offset is 0 and the prefix comes first.
  const std::size_t bom = e.FBom ? ByteOrderMark(e.FCodePage).size() : 0;
  return file.substr(0, bom) + Enc(prefix, e.FCodePage) + file.substr(bom);
}

using TAction = TynxEncodingChoice::TAction;

// Builds an argv as main() would get it, with the program's name in slot 0. The pointers borrow
// from the arrays in args, which outlive the parse.
TynxCommandLine Parse(const QByteArrayList &args) {
  std::vector<const char *> argv{"brindle"};
  for (const QByteArray &a : args)
    argv.push_back(a.constData());
  return ParseCommandLine(int(argv.size()), argv.data());
}

// Looked up anew at each call, since the tests that start the editor get a new main form and with
// it a new tab widget.
QTabWidget *Tabs() { return MainForm->pnl_WorkSpace->findChild<QTabWidget *>(); }

// Clicks the middle of the tab, so switching documents takes the same route as a user's click.
void ClickTab(int i) { QTest::mouseClick(Tabs()->tabBar(), Qt::LeftButton, {}, Tabs()->tabBar()->tabRect(i).center()); }

// The status bar's encoding, as shown.
QString ShownEncoding() { return MainForm->StatusEncoding->isVisible() ? MainForm->StatusEncoding->text() : QString(); }

} // namespace

class TestEncoding : public QObject {
  Q_OBJECT
  std::unique_ptr<TEditorGlobals> FGlobals;

private slots:
  // QtTest calls this before each data row, not just once for a test function. UTF-8 is set first
  // so the globals are made under it.
  void init() {
    SetProcessCodePage(TCodePage::Utf8);
    FGlobals = std::make_unique<TEditorGlobals>();
  }
  // Runs after a failed row too, so a GBK row cannot leave its code page to the next one. Where
  // the test has already dropped FGlobals, the reset does nothing.
  void cleanup() {
    FGlobals.reset();
    SetProcessCodePage(TCodePage::Utf8);
  }

  // Open → the text → Save unedited gives the same bytes → an edit is written in the
  // document's own encoding, and the file opens again in it.
  void openSaveKeepsEncoding_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<TCodePage>("process");
    QTest::addColumn<TDocEncoding>("encoding");
    QTest::addColumn<QString>("text");
    const TCodePage u8 = TCodePage::Utf8, gbk = TCodePage::Gbk;
    auto row = [](const char *name, const std::string &bytes, TCodePage process, TDocEncoding e, const QString &t) {
      QTest::newRow(name) << QByteArray::fromStdString(bytes) << process << e << t;
    };
    row("UTF-8", Enc(KChinese, u8), u8, {u8, false}, Lf(KChinese));
    row("UTF-8 with BOM", "\xEF\xBB\xBF" + Enc(KWestern, u8), u8, {u8, true}, Lf(KWestern));
    row("UTF-8 with BOM in a GBK process", "\xEF\xBB\xBF" + Enc(KKorean, u8), gbk, {u8, true}, Lf(KKorean));
    row("UTF-16 LE", "\xFF\xFE" + Enc(KChinese, TCodePage::Utf16Le), u8, {TCodePage::Utf16Le, true}, Lf(KChinese));
    row("UTF-16 BE", "\xFE\xFF" + Enc(KJapanese, TCodePage::Utf16Be), gbk, {TCodePage::Utf16Be, true},
        Lf(KJapanese));
    // Lone surrogates and an odd last byte stay the bytes they were.
    row("UTF-16 LE broken", std::string("\xFF\xFE" "a\0\x00\xD8" "b\0\x3D\xD8\x00\xDE" "\r\0\n\0\x41", 17), u8,
        {TCodePage::Utf16Le, true},
        QStringLiteral("a") + QChar(0xDC00) + QChar(0xDCD8) + QStringLiteral("b\U0001F600\n") + QChar(0xDC41));
    row("GBK in a UTF-8 process", Enc(KChinese, gbk), u8, {TCodePage::Gb18030, false}, Lf(KChinese));
    row("GBK in a GBK process", Enc(KChinese, gbk), gbk, {gbk, false}, Lf(KChinese));
    row("Big5", Enc(KTraditional, TCodePage::Big5), u8, {TCodePage::Big5, false}, Lf(KTraditional));
    row("Shift_JIS", Enc(KJapanese, TCodePage::ShiftJis), u8, {TCodePage::ShiftJis, false}, Lf(KJapanese));
    row("EUC-KR", Enc(KKorean, TCodePage::EucKr), u8, {TCodePage::EucKr, false}, Lf(KKorean));
    row("Windows-1252", Enc(KWestern, TCodePage::Windows1252), u8, {TCodePage::Windows1252, false}, Lf(KWestern));
    // GB18030 writes the paragraph break with ASCII digits among its four bytes; each is
    // kept as the byte it is.
    const std::string paragraph = QStringToAnsi(u"\u2029", TCodePage::Gb18030);
    QString kept;
    for (const char b : paragraph)
      kept += QChar(char16_t(0xDC00 + static_cast<unsigned char>(b)));
    row("GB18030 paragraph break", Enc(KChinese, TCodePage::Gb18030) + paragraph + "\r\n", u8,
        {TCodePage::Gb18030, false}, Lf(KChinese) + kept + u'\n');
    row("ASCII in a UTF-8 process", "plain\r\ntext\r\n", u8, {u8, false}, QStringLiteral("plain\ntext\n"));
    row("ASCII in a GBK process", "plain\r\ntext\r\n", gbk, {gbk, false}, QStringLiteral("plain\ntext\n"));
    // "茅" in GBK is "é" in UTF-8: a file valid in the process's code page opens in it.
    row("GBK valid as UTF-8", "\xC3\xA9\r\n", u8, {u8, false}, QStringLiteral("é\n"));
    row("GBK valid as UTF-8, GBK process", "\xC3\xA9\r\n", gbk, {gbk, false}, QStringLiteral("茅\n"));
    row("empty", "", u8, {u8, false}, QString());
    row("empty in a GBK process", "", gbk, {gbk, false}, QString());
    row("only a BOM", "\xEF\xBB\xBF", u8, {u8, true}, QString());
  }
  void openSaveKeepsEncoding() {
    QFETCH(QByteArray, file);
    QFETCH(TCodePage, process);
    QFETCH(TDocEncoding, encoding);
    QFETCH(QString, text);
    SetProcessCodePage(process);
    const QString path = FGlobals->Path(QStringLiteral("doc.txt"));
    WriteBytes(path, file.toStdString());
    TEditorOnPage p;
    p.Ed().OpenFile(path.toStdString());
    QCOMPARE(EncodingName(p.Ed().GetEncoding()), EncodingName(encoding));
    QCOMPARE(p.Ctl().Store().Text(), text);
    QVERIFY(p.Ed().Save());
    QCOMPARE(QByteArray::fromStdString(ReadBytes(path)), file);

    p.Ctl().setCaret(0);
    p.Ctl().insertPlainText(QStringLiteral("Z"));
    QVERIFY(p.Ed().Save());
    QCOMPARE(QByteArray::fromStdString(ReadBytes(path)),
             QByteArray::fromStdString(WithPrefix(file.toStdString(), encoding, QStringLiteral("Z"))));
    TEditorOnPage again;
    again.Ed().OpenFile(path.toStdString());
    QCOMPARE(EncodingName(again.Ed().GetEncoding()), EncodingName(encoding));
    QCOMPARE(again.Ctl().Store().Text(), QStringLiteral("Z") + text);
  }

  // Bytes that are no text at all open in some encoding and are written back unchanged.
  void garbageSurvives_data() {
    QTest::addColumn<TCodePage>("process");
    QTest::addColumn<quint32>("seed");
    // Fixed seeds give the same bytes on each run, so a failing row can be repeated. Four seeds
    // under two code pages make eight rows.
    for (quint32 seed : {1u, 2u, 3u, 4u}) {
      QTest::addRow("UTF-8 process, seed %u", seed) << TCodePage::Utf8 << seed;
      QTest::addRow("GBK process, seed %u", seed) << TCodePage::Gbk << seed;
    }
  }
  void garbageSurvives() {
    QFETCH(TCodePage, process);
    QFETCH(quint32, seed);
    SetProcessCodePage(process);
    QRandomGenerator rnd(seed);
    std::string bytes;
    // The count is drawn once, from 0 to 2999, so an empty file is possible. The result is a
    // little shorter than the count where line breaks were dropped.
    for (int i = int(rnd.bounded(3000)); i > 0; --i) {
      const char b = char(rnd.bounded(256));
      if (b != '\r' && b != '\n') // line breaks come back as CR LF
        bytes += b;
    }
    const QString path = FGlobals->Path(QStringLiteral("garbage.bin"));
    WriteBytes(path, bytes);
    TEditorOnPage p;
    p.Ed().OpenFile(path.toStdString());
    const TDocEncoding e = p.Ed().GetEncoding();
    // No fixed answer exists for random bytes, so the expected one comes from calling the detector
    // directly on the whole content. The editor must reach the same decision.
    QCOMPARE(e, DetectEncoding(bytes, true, {}, process, LocaleName()));
    QVERIFY(p.Ed().Save());
    QVERIFY(ReadBytes(path) == bytes);
  }

  // What decides: the mark, the process's code page, the detector, the locale's language.
  void detection_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<TCodePage>("process");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<TDocEncoding>("encoding");
    const TCodePage u8 = TCodePage::Utf8;
    const QString c = QStringLiteral("C.UTF-8"), zh = QStringLiteral("zh_CN.UTF-8");
    auto row = [](const char *name, const std::string &head, TCodePage process, const QString &locale,
                  TDocEncoding e) { QTest::newRow(name) << QByteArray::fromStdString(head) << process << locale << e; };
    // D6 D0 after the mark is broken UTF-8 but a good GBK pair, and the process is GBK; the mark
    // still wins.
    row("UTF-8 mark", "\xEF\xBB\xBF\xD6\xD0", TCodePage::Gbk, c, {u8, true});
    // One byte after the mark is half a UTF-16 unit, which must not put the detector off.
    row("UTF-16 LE mark", "\xFF\xFE" "a", u8, c, {TCodePage::Utf16Le, true});
    row("UTF-16 BE mark", "\xFE\xFF", u8, c, {TCodePage::Utf16Be, true});
    // The Chinese locale has no say here, because the bytes are already valid in the process's
    // code page.
    row("valid in the process", Enc(KChinese, u8), u8, zh, {u8, false});
    // Four bytes are little for a detector to go on, so the locale's language settles it: zh_CN
    // gives GB18030, and zh_TW in the next row gives Big5.
    row("short GBK, Chinese locale", "\xD6\xD0\xCE\xC4", u8, zh, {TCodePage::Gb18030, false});
    row("short Big5, Taiwanese locale", Enc(QStringLiteral("會議"), TCodePage::Big5), u8,
        QStringLiteral("zh_TW.UTF-8"), {TCodePage::Big5, false});
    // The C locale names no language, so the longer text has to give Big5 away by its bytes.
    row("the detector", Enc(KTraditional, TCodePage::Big5), u8, c, {TCodePage::Big5, false});
  }
  void detection() {
    QFETCH(QByteArray, head);
    QFETCH(TCodePage, process);
    QFETCH(QString, locale);
    QFETCH(TDocEncoding, encoding);
    // Calls the detector directly, with no file or editor. The process's code page and the locale
    // are arguments here, so nothing global needs to be set.
    QCOMPARE(EncodingName(DetectEncoding(head.toStdString(), true, {}, process, locale.toStdString())),
             EncodingName(encoding));
  }

  // A big file is judged by its head and a few stretches from further in: GBK that starts
  // after a long ASCII head is still found.
  void samplesFromFurtherIn() {
    std::string file;
    // Lines of 81 bytes are added until the size reaches 204800: 2529 lines, 204849 bytes. The
    // first byte outside ASCII therefore sits at offset 204849, and a sample from before it would
    // look like plain UTF-8.
    while (file.size() < std::size_t(200) * 1024)
      file += std::string(79, 'a') + "\r\n";
    std::string chinese;
    // One copy of the text is 80 bytes in GBK, so this adds 32000 bytes and the file ends at
    // 236849.
    for (int i = 0; i < 400; ++i)
      chinese += Enc(KChinese, TCodePage::Gbk);
    file += chinese;
    const QString path = FGlobals->Path(QStringLiteral("big.txt"));
    WriteBytes(path, file);
    const std::vector<std::size_t> at = DetectSampleOffsets(file.size());
    QCOMPARE(int(at.size()), DetectSampleCount);
    // The last sample has to lie wholly inside the file, or reading it would run past the end.
    QVERIFY(at.back() + DetectSampleBytes <= file.size());
    TEditorOnPage p;
    p.Ed().OpenFile(path.toStdString());
    QCOMPARE(EncodingName(p.Ed().GetEncoding()), QStringLiteral("GB18030"));
    // Finding the encoding is not enough: the end of the text, far behind the ASCII part, must be
    // decoded in it too.
    QVERIFY(p.Ctl().Store().Text().endsWith(Lf(KChinese)));
    QVERIFY(p.Ed().Save());
    QVERIFY(ReadBytes(path) == file);
  }

  // A code page asked for is used whatever the bytes; its own mark is still recognised.
  void openWithCodePage_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<TCodePage>("asked");
    QTest::addColumn<TDocEncoding>("encoding");
    QTest::addColumn<QString>("text");
    // Neither byte is valid UTF-8 here, so each is kept as U+DC00 plus its value, D6 as U+DCD6 and
    // D0 as U+DCD0. The code page asked for stands, and the save can still restore the file.
    QTest::newRow("GBK read as UTF-8") << QByteArray("\xD6\xD0") << TCodePage::Utf8
                                       << TDocEncoding{TCodePage::Utf8, false}
                                       << (QString(QChar(0xDCD6)) + QChar(0xDCD0));
    QTest::newRow("UTF-8 read as GBK") << QByteArray("\xC3\xA9") << TCodePage::Gbk
                                       << TDocEncoding{TCodePage::Gbk, false} << QStringLiteral("茅");
    // The length is given because the content ends in a zero byte. The mark is noted in the
    // encoding and left out of the text.
    QTest::newRow("UTF-16 LE asked, with its mark")
        << QByteArray("\xFF\xFE" "a\0", 4) << TCodePage::Utf16Le << TDocEncoding{TCodePage::Utf16Le, true}
        << QStringLiteral("a");
    // Without a mark in the file the encoding records none, so the save must not add one.
    QTest::newRow("UTF-16 LE asked, no mark") << QByteArray("a\0", 2) << TCodePage::Utf16Le
                                              << TDocEncoding{TCodePage::Utf16Le, false} << QStringLiteral("a");
  }
  void openWithCodePage() {
    QFETCH(QByteArray, file);
    QFETCH(TCodePage, asked);
    QFETCH(TDocEncoding, encoding);
    QFETCH(QString, text);
    const QString path = FGlobals->Path(QStringLiteral("doc.txt"));
    WriteBytes(path, file.toStdString());
    // The setting has to be in place when TEditorOnPage makes its editor, and it is cleared
    // straight after so that later editors detect again. The open that follows still uses the code
    // page asked for.
    GEditorCtor->SetOpenCodePage(asked);
    TEditorOnPage p;
    GEditorCtor->SetOpenCodePage(std::nullopt);
    p.Ed().OpenFile(path.toStdString());
    QCOMPARE(p.Ed().GetEncoding(), encoding);
    QCOMPARE(p.Ctl().Store().Text(), text);
    QVERIFY(p.Ed().Save());
    QCOMPARE(QByteArray::fromStdString(ReadBytes(path)), file);
  }

  // Word Count follows the byte rules of the document's code page, whatever the process's:
  // the count over the file's own bytes.
  void wordCountInDocumentCodePage_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<TCodePage>("process");
    QTest::addColumn<TCodePage>("rules");
    // A lone lead byte takes the byte after it in GBK.
    const std::string gbk = Enc(QStringLiteral("ab 12, 中文\r\n"), TCodePage::Gbk) + "\x81" "7x\r\n\xFE";
    // The data ends in FE, a lead byte with nothing left to pair with, so the count must also cope
    // with a pair cut off by the end of the file.
    QTest::newRow("GBK document, UTF-8 process") << QByteArray::fromStdString(gbk) << TCodePage::Utf8
                                                 << TCodePage::Gbk;
    QTest::newRow("GBK document, GBK process") << QByteArray::fromStdString(gbk) << TCodePage::Gbk << TCodePage::Gbk;
    // A4 5A is a Big5 pair whose second byte is the ASCII code of "Z"; a count that looked at
    // single bytes would take it for a letter.
    const std::string big5 = Enc(KTraditional + QStringLiteral("ab 12"), TCodePage::Big5) + "\xA4" "Z";
    QTest::newRow("Big5 document, GBK process") << QByteArray::fromStdString(big5) << TCodePage::Gbk
                                                << TCodePage::Big5;
    // The half-width katakana are single bytes in Shift_JIS, B1 and B2, so a byte above 7F does
    // not always start a pair there.
    const std::string sjis = Enc(KJapanese + QStringLiteral("ｱｲ x9"), TCodePage::ShiftJis);
    QTest::newRow("Shift_JIS document, UTF-8 process") << QByteArray::fromStdString(sjis) << TCodePage::Utf8
                                                       << TCodePage::ShiftJis;
    // In Windows-1252 81 and 8D are two separate bytes. By the GBK rules of the process 81 would
    // lead and take 8D with it, so using the wrong rules changes the counts.
    const std::string w1252 = Enc(KWestern, TCodePage::Windows1252) + "\x81\x8D";
    QTest::newRow("Windows-1252 document, GBK process") << QByteArray::fromStdString(w1252) << TCodePage::Gbk
                                                        << TCodePage::Windows1252;
  }
  void wordCountInDocumentCodePage() {
    QFETCH(QByteArray, file);
    QFETCH(TCodePage, process);
    QFETCH(TCodePage, rules);
    SetProcessCodePage(process);
    const QString path = FGlobals->Path(QStringLiteral("count.txt"));
    WriteBytes(path, file.toStdString());
    // Asking for the code page outright keeps detection out of this test. As in
    // openWithCodePage(), it must be set before the editor is made.
    GEditorCtor->SetOpenCodePage(rules);
    TEditorOnPage p;
    GEditorCtor->SetOpenCodePage(std::nullopt);
    p.Ed().OpenFile(path.toStdString());
    TynxWordCount want{}, got{}, again{};
    CountChars(file.toStdString(), want, rules);
    p.Ed().WordCount(got);
    QCOMPARE(std::vector<int>({got.AnsiChars, got.MultiByteChars, got.NumChars, got.OtherChars}),
             std::vector<int>({want.AnsiChars, want.MultiByteChars, want.NumChars, want.OtherChars}));
    // After an edit the kept counts and the rule still agree.
    p.Ctl().setCaret(3);
    // Mixes an ASCII letter with a character that Windows-1252 cannot hold. Counting must cope
    // with it all the same; nothing is saved here, so it is not refused.
    p.Ctl().insertPlainText(QStringLiteral("q中"));
    // The counts are zeroed before the call, so values left from the first count cannot pass for
    // new ones.
    p.Ed().WordCount(got = {});
    // The file's bytes no longer match the edited text, so the reference now counts the document
    // in the store.
    again = CountDocumentReference(p.Ctl().Store(), CountingCodePage(rules));
    QCOMPARE(std::vector<int>({got.AnsiChars, got.MultiByteChars, got.NumChars, got.OtherChars}),
             std::vector<int>({again.AnsiChars, again.MultiByteChars, again.NumChars, again.OtherChars}));
  }

  // A character the document's encoding cannot hold stops the save, named with its line
  // and column; the file stays as it was.
  void unwritableCharacterNamed() {
    const QString path = FGlobals->Path(QStringLiteral("w.txt"));
    const std::string file = Enc(KWestern, TCodePage::Windows1252);
    WriteBytes(path, file);
    TEditorOnPage p;
    p.Ed().OpenFile(path.toStdString());
    // The rest depends on this: in an encoding that holds the Chinese character the save would
    // succeed.
    QCOMPARE(p.Ed().GetEncoding().FCodePage, TCodePage::Windows1252);
    // The file ends in CR LF, so the end of the text is the start of an empty second line. After
    // "ab" the character stands in column 3, with lines and columns counted from 1.
    p.Ctl().setCaret(p.Ctl().Store().Length());
    p.Ctl().insertPlainText(QStringLiteral("ab中"));
    try {
      p.Ed().Save();
      // Reached if Save() returns normally; without it a save that raised nothing would pass.
      QFAIL("saved");
    } catch (const EFileError &e) {
      QCOMPARE(QString::fromStdString(e.Reason()),
               QStringLiteral("The character U+4E2D in line 2, column 3 cannot be written in the Windows-1252 "
                              "code page"));
    }
    QVERIFY(ReadBytes(path) == file);
  }

  // Names in the locale's code page: shown decoded in it, cut between its characters.
  void captionInLocaleCodePage_data() {
    QTest::addColumn<TCodePage>("process");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("caption");
    // The caption drops the extension and holds at most ten bytes of the name. Two GBK pairs and
    // "-notes" are 4 + 6 = 10, so all of it fits.
    QTest::newRow("GBK name, GBK locale") << TCodePage::Gbk << QByteArray("\xD6\xD0\xCE\xC4-notes.txt")
                                          << QStringLiteral("中文-notes");
    // Nine digits leave room for one byte, and the pair needs two. It is dropped whole rather than
    // cut in half.
    QTest::newRow("GBK pair at the tenth byte") << TCodePage::Gbk << QByteArray("123456789\xD6\xD0.txt")
                                                << QStringLiteral("123456789");
    // A name in UTF-8 is read as such even in a GBK process. Its two characters take six bytes,
    // which leaves four for "-not".
    QTest::newRow("UTF-8 name, GBK locale") << TCodePage::Gbk << QByteArray("\xE4\xB8\xAD\xE6\x96\x87-notes.txt")
                                            << QStringLiteral("中文-not");
    QTest::newRow("UTF-8 pair at the tenth byte") << TCodePage::Utf8 << QByteArray("123456789\xC3\xA9.txt")
                                                  << QStringLiteral("123456789");
  }
  void captionInLocaleCodePage() {
    QFETCH(TCodePage, process);
    QFETCH(QByteArray, name);
    QFETCH(QString, caption);
    SetProcessCodePage(process);
    QTabWidget tabs;
    const AnsiString path = FGlobals->APath(QStringLiteral("x")) + "/" + name.toStdString();
    QDir().mkpath(FGlobals->Path(QStringLiteral("x")));
    // The name's own bytes: Qt would take a QString name as UTF-8.
    std::FILE *f = std::fopen(path.c_str(), "wb");
    // The file must be written and closed before the workspace opens it; fclose() also reports a
    // write that fails late.
    QVERIFY(f && std::fputs("text", f) >= 0 && std::fclose(f) == 0);
    // The caption is read while the workspace lives. The workspace is gone when the lambda
    // returns, before the file is removed and while the tab widget it used still exists.
    const QString shown = [&] {
      TynxTabWorkSpace ws(&tabs, 1, path);
      return tabs.tabText(0);
    }();
    std::remove(path.c_str()); // the temporary folder cannot name it to remove it
    // Compared after the removal, because a failed QCOMPARE leaves the function at once and would
    // leave the file behind.
    QCOMPARE(shown, caption);
    QVERIFY(!shown.contains(QChar::ReplacementCharacter));
  }

  // In a UTF-8 locale a GBK, a Big5 and a UTF-16 note all read; the status bar names each
  // document's encoding; an unedited Save writes the same bytes, an edited one the edit in
  // the document's own encoding.
  void threeNotesInOneWindow() {
    QTemporaryDir dir;
    FGlobals.reset(); // the editor makes globals of its own
    TScriptedInterActive *inter = StartEditor(dir);
    // A shared_ptr runs its deleter even on a null pointer, so the editor is stopped on any way
    // out, a failed check included. It is declared after dir and so goes first, while the folder
    // still exists.
    const std::shared_ptr<void> stop(nullptr, [](void *) { StopEditor(); });
    struct TNote {
      const char *FName;
      std::string FBytes;
      QString FText;
      TDocEncoding FEncoding;
    };
    // The order matters: the files are opened in it, and the loop below takes tab i to be note i.
    const std::vector<TNote> notes{
        {"gbk.txt", Enc(KChinese, TCodePage::Gbk), KChinese, {TCodePage::Gb18030, false}},
        {"big5.txt", Enc(KTraditional, TCodePage::Big5), KTraditional, {TCodePage::Big5, false}},
        {"utf16.txt", "\xFF\xFE" + Enc(KJapanese, TCodePage::Utf16Le), KJapanese, {TCodePage::Utf16Le, true}}};
    std::vector<AnsiString> names;
    for (const TNote &n : notes) {
      // The names are turned into the bytes the system uses for files, as a real command line
      // would hand them over.
      names.push_back(QFile::encodeName(dir.filePath(QLatin1String(n.FName))).toStdString());
      WriteBytes(dir.filePath(QLatin1String(n.FName)), n.FBytes);
    }
    const TynxCommandLine cmd = Parse({QByteArray::fromStdString(names[0]), QByteArray::fromStdString(names[1]),
                                       QByteArray::fromStdString(names[2])});
    MainForm->OpenFilesLater(cmd.FFiles, cmd.FCodePage);
    // The files are opened after OpenFilesLater() has returned, so the event loop has to run until
    // all three are there.
    QTRY_COMPARE(GWorkSpaceMgr->GetCount(), 3);
    QCOMPARE(ShownEncoding(), QStringLiteral("UTF-16 LE")); // the last one opened is in front
    for (int i = 0; i < 3; ++i) {
      ClickTab(i);
      QCOMPARE(ShownEncoding(), EncodingName(notes[std::size_t(i)].FEncoding));
      QCOMPARE(ActiveEditorControl()->Store().Text(), Lf(notes[std::size_t(i)].FText));
      MainForm->menu_save->trigger();
      QVERIFY(ReadBytes(dir.filePath(QLatin1String(notes[std::size_t(i)].FName))) == notes[std::size_t(i)].FBytes);
      ActiveEditorControl()->setCaret(0);
      // This character exists in GB18030, Big5 and UTF-16 alike, so each of the three saves can
      // succeed.
      ActiveEditorControl()->insertPlainText(QStringLiteral("新"));
      MainForm->menu_save->trigger();
      QVERIFY(ReadBytes(dir.filePath(QLatin1String(notes[std::size_t(i)].FName))) ==
              WithPrefix(notes[std::size_t(i)].FBytes, notes[std::size_t(i)].FEncoding, QStringLiteral("新")));
    }
    // A failed save would have left a message here.
    QVERIFY(inter->FMessages.empty());
    MainForm->menu_close->trigger();
    // The third tab was in front and has just been saved. Closing it brings the second note
    // forward, and the status bar must follow.
    QCOMPARE(ShownEncoding(), EncodingName(notes[1].FEncoding));
    MainForm->menu_closeall->trigger();
    // With no document open the field is hidden, which ShownEncoding() gives as an empty string.
    QCOMPARE(ShownEncoding(), QString());
  }

  // --encoding opens the files given in that code page; a name it does not know is an error.
  void encodingOption_data() {
    QTest::addColumn<QByteArrayList>("args");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("codePage"); // -1: none
    QTest::addColumn<QByteArrayList>("files");
    QTest::newRow("none") << QByteArrayList{"a"} << true << -1 << QByteArrayList{"a"};
    QTest::newRow("separate") << QByteArrayList{"--encoding", "gbk", "a", "b"} << true << int(TCodePage::Gbk)
                              << QByteArrayList{"a", "b"};
    // The option may follow the file names and still applies to them.
    QTest::newRow("joined") << QByteArrayList{"a", "--encoding=UTF-16LE"} << true << int(TCodePage::Utf16Le)
                            << QByteArrayList{"a"};
    QTest::newRow("alias") << QByteArrayList{"--encoding", "Shift_JIS", "a"} << true << int(TCodePage::ShiftJis)
                           << QByteArrayList{"a"};
    // After "--" the rest are file names, even one spelled like the option.
    QTest::newRow("a name like an option after --") << QByteArrayList{"--encoding", "big5", "--", "--encoding"} << true
                                                    << int(TCodePage::Big5) << QByteArrayList{"--encoding"};
    // For the failing rows the test checks the action and stops, so their last two columns are not
    // compared.
    QTest::newRow("unknown") << QByteArrayList{"--encoding", "klingon", "a"} << false << -1 << QByteArrayList{};
    QTest::newRow("missing") << QByteArrayList{"--encoding"} << false << -1 << QByteArrayList{};
  }
  void encodingOption() {
    QFETCH(QByteArrayList, args);
    QFETCH(bool, ok);
    QFETCH(int, codePage);
    QFETCH(QByteArrayList, files);
    const TynxCommandLine cmd = Parse(args);
    QCOMPARE(cmd.FAction == TynxCommandLine::TAction::Run, ok);
    if (!ok)
      return;
    // An empty optional becomes -1, the value the table uses for no code page.
    QCOMPARE(cmd.FCodePage ? int(*cmd.FCodePage) : -1, codePage);
    QByteArrayList got;
    for (const AnsiString &f : cmd.FFiles)
      got << QByteArray::fromStdString(f);
    QCOMPARE(got, files);
  }

  // The status bar's menu: reopen an unmodified document in another code page, save any
  // document in another encoding; a character the encoding cannot hold is reported as a
  // save failure and the document keeps its encoding, until it is saved as UTF-8.
  void reopenAndSaveWithEncoding() {
    QTemporaryDir dir;
    FGlobals.reset(); // the editor makes globals of its own
    TScriptedInterActive *inter = StartEditor(dir);
    const std::shared_ptr<void> stop(nullptr, [](void *) { StopEditor(); });
    const QString path = dir.filePath(QStringLiteral("note.txt"));
    const std::string gbk = Enc(QStringLiteral("中文\r\n"), TCodePage::Gbk);
    WriteBytes(path, gbk);
    const TynxCommandLine cmd = Parse({"--encoding", "utf-8", QFile::encodeName(path)});
    MainForm->OpenFilesLater(cmd.FFiles, cmd.FCodePage);
    QTRY_COMPARE(GWorkSpaceMgr->GetCount(), 1);
    QCOMPARE(ShownEncoding(), QStringLiteral("UTF-8"));
    // D6 cannot start a valid sequence here and shows as U+DCD6, which proves that the UTF-8 asked
    // for was used and nothing was detected.
    QVERIFY(ActiveEditorControl()->Store().Text().startsWith(QChar(0xDCD6)));

    // Nothing picked: nothing changes.
    QTest::mouseClick(MainForm->StatusEncoding, Qt::LeftButton);
    // No answer was queued, so the scripted menu picks nothing. It records each showing, and the
    // second member of the record tells whether reopening was offered.
    QCOMPARE(inter->FEncodingMenus.size(), std::size_t(1));
    QVERIFY(inter->FEncodingMenus.back().second); // reopen offered
    QCOMPARE(ShownEncoding(), QStringLiteral("UTF-8"));

    // The answer has to be queued before the click, as the menu is asked for while the click is
    // handled.
    inter->FEncodingAnswers.push_back(TynxEncodingChoice{TAction::Reopen, {TCodePage::Gbk, false}});
    QTest::mouseClick(MainForm->StatusEncoding, Qt::LeftButton);
    QCOMPARE(ShownEncoding(), QStringLiteral("GBK"));
    QCOMPARE(ActiveEditorControl()->Store().Text(), QStringLiteral("中文\n"));
    // Reopening replaces the text from the file and must not count as an edit.
    QVERIFY(GWorkSpaceMgr->GetActiveWorkSpace()->IsSaved());

    // Edited: reopening is not offered, and not done even when asked.
    ActiveEditorControl()->setCaret(2);
    ActiveEditorControl()->insertPlainText(QStringLiteral("한"));
    inter->FEncodingAnswers.push_back(TynxEncodingChoice{TAction::Reopen, {TCodePage::Utf8, false}});
    QTest::mouseClick(MainForm->StatusEncoding, Qt::LeftButton);
    QVERIFY(!inter->FEncodingMenus.back().second);
    // Had the document been read again from the file, the unsaved character would be gone.
    QCOMPARE(ActiveEditorControl()->Store().Text(), QStringLiteral("中文한\n"));

    // GBK cannot hold it: today's failure, naming the character; nothing written.
    MainForm->menu_save->trigger();
    QCOMPARE(inter->FMessages.size(), std::size_t(1));
    // Checked first because the next line reads through it.
    QVERIFY(inter->FMessages[0].FFailure);
    QCOMPARE(QString::fromStdString(inter->FMessages[0].FFailure->FReason),
             QStringLiteral("The character U+D55C in line 1, column 3 cannot be written in the GBK code page"));
    QVERIFY(ReadBytes(path) == gbk);
    // Emptied so that the next count of one can come from the Big5 attempt alone.
    inter->FMessages.clear();
    inter->FEncodingAnswers.push_back(TynxEncodingChoice{TAction::Save, {TCodePage::Big5, false}});
    QTest::mouseClick(MainForm->StatusEncoding, Qt::LeftButton);
    QCOMPARE(inter->FMessages.size(), std::size_t(1));
    QCOMPARE(inter->FMessages[0].FText, FormatMsg(SSaveFailed, AnsiString()));
    // The document takes on the new encoding when the save has succeeded; after a failed one it
    // keeps GBK, and the file its old bytes.
    QCOMPARE(ShownEncoding(), QStringLiteral("GBK"));
    QVERIFY(ReadBytes(path) == gbk);

    inter->FEncodingAnswers.push_back(TynxEncodingChoice{TAction::Save, {TCodePage::Utf16Be, true}});
    QTest::mouseClick(MainForm->StatusEncoding, Qt::LeftButton);
    QCOMPARE(ShownEncoding(), QStringLiteral("UTF-16 BE"));
    // The line break is held as LF and is written as CR LF again, in two-byte units behind the
    // mark.
    QVERIFY(ReadBytes(path) == "\xFE\xFF" + Enc(QStringLiteral("中文한\r\n"), TCodePage::Utf16Be));
    QVERIFY(GWorkSpaceMgr->GetActiveWorkSpace()->IsSaved());
    inter->FEncodingAnswers.push_back(TynxEncodingChoice{TAction::Save, {TCodePage::Utf8, false}});
    QTest::mouseClick(MainForm->StatusEncoding, Qt::LeftButton);
    QCOMPARE(ShownEncoding(), QStringLiteral("UTF-8"));
    // The choice named no mark, so the one from the UTF-16 save is not carried over.
    QVERIFY(ReadBytes(path) == "中文한\r\n");
  }

  // A click on the status bar's encoding with the real menu: the popup opens over the
  // button and the item picked saves the document in that encoding. .ci/checks.d runs this
  // under Xvfb with a window manager as well.
  void statusBarClickSavesInPickedEncoding() {
    QTemporaryDir dir;
    FGlobals.reset(); // the editor makes globals of its own
    StartEditor(dir);
    const std::shared_ptr<void> stop(nullptr, [](void *) { StopEditor(); });
    // Replaces the scripted answers with the real dialogs, so the click below opens an actual
    // popup.
    delete GInterActive;
    GInterActive = new TynxInterActive(MainForm);
    // The button needs a place on the screen before a click can open a menu over it.
    QVERIFY(QTest::qWaitForWindowExposed(MainForm));
    const QString path = dir.filePath(QStringLiteral("note.txt"));
    WriteBytes(path, Enc(KChinese, TCodePage::Gbk));
    MainForm->OpenFiles({QFile::encodeName(path).toStdString()});
    QCOMPARE(ShownEncoding(), QStringLiteral("GB18030"));
    QString shownOver;
    // Queued before the click, because the click does not return while the menu is open. The timer
    // may fire before the popup is up, so the handler waits for it.
    QTimer::singleShot(0, MainForm, [&] {
      QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
      auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
      // bottom() is the last pixel row inside the menu. One row of overlap is allowed: with the
      // button's top at 150, a bottom of 151 still counts as above.
      shownOver = menu->geometry().bottom() <= MainForm->StatusEncoding->mapToGlobal(QPoint(0, 0)).y() + 1
                      ? QStringLiteral("above")
                      : QStringLiteral("elsewhere");
      auto *save = menu->findChild<QMenu *>(QStringLiteral("menu_saveencoding"));
      for (QAction *a : save->actions())
        if (a->text() == QLatin1String("UTF-8"))
          a->trigger();
      // Triggering an action from code leaves the popup open; closing it lets the click return.
      menu->close();
    });
    QTest::mouseClick(MainForm->StatusEncoding, Qt::LeftButton);
    QTRY_COMPARE(ShownEncoding(), QStringLiteral("UTF-8"));
    QCOMPARE(shownOver, QStringLiteral("above"));
    QVERIFY(ReadBytes(path) == Enc(KChinese, TCodePage::Utf8));
  }

  // The real menu: what is offered and checked, and the item picked is the answer.
  void encodingMenuOffersEveryEncoding() {
    TynxInterActive inter(nullptr);
    QWidget anchor;
    anchor.show();
    QStringList reopenItems, saveItems, checked;
    // Starts as true so that the check below fails if the handler did not run.
    bool reopenEnabled = true;
    // ChooseEncoding() blocks while its menu is open, so the handler that inspects the menu must
    // be queued beforehand.
    QTimer::singleShot(0, &anchor, [&] {
      auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
      QVERIFY(menu);
      auto *reopen = menu->findChild<QMenu *>(QStringLiteral("menu_reopenencoding"));
      auto *save = menu->findChild<QMenu *>(QStringLiteral("menu_saveencoding"));
      QVERIFY(reopen && save);
      reopenEnabled = reopen->isEnabled();
      for (QAction *a : reopen->actions())
        reopenItems << a->text();
      for (QAction *a : save->actions()) {
        saveItems << a->text();
        if (a->isChecked())
          checked << a->text();
      }
      // The third item is the one expected to come back as UTF-16 LE. It is triggered after the
      // check marks have been read, so picking it cannot affect them.
      save->actions().at(2)->trigger();
      menu->close();
    });
    const auto choice = inter.ChooseEncoding(&anchor, {TCodePage::Big5, false}, false);
    QVERIFY(!reopenEnabled);
    QCOMPARE(checked, QStringList{QStringLiteral("Big5")});
    QCOMPARE(saveItems.size(), qsizetype(KnownEncodings().size()));
    // Reopening needs no separate entry for the mark, since a mark in the file is recognised when
    // it is opened.
    QVERIFY(!reopenItems.contains(QStringLiteral("UTF-8 with BOM")));
    QVERIFY(reopenItems.contains(QStringLiteral("Windows-1252")));
    QVERIFY(choice);
    QCOMPARE(choice->FAction, TAction::Save);
    QCOMPARE(EncodingName(choice->FEncoding), QStringLiteral("UTF-16 LE"));
    // Names must lead back to the same encoding, mark included, so UTF-8 with and without one need
    // different names.
    for (const TDocEncoding &e : KnownEncodings())
      QCOMPARE(EncodingFromName(EncodingName(e)), std::optional<TDocEncoding>(e));
  }
};

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included at the
// end.
QTEST_MAIN(TestEncoding)
#include "tst_encoding.moc"
