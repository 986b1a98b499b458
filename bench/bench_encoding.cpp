// What telling a file's encoding adds to opening it: a 50 MB file (UTF-8, valid in the
// process's code page, and GBK, which goes to the detector), opened through the editor's
// loader with its code page given (the floor) and with the encoding told from its bytes,
// in alternating rounds; and the telling alone.
//   bench_encoding DIR [ROUNDS]   prints "name value" lines (seconds, ratios to the floor)
#include <QApplication>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "DocEncoding.h"
#include "DocLoad.h"
#include "FileIO.h"

namespace {

constexpr std::size_t KBytes = std::size_t(50) * 1000 * 1000;

std::string Generate(TCodePage cp) {
  const QString line = QStringLiteral("今天的会议改到下午三点，请大家准时参加 meeting at 3 pm, 带上笔记本。\r\n");
  const std::string bytes = QStringToAnsi(line, cp);
  std::string out;
  out.reserve(KBytes + bytes.size());
  while (out.size() < KBytes)
    out += bytes;
  return out;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The samples DetectEncoding sees, read as the loader reads them.
TDocEncoding TellOnly(const std::string &file) {
  TFileReader reader(file);
  std::string head;
  while (head.size() < DetectHeadBytes && reader.ReadInto(head, DetectHeadBytes - head.size()) != 0) {
  }
  std::vector<std::string> samples;
  for (const std::size_t at : DetectSampleOffsets(reader.Size())) {
    samples.emplace_back();
    reader.ReadAt(samples.back(), at, DetectSampleBytes);
  }
  return DetectEncoding(head, head.size() == reader.Size(), samples, ProcessCodePage(), LocaleName());
}

} // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_encoding DIR [ROUNDS]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  SetProcessCodePage(TCodePage::Utf8);
  for (const TCodePage cp : {TCodePage::Utf8, TCodePage::Gbk}) {
    const std::string tag = cp == TCodePage::Gbk ? "gbk_50" : "utf8_50";
    const std::string file = dir + "/encoding_" + tag + ".txt";
    WriteWholeFile(file, Generate(cp));
    const TCodePage told = TellOnly(file).FCodePage;
    std::vector<double> given, detected, tell;
    for (int r = 0; r < rounds; ++r) {
      TDocEncoding e;
      TFileStamp stamp;
      std::vector<TCharCountCache::TRun> counts;
      // Each goes first in every other round, so that neither always meets a warmer cache.
      auto openGiven = [&] { given.push_back(Seconds([&] { LoadDocument(nullptr, file, told, e, stamp, &counts); })); };
      auto openTold = [&] {
        detected.push_back(Seconds([&] { LoadDocument(nullptr, file, std::nullopt, e, stamp, &counts); }));
      };
      if (r % 2 == 0) {
        openGiven();
        openTold();
      } else {
        openTold();
        openGiven();
      }
      tell.push_back(Seconds([&] { TellOnly(file); }));
    }
    std::printf("%s_encoding %s\n", tag.c_str(), CodePageName(told));
    std::printf("%s_open_given_s %.6f\n", tag.c_str(), Median(given));
    std::printf("%s_open_detected_s %.6f\n", tag.c_str(), Median(detected));
    std::printf("%s_detect_only_s %.6f\n", tag.c_str(), Median(tell));
    std::printf("%s_detected_vs_given %.4f\n", tag.c_str(), Median(detected) / Median(given));
  }
  return 0;
}
