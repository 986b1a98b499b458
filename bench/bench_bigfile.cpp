// Files of a gigabyte in the editor, in process and offscreen: the open to the first paint,
// the count of the rest in the background (with keys typed and pages turned meanwhile), the
// work that waits for the whole text, and the same open with the file read whole as before.
//   bench_bigfile gen DIR                      writes DIR/big_utf8.txt, DIR/big_gbk.txt and
//                                              DIR/big_oneline.txt once (1 GB; BENCH_BIGFILE_BYTES
//                                              sets another size)
//   bench_bigfile open|idle|end|ops|whole FILE utf8|gbk
//                                              one round of one mode: "name value" lines
//   bench_bigfile peer FILE                    the log viewer glogg on FILE (needs an X server)
//   bench_bigfile all DIR [ROUNDS] [OPS]       gen, then ROUNDS (5) rounds, each mode and file in
//                                              a process of its own and the peer under xvfb-run,
//                                              taking turns (ops, which takes minutes, in the first
//                                              OPS (5) only); prints medians with the spread
// Modes: open: open, keys while counting, time to the whole count, wc -l, memory; idle: the
// same without keys;
// end: Ctrl+End right after the open; ops: Find, Word Count, Save As, Replace All once the
// count is whole, against cp; whole: the in-file path turned off (the "before" figure).
#include <QAbstractScrollArea>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BenchEditor.h"
#include "BenchSupport.h"
#include "CodePage.h"
#include "DocLoad.h"
#include "EditorEvent.h"
#include "FileText.h"
#include "GlobalObject.h"
#include "TextView.h"

extern char **environ;

namespace {

// The size of the files gen makes: 1 GB, or BENCH_BIGFILE_BYTES (10000000000 for the
// 10 GB rows).
const qint64 FileBytes = [] {
  const QByteArray env = qgetenv("BENCH_BIGFILE_BYTES");
  return env.isEmpty() ? qint64(1'000'000'000) : env.toLongLong();
}();
constexpr int PlantEvery = 1000; // lines between two "RPc": about 10,000 in the file
const char *const EndWord = "ZqxEndMark";

// A field of /proc/self/status (VmHWM, VmRSS), in KB.
long StatusKb(const std::string &field, pid_t pid = 0) {
  std::ifstream f(pid ? "/proc/" + std::to_string(pid) + "/status" : std::string("/proc/self/status"));
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(field + ":", 0) == 0)
      return std::stol(line.substr(field.size() + 1));
  return 0;
}

std::string Quoted(const std::string &s) { return "'" + s + "'"; }

bool Shell(const std::string &command) { return std::system(command.c_str()) == 0; }

// Whether copy is file with every LF written as CR LF, as a save writes line breaks (the
// generated files break lines with LF alone).
bool SameWithCrLf(const std::string &file, const std::string &copy) {
  std::ifstream in(file, std::ios::binary), out(copy, std::ios::binary);
  std::vector<char> from(1 << 20), got(2 << 20);
  std::string want;
  while (in) {
    in.read(from.data(), std::streamsize(from.size()));
    want.clear();
    for (std::streamsize k = 0; k < in.gcount(); ++k) {
      if (from[std::size_t(k)] == '\n')
        want += '\r';
      want += from[std::size_t(k)];
    }
    out.read(got.data(), std::streamsize(want.size()));
    if (out.gcount() != std::streamsize(want.size()) || std::memcmp(got.data(), want.data(), want.size()) != 0)
      return false;
  }
  return out.peek() == std::char_traits<char>::eof();
}

// The command's wall time, run twice: the second, with the cache warm from the first.
double WarmSeconds(const std::string &command) {
  double t = 0;
  for (int i = 0; i < 2; ++i)
    t = Seconds([&] {
      if (!Shell(command))
        std::fprintf(stderr, "failed: %s\n", command.c_str());
    });
  return t;
}

// One line of FileBytes: letters, digits, NUL bytes, 0xFF and UTF-8 sequences cut short, with
// no line break anywhere.
bool GenerateOneLine(const std::string &file) {
  if (QFileInfo(QString::fromStdString(file)).size() == FileBytes)
    return true;
  std::string chunk;
  unsigned seed = 7;
  while (chunk.size() < (std::size_t(1) << 20)) {
    seed = seed * 1103515245u + 12345u;
    switch ((seed >> 16) % 16) {
    case 0: chunk += '\0'; break;
    case 1: chunk += '\xFF'; break;
    case 2: chunk += "\xE4\xB8"; break; // the first two bytes of a three-byte character
    case 3: chunk += "\xE4\xB8\xAD"; break;
    default: chunk += char('a' + (seed >> 8) % 26); break;
    }
  }
  chunk.resize(std::size_t(1) << 20);
  std::ofstream out(file, std::ios::binary);
  for (qint64 written = 0; written < FileBytes && out; written += qint64(chunk.size()))
    out.write(chunk.data(), std::streamsize(std::min<qint64>(qint64(chunk.size()), FileBytes - written)));
  return bool(out);
}

// Log lines, one in four with some Chinese, "RPc" planted every PlantEvery lines, and the
// end word on the last line; UTF-8 up to FileBytes, and the same text in GBK; and the file of
// one line.
bool Generate(const std::string &dir) {
  const std::string utf8 = dir + "/big_utf8.txt", gbk = dir + "/big_gbk.txt";
  if (!GenerateOneLine(dir + "/big_oneline.txt"))
    return false;
  if (QFileInfo(QString::fromStdString(utf8)).size() == FileBytes && QFileInfo::exists(QString::fromStdString(gbk)))
    return true;
  static const char *const Levels[] = {"INFO ", "DEBUG", "WARN ", "ERROR"};
  static const char *const Chinese[] = {"用户登录成功", "请求超时，正在重试", "缓存已刷新", "连接被对端关闭"};
  std::ofstream u(utf8, std::ios::binary), g(gbk, std::ios::binary);
  std::string piece;
  qint64 written = 0, line = 0;
  unsigned seed = 42;
  auto rnd = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  bool last = false;
  while (!last) {
    piece.clear();
    while (piece.size() < (1u << 20)) {
      char buf[256];
      const int n = std::snprintf(buf, sizeof buf,
                                  "2026-12-17 03:%02d:%02d.%03d %s [worker-%u] request %lld served in %u ms from "
                                  "10.0.%u.%u%s%s\n",
                                  int(line / 60000 % 60), int(line / 1000 % 60), int(line % 1000), Levels[rnd(4)],
                                  rnd(64), line, rnd(2000), rnd(256), rnd(256), line % 4 == 1 ? " " : "",
                                  line % 4 == 1 ? Chinese[rnd(4)] : "");
      if (line % PlantEvery == 7)
        piece += "RPc ";
      piece.append(buf, std::size_t(n));
      ++line;
    }
    if (written + qint64(piece.size()) + 200 > FileBytes) {
      // The rest of the size in whole lines, then the last line with the end word.
      const std::string end = std::string("the last line: ") + EndWord + " 终点\n";
      std::size_t keep = std::size_t(FileBytes - written) - end.size();
      keep = piece.rfind('\n', keep - 1) + 1;
      piece.resize(keep);
      // Spaces fill the last line up to the size, so that a file of the size is the whole file.
      piece.append(std::size_t(FileBytes - written) - keep - end.size(), ' ');
      piece += end;
      last = true;
    }
    u.write(piece.data(), std::streamsize(piece.size()));
    const std::string b = QStringToAnsi(QString::fromUtf8(piece.data(), qsizetype(piece.size())), TCodePage::Gbk);
    g.write(b.data(), std::streamsize(b.size()));
    written += qint64(piece.size());
  }
  return bool(u) && bool(g);
}

void Paint(QWidget *w) {
  QCoreApplication::processEvents();
  w->repaint();
}

void Out(const char *name, double v) { std::printf("%s %.4f\n", name, v); }

double Median(std::vector<double> v) {
  if (v.empty())
    return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The editor in a shown host window, as a person's workspace holds it.
struct TSetup {
  QWidget FHost;
  std::unique_ptr<TBenchEditor> FEd;
  TTextView *FView = nullptr;
  explicit TSetup(TCodePage cp) {
    SetProcessCodePage(cp);
    FHost.resize(900, 700);
    FHost.show();
    FHost.activateWindow();
    QApplication::setActiveWindow(&FHost);
    Wait(50);
    FEd = std::make_unique<TBenchEditor>(&FHost);
    FView = FEd->Control();
    FView->resize(FHost.size());
    FView->setFocus();
    Paint(FView);
  }
  // Opens the file and paints once; the time to that paint.
  double Open(const std::string &file) {
    return Seconds([&] {
      FEd->Load(file);
      Paint(FView);
    });
  }
};

// keys: type and turn pages while the rest is counted, or only let the event loop turn.
int RunOpen(const std::string &file, TCodePage cp, bool keys) {
  const double wc = WarmSeconds("wc -l " + Quoted(file) + " > /dev/null");
  Out("wc_l_s", wc);
  TSetup s(cp);
  QElapsedTimer clock;
  clock.start();
  TFreezeMeter all;
  all.Start();
  Out("open_s", s.Open(file));
  TFileTextFeed *feed = TFileTextFeed::Of(s.FView);
  Out("in_file", feed ? 1 : 0);
  const int scrollFirst = s.FView->verticalScrollBar()->maximum();
  // Keys while the rest is counted: a letter typed and a page turned, each until painted.
  TFreezeMeter meter;
  meter.Start();
  std::vector<double> painted;
  int unpainted = 0, grew = 0, scroll = scrollFirst;
  // When the worker has counted the whole file, apart from when the text has taken it all.
  double counted = -1;
  while (feed && !feed->IsComplete()) {
    if (counted < 0 && feed->Source()->Progress().FComplete)
      counted = double(clock.nsecsElapsed()) / 1e9;
    if (!keys)
      Wait(5);
    else
      for (const TKey &k : {TKey{Qt::Key_X, Qt::NoModifier, QStringLiteral("x")}, TKey{Qt::Key_PageDown}}) {
        const TAnswer a = KeysToScreen(s.FView, {k});
        a.FScreen < 0 ? ++unpainted : (painted.push_back(a.FScreen), 0);
      }
    const int now = s.FView->verticalScrollBar()->maximum();
    grew += now > scroll ? 1 : 0;
    scroll = now;
  }
  const double indexed = double(clock.nsecsElapsed()) / 1e9;
  Out("index_freeze_s", meter.Stop());
  Out("open_and_index_freeze_s", all.Stop());
  Out("index_s", indexed);
  Out("source_counted_s", counted < 0 ? indexed : counted);
  Out("index_over_wc", indexed / wc);
  if (keys) {
    Out("keys_during_index", double(painted.size() + std::size_t(unpainted)));
    Out("keys_unpainted", unpainted);
    Out("key_to_paint_median_s", Median(painted));
    Out("key_to_paint_max_s", painted.empty() ? -1 : *std::max_element(painted.begin(), painted.end()));
  }
  Out("scroll_max_first", scrollFirst);
  Out("scroll_max_whole", s.FView->verticalScrollBar()->maximum());
  Out("scroll_grew_times", grew);
  Out("lines", s.FView->lineCount());
  Out("rss_after_index_kb", double(StatusKb("VmRSS")));
  Out("peak_kb", double(StatusKb("VmHWM")));
  return 0;
}

int RunEnd(const std::string &file, TCodePage cp) {
  // Warm, as the other figures are: at 10 GB the files of a round do not all fit in the cache.
  Shell("cat " + Quoted(file) + " > /dev/null");
  TSetup s(cp);
  Out("open_s", s.Open(file));
  const TAnswer a = KeysToScreen(s.FView, {{Qt::Key_End, Qt::ControlModifier}});
  Out("ctrl_end_s", a.FScreen);
  const TFileTextFeed *feed = TFileTextFeed::Of(s.FView);
  Out("ctrl_end_complete", !feed || feed->IsComplete() ? 1 : 0);
  Out("ctrl_end_at_end", s.FView->selectionEnd() == s.FView->characterCount() ? 1 : 0);
  Out("lines", s.FView->lineCount());
  return 0;
}

int RunOps(const std::string &file, TCodePage cp) {
  TSetup s(cp);
  Out("open_s", s.Open(file));
  if (TFileTextFeed *feed = TFileTextFeed::Of(s.FView))
    Out("wait_index_s", Seconds([&] { feed->WaitComplete(); }));
  TBenchEditor &ed = *s.FEd;
  s.FView->setCaret(0);
  bool found = false;
  Out("find_last_line_s", Seconds([&] { found = ed.Find(EndWord, 0x20 | 0x1); }));
  Out("find_found", found ? 1 : 0);
  Out("find_at_last_line", found && s.FView->selectionEnd() > s.FView->characterCount() - 40 ? 1 : 0);
  Out("peak_after_find_kb", double(StatusKb("VmHWM")));
  TynxWordCount count{};
  Out("wordcount_s", Seconds([&] { ed.WordCount(count); }));
  Out("wordcount_chars", double(count.AnsiChars) + count.MultiByteChars + count.NumChars + count.OtherChars);
  Out("peak_after_wordcount_kb", double(StatusKb("VmHWM")));
  const std::string copy = file + ".saved", cpCopy = file + ".cp";
  Out("save_as_s", Seconds([&] { ed.SaveTo(copy); }));
  Out("save_as_written", SameWithCrLf(file, copy) ? 1 : 0);
  Out("save_bytes", double(QFileInfo(QString::fromStdString(copy)).size()));
  std::remove(copy.c_str());
  Out("cp_s", WarmSeconds("cp " + Quoted(file) + " " + Quoted(cpCopy)));
  std::remove(cpCopy.c_str());
  // A save waits until its copy is on the disk before it replaces the file; cp does not.
  Out("cp_sync_s", WarmSeconds("cp " + Quoted(file) + " " + Quoted(cpCopy) + " && sync " + Quoted(cpCopy)));
  std::remove(cpCopy.c_str());
  Out("peak_after_save_kb", double(StatusKb("VmHWM")));
  s.FView->setCaret(0);
  int n = 0;
  Out("replace_all_s", Seconds([&] { n = ed.Replace("RPc", "QQq", 0x20 | 0x400); }));
  Out("replace_all_count", n);
  Paint(s.FView);
  Out("peak_kb", double(StatusKb("VmHWM")));
  return 0;
}

// The file read whole into memory, as every file was before.
int RunWhole(const std::string &file, TCodePage cp) {
  SetLoadInFileBytes(qint64(1) << 62);
  TSetup s(cp);
  TFreezeMeter meter;
  meter.Start();
  Out("open_s", s.Open(file));
  Out("open_freeze_s", meter.Stop());
  Out("in_file", TFileTextFeed::Of(s.FView) ? 1 : 0);
  Out("lines", s.FView->lineCount());
  Out("rss_after_open_kb", double(StatusKb("VmRSS")));
  Out("peak_kb", double(StatusKb("VmHWM")));
  return 0;
}

// The bytes the process has read through system calls so far.
qint64 ReadChars(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  qint64 value = 0;
  while (f >> key >> value)
    if (key == "rchar:")
      return value;
  return -1;
}

// glogg on the file under the X server of DISPLAY: until its window is mapped, and until it
// has read as many bytes as the file has (its index; it reads the file once for that).
int RunPeer(const std::string &file) {
  const qint64 size = QFileInfo(QString::fromStdString(file)).size();
  WarmSeconds("cat " + Quoted(file) + " > /dev/null");
  const std::string home = file + ".peer-home";
  if (!Shell("rm -rf " + Quoted(home) + " && mkdir -p " + Quoted(home)))
    return 1;
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  pid_t pid = 0;
  const char *argv[] = {"glogg", "--multi", file.c_str(), nullptr};
  QElapsedTimer clock;
  clock.start();
  if (posix_spawnp(&pid, "glogg", nullptr, nullptr, const_cast<char **>(argv), environ) != 0) {
    std::fprintf(stderr, "glogg does not start\n");
    return 1;
  }
  const std::string search = "xdotool search --onlyvisible --pid " + std::to_string(pid) + " > /dev/null 2>&1";
  double mapped = -1, indexed = -1;
  while (clock.elapsed() < 120000 && (mapped < 0 || indexed < 0)) {
    if (indexed < 0 && ReadChars(pid) >= size)
      indexed = double(clock.nsecsElapsed()) / 1e9;
    if (mapped < 0 && Shell(search))
      mapped = double(clock.nsecsElapsed()) / 1e9;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A run where the peer did not show or did not read the file counts for nothing.
  if (mapped < 0 || indexed < 0) {
    std::fprintf(stderr, "glogg: window %s, whole file %s within 120 s\n", mapped < 0 ? "not seen" : "seen",
                 indexed < 0 ? "not read" : "read");
  } else {
    Out("peer_window_s", mapped);
    Out("peer_read_whole_s", indexed);
    Out("peer_peak_kb", double(StatusKb("VmHWM", pid)));
  }
  // It may not answer a polite request while it reads: killed after a second.
  kill(pid, SIGTERM);
  for (int k = 0; k < 100 && waitpid(pid, nullptr, WNOHANG) == 0; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (waitpid(pid, nullptr, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  Shell("rm -rf " + Quoted(home));
  return 0;
}

// Rounds that take turns: each mode and file in a process of its own.
int RunAll(const std::string &self, const std::string &dir, int rounds, int opsRounds) {
  if (!Generate(dir)) {
    std::fprintf(stderr, "cannot write the files in %s\n", dir.c_str());
    return 1;
  }
  std::map<std::string, std::vector<double>> values;
  // Each figure also goes to a file as it comes, so that rounds cut short still tell.
  std::ofstream raw(dir + "/rounds.txt", std::ios::app);
  auto run = [&](const std::string &command, const std::string &tag) {
    FILE *p = popen(command.c_str(), "r");
    char name[200];
    double v = 0;
    while (p && std::fscanf(p, "%199s %lf", name, &v) == 2) {
      values[tag + "." + name].push_back(v);
      raw << tag << "." << name << " " << v << std::endl;
    }
    if (!p || pclose(p) != 0)
      std::fprintf(stderr, "failed: %s\n", command.c_str());
  };
  // The file read whole takes about twice its size in memory: left out where that would not fit.
  const bool whole = 3 * FileBytes < qint64(sysconf(_SC_PHYS_PAGES)) * qint64(sysconf(_SC_PAGESIZE));
  const bool peer = Shell("command -v glogg > /dev/null && command -v xdotool > /dev/null && command -v xvfb-run > /dev/null");
  if (!peer)
    std::fprintf(stderr, "no peer: the Debian packages glogg, xdotool and xvfb are needed\n");
  struct TStep {
    const char *FName, *FCodePage, *FMode;
  };
  const TStep steps[] = {{"utf8", "utf8", "open"},  {"gbk", "gbk", "open"},  {"oneline", "utf8", "open"},
                         {"utf8", "utf8", "idle"},  {"gbk", "gbk", "idle"},  {"oneline", "utf8", "idle"},
                         {"utf8", "utf8", "peer"},  {"utf8", "utf8", "end"},  {"gbk", "gbk", "end"},
                         {"utf8", "utf8", "whole"}, {"gbk", "gbk", "whole"}, {"utf8", "utf8", "ops"},
                         {"gbk", "gbk", "ops"}};
  for (int r = 0; r < rounds; ++r)
    for (const TStep &step : steps) {
      const std::string mode = step.FMode, tag = std::string(step.FName) + "." + mode;
      if ((r >= opsRounds && mode == "ops") || (!whole && mode == "whole") || (!peer && mode == "peer"))
        continue;
      const std::string file = Quoted(dir + "/big_" + step.FName + ".txt");
      if (mode == "peer")
        run("xvfb-run -a " + Quoted(self) + " peer " + file, tag);
      else
        run("QT_QPA_PLATFORM=offscreen " + Quoted(self) + " " + mode + " " + file + " " + step.FCodePage, tag);
      std::fprintf(stderr, "round %d %s done\n", r + 1, tag.c_str());
    }
  for (auto &[k, v] : values) {
    std::string each;
    for (double x : v) {
      char buf[32];
      std::snprintf(buf, sizeof buf, " %.4f", x);
      each += buf;
    }
    std::vector<double> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    std::printf("%s %.4f (%.4f..%.4f) n=%zu:%s\n", k.c_str(), Median(v), sorted.front(), sorted.back(), v.size(),
                each.c_str());
  }
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "gen" && argc >= 3)
    return Generate(argv[2]) ? 0 : 1;
  if (mode == "peer" && argc >= 3)
    return RunPeer(argv[2]);
  if (mode == "all" && argc >= 3)
    return RunAll(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().toStdString(), argv[2],
                  argc >= 4 ? std::max(1, std::atoi(argv[3])) : 5, argc >= 5 ? std::max(1, std::atoi(argv[4])) : 5);
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench_bigfile gen DIR | open|idle|end|ops|whole FILE utf8|gbk | peer FILE | all DIR [ROUNDS] [OPS]\n");
    return 2;
  }
  QApplication app(argc, argv);
  TynxEditorEvent editorEvent; // key releases in the offscreen window report to it
  GEditorEvent = &editorEvent;
  const std::string file = argv[2];
  const TCodePage cp = std::string(argv[3]) == "gbk" ? TCodePage::Gbk : TCodePage::Utf8;
  if (mode == "open" || mode == "idle")
    return RunOpen(file, cp, mode == "open");
  if (mode == "end")
    return RunEnd(file, cp);
  if (mode == "ops")
    return RunOps(file, cp);
  if (mode == "whole")
    return RunWhole(file, cp);
  return 2;
}
