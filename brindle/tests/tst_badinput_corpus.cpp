// The fuzz targets' checks, run over their seed corpora and over every input a fuzzer run
// ever failed on (fuzz/regressions), so that a finding stays fixed in every test pass.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QtTest>

#define FUZZ_NO_MAIN
#include "../../fuzz/fuzz_codepage.cpp"
#include "../../fuzz/fuzz_profile.cpp"
#include "../../fuzz/fuzz_wordcount.cpp"

class TestBadInputCorpus : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void cleanupTestCase();
  void check_data();
  void check();
};

void TestBadInputCorpus::initTestCase() { SetProcessCodePage(TCodePage::Utf8); }

void TestBadInputCorpus::cleanupTestCase() {
  QFile::remove(QStringLiteral("/dev/shm/brindle-fuzz-profile-%1.ini").arg(QCoreApplication::applicationPid()));
}

void TestBadInputCorpus::check_data() {
  QTest::addColumn<QString>("target");
  QTest::addColumn<QString>("file");
  const QDir fuzz(QStringLiteral(ORVEL_SOURCE_DIR "/fuzz"));
  int rows = 0;
  for (const char *kind : {"corpus", "regressions"})
    for (const char *target : {"codepage", "profile", "wordcount"}) {
      QDirIterator it(fuzz.filePath(QStringLiteral("%1/%2").arg(QLatin1String(kind), QLatin1String(target))),
                      QDir::Files);
      while (it.hasNext()) {
        const QString file = it.next();
        if (file.endsWith(QLatin1String("/README")))
          continue;
        QTest::addRow("%s/%s/%s", kind, target, qPrintable(QFileInfo(file).fileName()))
            << QString::fromLatin1(target) << file;
        ++rows;
      }
    }
  QVERIFY2(rows > 0, "no seed corpus found beside the tests");
}

void TestBadInputCorpus::check() {
  QFETCH(QString, target);
  QFETCH(QString, file);
  QFile f(file);
  QVERIFY(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  const auto *data = reinterpret_cast<const uint8_t *>(bytes.constData());
  const std::size_t size = std::size_t(bytes.size());
  // A check that fails aborts with a FINDING line naming what broke.
  if (target == QLatin1String("codepage"))
    QCOMPARE(FuzzCodePage::Check(data, size), 0);
  else if (target == QLatin1String("profile"))
    QCOMPARE(FuzzProfile::Check(data, size), 0);
  else
    QCOMPARE(FuzzWordCount::Check(data, size), 0);
}

QTEST_MAIN(TestBadInputCorpus)
#include "tst_badinput_corpus.moc"
