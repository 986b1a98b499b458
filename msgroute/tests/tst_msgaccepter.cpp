/*
 * Checks how message records are built, read back and routed to handlers. The routing tests make a
 * record, pass it to Dispatch on a recording accepter and compare the texts collected in FShown
 * with the expected sentence and description. The others examine the record's bytes or the derived
 * title directly. The process code page is shared state, so a test that needs a particular page
 * switches it through a scope object before converting text.
 */
#include <QtTest>

#include "CodePage.h"
#include "MsgAccepter.h"

#include <cstring>
#include <string>

Q_DECLARE_METATYPE(TCodePage)

namespace {
const QString S2000 = QStringLiteral("嗨，我收到了编号为 2000 的消息，它的描述是：");
const QString S2002 = QStringLiteral("嗨，我收到了编号为 2002 的消息，它的描述是：");
const QString SUnknown = QStringLiteral("嗨，这个消息我不认识，无法接收，它的描述是：");
const QString S2001Own = QStringLiteral("own 2001: ");

// Keeps what the handlers would show instead of opening a modal box.
class TRecordingAccepter : public TMsgAccepter {
public:
  QStringList FShown;

protected:
  // Replacing this last step alone leaves the real table, handlers and decoding under test.
  void ShowText(const QString &text) override { FShown << text; }
};

// A subclass whose own table holds 2001.
class TAccepter2001 : public TRecordingAccepter {
public:
  static const TMessageTable &ClassMessageTable() {
    static constexpr TMessageEntry Entries[] = {MessageEntry<2001, &TAccepter2001::HandleMsg2001>};
    // TRecordingAccepter declares no table of its own, so ClassMessageTable looked up in it is the
    // one from TMsgAccepter, which holds 2000 and 2002.
    static constexpr TMessageTable Table = MessageTableOf<TAccepter2001, TRecordingAccepter>(Entries);
    return Table;
  }

protected:
  const TMessageTable &MessageTable() const override { return ClassMessageTable(); }
  void HandleMsg2001(TNumberedMsg &message) { FShown << S2001Own + AnsiToQString(MsgDescription(message)); }
};

// Switches the process code page for one test and puts the old one back.
class TCodePageScope {
public:
  // FOld is initialised before the body runs, so it holds the earlier page. The destructor puts it
  // back even when a failed QCOMPARE returns from the test early.
  explicit TCodePageScope(TCodePage cp) : FOld(ProcessCodePage()) { SetProcessCodePage(cp); }
  ~TCodePageScope() { SetProcessCodePage(FOld); }

private:
  TCodePage FOld;
};
} // namespace

class TestMsgAccepter : public QObject {
  Q_OBJECT
private slots:
  void route_data();
  void route();
  void derivedTableKeepsInherited_data();
  void derivedTableKeepsInherited();
  void description_data();
  void description();
  void onlyLengthBytesAreRead();
  void chineseDescription_data();
  void chineseDescription();
  void makeCutsAtWholeCharacter_data();
  void makeCutsAtWholeCharacter();
  void defaultTitle_data();
  void defaultTitle();
};

void TestMsgAccepter::route_data() {
  QTest::addColumn<quint32>("number");
  QTest::addColumn<QString>("sentence");
  QTest::newRow("2000") << 2000u << S2000;
  QTest::newRow("2001") << 2001u << SUnknown;
  QTest::newRow("2002") << 2002u << S2002;
  // The expected handler follows the low 16 bits of the number: 65536 + 2000 leaves 2000, and 5 *
  // 65536 + 2002 leaves 2002. By the same rule 65536 below leaves 0, which has no handler.
  QTest::newRow("65536+2000") << 65536u + 2000 << S2000;
  QTest::newRow("65536*5+2002") << 5 * 65536u + 2002 << S2002;
  QTest::newRow("0") << 0u << SUnknown;
  QTest::newRow("65536") << 65536u << SUnknown;
  // 0xC000 + 2000 is 51152, which fits in 16 bits and so stays different from 2000.
  QTest::newRow("0xC000+2000") << 0xC000u + 2000 << SUnknown;
  QTest::newRow("0xFFFF") << 0xFFFFu << SUnknown;
  QTest::newRow("1") << 1u << SUnknown;
}

void TestMsgAccepter::route() {
  QFETCH(quint32, number);
  QFETCH(QString, sentence);
  TRecordingAccepter accepter;
  TNumberedMsg message = MakeNumberedMsg(number, "desc");
  accepter.Dispatch(message);
  // Comparing the whole list also fails when nothing was shown or more than one text was.
  QCOMPARE(accepter.FShown, QStringList{sentence + "desc"});
}

void TestMsgAccepter::derivedTableKeepsInherited_data() {
  QTest::addColumn<quint32>("number");
  QTest::addColumn<QString>("sentence");
  QTest::newRow("2000 inherited") << 2000u << S2000;
  QTest::newRow("2001 own") << 2001u << S2001Own;
  QTest::newRow("2002 inherited") << 2002u << S2002;
  // The 16-bit rule must hold for the subclass's entry too: 65536 + 2001 leaves 2001.
  QTest::newRow("65536+2001 own") << 65536u + 2001 << S2001Own;
  QTest::newRow("2003 default") << 2003u << SUnknown;
  QTest::newRow("0xC000+2001 default") << 0xC000u + 2001 << SUnknown;
}

void TestMsgAccepter::derivedTableKeepsInherited() {
  QFETCH(quint32, number);
  QFETCH(QString, sentence);
  TAccepter2001 accepter;
  TNumberedMsg message = MakeNumberedMsg(number, "x");
  accepter.Dispatch(message);
  QCOMPARE(accepter.FShown, QStringList{sentence + "x"});
}

void TestMsgAccepter::description_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::newRow("empty") << QByteArray();
  QTest::newRow("Message 2000") << QByteArray("Message 2000");
  // Fills the text area to its last byte. The different first three bytes reveal a description
  // that starts at the wrong offset.
  QTest::newRow("255 bytes") << QByteArray(255, 'q').replace(0, 3, "abc");
}

void TestMsgAccepter::description() {
  QFETCH(QByteArray, bytes);
  const std::string_view text(bytes.constData(), std::size_t(bytes.size()));
  const TNumberedMsg message = MakeNumberedMsg(2000, text);
  QCOMPARE(int(message.MsgStr[0]), int(bytes.size()));
  QCOMPARE(MsgDescription(message), text);
  // 2001 has no handler in this class, so the loop covers the default handler as well as both
  // numbered ones.
  for (std::uint32_t number : {2000u, 2001u, 2002u}) {
    TRecordingAccepter accepter;
    TNumberedMsg m = MakeNumberedMsg(number, text);
    accepter.Dispatch(m);
    QCOMPARE(accepter.FShown.size(), 1);
    // The sentence alone for an empty description; otherwise every byte, directly after it.
    const QString &sentence = number == 2000 ? S2000 : number == 2002 ? S2002 : SUnknown;
    // The test bytes are all ASCII, so fromLatin1 gives the right characters whichever code page
    // is active.
    QCOMPARE(accepter.FShown.first(), sentence + QString::fromLatin1(bytes));
  }
}

void TestMsgAccepter::onlyLengthBytesAreRead() {
  TNumberedMsg message;
  // With no zero byte after the text, a reader that looked for a terminator instead of using the
  // length 3 would show trailing Z characters.
  std::memset(&message, 'Z', sizeof message);
  message.Msg = 2002;
  message.MsgStr[0] = 3;
  std::memcpy(message.MsgStr + 1, "abc", 3);
  TRecordingAccepter accepter;
  accepter.Dispatch(message);
  QCOMPARE(accepter.FShown, QStringList{S2002 + "abc"});
  // The record goes to the handler by address and comes back unchanged.
  QCOMPARE(message.MsgStr[4], std::uint8_t('Z'));
  QCOMPARE(message.Msg, 2002u);
}

void TestMsgAccepter::chineseDescription_data() {
  QTest::addColumn<TCodePage>("cp");
  QTest::newRow("gbk") << TCodePage::Gbk;
  QTest::newRow("utf8") << TCodePage::Utf8;
}

void TestMsgAccepter::chineseDescription() {
  // Description bytes are in the process code page; what is shown are their characters.
  QFETCH(TCodePage, cp);
  // Must come before QStringToAnsi below, which is called without a page; the record and its
  // display then use the same one.
  TCodePageScope scope(cp);
  const QString text = QStringLiteral("消息 2000 的描述");
  const AnsiString bytes = QStringToAnsi(text);
  // The text has five Chinese characters and six ASCII ones: 5 * 2 + 6 = 16 bytes in GBK, 5 * 3 +
  // 6 = 21 in UTF-8.
  QCOMPARE(bytes.size(), cp == TCodePage::Gbk ? std::size_t(16) : std::size_t(21));
  TRecordingAccepter accepter;
  TNumberedMsg message = MakeNumberedMsg(2000, bytes);
  accepter.Dispatch(message);
  QCOMPARE(accepter.FShown, QStringList{S2000 + text});
}

void TestMsgAccepter::makeCutsAtWholeCharacter_data() {
  QTest::addColumn<TCodePage>("cp");
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("length");
  QTest::newRow("ascii 300") << TCodePage::Utf8 << QString(300, 'a') << 255;
  // The GBK rows sit on either side of the limit: 253 + 2 = 255 just fits, while 254 + 2 = 256
  // does not, so the next row keeps 254.
  QTest::newRow("gbk fits") << TCodePage::Gbk << QString(253, 'a') + QStringLiteral("中") << 255;
  QTest::newRow("gbk half left out") << TCodePage::Gbk << QString(254, 'a') + QStringLiteral("中") << 254;
  // In UTF-8 the same character takes three bytes: 252 + 3 = 255 fits, but 253 + 3 = 256 leaves
  // only the 253 letters.
  QTest::newRow("utf8 fits") << TCodePage::Utf8 << QString(252, 'a') + QStringLiteral("中") << 255;
  QTest::newRow("utf8 part left out") << TCodePage::Utf8 << QString(253, 'a') + QStringLiteral("中") << 253;
  // 127 two-byte characters make 254 bytes; the one byte left cannot hold half of the next.
  QTest::newRow("chinese only gbk") << TCodePage::Gbk << QString(200, QChar(0x4E2D)) << 254;
}

void TestMsgAccepter::makeCutsAtWholeCharacter() {
  QFETCH(TCodePage, cp);
  QFETCH(QString, text);
  QFETCH(int, length);
  TCodePageScope scope(cp);
  const AnsiString bytes = QStringToAnsi(text);
  const TNumberedMsg message = MakeNumberedMsg(7, bytes);
  QCOMPARE(message.Msg, 7u);
  QCOMPARE(int(message.MsgStr[0]), length);
  // The kept bytes must be an unchanged prefix of the input, not merely the right number of bytes.
  QCOMPARE(MsgDescription(message), std::string_view(bytes).substr(0, std::size_t(length)));
  QVERIFY(text.startsWith(AnsiToQString(MsgDescription(message)))); // no half character
}

void TestMsgAccepter::defaultTitle_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("title");
  // The first letter stays as it is; only the letters after it are lowered.
  QTest::newRow("program") << "/opt/x/msgroute" << "msgroute";
  QTest::newRow("capitals") << "/opt/x/MsgRoute" << "Msgroute";
  // The extension is dropped before the case is changed, so only MSGROUTE is left to lower.
  QTest::newRow("extension") << "/opt/x/MSGROUTE.EXE" << "Msgroute";
  QTest::newRow("mixed") << "bin/msgRoute_Tst" << "msgroute_tst";
  QTest::newRow("relative") << "msgroute" << "msgroute";
  // The underscore counts as the first character, so the M after it is lowered.
  QTest::newRow("non-letter first") << "/x/_MsgRoute" << "_msgroute";
  // A path ending in a slash has no file name, so the title is empty.
  QTest::newRow("empty") << "/x/" << "";
}

void TestMsgAccepter::defaultTitle() {
  QFETCH(QString, path);
  QFETCH(QString, title);
  QCOMPARE(DefaultTitle(path), title);
}

QTEST_MAIN(TestMsgAccepter)
#include "tst_msgaccepter.moc"
