/*
 * Checks reading, integer parsing and rewriting of INI-style settings files, byte for byte,
 * including files that are malformed, huge, read-only or not regular files. Tests put raw bytes on
 * disk, open them with a TProfileFile, and look up or change a key. After a change UpdateFile must
 * be called, and its result tells whether the file was written. The outcome is then checked on the
 * raw bytes or through a second TProfileFile, so that values held by the first object cannot hide
 * a failed write.
 */
#include <QtTest>

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "ProfileFile.h"

namespace {

// A file that cannot be opened gives an empty array, just like an empty file, so a comparison with
// non-empty content fails in both cases.
QByteArray ReadAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opens without text translation, so line ends and NUL bytes reach the disk as given. Existing
// content is truncated, and a short write counts as failure.
bool WriteAll(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class TestProfileFile : public QObject {
  Q_OBJECT
private slots:
  // Qt Test runs this before each test function and each data row. Replacing FDir deletes the
  // previous folder, so no row sees a file left by another.
  void init();
  void readValues_data();
  void readValues();
  void parseInteger_data();
  void parseInteger();
  void writeKeepsOtherLines_data();
  void writeKeepsOtherLines();
  void badFiles_data();
  void badFiles();
  void failedWrites();
  void writeKeepsMode();
  void fifoDoesNotHang();

private:
  std::unique_ptr<QTemporaryDir> FDir;
  QString Path() const { return FDir->filePath(QStringLiteral("t.ini")); }
};

void TestProfileFile::init() {
  FDir = std::make_unique<QTemporaryDir>();
  QVERIFY(FDir->isValid());
}

void TestProfileFile::readValues_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<QByteArray>("section");
  QTest::addColumn<QByteArray>("key");
  QTest::addColumn<QByteArray>("expected");
  const QByteArray basic = "[Editor]\nFontName=Arial\n";
  QTest::newRow("plain") << basic << QByteArray("Editor") << QByteArray("FontName") << QByteArray("Arial");
  QTest::newRow("case") << basic << QByteArray("EDITOR") << QByteArray("fontname") << QByteArray("Arial");
  // Blanks around the section name, key and value are dropped, while the one inside "Arial Black"
  // stays.
  QTest::newRow("blanks") << QByteArray(" [ Editor ] \n\t FontName \t=  Arial Black  \n") << QByteArray("Editor")
                          << QByteArray("FontName") << QByteArray("Arial Black");
  QTest::newRow("crlf") << QByteArray("[Editor]\r\nFontName=Arial\r\n") << QByteArray("Editor")
                        << QByteArray("FontName") << QByteArray("Arial");
  // The default "<def>" occurs in none of the files, so getting it back proves that the key was
  // not found.
  QTest::newRow("missing key") << basic << QByteArray("Editor") << QByteArray("FontSize") << QByteArray("<def>");
  QTest::newRow("missing section") << basic << QByteArray("Other") << QByteArray("FontName") << QByteArray("<def>");
  // A key before the first header belongs to no section, and the following section must not pick
  // it up.
  QTest::newRow("key outside section") << QByteArray("FontName=X\n[Editor]\n") << QByteArray("Editor")
                                       << QByteArray("FontName") << QByteArray("<def>");
  QTest::newRow("other section's key") << QByteArray("[A]\nk=1\n[B]\nk=2\n") << QByteArray("b") << QByteArray("K")
                                       << QByteArray("2");
  QTest::newRow("comment") << QByteArray("[Editor]\n;FontName=X\n") << QByteArray("Editor")
                           << QByteArray("FontName") << QByteArray("<def>");
  // A key with nothing after the equals sign counts as found: the result is empty, not the
  // default.
  QTest::newRow("empty value") << QByteArray("[Editor]\nFontName=\n") << QByteArray("Editor")
                               << QByteArray("FontName") << QByteArray("");
  QTest::newRow("duplicate key: first") << QByteArray("[Editor]\nk=1\nk=2\n") << QByteArray("Editor")
                                        << QByteArray("k") << QByteArray("1");
  QTest::newRow("duplicate section: first") << QByteArray("[Editor]\nk=1\n[editor]\nk=2\n")
                                            << QByteArray("Editor") << QByteArray("k") << QByteArray("1");
  // The search does not end at the first section of that name. The first Editor has no k, so the
  // value 2 comes from the later one, whose name differs in case.
  QTest::newRow("duplicate section: later one") << QByteArray("[Editor]\na=1\n[X]\n[EDITOR]\nk=2\n")
                                                << QByteArray("Editor") << QByteArray("k") << QByteArray("2");
  QTest::newRow("no trailing newline") << QByteArray("[Editor]\nk=v") << QByteArray("Editor") << QByteArray("k")
                                       << QByteArray("v");
  // The line is split at its first equals sign, so the value "a=b" keeps the second.
  QTest::newRow("value with =") << QByteArray("[Editor]\nk=a=b\n") << QByteArray("Editor") << QByteArray("k")
                                << QByteArray("a=b");
}

void TestProfileFile::readValues() {
  QFETCH(QByteArray, file);
  QFETCH(QByteArray, section);
  QFETCH(QByteArray, key);
  QFETCH(QByteArray, expected);
  QVERIFY(WriteAll(Path(), file));
  const TProfileFile ini(Path());
  QCOMPARE(QByteArray::fromStdString(ini.ReadString(section.toStdString(), key.toStdString(), "<def>")), expected);
}

void TestProfileFile::parseInteger_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<bool>("ok");
  QTest::addColumn<int>("value");
  QTest::newRow("decimal") << QByteArray("12") << true << 12;
  QTest::newRow("negative") << QByteArray("-7") << true << -7;
  QTest::newRow("plus") << QByteArray("+7") << true << 7;
  QTest::newRow("0x") << QByteArray("0x0C") << true << 12;
  QTest::newRow("0X upper") << QByteArray("0XfF") << true << 255;
  QTest::newRow("dollar") << QByteArray("$FF") << true << 255;
  // Hex digits describe a 32-bit pattern, so a set top bit gives a negative int: $80000008 becomes
  // -2147483640, and eight F digits become -1.
  QTest::newRow("hex top bit") << QByteArray("$80000008") << true << int(0x80000008u);
  QTest::newRow("hex all ones") << QByteArray("0xFFFFFFFF") << true << -1;
  QTest::newRow("int max") << QByteArray("2147483647") << true << 2147483647;
  QTest::newRow("int min") << QByteArray("-2147483648") << true << int(-2147483647 - 1);
  // Decimal text must fit the int range, so this is one too many, although hex text may use the
  // full 32 bits.
  QTest::newRow("too big") << QByteArray("2147483648") << false << 0;
  // Needs 33 bits, one more than the pattern can hold.
  QTest::newRow("hex too big") << QByteArray("$100000000") << false << 0;
  // 5000 digits must be refused, not wrapped round to some int that looks valid.
  QTest::newRow("huge") << QByteArray(5000, '9') << false << 0;
  QTest::newRow("word") << QByteArray("twelve") << false << 0;
  QTest::newRow("trailing junk") << QByteArray("12pt") << false << 0;
  QTest::newRow("empty") << QByteArray("") << false << 0;
  QTest::newRow("sign only") << QByteArray("-") << false << 0;
  QTest::newRow("0x only") << QByteArray("0x") << false << 0;
  QTest::newRow("dollar only") << QByteArray("$") << false << 0;
  QTest::newRow("float") << QByteArray("1.5") << false << 0;
  QTest::newRow("inner blank") << QByteArray("1 2") << false << 0;
}

void TestProfileFile::parseInteger() {
  QFETCH(QByteArray, text);
  QFETCH(bool, ok);
  QFETCH(int, value);
  int v = 0;
  QCOMPARE(TProfileFile::ParseInteger(text.toStdString(), v), ok);
  // On failure just the return value is checked; the content of v is left open.
  if (ok)
    QCOMPARE(v, value);
}

void TestProfileFile::writeKeepsOtherLines_data() {
  QTest::addColumn<QByteArray>("before");
  QTest::addColumn<QByteArray>("after");
  // Writes FontSize=12 into Editor.
  QTest::newRow("missing file") << QByteArray() << QByteArray("[Editor]\nFontSize=12\n");
  // The line keeps its indent, the spelling of its key and the blanks around the equals sign; the
  // blanks after the old value go. Thus " fontsize = 5   " becomes " fontsize = 12", and comments
  // and lines that are no entries stay untouched.
  QTest::newRow("replace value, keep spelling")
      << QByteArray("; top\n\n[Other]\n  a = 1  \nno equals here\n[EDITOR]\n fontsize = 5   \nx=y\n# tail\n")
      << QByteArray("; top\n\n[Other]\n  a = 1  \nno equals here\n[EDITOR]\n fontsize = 12\nx=y\n# tail\n");
  QTest::newRow("crlf kept") << QByteArray("[Editor]\r\nFontSize=5\r\nZ=1\r\n")
                             << QByteArray("[Editor]\r\nFontSize=12\r\nZ=1\r\n");
  // A new key goes after the last non-blank line of its section, so the blank line before [Next]
  // still separates the two.
  QTest::newRow("add to section before blank")
      << QByteArray("[Editor]\nA=1\n\n[Next]\nB=2\n") << QByteArray("[Editor]\nA=1\nFontSize=12\n\n[Next]\nB=2\n");
  // The last line has no newline, so one is added first; otherwise the new text would run into
  // "A=1". A blank line then sets off the new section.
  QTest::newRow("add section") << QByteArray("[Other]\nA=1") << QByteArray("[Other]\nA=1\n\n[Editor]\nFontSize=12\n");
  // Added lines take over the CRLF ends the file already uses.
  QTest::newRow("add section crlf") << QByteArray("[Other]\r\nA=1\r\n")
                                    << QByteArray("[Other]\r\nA=1\r\n\r\n[Editor]\r\nFontSize=12\r\n");
  QTest::newRow("duplicate keys: first changed") << QByteArray("[Editor]\nFontSize=1\nFontSize=2\n")
                                                 << QByteArray("[Editor]\nFontSize=12\nFontSize=2\n");
  // When no section of that name has the key, it is added to the first one.
  QTest::newRow("section without key, twice")
      << QByteArray("[Editor]\nA=1\n[Editor]\nB=2\n") << QByteArray("[Editor]\nA=1\nFontSize=12\n[Editor]\nB=2\n");
  // The length is given because the data contains NUL bytes, at which a plain C string would end.
  const QByteArray binary("\x00\x01\xff\xfe[\x80\n\x00=\x00", 10);
  QTest::newRow("binary kept") << binary << (binary + "\n\n[Editor]\nFontSize=12\n");
}

void TestProfileFile::writeKeepsOtherLines() {
  QFETCH(QByteArray, before);
  QFETCH(QByteArray, after);
  if (!before.isNull())
    QVERIFY(WriteAll(Path(), before));
  TProfileFile ini(Path());
  ini.WriteInteger("Editor", "FontSize", 12);
  QVERIFY(ini.UpdateFile());
  QCOMPARE(ReadAll(Path()), after);
  QCOMPARE(TProfileFile(Path()).ReadInteger("Editor", "FontSize", 0), 12);
}

void TestProfileFile::badFiles_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<QByteArray>("after"); // null: the file with the new key after it
  QTest::newRow("empty") << QByteArray("") << QByteArray();
  QByteArray binary;
  for (int i = 0; i < 4096; ++i)
    binary.append(char((i * 7919) & 0xFF));
  QTest::newRow("binary") << binary << QByteArray();
  // Two million sevens are no int, so the read falls back to the default 10. The write then
  // replaces the whole value.
  QTest::newRow("long line") << (QByteArray("[Editor]\nFontSize=") + QByteArray(2 * 1024 * 1024, '7') + "\n")
                             << QByteArray("[Editor]\nFontSize=12\n");
  QTest::newRow("long key") << (QByteArray("[Editor]\n") + QByteArray(2 * 1024 * 1024, 'k') + "=1\n")
                            << QByteArray();
  QTest::newRow("no newline at all") << QByteArray(1024 * 1024, '[') << QByteArray();
  // The key goes under the first of 100000 equal headers, and the other 99999 follow unchanged.
  QTest::newRow("many sections") << QByteArray("[Editor]\n").repeated(100000)
                                 << ("[Editor]\nFontSize=12\n" + QByteArray("[Editor]\n").repeated(99999));
}

void TestProfileFile::badFiles() {
  QFETCH(QByteArray, file);
  QFETCH(QByteArray, after);
  QVERIFY(WriteAll(Path(), file));
  TProfileFile ini(Path());
  QCOMPARE(ini.ReadInteger("Editor", "FontSize", 10), 10);
  QCOMPARE(ini.ReadString("Editor", "FontName", "def"), AnsiString("def"));
  ini.WriteInteger("Editor", "FontSize", 12);
  QVERIFY(ini.UpdateFile());
  const QByteArray written = ReadAll(Path());
  // Null and empty arrays compare equal in Qt, so isNull is what tells "nothing given" apart.
  if (after.isNull())
    QVERIFY(written.startsWith(file)); // what was there stays
  else
    QVERIFY(written == after);
  QCOMPARE(TProfileFile(Path()).ReadInteger("Editor", "FontSize", 10), 12);
}

void TestProfileFile::failedWrites() {
  // A file too large to read is neither read nor overwritten.
  {
    QFile big(Path());
    QVERIFY(big.open(QIODevice::WriteOnly));
    QVERIFY(big.write("[Editor]\nFontSize=12\n") > 0);
    // One byte over the limit is the smallest size to be refused. The file still begins with
    // FontSize=12, so reading the default 10 shows that it was not parsed.
    QVERIFY(big.resize(TProfileFile::kMaxFileSize + 1));
  }
  TProfileFile large(Path());
  QCOMPARE(large.ReadInteger("Editor", "FontSize", 10), 10);
  large.WriteInteger("Editor", "FontSize", 20);
  QVERIFY(!large.UpdateFile());
  QCOMPARE(QFileInfo(Path()).size(), TProfileFile::kMaxFileSize + 1);
  QVERIFY(QFile::remove(Path()));

  // Read-only, whoever runs the program (root included).
  QVERIFY(WriteAll(Path(), "[Editor]\nFontSize=5\n"));
  // Root can open a file for writing whatever its mode, so a successful open is not enough for
  // UpdateFile; it must refuse because of the missing write permission.
  QVERIFY(QFile::setPermissions(Path(), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
  TProfileFile ro(Path());
  ro.WriteInteger("Editor", "FontSize", 12);
  QVERIFY(!ro.UpdateFile());
  QCOMPARE(ReadAll(Path()), QByteArray("[Editor]\nFontSize=5\n"));

  // The path is a directory; the directory does not exist.
  QVERIFY(QDir(FDir->path()).mkdir(QStringLiteral("d.ini")));
  TProfileFile dir(FDir->filePath(QStringLiteral("d.ini")));
  dir.WriteInteger("Editor", "FontSize", 12);
  QVERIFY(!dir.UpdateFile());
  TProfileFile nowhere(FDir->filePath(QStringLiteral("no/such/dir/x.ini")));
  nowhere.WriteInteger("Editor", "FontSize", 12);
  QVERIFY(!nowhere.UpdateFile());

  // A value that would break the line layout is refused.
  TProfileFile lines(FDir->filePath(QStringLiteral("n.ini")));
  QVERIFY(!lines.WriteString("Editor", "FontName", "a\nb"));
  QVERIFY(!lines.WriteString("Editor", "FontName", "a\rb"));
  // A refused value leaves nothing behind, not even the section header.
  QCOMPARE(lines.Text(), AnsiString());
}

void TestProfileFile::writeKeepsMode() {
  QVERIFY(WriteAll(Path(), "[Editor]\nFontSize=5\n"));
  // This is mode 0640. A file newly created under the common umask 022 would get 0644, so losing
  // the old mode on saving would show.
  const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
  QVERIFY(QFile::setPermissions(Path(), mode));
  TProfileFile ini(Path());
  ini.WriteInteger("Editor", "FontSize", 6);
  QVERIFY(ini.UpdateFile());
  // Qt also reports what the current user may do as separate User bits; they are masked out to
  // compare owner, group and others alone.
  QCOMPARE(QFile::permissions(Path()) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), mode);
}

void TestProfileFile::fifoDoesNotHang() {
  const QByteArray fifo = QFile::encodeName(Path());
  QCOMPARE(::mkfifo(fifo.constData(), 0644), 0);
  // Read on a thread: if opening it waited for a writer, the test would hang with it.
  std::atomic<bool> done{false};
  // Filled by the reader thread and used here after join, which makes the finished object visible
  // to this thread.
  std::unique_ptr<TProfileFile> ini;
  std::thread reader([&] {
    ini = std::make_unique<TProfileFile>(Path());
    done = true;
  });
  const bool quick = QTest::qWaitFor([&] { return done.load(); }, 10000);
  if (!quick) { // let the reader go: a writer that closes at once gives it an empty file
    // A non-blocking open for writing fails at once when nobody has the FIFO open for reading, so
    // this rescue cannot hang either.
    const int w = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
    if (w >= 0)
      ::close(w);
  }
  // Must come before the check below: a failing QVERIFY2 leaves the function, and destroying a
  // thread that was not joined ends the program.
  reader.join();
  QVERIFY2(quick, "reading a settings file that is a FIFO waited for a writer");
  QCOMPARE(ini->ReadInteger("Editor", "FontSize", 10), 10);
  // Not written either: the FIFO stays what it is.
  ini->WriteInteger("Editor", "FontSize", 12);
  QVERIFY(!ini->UpdateFile());
  struct stat st;
  // lstat looks at the directory entry itself, so a regular file or link put in place of the FIFO
  // would be noticed.
  QCOMPARE(::lstat(fifo.constData(), &st), 0);
  QVERIFY(S_ISFIFO(st.st_mode));
}

QTEST_GUILESS_MAIN(TestProfileFile)
#include "tst_profilefile.moc"
