// In-process benchmark of brindle's editor and of the floors of the same work.
//   bench_brindle gen DIR                 writes the data files
//   bench_brindle run FILE gbk|utf8 [REPS] prints "name value" lines (medians of REPS runs, 1 by
//                                          default: scripts/bench.sh runs one round per process and
//                                          interleaves the rounds with the peers)
//   bench_brindle open FILE gbk|utf8       only the open: time, longest freeze, peak memory
//   bench_brindle odd FILE                 an odd file (UTF-8): open, longest freeze, peak memory;
//                                          with word wrap switched on after it for many lines
//   bench_brindle snapshot FILE gbk|utf8   what each way of keeping a whole selection costs
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CodePage.h"
#include "EditorEvent.h"
#include "FileIO.h"
#include "GlobalObject.h"
#include "BenchSupport.h"
#include "DocLoad.h"
#include "BenchEditor.h"
#include "RichEditor.h"
#include "TextView.h"

namespace {

// One megabyte of text repeated: CR LF lines of about 80 characters, about 20 % Chinese,
// with planted tokens for replace-all (per MB: RPa 100, RPb 1,000, RPc 10,000 times).
QString UnitText() {
  static const char16_t han[] = u"的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处队南给色光门即保治北造百规热领七海口东导器压志世金增争济阶油思术极交受联什认六共权收证改清己美再采转更单风切打白教速花带安场身车例真务具万每目至达走积示议声报斗完类八离华名确才科张信马节话米整空元况今集温传土许步群广石记需段研界拉林律叫且究观越织装影算低持音众书布复容儿须际商非验连断深难近矿千周委素技备半办青省列习响约支般史感劳便团往酸历市克何除消构府称太准精值号率族维划选标写存候毛亲快效斯院查江型眼王按格养易置派层片始却专状育厂京识适属圆包火住调满县局照参红细引听该铁价严";
  constexpr int nHan = int(sizeof(han) / sizeof(han[0])) - 1;
  QString s;
  s.reserve(1 << 20);
  unsigned seed = 12345;
  auto rnd = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  int line = 0;
  // Tokens spread evenly over the lines; a GBK megabyte holds about 12,240 lines, so these
  // shares give about 10,000 RPc, 1,000 RPb and 100 RPa per megabyte of GBK text.
  auto planted = [&line](double perLine) { return int((line + 1) * perLine) > int(line * perLine); };
  while (s.size() < 440000) {
    QString l;
    if (planted(0.817))
      l += QLatin1String("RPc ");
    if (planted(0.0817))
      l += QLatin1String("RPb ");
    if (planted(0.00817))
      l += QLatin1String("RPa ");
    while (l.size() < 72) {
      if (rnd(100) < 28) {
        const int n = 1 + int(rnd(4));
        for (int i = 0; i < n; ++i)
          l += QChar(han[rnd(nHan)]);
      } else {
        const int n = 2 + int(rnd(7));
        for (int i = 0; i < n; ++i)
          l += QChar(char16_t((rnd(10) < 2 ? '0' + rnd(10) : 'a' + rnd(26))));
        if (rnd(5) == 0)
          l += QLatin1Char(',');
      }
      l += QLatin1Char(' ');
    }
    s += l;
    s += QLatin1String("\r\n");
    ++line;
  }
  return s;
}

void WriteFile(const std::string &path, const std::string &data) {
  std::ofstream f(path, std::ios::binary);
  f.write(data.data(), std::streamsize(data.size()));
}

// A file of about mb megabytes made of the unit, with a unique text near the end.
std::string Repeat(const std::string &unit, const std::string &tail, double mb) {
  const std::size_t target = std::size_t(mb * 1024 * 1024);
  std::string out;
  out.reserve(target + unit.size());
  while (out.size() + unit.size() <= target)
    out += unit;
  const std::size_t rest = target > out.size() ? target - out.size() : 0;
  std::size_t cut = std::min(rest, unit.size());
  cut = unit.rfind("\r\n", cut) == std::string::npos ? 0 : unit.rfind("\r\n", cut) + 2;
  out.append(unit, 0, cut);
  out += tail;
  out += unit.substr(0, 2000).substr(0, unit.substr(0, 2000).rfind("\r\n") + 2); // a few lines after it
  return out;
}

bool Exists(const std::string &path) { return std::ifstream(path).good(); }

// The unit's text as UTF-8 without line breaks, repeated to about bytes, not ending inside a
// character.
std::string OneLine(const QString &unit, std::size_t bytes) {
  std::string line = QStringToAnsi(unit, TCodePage::Utf8);
  line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }), line.end());
  std::string big;
  big.reserve(bytes + line.size());
  while (big.size() < bytes)
    big += line;
  big.resize(bytes);
  while (!big.empty() && (static_cast<unsigned char>(big.back()) & 0xC0) == 0x80)
    big.pop_back();
  if (!big.empty() && static_cast<unsigned char>(big.back()) >= 0xC0)
    big.pop_back();
  return big;
}

// Writes the files that are not there yet (they take a while and do not change).
int Generate(const std::string &dir) {
  const QString unit = UnitText();
  const QString tail = QStringLiteral("near the end: ZqxEndMark 终点标记 zqxendmark\r\n");
  for (TCodePage cp : {TCodePage::Gbk, TCodePage::Utf8}) {
    const std::string u = QStringToAnsi(unit, cp);
    const std::string t = QStringToAnsi(tail, cp);
    const std::string tag = cp == TCodePage::Gbk ? "gbk" : "utf8";
    for (int mb : {1, 10, 50, 100}) {
      const std::string path = dir + "/" + tag + "_" + std::to_string(mb) + ".txt";
      if (!Exists(path))
        WriteFile(path, Repeat(u, t, mb));
    }
  }
  constexpr std::size_t MB = 1024 * 1024;
  // One line of 2 MB (UTF-8), no line break inside.
  if (!Exists(dir + "/longline.txt"))
    WriteFile(dir + "/longline.txt", OneLine(unit, 2 * MB));
  // Odd files: 50 MB without a line break, 50 MB of NUL bytes, 20 MB that is not UTF-8,
  // 10 million empty lines.
  if (!Exists(dir + "/odd_nolf_50.txt"))
    WriteFile(dir + "/odd_nolf_50.txt", OneLine(unit, 50 * MB));
  if (!Exists(dir + "/odd_nul_50.txt"))
    WriteFile(dir + "/odd_nul_50.txt", std::string(50 * MB, '\0'));
  if (!Exists(dir + "/odd_badutf8_20.txt")) {
    // Lines of 80 bytes: lone continuation bytes, lead bytes without their continuation,
    // bytes no UTF-8 has (C0, C1, F5 to FF), overlong forms and surrogates, among ASCII.
    static const char *bad[] = {"\x80", "\xBF", "\xC3", "\xE4\xB8", "\xF0\x9F\x98", "\xC0\xAF", "\xC1\x81",
                                "\xF5", "\xFF", "\xFE", "\xED\xA0\x80", "\xE0\x80\xAF"};
    std::string s;
    s.reserve(20 * MB + 100);
    unsigned seed = 777;
    while (s.size() < 20 * MB) {
      for (int col = 0; col < 80; ++col) {
        seed = seed * 1103515245u + 12345u;
        const unsigned r = (seed >> 16) % 100;
        if (r < 40)
          s += bad[r % (sizeof(bad) / sizeof(bad[0]))];
        else
          s += char('a' + r % 26);
      }
      s += "\n";
    }
    WriteFile(dir + "/odd_badutf8_20.txt", s);
  }
  if (!Exists(dir + "/odd_lines10m.txt"))
    WriteFile(dir + "/odd_lines10m.txt", std::string(10'000'000, '\n'));
  return 0;
}

// A key as the window system hands it over: it waits in the window system's queue, so an
// open that holds input back (and a modal progress dialog) treat it as they would a real key,
// which a posted QKeyEvent would bypass. The declaration is that of Qt's platform interface,
// whose header is not installed here.
} // namespace

class QWindowSystemInterface {
public:
  struct AsynchronousDelivery {};
  template <typename Delivery>
  static bool handleKeyEvent(QWindow *window, QEvent::Type t, int k, Qt::KeyboardModifiers mods, const QString &text,
                             bool autorep, ushort count);
};

namespace {

void TypeIntoWindow(QWindow *w, QChar c) {
  const int key = Qt::Key_A + (c.toLatin1() - 'a');
  for (QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease})
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(w, t, key, Qt::NoModifier,
                                                                                         QString(c), false, 1);
}

struct TResults {
  std::map<std::string, std::vector<double>> FTimes;
  void Add(const std::string &k, double v) { FTimes[k].push_back(v); }
  void Print() {
    for (auto &[k, v] : FTimes) {
      std::sort(v.begin(), v.end());
      std::printf("%s %.4f\n", k.c_str(), v[v.size() / 2]);
    }
  }
};

void Paint(QWidget *w) {
  QCoreApplication::processEvents();
  w->repaint();
}

// The host window, shown and active, as the person's window is.
void ShowHost(QWidget &host) {
  host.resize(900, 700);
  host.show();
  host.activateWindow();
  QApplication::setActiveWindow(&host);
  Wait(50);
}

// Opens the file into the editor and paints it; returns the time, and the longest freeze.
double OpenAndPaint(TBenchEditor &ed, const std::string &file, double &freeze) {
  TFreezeMeter meter;
  meter.Start();
  const double t = Seconds([&] {
    ed.Load(file);
    Paint(ed.Control());
  });
  freeze = meter.Stop();
  return t;
}

// Keys typed right after an open starts, while it is still reading: how many of them are in
// the text once it is loaded. typed: how many were typed before the open returned.
int TypedWhileLoading(QWidget &host, const std::string &file, int loadedLength, int &typed) {
  auto ed = std::make_unique<TBenchEditor>(&host);
  TTextView *c = ed->Control();
  c->setFocus();
  QCoreApplication::processEvents();
  QWindow *w = host.windowHandle();
  bool loading = true;
  typed = 0;
  const char keys[] = {'q', 'w', 'z'};
  const int at[] = {20, 150, 300};
  for (int i = 0; i < 3; ++i)
    QTimer::singleShot(at[i], &host, [w, k = keys[i], &loading, &typed] {
      TypeIntoWindow(w, QLatin1Char(k));
      typed += loading ? 1 : 0;
    });
  ed->Load(file);
  loading = false;
  // Whatever is still queued arrives now.
  Wait(500);
  const int kept = c->characterCount() - loadedLength;
  ed.reset();
  QCoreApplication::processEvents();
  return kept;
}

int Run(const std::string &file, TCodePage cp, int reps, bool longLine) {
  SetProcessCodePage(cp);
  TResults r;
  QWidget host;
  ShowHost(host);
  const std::string copy = file + ".bench-save";
  for (int rep = 0; rep < reps; ++rep) {
    // Floors: raw read plus decode; Qt's own plain-text control given the text, plus its
    // first paint (what Qt's control costs, for reference).
    QString decoded;
    r.Add("floor_read_decode", Seconds([&] { decoded = DecodeDocument(ReadWholeFile(file), cp); }));
    {
      auto bare = std::make_unique<QPlainTextEdit>(&host);
      bare->setLineWrapMode(QPlainTextEdit::NoWrap);
      bare->resize(host.size());
      bare->show();
      Paint(bare.get());
      r.Add("floor_bare_open", Seconds([&] {
              bare->setPlainText(DecodeDocument(ReadWholeFile(file), cp));
              Paint(bare.get());
            }));
    }
    decoded.clear();
    decoded.squeeze();

    auto ed = std::make_unique<TBenchEditor>(&host);
    TTextView *c = ed->Control();
    c->resize(host.size());
    c->setFocus();
    Paint(c);
    double freeze = 0;
    r.Add("open", OpenAndPaint(*ed, file, freeze));
    r.Add("open_freeze", freeze);
    const int loadedLength = c->characterCount();
    if (longLine) {
      c->setCaret(40); // as after a click in what shows
      Paint(c);
      r.Add("type_in_line", KeysToScreen(c, {{Qt::Key_X, Qt::NoModifier, QStringLiteral("x")}}).FScreen);
      r.Add("end_key", KeysToScreen(c, {{Qt::Key_End, Qt::ControlModifier}}).FScreen);
      r.Add("type_at_end", KeysToScreen(c, {{Qt::Key_Y, Qt::NoModifier, QStringLiteral("y")}}).FScreen);
      r.Add("typed_ok", c->characterCount() == loadedLength + 2 ? 1 : 0);
      TFreezeMeter meter;
      meter.Start();
      r.Add("wrap_on", Seconds([&] {
              ed->SetWordWrap(true);
              Paint(c);
            }));
      r.Add("wrap_on_freeze", meter.Stop());
      r.Add("wrap_off", Seconds([&] {
              ed->SetWordWrap(false);
              Paint(c);
            }));
    } else {
      TynxWordCount wc{};
      r.Add("wordcount", Seconds([&] { ed->WordCount(wc); }));
      c->setCaret(0);
      c->insertPlainText(QStringLiteral("x"));
      r.Add("wordcount_edited", Seconds([&] { ed->WordCount(wc); }));
      ed->Undo();
      c->setCaret(0);
      bool found = false;
      r.Add("find_case", Seconds([&] { found = ed->Find("ZqxEndMark", 0x20 | 0x1); }));
      if (!found)
        std::fprintf(stderr, "find_case missed\n");
      c->setCaret(0);
      r.Add("find_nocase", Seconds([&] { found = ed->Find("ZQXENDMARK", 0x1); }));
      if (!found)
        std::fprintf(stderr, "find_nocase missed\n");
      int n = 0;
      for (const char *tok : {"RPa", "RPb", "RPc"}) {
        c->setCaret(0);
        r.Add(std::string("replace_") + tok, Seconds([&] { n = ed->Replace(tok, "QQq", 0x20 | 0x400); }));
        r.Add(std::string("count_") + tok, n);
        Paint(c);
        r.Add(std::string("undo_") + tok, Seconds([&] {
                ed->Undo();
                Paint(c);
              }));
      }
      r.Add("save", Seconds([&] { ed->SaveTo(copy); }));
      c->setCaret(0);
      Paint(c);
      // Ctrl+A, Ctrl+C as keys: until the window answers, and until the selection shows.
      QClipboard *cb = QGuiApplication::clipboard();
      const TAnswer copied = KeysToScreen(c, {{Qt::Key_A, Qt::ControlModifier}, {Qt::Key_C, Qt::ControlModifier}});
      r.Add("copy_all", copied.FAnswer);
      r.Add("copy_all_screen", copied.FScreen);
      qsizetype pasted = 0;
      r.Add("copy_text", Seconds([&] { pasted = cb->mimeData()->text().size(); }));
      r.Add("copy_chars", double(pasted));
      cb->clear();
      // Ctrl+A, Delete, and Ctrl+Z to take the delete back.
      const TAnswer deleted = KeysToScreen(c, {{Qt::Key_A, Qt::ControlModifier}, {Qt::Key_Delete}});
      r.Add("delete_all", deleted.FAnswer);
      r.Add("delete_all_screen", deleted.FScreen);
      r.Add("delete_ok", c->characterCount() == 0 ? 1 : 0);
      const TAnswer undone = KeysToScreen(c, {{Qt::Key_Z, Qt::ControlModifier}});
      r.Add("undo_delete", undone.FAnswer);
      r.Add("undo_delete_screen", undone.FScreen);
      r.Add("undo_ok", c->characterCount() == loadedLength ? 1 : 0);
      c->setCaret(0);
    }
    r.Add("close", Seconds([&] {
            ed.reset();
            QCoreApplication::processEvents();
          }));
    if (!longLine && cp == TCodePage::Utf8) {
      int typed = 0;
      const int kept = TypedWhileLoading(host, file, loadedLength, typed);
      r.Add("typed_while_loading", typed);
      r.Add("kept_while_loading", kept);
    }
  }
  std::remove(copy.c_str());
  r.Print();
  std::printf("peak_kb %ld\n", PeakKb());
  return 0;
}

// Only the open, in a process of its own so that the peak memory is the open's.
int OpenOnly(const std::string &file, TCodePage cp, bool wrapAfter) {
  SetProcessCodePage(cp);
  QWidget host;
  ShowHost(host);
  auto ed = std::make_unique<TBenchEditor>(&host);
  TTextView *c = ed->Control();
  c->setFocus();
  Paint(c);
  std::printf("peak_kb_before %ld\n", PeakKb());
  double freeze = 0;
  std::printf("open %.4f\n", OpenAndPaint(*ed, file, freeze));
  std::printf("open_freeze %.4f\n", freeze);
  std::printf("chars %lld\n", static_cast<long long>(c->characterCount()));
  std::printf("lines %lld\n", static_cast<long long>(c->lineCount()));
  if (wrapAfter) {
    TFreezeMeter meter;
    meter.Start();
    std::printf("wrap_on %.4f\n", Seconds([&] {
                  ed->SetWordWrap(true);
                  Paint(c);
                }));
    std::printf("wrap_on_freeze %.4f\n", meter.Stop());
    // A scroll to the end with wrapped lines: the rows above must be counted.
    std::printf("wrap_end_key %.4f\n", KeysToScreen(c, {{Qt::Key_End, Qt::ControlModifier}}).FScreen);
  }
  std::printf("file_kb %ld\n", long(QFileInfo(QString::fromStdString(file)).size() / 1024));
  std::printf("peak_kb %ld\n", PeakKb());
  return 0;
}

// The ways of keeping a whole selection that outlives the document, on one big file.
int Snapshot(const std::string &file, TCodePage cp) {
  SetProcessCodePage(cp);
  QPlainTextEdit c;
  c.setLineWrapMode(QPlainTextEdit::NoWrap);
  c.setPlainText(DecodeDocument(ReadWholeFile(file), cp));
  c.selectAll();
  const QTextCursor sel = c.textCursor();
  for (int i = 0; i < 3; ++i) {
    qsizetype n = 0;
    std::printf("snapshot_selectedText %.4f\n", Seconds([&] { n += sel.selectedText().size(); }));
    std::printf("snapshot_fragment %.4f\n", Seconds([&] { n += QTextDocumentFragment(sel).isEmpty(); }));
    std::printf("snapshot_fragment_toPlainText %.4f\n",
                Seconds([&] { n += QTextDocumentFragment(sel).toPlainText().size(); }));
    std::printf("snapshot_clone %.4f\n", Seconds([&] { delete c.document()->clone(); }));
    std::printf("snapshot_toPlainText %.4f\n", Seconds([&] { n += c.document()->toPlainText().size(); }));
    std::printf("snapshot_toRawText %.4f\n", Seconds([&] { n += c.document()->toRawText().size(); }));
    if (n == 0)
      std::printf("empty\n");
  }
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  TynxEditorEvent editorEvent; // key releases in the offscreen window report to it
  GEditorEvent = &editorEvent;
  if (argc >= 3 && std::string(argv[1]) == "gen")
    return Generate(argv[2]);
  if (argc >= 4 && std::string(argv[1]) == "run") {
    const std::string f = argv[2];
    const bool longLine = f.find("longline") != std::string::npos;
    return Run(f, std::string(argv[3]) == "gbk" ? TCodePage::Gbk : TCodePage::Utf8,
               argc >= 5 ? std::max(1, std::atoi(argv[4])) : 1, longLine);
  }
  if (argc >= 4 && std::string(argv[1]) == "open")
    return OpenOnly(argv[2], std::string(argv[3]) == "gbk" ? TCodePage::Gbk : TCodePage::Utf8, false);
  // Odd files are UTF-8; the many empty lines are also wrapped.
  if (argc >= 3 && std::string(argv[1]) == "odd")
    return OpenOnly(argv[2], TCodePage::Utf8, std::string(argv[2]).find("lines") != std::string::npos);
  if (argc >= 4 && std::string(argv[1]) == "snapshot")
    return Snapshot(argv[2], std::string(argv[3]) == "gbk" ? TCodePage::Gbk : TCodePage::Utf8);
  std::fprintf(stderr, "usage: bench_brindle gen DIR | run FILE gbk|utf8 [REPS] | open FILE gbk|utf8 | odd FILE | snapshot FILE gbk|utf8\n");
  return 2;
}
