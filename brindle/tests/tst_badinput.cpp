// Hostile and unusual files opened through the Open command: what the user sees, that
// nothing crashes or hangs, and that saving without an edit writes back the very same
// bytes, line breaks written as CR LF.
#include <QApplication>
#include <QTabWidget>
#include <QtTest>

#include <sys/stat.h>

#include "FaultHarness.h"
#include "GlobalObject.h"
#include "MultiLan.h"
#include "TestSupport.h"
#include "TextView.h"
#include "UMainForm.h"
#include "WorkSpace.h"
#include "WorkSpaceMgr.h"

namespace {

enum class TBig { None, LongLine, Huge };

// Every line break (CR LF, lone CR, lone LF) as CR LF: the one change a save makes.
std::string CrLf(const std::string &in) {
  std::string out;
  out.reserve(in.size() + in.size() / 16);
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\r') {
      out += "\r\n";
      if (i + 1 < in.size() && in[i + 1] == '\n')
        ++i;
    } else if (in[i] == '\n') {
      out += "\r\n";
    } else {
      out += in[i];
    }
  }
  return out;
}

std::string BigContent(TBig big) {
  if (big == TBig::LongLine) {
    std::string s;
    s.reserve(2 * 1024 * 1024 + 16);
    while (s.size() < 2 * 1024 * 1024)
      s += "one long line \xE4\xB8\x80\xE8\xA1\x8C ";
    return s;
  }
  // 100 MB in lines of 100 bytes, CR LF.
  std::string line(98, 'x');
  for (int i = 0; i < 98; i += 10)
    line[std::size_t(i)] = char('0' + (i / 10));
  line += "\r\n";
  std::string s;
  s.reserve(100 * 1024 * 1024);
  while (s.size() + line.size() <= 100 * 1024 * 1024)
    s += line;
  return s;
}

QString Shown(const TTextView *view) { return view->toPlainText(); }

} // namespace

Q_DECLARE_METATYPE(TBig)
Q_DECLARE_METATYPE(TCodePage)

class TestBadInput : public QObject {
  Q_OBJECT
private slots:
  void init();
  void cleanup();

  void openAndSaveUnchanged_data();
  void openAndSaveUnchanged();
  void unreadableFile();

private:
  TMainForm &F() { return *MainForm; }
  TScriptedInterActive &Inter() { return *FInter; }
  TTextView *ActiveControl() { return ActiveEditorControl(); }

  std::unique_ptr<QTemporaryDir> FTmp;
  TScriptedInterActive *FInter = nullptr;
};

void TestBadInput::init() {
  FTmp = std::make_unique<QTemporaryDir>();
  QVERIFY(FTmp->isValid());
  FInter = StartEditor(*FTmp);
  QVERIFY(QTest::qWaitForWindowExposed(&F()));
}

void TestBadInput::cleanup() {
  StopEditor();
  FInter = nullptr;
  FTmp.reset();
  SetProcessCodePage(TCodePage::Utf8);
}


void TestBadInput::openAndSaveUnchanged_data() {
  QTest::addColumn<TCodePage>("cp");
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<TBig>("big");
  QTest::addColumn<QString>("shown"); // the document's lines joined by \n; unchecked for big files

  auto esc = [](std::initializer_list<int> bytes) {
    QString s;
    for (int b : bytes)
      s += QChar(char16_t(0xDC00 + b));
    return s;
  };
  const TCodePage u8 = TCodePage::Utf8, gbk = TCodePage::Gbk;
  QTest::newRow("empty file") << u8 << QByteArray() << TBig::None << QString();
  QTest::newRow("binary with NUL bytes") << u8 << QByteArray("\x00\x01\x02" "abc\x00\x7f\n\x00", 10) << TBig::None
                                         << QStringLiteral("\u0000\u0001\u0002abc\u0000\u007f\n") + QChar(0);
  QTest::newRow("invalid GBK") << gbk << QByteArray("a\x81\x30\xff\xd6\xd0\x80z\x81")
                               << TBig::None
                               << QStringLiteral("a") + esc({0x81}) + QStringLiteral("0") + esc({0xff}) +
                                      QStringLiteral("\u4e2d") + esc({0x80}) + QStringLiteral("z") + esc({0x81});
  QTest::newRow("invalid UTF-8") << u8 << QByteArray("a\xc3(\xff\xe6\x96\r\n\xed\xa0\x80\xe6\x96\x87") << TBig::None
                                 << QStringLiteral("a") + esc({0xc3}) + QStringLiteral("(") + esc({0xff, 0xe6, 0x96}) +
                                        QStringLiteral("\n") + esc({0xed, 0xa0, 0x80}) + QStringLiteral("\u6587");
  // A byte-order mark decides the document's encoding and stays out of its text.
  QTest::newRow("UTF-8 byte-order mark") << u8 << QByteArray("\xef\xbb\xbfhello\r\nworld") << TBig::None
                                         << QStringLiteral("hello\nworld");
  QTest::newRow("UTF-16 byte-order mark") << u8 << QByteArray("\xff\xfeh\x00i\x00", 6) << TBig::None
                                          << QStringLiteral("hi");
  QTest::newRow("UTF-16 with a line break") << u8 << QByteArray("\xff\xfeh\x00\n\x00i\x00", 8) << TBig::None
                                            << QStringLiteral("h\ni");
  QTest::newRow("mixed CR, LF and CR LF") << u8 << QByteArray("a\rb\nc\r\nd\n\re\r") << TBig::None
                                          << QStringLiteral("a\nb\nc\nd\n\ne\n");
  QTest::newRow("characters the control would alter")
      << u8 << QByteArray("no\xc2\xa0" "break\xe2\x80\xa8line\xe2\x80\xa9para") << TBig::None
      // A paragraph separator would become a line break: it shows as its three bytes.
      << QStringLiteral("no\u00a0break\u2028line") + esc({0xe2, 0x80, 0xa9}) + QStringLiteral("para");
  QTest::newRow("2 MB single line") << u8 << QByteArray() << TBig::LongLine << QString();
  QTest::newRow("100 MB file") << u8 << QByteArray() << TBig::Huge << QString();
}

void TestBadInput::openAndSaveUnchanged() {
  QFETCH(TCodePage, cp);
  QFETCH(QByteArray, bytes);
  QFETCH(TBig, big);
  QFETCH(QString, shown);
  SetProcessCodePage(cp);
  const std::string content = big == TBig::None ? bytes.toStdString() : BigContent(big);
  const QString path = FTmp->filePath(QStringLiteral("input.txt"));
  WriteBytes(path, content);
  QCOMPARE(QFileInfo(path).size(), qint64(content.size()));

  Inter().FOpenAnswer = std::vector<AnsiString>{path.toStdString()};
  F().menu_openClick();
  QVERIFY(Inter().FMessages.empty());
  QCOMPARE(GWorkSpaceMgr->GetCount(), 1);
  const TTextView *doc = ActiveControl();
  switch (big) {
  case TBig::None:
    QCOMPARE(Shown(doc), shown);
    break;
  case TBig::LongLine:
    QCOMPARE(doc->lineCount(), 1);
    QVERIFY(!GWorkSpaceMgr->GetActiveWorkSpace()->GetWordWrap()); // long lines stay cheap to lay out
    break;
  case TBig::Huge:
    QCOMPARE(doc->lineCount(), int(content.size() / 100) + 1);
    QCOMPARE(doc->Store().LineText(0), QString::fromStdString(content.substr(0, 98)));
    break;
  }
  QVERIFY(GWorkSpaceMgr->GetActiveWorkSpace()->IsSaved());

  QFile::remove(path); // the save must write every byte, not leave the old file
  F().menu_saveClick();
  QVERIFY(Inter().FMessages.empty());
  const std::string saved = ReadBytes(path);
  // A UTF-16 document writes its line breaks as UTF-16 units.
  const std::string want = content.rfind("\xff\xfe", 0) == 0
                               ? "\xff\xfe" + QStringToAnsi(QString(Shown(doc)).replace(u'\n', QLatin1String("\r\n")),
                                                          TCodePage::Utf16Le)
                               : CrLf(content);
  QCOMPARE(saved.size(), want.size());
  QVERIFY(saved == want);

  // The program goes on: a new document, typed into and closed without saving.
  F().menu_newClick();
  QCOMPARE(GWorkSpaceMgr->GetCount(), 2);
}

void TestBadInput::unreadableFile() {
  FAULT_RUN_ROW_IN_CHILD(TFaultWrap::Nobody, FTmp->path());
  if (::geteuid() == 0)
    QSKIP("root reads any file; run as a user");
  const QString path = FTmp->filePath(QStringLiteral("secret.txt"));
  WriteBytes(path, "secret");
  QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0), 0);
  Inter().FOpenAnswer = std::vector<AnsiString>{path.toStdString()};
  F().menu_openClick();
  QCOMPARE(Inter().FMessages.size(), std::size_t(1));
  QCOMPARE(Inter().FMessages[0].FText, FormatMsg(SOpenFailed, path.toStdString()));
  QCOMPARE(Inter().FMessages[0].FFlags, 16);
  QCOMPARE(GWorkSpaceMgr->GetCount(), 0);
  ::chmod(QFile::encodeName(path).constData(), 0600);
  QCOMPARE(ReadBytes(path), std::string("secret"));
}

QTEST_MAIN(TestBadInput)
#include "tst_badinput.moc"
