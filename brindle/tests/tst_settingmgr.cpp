/*
 * Runs a settings manager against real files in a temporary directory and checks both the font it
 * hands out and the exact bytes it leaves on disk. Tests usually write a starting file, build a
 * manager on it, change the font through SetFont, and let a scope end so that the destructor
 * saves. A second manager on the same name then stands for the next start of the program. The code
 * page, environment variables and file permissions are state outside the manager, so tests that
 * change them depend on the order of their steps.
 */
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QStandardPaths>

#include "FaultHarness.h"
#include "SettingMgr.h"
#include "ynxPublic.h"

namespace {

// Opened without the Text flag, so line ends come back untouched and CRLF files can be compared
// byte for byte. A file that cannot be opened gives the same empty result as an empty one.
QByteArray ReadAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// WriteOnly truncates, so the file ends up holding just these bytes. A short write counts as
// failure.
bool WriteAll(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Serves both as the text expected from a first run and as the starting file for the failed-write
// checks. Key order and line ends matter, since it is compared whole.
const QByteArray kDefaults = "[Editor]\nFontName=Comic Sans MS\nFontSize=10\nFontColor=0\n";

} // namespace

// QtTest finds the private slots through the meta-object and fills each test's rows from the slot
// of the same name ending in _data. A failed QCOMPARE or QVERIFY returns from the current function
// at once, so steps after it do not run.
class TestSettingMgr : public QObject {
  Q_OBJECT
private slots:
  // Runs before each test row, not just each function, so no row sees a file left by another.
  void init();
  // The code page belongs to the process, so it is reset here rather than at the end of
  // processCodePage(), which a failed check would leave early.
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
  void unwritableFolderFallsBack_data();
  void unwritableFolderFallsBack();
  void defaultFaceIsReadable_data();
  void defaultFaceIsReadable();

private:
  std::unique_ptr<QTemporaryDir> FDir;
  // The manager puts its file beside the executable; a base name that climbs from there
  // into the temporary directory keeps the test's files inside it.
  AnsiString Name() const {
    // With the executable in /a/b and the directory /tmp/t, this gives ../../tmp/t/brindle. The
    // manager adds .ini itself, which is why Path() has the suffix and this name does not.
    return QStringToAnsi(QDir(QCoreApplication::applicationDirPath()).relativeFilePath(FDir->filePath("brindle")));
  }
  QString Path() const { return FDir->filePath(QStringLiteral("brindle.ini")); }
};

// Assigning the new directory destroys the previous one together with its files.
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
    // The reference points into the manager, so it must not be used after this scope.
    const TFont &f = mgr.GetFont();
    QCOMPARE(f.FName, QStringLiteral("Comic Sans MS"));
    QCOMPARE(f.FSize, 10);
    QCOMPARE(f.FColor, TColor(0));
    QVERIFY(!QFile::exists(Path()));
  }
  // The manager is gone by now: its destructor wrote the file although SetFont was never called.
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
  // Numbers may be hexadecimal, with 0x here or $ in the colour rows: 0x0C is 12 and $FF is 255.
  QTest::newRow("size 0x0C") << QByteArray("[Editor]\nFontSize=0x0C\n") << comic << 12 << 0;
  QTest::newRow("color $FF") << QByteArray("[Editor]\nFontColor=$FF\n") << comic << 10 << 255;
  // The top bit is set, so the 32-bit value is negative as an int: 0x80000008 is -2147483640.
  QTest::newRow("system color") << QByteArray("[Editor]\nFontColor=$80000008\n") << comic << 10
                                << int(0x80000008u);
  // 4294967296 is 2^32, one more than 32 bits can hold. It must give the default, not wrap round.
  QTest::newRow("color too big") << QByteArray("[Editor]\nFontColor=4294967296\n") << comic << 10 << 0;
  QTest::newRow("empty name keeps the font's default") << QByteArray("[Editor]\nFontName=\n") << TFont().FName << 10
                                                       << 0;
  // Sizes out of range fall back to 10 instead of being clamped to the nearest limit. The rows for
  // 1 and 1638 show sizes that must still be accepted.
  QTest::newRow("size 0") << QByteArray("[Editor]\nFontSize=0\n") << comic << 10 << 0;
  QTest::newRow("size negative") << QByteArray("[Editor]\nFontSize=-12\n") << comic << 10 << 0;
  QTest::newRow("size 100000") << QByteArray("[Editor]\nFontSize=100000\n") << comic << 10 << 0;
  QTest::newRow("size 1638") << QByteArray("[Editor]\nFontSize=1638\n") << comic << 1638 << 0;
  QTest::newRow("size 1") << QByteArray("[Editor]\nFontSize=1\n") << comic << 1 << 0;
  QTest::newRow("empty file") << QByteArray() << comic << 10 << 0;
  QByteArray binary;
  // 131 is odd, so every run of 256 steps yields each byte value once; 8192 steps give 32 such
  // runs, with zero bytes and line breaks among them.
  for (int i = 0; i < 8192; ++i)
    binary.append(char((i * 131) & 0xFF));
  QTest::newRow("binary") << binary << comic << 10 << 0;
  // The oversized name and number are each dropped for their defaults, yet the colour on the line
  // after them must still be read.
  QTest::newRow("long lines") << ("[Editor]\nFontName=" + QByteArray(1024 * 1024, 'A') + "\nFontSize=" +
                                  QByteArray(1024 * 1024, '1') + "\nFontColor=255\n")
                              << comic << 10 << 255;
  // Sections whose names differ only in case count as one, and the first value of each key wins.
  // Size is 11 from the first section; colour is 7 because that section has none and the second is
  // next.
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
  // Mixed case, spaces round the equals sign, CRLF and a foreign section are all things a save has
  // to preserve. FontName and FontColor are left out so that they must be added.
  QVERIFY(WriteAll(Path(), "; settings\r\n[Window]\r\nLeft=3\r\n\r\n[editor]\r\nfontsize = 9\r\nExtra=1\r\n"));
  {
    TynxSettingMgr mgr(Name(), true);
    TFont f = mgr.GetFont();
    f.FName = QStringLiteral("DejaVu Sans");
    f.FSize = 14;
    f.FColor = -2147483640;
    mgr.SetFont(f);
  }
  // The existing size line changes only in its value, from 9 to 14, keeping its spelling and
  // spacing. The missing keys go at the end of the section, after Extra, with the file's own line
  // ends.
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
  // Held by pointer so that the test can choose the moment the destructor runs.
  auto mgr = std::make_unique<TynxSettingMgr>(Name(), autoSave);
  TFont f = mgr->GetFont();
  f.FSize = 20;
  mgr->SetFont(f);
  QCOMPARE(mgr->GetFont().FSize, 20);
  // Checked straight after SetFont: with the flag on the file is there already, with it off
  // nothing has been written yet.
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
  // A fresh manager knows only what the file holds, which is name, size and colour; the other
  // attributes must return to their defaults.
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
    // The change must hold in memory even though it could not be saved.
    QCOMPARE(mgr.GetFont().FSize, 30);
  }
  QCOMPARE(ReadAll(Path()), kDefaults);
  QVERIFY(QFile::setPermissions(Path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  QVERIFY(QFile::remove(Path()));

  // The settings path is a directory.
  QVERIFY(QDir(FDir->path()).mkdir(QStringLiteral("brindle.ini")));
  {
    // With a directory at the settings path there is nothing to read, so the defaults apply as if
    // no file existed.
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
    // Automatic saving is off here, so the destructor's write is the one being tested.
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
  // The name must be written back in the code page it was read in. Only the start is compared,
  // because the destructor may add the missing keys after it.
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
  // The size alone could have been written, but a name that cannot be encoded holds back the whole
  // save, so the file never has a new size beside an old name.
  QVERIFY(!ReadAll(Path()).contains("FontSize=40"));
}

void TestSettingMgr::unwritableFolderFallsBack_data() {
  QTest::addColumn<bool>("folderWritable");
  QTest::addColumn<bool>("fileThere");   // a settings file beside the executable, size 13
  QTest::addColumn<bool>("xdgSet");      // XDG_CONFIG_HOME, else the default ~/.config
  QTest::addColumn<bool>("beside");      // where the settings end up
  QTest::newRow("writable folder") << true << false << true << true;
  QTest::newRow("read-only folder") << false << false << true << false;
  QTest::newRow("read-only folder, default config home") << false << false << false << false;
  // A file there gives the start values; replacing it needs the folder.
  QTest::newRow("read-only folder, file there") << false << true << true << false;
}

// An installed program's folder cannot be written: the settings go to the user's
// configuration folder instead, and come back from there at the next start.
void TestSettingMgr::unwritableFolderFallsBack() {
  // Root writes anywhere, so a child runs the row as an unprivileged user.
  FAULT_RUN_ROW_IN_CHILD(TFaultWrap::Nobody, FDir->path());
  QFETCH(bool, folderWritable);
  QFETCH(bool, fileThere);
  QFETCH(bool, xdgSet);
  QFETCH(bool, beside);
  // Created after the switch to the child, so the process running the row owns the tree and may
  // change its permissions.
  QTemporaryDir root;
  QVERIFY(root.isValid());
  const QString exeDir = root.filePath(QStringLiteral("bin"));
  QVERIFY(QDir().mkpath(exeDir));
  const QString besidePath = exeDir + QLatin1String("/brindle.ini");
  const QByteArray besideText = "[Editor]\nFontName=DejaVu Serif\nFontSize=13\n";
  if (fileThere)
    QVERIFY(WriteAll(besidePath, besideText));
  // Read and execute still let the manager open a file in the folder, but not create or replace
  // one. This has to follow the write of the starting file above.
  if (!folderWritable)
    QVERIFY(QFile::setPermissions(exeDir, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  // Set in every row, so that the default configuration folder also lies inside the temporary tree
  // and not in a real home.
  qputenv("HOME", root.filePath(QStringLiteral("home")).toLocal8Bit());
  if (xdgSet)
    qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toLocal8Bit());
  else
    qunsetenv("XDG_CONFIG_HOME");
  // None of the folders on this path are created by the test, so the manager has to make them
  // itself.
  const QString userPath =
      root.filePath(xdgSet ? QStringLiteral("config/brindle/brindle.ini") : QStringLiteral("home/.config/brindle/brindle.ini"));
  const AnsiString name = QStringToAnsi(
      QDir(QCoreApplication::applicationDirPath()).relativeFilePath(exeDir + QLatin1String("/brindle")));
  {
    TynxSettingMgr mgr(name, true);
    QCOMPARE(mgr.GetFont().FSize, fileThere ? 13 : 10);
    TFont f = mgr.GetFont();
    f.FName = QStringLiteral("DejaVu Sans Mono");
    f.FSize = 21;
    mgr.SetFont(f);
  }
  const QString used = beside ? besidePath : userPath;
  QVERIFY2(ReadAll(used).contains("FontName=DejaVu Sans Mono"), qPrintable(used));
  // Just one place may receive the new settings: a file beside the executable keeps its old text,
  // and where there was none, the place not used must stay empty.
  if (fileThere)
    QCOMPARE(ReadAll(besidePath), besideText); // left as it was
  else
    QCOMPARE(QFile::exists(beside ? userPath : besidePath), false);
  // When both files exist the user's copy has to win: size 21 is expected here, not the 13 beside
  // the executable.
  TynxSettingMgr again(name, false);
  QCOMPARE(again.GetFont().FName, QStringLiteral("DejaVu Sans Mono"));
  QCOMPARE(again.GetFont().FSize, 21);
  // The temporary tree can only be deleted once its folder is writable again.
  QFile::setPermissions(exeDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void TestSettingMgr::defaultFaceIsReadable_data() {
  QTest::addColumn<bool>("withoutAlias");
  QTest::newRow("as the system is set up") << false;
  // Without the alias its package gives fontconfig, the program's own mapping must do.
  QTest::newRow("without the system's alias") << true;
}

// The default face is rarely installed; the text is drawn in its look-alike.
void TestSettingMgr::defaultFaceIsReadable() {
  QFETCH(bool, withoutAlias);
  if (!QFontDatabase::families().contains(QStringLiteral("Comic Neue")))
    QSKIP("Comic Neue is not installed (Debian: fonts-comic-neue, which install-deps.sh brings)");
  // The parent prepares the set-up and starts this same row in a child; there FaultIsChild() is
  // true, so the child goes on to the checks at the end. A new process is needed because
  // fontconfig has already loaded its rules in this one.
  if (withoutAlias && !FaultIsChild()) {
    // A fontconfig set-up like the system's, less every rule that names the default face.
    const QString system = QStringLiteral("/etc/fonts/fonts.conf");
    if (!QFile::exists(system))
      QSKIP("no /etc/fonts/fonts.conf to start from");
    const QString rules = FDir->filePath(QStringLiteral("conf.d"));
    QVERIFY(QDir().mkpath(rules));
    // Links keep the original file names, since fontconfig reads the rules in the order of their
    // names.
    for (const QFileInfo &rule : QDir(QStringLiteral("/etc/fonts/conf.d")).entryInfoList({QStringLiteral("*.conf")}))
      if (!ReadAll(rule.absoluteFilePath()).contains("Comic Sans"))
        QVERIFY(QFile::link(rule.absoluteFilePath(), rules + QLatin1Char('/') + rule.fileName()));
    QByteArray conf = ReadAll(system);
    // replace() does nothing when the text is absent, so a differently written system file must
    // fail here instead of leaving its include in place.
    QVERIFY(conf.contains("<include ignore_missing=\"yes\">conf.d</include>"));
    conf.replace("<include ignore_missing=\"yes\">conf.d</include>",
                 "<include ignore_missing=\"yes\">" + QFile::encodeName(rules) + "</include>");
    const QString confFile = FDir->filePath(QStringLiteral("fonts.conf"));
    QVERIFY(WriteAll(confFile, conf));
    const QByteArray old = qgetenv("FONTCONFIG_FILE");
    qputenv("FONTCONFIG_FILE", QFile::encodeName(confFile));
    const TFaultChildResult child = FaultRunRowInChild(TFaultWrap::None, FDir->path());
    qputenv("FONTCONFIG_FILE", old);
    // The child's skip or failure is reported as this row's own result.
    if (!child.FSkip.isEmpty())
      QSKIP(qPrintable(child.FSkip));
    QVERIFY2(child.FFail.isEmpty(), qPrintable(child.FFail));
    // The parent must not go on to the checks below, as its own fontconfig still has the system's
    // rules.
    return;
  }
  TynxSettingMgr mgr(Name(), false);
  // The setting keeps the requested name; the substitution happens only when the font is resolved
  // for drawing.
  QCOMPARE(mgr.GetFont().FName, QStringLiteral("Comic Sans MS"));
  // QFontInfo tells which font was really matched, whereas QFont would just repeat the family
  // asked for.
  const QFontInfo used(mgr.GetFont().ToQFont());
  QCOMPARE(used.family(), QStringLiteral("Comic Neue"));
  QVERIFY(!used.italic());
}

// The application object has to exist before the tests, which ask for the executable's folder and
// the font database. The exit code is the number of failed tests, so zero means success.
int main(int argc, char **argv) {
  QGuiApplication app(argc, argv);
  TestSettingMgr t;
  return QTest::qExec(&t, argc, argv);
}

#include "tst_settingmgr.moc"
