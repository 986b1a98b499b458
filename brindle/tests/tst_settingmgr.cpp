#include <QtTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "SettingMgr.h"
#include "ynxPublic.h"

namespace {

QByteArray ReadAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

const QByteArray kDefaults = "[Editor]\nFontName=Comic Sans MS\nFontSize=10\nFontColor=0\n";

} // namespace

class TestSettingMgr : public QObject {
  Q_OBJECT
private slots:
  void init();
  void cleanup() { SetProcessCodePage(TCodePage::Utf8); }
  void appPath();
  void noFileGivesDefaultsAndIsWrittenAtEnd();
  void readValues_data();
  void readValues();
  void writeKeepsOtherLines();
  void autoSave_data();
  void autoSave();
  void styleIsNotStored();
  void failedWritesAreSilent();
  void processCodePage();

private:
  std::unique_ptr<QTemporaryDir> FDir;
  // The manager puts its file beside the executable; a base name that climbs from there
  // into the temporary directory keeps the test's files inside it.
  AnsiString Name() const {
    return QStringToAnsi(QDir(QCoreApplication::applicationDirPath()).relativeFilePath(FDir->filePath("brindle")));
  }
  QString Path() const { return FDir->filePath(QStringLiteral("brindle.ini")); }
};

void TestSettingMgr::init() {
  FDir = std::make_unique<QTemporaryDir>();
  QVERIFY(FDir->isValid());
}

void TestSettingMgr::appPath() {
  const AnsiString p = GetAppPath();
  QCOMPARE(p, GetAppPath());
  QVERIFY(!p.empty() && p.back() == '/');
  QCOMPARE(AnsiToQString(p), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
}

void TestSettingMgr::noFileGivesDefaultsAndIsWrittenAtEnd() {
  {
    TynxSettingMgr mgr(Name(), true);
    const TFont &f = mgr.GetFont();
    QCOMPARE(f.FName, QStringLiteral("Comic Sans MS"));
    QCOMPARE(f.FSize, 10);
    QCOMPARE(f.FColor, TColor(0));
    QVERIFY(!QFile::exists(Path()));
  }
  QCOMPARE(ReadAll(Path()), kDefaults);
}

void TestSettingMgr::readValues_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("size");
  QTest::addColumn<int>("color");
  const QString comic = QStringLiteral("Comic Sans MS");
  QTest::newRow("all set") << QByteArray("[Editor]\nFontName=Arial\nFontSize=12\nFontColor=255\n")
                           << QStringLiteral("Arial") << 12 << 255;
  QTest::newRow("other case") << QByteArray("[editor]\nFONTNAME=Arial\nfontsize=12\n") << QStringLiteral("Arial") << 12
                              << 0;
  QTest::newRow("size word") << QByteArray("[Editor]\nFontSize=twelve\n") << comic << 10 << 0;
  QTest::newRow("size 0x0C") << QByteArray("[Editor]\nFontSize=0x0C\n") << comic << 12 << 0;
  QTest::newRow("color $FF") << QByteArray("[Editor]\nFontColor=$FF\n") << comic << 10 << 255;
  QTest::newRow("system color") << QByteArray("[Editor]\nFontColor=$80000008\n") << comic << 10
                                << int(0x80000008u);
  QTest::newRow("color too big") << QByteArray("[Editor]\nFontColor=4294967296\n") << comic << 10 << 0;
  QTest::newRow("empty name keeps the font's default") << QByteArray("[Editor]\nFontName=\n") << TFont().FName << 10
                                                       << 0;
  QTest::newRow("size 0") << QByteArray("[Editor]\nFontSize=0\n") << comic << 10 << 0;
  QTest::newRow("size negative") << QByteArray("[Editor]\nFontSize=-12\n") << comic << 10 << 0;
  QTest::newRow("size 100000") << QByteArray("[Editor]\nFontSize=100000\n") << comic << 10 << 0;
  QTest::newRow("size 1638") << QByteArray("[Editor]\nFontSize=1638\n") << comic << 1638 << 0;
  QTest::newRow("size 1") << QByteArray("[Editor]\nFontSize=1\n") << comic << 1 << 0;
  QTest::newRow("empty file") << QByteArray() << comic << 10 << 0;
  QByteArray binary;
  for (int i = 0; i < 8192; ++i)
    binary.append(char((i * 131) & 0xFF));
  QTest::newRow("binary") << binary << comic << 10 << 0;
  QTest::newRow("long lines") << ("[Editor]\nFontName=" + QByteArray(1024 * 1024, 'A') + "\nFontSize=" +
                                  QByteArray(1024 * 1024, '1') + "\nFontColor=255\n")
                              << comic << 10 << 255;
  QTest::newRow("duplicates: first wins") << QByteArray("[Editor]\nFontSize=11\nFontSize=12\n[EDITOR]\nFontSize=13\n"
                                                        "FontColor=7\n[Editor]\nFontColor=8\n")
                                          << comic << 11 << 7;
}

void TestSettingMgr::readValues() {
  QFETCH(QByteArray, file);
  QFETCH(QString, name);
  QFETCH(int, size);
  QFETCH(int, color);
  QVERIFY(WriteAll(Path(), file));
  TynxSettingMgr mgr(Name(), false);
  QCOMPARE(mgr.GetFont().FName, name);
  QCOMPARE(mgr.GetFont().FSize, size);
  QCOMPARE(mgr.GetFont().FColor, TColor(color));
}

void TestSettingMgr::writeKeepsOtherLines() {
  QVERIFY(WriteAll(Path(), "; settings\r\n[Window]\r\nLeft=3\r\n\r\n[editor]\r\nfontsize = 9\r\nExtra=1\r\n"));
  {
    TynxSettingMgr mgr(Name(), true);
    TFont f = mgr.GetFont();
    f.FName = QStringLiteral("DejaVu Sans");
    f.FSize = 14;
    f.FColor = -2147483640;
    mgr.SetFont(f);
  }
  QCOMPARE(ReadAll(Path()), QByteArray("; settings\r\n[Window]\r\nLeft=3\r\n\r\n[editor]\r\nfontsize = 14\r\nExtra=1\r\n"
                                       "FontName=DejaVu Sans\r\nFontColor=-2147483640\r\n"));
  TynxSettingMgr again(Name(), false);
  QCOMPARE(again.GetFont().FName, QStringLiteral("DejaVu Sans"));
  QCOMPARE(again.GetFont().FSize, 14);
  QCOMPARE(again.GetFont().FColor, TColor(-2147483640));
}

void TestSettingMgr::autoSave_data() {
  QTest::addColumn<bool>("autoSave");
  QTest::newRow("on") << true;
  QTest::newRow("off") << false;
}

void TestSettingMgr::autoSave() {
  QFETCH(bool, autoSave);
  auto mgr = std::make_unique<TynxSettingMgr>(Name(), autoSave);
  TFont f = mgr->GetFont();
  f.FSize = 20;
  mgr->SetFont(f);
  QCOMPARE(mgr->GetFont().FSize, 20);
  QCOMPARE(QFile::exists(Path()), autoSave);
  if (autoSave)
    QVERIFY(ReadAll(Path()).contains("FontSize=20"));
  mgr.reset(); // the destructor writes whatever the flag says
  QVERIFY(ReadAll(Path()).contains("FontSize=20"));
}

void TestSettingMgr::styleIsNotStored() {
  TFont chosen;
  {
    TynxSettingMgr mgr(Name(), true);
    chosen = mgr.GetFont();
    chosen.FName = QStringLiteral("DejaVu Serif");
    chosen.FBold = true;
    chosen.FItalic = true;
    chosen.FCharset = 134;
    chosen.FColor = 255;
    mgr.SetFont(chosen);
    QCOMPARE(mgr.GetFont(), chosen); // every attribute during the run
  }
  TynxSettingMgr mgr(Name(), true);
  const TFont &f = mgr.GetFont();
  QCOMPARE(f.FName, chosen.FName);
  QCOMPARE(f.FSize, chosen.FSize);
  QCOMPARE(f.FColor, chosen.FColor);
  QVERIFY(!f.FBold);
  QVERIFY(!f.FItalic);
  QCOMPARE(f.FCharset, TFont().FCharset);
}

void TestSettingMgr::failedWritesAreSilent() {
  // Read-only file: nothing said, the file unchanged, the new font in memory.
  QVERIFY(WriteAll(Path(), kDefaults));
  QVERIFY(QFile::setPermissions(Path(), QFileDevice::ReadOwner));
  {
    TynxSettingMgr mgr(Name(), true);
    TFont f = mgr.GetFont();
    f.FSize = 30;
    mgr.SetFont(f);
    QCOMPARE(mgr.GetFont().FSize, 30);
  }
  QCOMPARE(ReadAll(Path()), kDefaults);
  QVERIFY(QFile::setPermissions(Path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  QVERIFY(QFile::remove(Path()));

  // The settings path is a directory.
  QVERIFY(QDir(FDir->path()).mkdir(QStringLiteral("brindle.ini")));
  {
    TynxSettingMgr mgr(Name(), true);
    QCOMPARE(mgr.GetFont().FSize, 10);
    TFont f = mgr.GetFont();
    f.FSize = 31;
    mgr.SetFont(f);
    QCOMPARE(mgr.GetFont().FSize, 31);
  }
  QVERIFY(QFileInfo(Path()).isDir());

  // A face name with a line break cannot be written without spoiling the file.
  QVERIFY(QDir(FDir->path()).rmdir(QStringLiteral("brindle.ini")));
  QVERIFY(WriteAll(Path(), kDefaults));
  {
    TynxSettingMgr mgr(Name(), false);
    TFont f = mgr.GetFont();
    f.FName = QStringLiteral("Bad\nFace");
    mgr.SetFont(f);
  }
  QCOMPARE(ReadAll(Path()), kDefaults);
}

void TestSettingMgr::processCodePage() {
  SetProcessCodePage(TCodePage::Gbk);
  QVERIFY(WriteAll(Path(), "[Editor]\nFontName=\xCB\xCE\xCC\xE5\n")); // GBK bytes of a face name
  {
    TynxSettingMgr mgr(Name(), false);
    QCOMPARE(mgr.GetFont().FName, QString::fromUtf8("宋体"));
  }
  QVERIFY(ReadAll(Path()).startsWith("[Editor]\nFontName=\xCB\xCE\xCC\xE5\n"));

  // A face name GBK cannot hold leaves the file as it was.
  {
    TynxSettingMgr mgr(Name(), true);
    TFont f = mgr.GetFont();
    f.FName = QString::fromUtf8("\xE2\x82\xA9");
    f.FSize = 40;
    mgr.SetFont(f);
    QCOMPARE(mgr.GetFont().FSize, 40);
  }
  QVERIFY(!ReadAll(Path()).contains("FontSize=40"));
}

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  TestSettingMgr t;
  return QTest::qExec(&t, argc, argv);
}

#include "tst_settingmgr.moc"
