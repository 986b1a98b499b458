// The text that stays in its file against the rule: the range decoded whole.
// Blocks are tiny so that short files make many of them and every CR, LF and
// multibyte character falls on a block's edge somewhere; a gate in the test
// decoder lets the worker count one block at a time, so the index is compared
// at chosen moments while it runs as well as when it is complete.
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include "FileTextSource.h"

namespace {

// Lets the worker through Count a block at a time.
class TGate {
public:
  void Pass() {
    std::unique_lock lock(FMutex);
    FCond.wait(lock, [this] { return FOpen || FPermits > 0; });
    if (!FOpen)
      --FPermits;
  }
  void Allow(int blocks) {
    {
      const std::lock_guard lock(FMutex);
      FPermits += blocks;
    }
    FCond.notify_all();
  }
  void Open() {
    {
      const std::lock_guard lock(FMutex);
      FOpen = true;
    }
    FCond.notify_all();
  }

private:
  std::mutex FMutex;
  std::condition_variable FCond;
  int FPermits = 0;
  bool FOpen = false;
};

// The bytes a source reads at a time while it counts (the default for 0), for a test's span.
struct TReadBytes {
  std::size_t FOld;
  explicit TReadBytes(quint32 bytes)
      : FOld(TFileTextSource::SetReadBytes(bytes == 0 ? std::size_t(2) << 20 : std::size_t(bytes))) {}
  ~TReadBytes() { TFileTextSource::SetReadBytes(FOld); }
};

// UTF-8 with the lossless escapes (a byte that is not part of a valid
// character becomes U+DC00 + byte) and CR LF, lone CR and LF made '\n'.
class TUtf8Decoder : public TTextDecoder {
public:
  explicit TUtf8Decoder(bool fastCount = false, TGate *gate = nullptr) : FFastCount(fastCount), FGate(gate) {}

  std::size_t SafeCut(std::string_view bytes) const override {
    const std::size_t lf = bytes.rfind('\n');
    if (lf != std::string_view::npos)
      return lf + 1;
    for (std::size_t p = bytes.size(); p-- > 1;)
      if (bytes[p - 1] != '\r' && (static_cast<unsigned char>(bytes[p]) & 0xC0) != 0x80)
        return p;
    return 0;
  }

  void Decode(std::string_view bytes, QString &out) const override {
    out.resize(0);
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
      const unsigned c = b[i];
      if (c == '\r') {
        out.append(u'\n');
        i += i + 1 < n && b[i + 1] == '\n' ? 2 : 1;
        continue;
      }
      const int len = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
      unsigned lo = 0x80, hi = 0xBF; // the second byte's range
      if (c == 0xE0)
        lo = 0xA0;
      else if (c == 0xED)
        hi = 0x9F;
      else if (c == 0xF0)
        lo = 0x90;
      else if (c == 0xF4)
        hi = 0x8F;
      bool valid = len > 0 && i + std::size_t(len) <= n;
      for (int k = 1; valid && k < len; ++k)
        valid = b[i + k] >= (k == 1 ? lo : 0x80) && b[i + k] <= (k == 1 ? hi : 0xBF);
      if (!valid) {
        out.append(QChar(char16_t(0xDC00 + c)));
        ++i;
        continue;
      }
      char32_t cp = len == 1 ? c : c & (0xFF >> (len + 1));
      for (int k = 1; k < len; ++k)
        cp = cp << 6 | (b[i + k] & 0x3F);
      if (cp >= 0x10000) {
        out.append(QChar(QChar::highSurrogate(cp)));
        out.append(QChar(QChar::lowSurrogate(cp)));
      } else
        out.append(QChar(char16_t(cp)));
      i += std::size_t(len);
    }
  }

  bool Count(std::string_view bytes, qint64 &units, qint64 &breaks) const override {
    if (FGate)
      FGate->Pass();
    if (!FFastCount)
      return false;
    units = breaks = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (static_cast<unsigned char>(bytes[i]) >= 0x80)
        return false;
      const bool pair = bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n';
      units += pair ? 0 : 1;
      breaks += bytes[i] == '\n' || (bytes[i] == '\r' && !pair) ? 1 : 0;
    }
    return true;
  }

  bool Runs(std::string_view bytes, TTextRuns &runs) const override {
    if (!FFastCount)
      return false;
    runs = ByteRuns(bytes);
    return true;
  }

private:
  bool FFastCount;
  TGate *FGate;
};

enum class TKind { Ascii, Breaks, Nul, Invalid, Multibyte, LongLine, Continuation };

// Random bytes of a kind, in pieces that cross block edges.
std::string Content(TKind kind, std::size_t size, QRandomGenerator &rng) {
  static const char *const Pieces[] = {"\r\n", "\r", "\n", "\r\r\n", "\n\r", "é", "中文", "😀", "\xC3", "\xE4\xB8",
                                       "\x80", "\xFF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC0\xAF"};
  std::string out;
  while (out.size() < size) {
    const unsigned r = rng.bounded(100u);
    switch (kind) {
    case TKind::Ascii:
      out += r < 8 ? '\n' : r < 10 ? '\r' : char(' ' + rng.bounded(95));
      break;
    case TKind::Breaks:
      out += r < 50 ? std::string(Pieces[rng.bounded(5)]) : std::string(1, char('a' + rng.bounded(26)));
      break;
    case TKind::Nul:
      out += r < 40 ? '\0' : r < 50 ? '\n' : char('a' + rng.bounded(26));
      break;
    case TKind::Invalid:
      out += r < 40 ? std::string(1, char(0x80 + rng.bounded(128))) : r < 60 ? std::string(Pieces[rng.bounded(15)]) : std::string(1, 'x');
      break;
    case TKind::Multibyte:
      out += r < 60 ? std::string(Pieces[5 + rng.bounded(3)]) : r < 70 ? std::string("\r\n") : std::string(1, 'a');
      break;
    case TKind::LongLine:
      out += r < 30 ? std::string(Pieces[5 + rng.bounded(3)]) : std::string(1, char('a' + rng.bounded(26)));
      break;
    case TKind::Continuation: // runs that no safe place cuts
      out += r < 10 ? std::string(rng.bounded(1, 200), '\x80') : r < 20 ? std::string(1, '\r') : std::string(1, 'q');
      break;
    }
  }
  out.resize(size);
  return out;
}

std::string FileBytes(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return file.readAll().toStdString();
}

bool WriteFile(const QString &path, std::string_view bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

// Opens path for reading and hands the descriptor to a new source, which keeps
// a copy of its own.
std::unique_ptr<TFileTextSource> OpenSource(const QString &path, qint64 from, qint64 to,
                                            std::unique_ptr<TTextDecoder> decoder, std::size_t maxBlock) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return nullptr;
  auto source = std::make_unique<TFileTextSource>(fd, from, to, std::move(decoder), maxBlock);
  ::close(fd);
  return source;
}

// Where the counted blocks and the rule first disagree; empty when they agree.
// The blocks counted so far must be a prefix of the rule's text: each block
// follows the one before it, holds what the decoder would cut there, and
// counts what its text holds. every: every block's text, else some.
QString Difference(const TFileTextSource &source, const std::string &range, const QString &rule,
                   const TTextDecoder &decoder, std::size_t maxBlock, QRandomGenerator &rng, bool every) {
  const TFileTextSource::TProgress p = source.Progress();
  qint64 pos = source.From(), units = 0, breaks = 0;
  for (qint64 k = 0; k < p.FBlocks; ++k) {
    const TFileTextSource::TBlock b = source.Block(k);
    if (b.FFirst != pos || b.FBytes == 0)
      return QStringLiteral("block %1 starts at %2, expected %3").arg(k).arg(b.FFirst).arg(pos);
    if (b.FUnitsBefore != units)
      return QStringLiteral("block %1's text starts at %2, expected %3").arg(k).arg(b.FUnitsBefore).arg(units);
    const bool last = pos + b.FBytes == source.To();
    // A block ends at the last safe place within the most bytes it may have;
    // only where there is none there does it read on.
    const std::size_t within = last ? 0 : decoder.SafeCut(std::string_view(range).substr(std::size_t(pos - source.From()), maxBlock));
    if (within != 0 && within != b.FBytes)
      return QStringLiteral("block %1 has %2 bytes, the last safe place is at %3").arg(k).arg(b.FBytes).arg(within);
    if (every || rng.bounded(8) == 0) {
      const QString text = source.BlockText(k);
      if (text != rule.mid(units, b.FUnits))
        return QStringLiteral("the text of block %1 differs").arg(k);
      if (text.count(u'\n') != qint64(b.FBreaks))
        return QStringLiteral("block %1 counts %2 breaks, its text has %3").arg(k).arg(b.FBreaks).arg(text.count(u'\n'));
      // Its runs are bounds of those of its text.
      const TTextRuns exact = TextRuns(text);
      TTextRuns told;
      if (!source.BlockRuns(k, told) || told.FHead != b.FHead || told.FInner != b.FInner || told.FTail != b.FTail)
        return QStringLiteral("block %1 does not tell its runs").arg(k);
      if (exact.FHead > b.FHead || exact.FInner > b.FInner || exact.FTail > b.FTail)
        return QStringLiteral("block %1 tells runs %2, its text has %3")
            .arg(k)
            .arg(QStringLiteral("%1/%2/%3").arg(b.FHead).arg(b.FInner).arg(b.FTail),
                 QStringLiteral("%1/%2/%3 (%4)").arg(exact.FHead).arg(exact.FInner).arg(exact.FTail).arg(text.size()));
    }
    pos += b.FBytes;
    units += b.FUnits;
    breaks += b.FBreaks;
  }
  if (units > rule.size() || QStringView(rule).first(units).count(u'\n') != breaks)
    return QStringLiteral("%1 units and %2 breaks counted are not a prefix of the text").arg(units).arg(breaks);
  if (p.FUnits != units || p.FBreaks != breaks || p.FIndexedBytes != pos - source.From())
    return QStringLiteral("the totals are not the blocks' sums");
  if (p.FComplete && (pos != source.To() || units != rule.size()))
    return QStringLiteral("complete at byte %1 with %2 units, the rule has %3").arg(pos).arg(units).arg(rule.size());
  return {};
}

struct TCase {
  std::string FBytes;
  qint64 FFrom = 0;
  qint64 FTo = 0;
  std::string Range() const { return FBytes.substr(std::size_t(FFrom), std::size_t(FTo - FFrom)); }
};

// A file's bytes and a range in it: a few bytes may stand before the range (a
// byte-order mark) and after it (what the file grew by after it was opened).
TCase RandomCase(TKind kind, std::size_t size, QRandomGenerator &rng) {
  TCase c;
  c.FBytes = Content(kind, rng.bounded(std::uint32_t(size + 1)), rng);
  const qint64 n = qint64(c.FBytes.size());
  c.FFrom = rng.bounded(4) == 0 ? qint64(rng.bounded(std::uint32_t(std::min<qint64>(n, 3) + 1))) : 0;
  c.FTo = n - (rng.bounded(4) == 0 ? qint64(rng.bounded(std::uint32_t(std::min<qint64>(n - c.FFrom, 3) + 1))) : 0);
  return c;
}

// Waits for the worker, without a fixed pause: false when it does not get
// there within a minute (a hang).
template <typename TPred> bool WaitFor(TPred pred) {
  const QDeadlineTimer deadline(60000);
  while (!pred()) {
    if (deadline.hasExpired())
      return false;
    std::this_thread::yield();
  }
  return true;
}

const char *KindName(TKind kind) {
  static const char *const Names[] = {"ASCII", "breaks", "NUL", "invalid", "multibyte", "one long line", "continuation runs"};
  return Names[int(kind)];
}

} // namespace

class TestFileTextSource : public QObject {
  Q_OBJECT

private slots:
  void check_data();
  void check();
  void checkSeesChanges();
  void index_data();
  void index();
  void whileIndexing_data();
  void whileIndexing();
  void readFails_data();
  void readFails();
  void shrinksWhileIndexing();
  void stopOrDestroy_data();
  void stopOrDestroy();
  void progress();
  void refusesWritable();

private:
  QTemporaryDir FDir;
  QString Path(const char *name) const { return FDir.filePath(QString::fromLatin1(name)); }
};

void TestFileTextSource::check_data() {
  QTest::addColumn<quint32>("seed");
  for (quint32 seed = 1; seed <= 4; ++seed)
    QTest::addRow("seed %u", seed) << seed;
}

// The fast check and the fast runs against their rules, every length around
// the vectors' edges, line breaks from none to most bytes.
void TestFileTextSource::check() {
  QFETCH(quint32, seed);
  QRandomGenerator rng(seed);
  auto same = [](const TTextRuns &a, const TTextRuns &b) {
    return a.FHead == b.FHead && a.FInner == b.FInner && a.FTail == b.FTail;
  };
  for (int step = 0; step < 2000; ++step) {
    const std::size_t size = step < 300 ? std::size_t(step) : rng.bounded(70000u);
    const quint32 breakEvery = 1u << rng.bounded(12); // 1 to 2048 bytes
    std::string bytes(size, '\0');
    for (char &c : bytes)
      c = rng.bounded(breakEvery) == 0 ? '\n' : char(rng.bounded(256));
    QCOMPARE(BlockCheck(bytes), BlockCheckReference(bytes));
    QVERIFY2(same(ByteRuns(bytes), ByteRunsReference(bytes)), qPrintable(QStringLiteral("step %1").arg(step)));
    // With the breaks' bytes counted on the way, returns among the feeds now and then.
    if (step % 3 == 0)
      for (char &c : bytes)
        if (c == '\n' && rng.bounded(2) == 0)
          c = '\r';
    TByteBreaks fast, plain;
    QVERIFY2(same(ByteRuns(bytes, fast), ByteRunsReference(bytes, plain)), qPrintable(QStringLiteral("step %1").arg(step)));
    QVERIFY2(fast.FBreakBytes == plain.FBreakBytes && fast.FPairs == plain.FPairs,
             qPrintable(QStringLiteral("step %1: %2 and %3 breaking bytes, %4 and %5 CR LF")
                            .arg(step)
                            .arg(fast.FBreakBytes)
                            .arg(plain.FBreakBytes)
                            .arg(fast.FPairs)
                            .arg(plain.FPairs)));
    if (step < 300 && bytes.find('\r') == std::string::npos) {
      const QString latin = QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
      QVERIFY(same(TextRuns(latin), ByteRunsReference(bytes)));
    }
  }
}

// One byte changed anywhere, or two stripes swapped, gives another check.
void TestFileTextSource::checkSeesChanges() {
  QRandomGenerator rng(7);
  for (int step = 0; step < 3000; ++step) {
    std::string bytes = Content(TKind(rng.bounded(7)), rng.bounded(1, 5000), rng);
    const std::uint64_t before = BlockCheck(bytes);
    std::string changed = bytes;
    if (step % 2 == 0 || bytes.size() < 128) {
      const std::size_t at = rng.bounded(std::uint32_t(bytes.size()));
      changed[at] = char(changed[at] ^ char(1 << rng.bounded(8)));
    } else {
      const std::size_t a = 0, b = 64 * rng.bounded(1u, std::uint32_t(bytes.size() / 64));
      if (changed.compare(a, 64, changed, b, 64) == 0)
        continue;
      std::swap_ranges(changed.begin() + a, changed.begin() + a + 64, changed.begin() + qsizetype(b));
    }
    QVERIFY2(BlockCheck(changed) != before, qPrintable(QStringLiteral("step %1").arg(step)));
  }
}

void TestFileTextSource::index_data() {
  QTest::addColumn<int>("kind");
  QTest::addColumn<int>("maxBlock");
  QTest::addColumn<int>("size");
  QTest::addColumn<bool>("fastCount");
  for (int kind = 0; kind < 7; ++kind) {
    for (const int maxBlock : {1, 2, 3, 5, 16, 64})
      for (const bool fast : {false, true})
        QTest::addRow("%s, blocks of %d%s", KindName(TKind(kind)), maxBlock, fast ? ", fast count" : "")
            << kind << maxBlock << 600 << fast;
    QTest::addRow("%s, blocks of 4 KiB", KindName(TKind(kind))) << kind << 4096 << 40000 << true;
    QTest::addRow("%s, blocks of 64 KiB", KindName(TKind(kind))) << kind << 65536 << 400000 << true;
  }
}

// Random files indexed whole: the blocks joined are the rule's text, with its counts.
void TestFileTextSource::index() {
  QFETCH(int, kind);
  QFETCH(int, maxBlock);
  QFETCH(int, size);
  QFETCH(bool, fastCount);
  const QString path = Path("index.txt");
  const int seeds = size > 10000 ? 3 : 30;
  for (int seed = 1; seed <= seeds; ++seed) {
    QRandomGenerator rng(quint32(seed * 1000 + kind * 10 + maxBlock));
    const TCase c = RandomCase(TKind(kind), std::size_t(size), rng);
    QVERIFY(WriteFile(path, c.FBytes));
    const TUtf8Decoder decoder;
    QString rule;
    decoder.Decode(c.Range(), rule);
    auto source = OpenSource(path, c.FFrom, c.FTo, std::make_unique<TUtf8Decoder>(fastCount), std::size_t(maxBlock));
    QVERIFY(source);
    source->SetCacheUnits(rng.bounded(3) == 0 ? 0 : 64);
    // Reads of any size against the blocks (the next one read while a block is counted, or
    // a block longer than a read): the same blocks.
    const TReadBytes reads(seed % 4 == 0 ? 0 : rng.bounded(1, 3 * maxBlock + 2));
    source->Start();
    QVERIFY(source->WaitEnded(std::chrono::minutes(1)));
    const QString diff = Difference(*source, c.Range(), rule, decoder, std::size_t(maxBlock), rng, true);
    QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(diff)));
    QVERIFY(source->IsComplete());
    QCOMPARE(source->Units(), rule.size());
    QCOMPARE(source->Breaks(), rule.count(u'\n'));
    QCOMPARE(source->Failed(), QString());
    if (seed == 1) {
      const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
      QCOMPARE(FileTextReference(fd, c.FFrom, c.FTo, decoder), rule);
      ::close(fd);
    }
  }
}

void TestFileTextSource::whileIndexing_data() {
  QTest::addColumn<int>("kind");
  QTest::addColumn<bool>("fastCount");
  for (int kind = 0; kind < 7; ++kind)
    for (const bool fast : {false, true})
      QTest::addRow("%s%s", KindName(TKind(kind)), fast ? ", fast count" : "") << kind << fast;
}

// The worker let through a random number of blocks at a time: after every
// step the blocks so far are a prefix of the rule, and any block reads back
// through the cache as without it.
void TestFileTextSource::whileIndexing() {
  QFETCH(int, kind);
  QFETCH(bool, fastCount);
  const QString path = Path("running.txt");
  int steps = 0;
  for (quint32 seed = 1; seed <= 10; ++seed) {
    QRandomGenerator rng(seed * 77 + quint32(kind));
    const TCase c = RandomCase(TKind(kind), 1500, rng);
    QVERIFY(WriteFile(path, c.FBytes));
    const TUtf8Decoder decoder;
    QString rule;
    decoder.Decode(c.Range(), rule);
    const std::size_t maxBlock = rng.bounded(1, 17);
    TGate gate;
    auto source = OpenSource(path, c.FFrom, c.FTo, std::make_unique<TUtf8Decoder>(fastCount, &gate), maxBlock);
    QVERIFY(source);
    source->SetCacheUnits(rng.bounded(200));
    const TReadBytes reads(rng.bounded(1, 40));
    const auto release = qScopeGuard([&gate] { gate.Open(); }); // a failed check must not leave the worker waiting
    source->Start();
    qint64 allowed = 0;
    while (!source->IsComplete()) {
      const int more = int(rng.bounded(1, 6));
      allowed += more;
      gate.Allow(more);
      QVERIFY(WaitFor([&] { return source->BlockCount() == allowed || source->IsComplete(); }));
      const QString diff = Difference(*source, c.Range(), rule, decoder, maxBlock, rng, rng.bounded(10) == 0);
      QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("seed %1, step %2: %3").arg(seed).arg(steps).arg(diff)));
      ++steps;
    }
    QCOMPARE(source->Units(), rule.size());
    QCOMPARE(source->Failed(), QString());
  }
  QVERIFY(steps > 20);
}

void TestFileTextSource::readFails_data() {
  QTest::addColumn<bool>("truncate");
  QTest::addColumn<QString>("reason");
  QTest::newRow("file cut short") << true << QStringLiteral("now ends at byte");
  QTest::newRow("byte changed in place") << false << QStringLiteral("changed after they were counted");
}

// A block whose bytes are no longer those counted reads as as many units: U+FFFD, then its
// line breaks;
// the blocks before it still read as they were.
void TestFileTextSource::readFails() {
  QFETCH(bool, truncate);
  QFETCH(QString, reason);
  QRandomGenerator rng(3);
  const std::string bytes = Content(TKind::Multibyte, 4000, rng);
  const QString path = Path("changed.txt");
  QVERIFY(WriteFile(path, bytes));
  auto source = OpenSource(path, 0, qint64(bytes.size()), std::make_unique<TUtf8Decoder>(), 64);
  source->Start();
  QVERIFY(source->WaitEnded(std::chrono::minutes(1)));
  QVERIFY(source->IsComplete());
  const qint64 last = source->BlockCount() - 1;
  const TFileTextSource::TBlock b = source->Block(last);
  const QString before = source->BlockText(0);
  source->SetCacheUnits(0);
  std::string changed = bytes;
  if (truncate)
    changed.resize(std::size_t(b.FFirst + 1));
  else
    changed[std::size_t(b.FFirst + b.FBytes / 2)] ^= 0x20; // the same length of bytes, another text
  QVERIFY(WriteFile(path, changed));
  QCOMPARE(source->Failed(), QString());
  QString filler(qsizetype(b.FUnits - b.FBreaks), QChar(0xFFFD));
  filler += QString(qsizetype(b.FBreaks), QLatin1Char('\n'));
  QCOMPARE(source->BlockText(last), filler);
  QVERIFY2(source->Failed().contains(reason), qPrintable(source->Failed()));
  QVERIFY2(source->Failed().contains(QLocale().toString(b.FFirst)), qPrintable(source->Failed()));
  QCOMPARE(source->BlockText(0), before);
}

// The file cut short under the worker: the index stops where the bytes end
// and says so; what it counted stays a prefix of the text.
void TestFileTextSource::shrinksWhileIndexing() {
  QRandomGenerator rng(5);
  const std::string bytes = Content(TKind::Ascii, 6 << 20, rng);
  const QString path = Path("shrinks.txt");
  QVERIFY(WriteFile(path, bytes));
  TGate gate;
  auto source = OpenSource(path, 0, qint64(bytes.size()), std::make_unique<TUtf8Decoder>(true, &gate), 65536);
  const auto release = qScopeGuard([&gate] { gate.Open(); });
  source->Start();
  gate.Allow(1);
  QVERIFY(WaitFor([&] { return source->BlockCount() == 1; }));
  QVERIFY(WriteFile(path, bytes.substr(0, 3 << 20)));
  gate.Open();
  QVERIFY(source->WaitEnded(std::chrono::minutes(1)));
  QVERIFY(source->Progress().FStopped);
  QVERIFY(!source->IsComplete());
  QVERIFY2(source->Failed().contains(QStringLiteral("ends at byte")), qPrintable(source->Failed()));
  // Bytes read ahead before the cut may still be counted: the stretch after the last read.
  QVERIFY(source->IndexedBytes() <= (3 << 20) + (2 << 20));
  // The byte it names is where the file ended when read (the rewrite cuts it to nothing first).
  const QRegularExpressionMatch end = QRegularExpression(QStringLiteral("ends at byte ([0-9,.\\s]+),")).match(source->Failed());
  QVERIFY2(end.hasMatch() && QLocale().toLongLong(end.captured(1)) <= 3 << 20, qPrintable(source->Failed()));
  const TUtf8Decoder decoder;
  QString rule;
  decoder.Decode(bytes, rule);
  QVERIFY(source->BlockCount() > 1);
  // Blocks still in the file read as counted; those counted from bytes read before the cut
  // read as U+FFFD (as for a file cut after its count).
  qint64 unit = 0;
  for (qint64 k = 0; k < source->BlockCount(); ++k) {
    const TFileTextSource::TBlock b = source->Block(k);
    const QString text = source->BlockText(k);
    if (b.FFirst + qint64(b.FBytes) <= 3 << 20)
      QCOMPARE(text, rule.mid(unit, b.FUnits));
    else
      QCOMPARE(text.size(), qsizetype(b.FUnits));
    unit += b.FUnits;
  }
}

void TestFileTextSource::stopOrDestroy_data() {
  QTest::addColumn<bool>("destroy");
  QTest::addColumn<int>("after");
  for (const int after : {0, 1, 50})
    for (const bool destroy : {false, true})
      QTest::addRow("%s after %d blocks", destroy ? "destroyed" : "stopped", after) << destroy << after;
}

// Stopped or destroyed while it counts a big file: no hang, no crash; a
// stopped index keeps its blocks, readable and unchanged.
void TestFileTextSource::stopOrDestroy() {
  QFETCH(bool, destroy);
  QFETCH(int, after);
  QRandomGenerator rng(11);
  const std::string bytes = Content(TKind::Multibyte, 8 << 20, rng);
  const QString path = Path("big.txt");
  QVERIFY(WriteFile(path, bytes));
  TGate gate;
  auto source = OpenSource(path, 0, qint64(bytes.size()), std::make_unique<TUtf8Decoder>(false, &gate), 4096);
  const auto release = qScopeGuard([&gate] { gate.Open(); });
  source->Start();
  gate.Allow(after);
  QVERIFY(WaitFor([&] { return source->BlockCount() == after; }));
  // The worker runs on freely: it is stopped in the middle of its work, not at the gate.
  gate.Open();
  if (destroy) {
    source.reset();
    return;
  }
  source->Stop();
  const qint64 blocks = source->BlockCount();
  QVERIFY(!source->IsComplete());
  QVERIFY(source->Progress().FStopped);
  QCOMPARE(source->BlockCount(), blocks);
  QCOMPARE(source->Failed(), QString());
  if (blocks > 0) {
    const TUtf8Decoder decoder;
    QString rule;
    decoder.Decode(std::string_view(bytes).substr(0, std::size_t(source->IndexedBytes())), rule);
    QCOMPARE(source->BlockText(blocks - 1), rule.right(source->Block(blocks - 1).FUnits));
  }
}

// Progress comes from the worker, in order, the last call at the end.
void TestFileTextSource::progress() {
  QRandomGenerator rng(13);
  const std::string bytes = Content(TKind::Breaks, 3 << 20, rng);
  const QString path = Path("progress.txt");
  QVERIFY(WriteFile(path, bytes));
  auto source = OpenSource(path, 0, qint64(bytes.size()), std::make_unique<TUtf8Decoder>(), 256);
  std::mutex mutex;
  std::vector<TFileTextSource::TProgress> seen;
  bool fromWorker = true;
  const auto gui = std::this_thread::get_id();
  source->SetOnProgress([&](const TFileTextSource::TProgress &p) {
    const std::lock_guard lock(mutex);
    seen.push_back(p);
    fromWorker = fromWorker && std::this_thread::get_id() != gui;
  });
  source->Start();
  QVERIFY(source->WaitEnded(std::chrono::minutes(1)));
  QVERIFY(source->IsComplete());
  source->Stop(); // the last call has been made once the worker is gone
  const std::lock_guard lock(mutex);
  QVERIFY(fromWorker);
  QVERIFY(!seen.empty());
  for (std::size_t k = 1; k < seen.size(); ++k)
    QVERIFY(seen[k].FIndexedBytes >= seen[k - 1].FIndexedBytes);
  QVERIFY(seen.back().FComplete);
  QCOMPARE(seen.back().FUnits, source->Units());
  QCOMPARE(std::count_if(seen.begin(), seen.end(), [](const auto &p) { return p.FComplete; }), 1);
}

// The text is only ever read: a descriptor that could write is refused.
void TestFileTextSource::refusesWritable() {
  const QString path = Path("writable.txt");
  QVERIFY(WriteFile(path, "abc"));
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
  QVERIFY(fd >= 0);
  QVERIFY_THROWS_EXCEPTION(std::invalid_argument, TFileTextSource(fd, 0, 3, std::make_unique<TUtf8Decoder>()));
  ::close(fd);
  QCOMPARE(FileBytes(path), std::string("abc"));
}

QTEST_GUILESS_MAIN(TestFileTextSource)
#include "tst_filetextsource.moc"
