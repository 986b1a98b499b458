// Counting a big file that stays on disk, against `wc -l` on the same file with a warm
// cache (each run twice, the second taken), in rounds that take turns.
//   bench_filesource [MB] [folder] [rounds]
// MB: the size of each file (1024 by default); folder: where the files go (the system's
// temporary folder); rounds: 5. The files, read as UTF-8: ordinary log lines, one line
// without a break, NUL bytes among invalid ones, lines of Chinese text, lines of Latin text
// with accents; and the Chinese lines in GBK, read as GBK. Prints "name value" lines: medians, with the spread
// (lowest and highest) beside each, and the peak resident memory.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BenchSupport.h"
#include "DocSource.h"
#include "FileTextSource.h"

namespace {

enum class TContent { Log, OneLine, NulInvalid, Chinese, Accents };

// Characters in UTF-8 to make lines of: a common Chinese text's, and Latin words
// with and without accents.
const char *const Hanzi[] = {"\u7684", "\u4e00", "\u662f", "\u5728", "\u4e0d", "\u4e86", "\u6709", "\u548c",
                             "\u4eba", "\u8fd9", "\u4e2d", "\u5927", "\u4e3a", "\u4e0a", "\u4e2a", "\u56fd",
                             "\u6211", "\u4ee5", "\u8981", "\u4ed6", "\uff0c", "\u3002", "\u4f1a", "\u8bae"};
const char *const Words[] = {"caf\u00e9",  "cr\u00e8me", "br\u00fbl\u00e9e", "na\u00efve", "stra\u00dfe", "\u00fcber",
                             "se\u00f1or", "a\u00e7\u00e3o", "le",       "march\u00e9",  "est",          "ouvert",
                             "und",       "die",        "the",            "de",         "gar\u00e7on",    "\u00e0"};

// Writes the file a MiB at a time, so that making it costs no memory.
bool Generate(const QString &path, qint64 bytes, TContent content, TCodePage cp) {
  QFile file(path);
  if (file.exists() && file.size() == bytes)
    return true;
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return false;
  QRandomGenerator rng(42);
  static const char *const Levels[] = {"INFO ", "DEBUG", "WARN ", "ERROR"};
  std::string piece;
  qint64 written = 0, line = 0;
  while (written < bytes) {
    piece.clear();
    while (piece.size() < (1u << 20)) {
      char buf[200];
      switch (content) {
      case TContent::Log: {
        const int n = std::snprintf(buf, sizeof buf,
                                    "2026-12-17 03:%02d:%02d.%03d %s [worker-%u] request %lld served in %u ms from "
                                    "10.0.%u.%u\n",
                                    int(line / 60000 % 60), int(line / 1000 % 60), int(line % 1000),
                                    Levels[rng.bounded(4)], rng.bounded(64), line, rng.bounded(2000), rng.bounded(256),
                                    rng.bounded(256));
        piece.append(buf, std::size_t(n));
        ++line;
        break;
      }
      case TContent::OneLine:
        for (int k = 0; k < 64; ++k)
          piece += char('a' + rng.bounded(26));
        break;
      case TContent::NulInvalid:
        for (int k = 0; k < 64; ++k)
          piece += rng.bounded(2) ? '\0' : char(0x80 + rng.bounded(128));
        break;
      case TContent::Chinese:
        for (unsigned k = rng.bounded(10u, 40u); k > 0; --k)
          piece += Hanzi[rng.bounded(quint32(std::size(Hanzi)))];
        piece += '\n';
        break;
      case TContent::Accents:
        for (unsigned k = rng.bounded(4u, 14u); k > 0; --k)
          piece.append(Words[rng.bounded(quint32(std::size(Words)))]).append(k > 1 ? " " : ".\n");
        break;
      }
    }
    if (cp != TCodePage::Utf8)
      piece = QStringToAnsi(QString::fromStdString(piece), cp);
    const qint64 n = std::min<qint64>(qint64(piece.size()), bytes - written);
    if (file.write(piece.data(), n) != n)
      return false;
    written += n;
  }
  return true;
}

double WcSeconds(const QString &path) {
  const std::string command = "wc -l '" + QFile::encodeName(path).toStdString() + "' > /dev/null";
  return Seconds([&] {
    if (std::system(command.c_str()) != 0)
      std::fprintf(stderr, "wc failed\n");
  });
}

struct TIndexRun {
  double FFirstBlocks = 0; // to the first 64 blocks counted
  double FWhole = 0;
  qint64 FBreaks = 0;
};

TIndexRun IndexSeconds(const QString &path, TCodePage cp) {
  TIndexRun run;
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  const qint64 size = ::lseek(fd, 0, SEEK_END);
  QElapsedTimer timer;
  timer.start();
  TFileTextSource source(fd, 0, size, std::make_unique<TDocDecoder>(cp));
  ::close(fd);
  source.Start();
  while (source.BlockCount() < 64 && !source.IsComplete())
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  run.FFirstBlocks = double(timer.nsecsElapsed()) / 1e9;
  source.WaitEnded(std::chrono::hours(1));
  run.FWhole = double(timer.nsecsElapsed()) / 1e9;
  run.FBreaks = source.Breaks();
  if (!source.Failed().isEmpty())
    std::fprintf(stderr, "failed: %s\n", qPrintable(source.Failed()));
  return run;
}

struct TSpread {
  double FMedian, FLow, FHigh;
};

TSpread Spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

void Print(const char *file, const char *name, const std::vector<double> &values) {
  const TSpread s = Spread(values);
  std::printf("%s.%s %.4f (%.4f..%.4f)\n", file, name, s.FMedian, s.FLow, s.FHigh);
}

} // namespace

int main(int argc, char **argv) {
  const qint64 mb = argc > 1 ? std::atoll(argv[1]) : 1024;
  const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath();
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  const struct {
    const char *FName;
    TContent FContent;
    TCodePage FCodePage;
  } files[] = {{"log", TContent::Log, TCodePage::Utf8},
               {"oneline", TContent::OneLine, TCodePage::Utf8},
               {"nul-invalid", TContent::NulInvalid, TCodePage::Utf8},
               {"chinese", TContent::Chinese, TCodePage::Utf8},
               {"accents", TContent::Accents, TCodePage::Utf8},
               {"chinese-gbk", TContent::Chinese, TCodePage::Gbk}};
  std::printf("rss_before_kb %ld\n", PeakKb());
  for (const auto &f : files) {
    const QString path = QDir(folder).filePath(QStringLiteral("bench_filesource_%1.txt").arg(QString::fromLatin1(f.FName)));
    const qint64 fileMb = mb;
    std::printf("%s.size_mb %lld\n", f.FName, fileMb);
    if (!Generate(path, fileMb << 20, f.FContent, f.FCodePage)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      return 1;
    }
    std::vector<double> wc, first, whole, ratio;
    qint64 breaks = 0;
    for (int r = 0; r < rounds; ++r) {
      // Taking turns, the same way each round: wc warms the cache for the index and itself.
      WcSeconds(path);
      wc.push_back(WcSeconds(path));
      IndexSeconds(path, f.FCodePage);
      const TIndexRun run = IndexSeconds(path, f.FCodePage);
      first.push_back(run.FFirstBlocks);
      whole.push_back(run.FWhole);
      ratio.push_back(run.FWhole / wc.back());
      breaks = run.FBreaks;
    }
    Print(f.FName, "first_64_blocks_s", first);
    Print(f.FName, "index_s", whole);
    Print(f.FName, "wc_l_s", wc);
    Print(f.FName, "index_over_wc", ratio);
    std::printf("%s.breaks %lld\n", f.FName, breaks);
    std::printf("%s.gb_per_s %.2f\n", f.FName, double(fileMb) / 1024 / Spread(whole).FMedian);
    QFile::remove(path);
  }
  std::printf("peak_rss_kb %ld\n", PeakKb());
  return 0;
}
