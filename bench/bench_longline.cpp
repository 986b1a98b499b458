// One very long line (no line break): what the editor's control costs on it, and Qt's own
// plain-text control for reference.
//   bench_longline FILE [view|wrap|bare] [IDLE_S]   prints "name value" lines (seconds; idle_cpu
//                                                   as CPU seconds per second)
// view (the default) opens the file through the editor into its control; wrap does the same
// with word wrap on; bare reads and decodes it and gives it to a QPlainTextEdit (wrap off). Figures: open to the first paint, a typed
// character from its key event to the paint after it, Ctrl+End to the paint after it, and the
// CPU time used while the window sits focused and untouched for IDLE_S seconds (10 unless
// given; the caret keeps blinking).
#include <QApplication>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "BenchEditor.h"
#include "BenchSupport.h"
#include "CodePage.h"
#include "DocLoad.h"
#include "EditorEvent.h"
#include "FileIO.h"
#include "GlobalObject.h"

namespace {

// Posts the key and waits until the viewport has painted after it; seconds, or -1.
double KeyToPaint(QWidget *target, QWidget *viewport, int key, Qt::KeyboardModifiers mods, const QString &text) {
  TPaintWatch watch(viewport);
  QElapsedTimer t;
  t.start();
  QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, mods, text));
  QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, key, mods, text));
  QEventLoop loop;
  watch.FLoop = &loop;
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);
  loop.exec();
  return watch.FPainted ? double(t.nsecsElapsed()) / 1e9 : -1;
}

void Print(const char *name, double v) { std::printf("%s %.4f\n", name, v); }

} // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  TynxEditorEvent editorEvent; // key releases report to it
  GEditorEvent = &editorEvent;
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_longline FILE [view|wrap|bare] [IDLE_S]\n");
    return 2;
  }
  const std::string file = argv[1];
  const bool bare = argc >= 3 && std::strcmp(argv[2], "bare") == 0;
  const bool wrap = argc >= 3 && std::strcmp(argv[2], "wrap") == 0;
  const int idleSeconds = argc >= 4 ? std::max(1, std::atoi(argv[3])) : 10;
  SetProcessCodePage(TCodePage::Utf8);

  QWidget host;
  host.resize(900, 600);
  host.show();
  host.activateWindow();
  QApplication::setActiveWindow(&host);
  Wait(50);

  std::unique_ptr<TBenchEditor> ed;
  std::unique_ptr<QPlainTextEdit> plain;
  QWidget *control = nullptr;
  QWidget *viewport = nullptr;
  if (bare) {
    plain = std::make_unique<QPlainTextEdit>(&host);
    plain->setLineWrapMode(QPlainTextEdit::NoWrap);
    plain->resize(host.size());
    plain->show();
    control = plain.get();
    viewport = plain->viewport();
  } else {
    ed = std::make_unique<TBenchEditor>(&host);
    ed->Control()->resize(host.size());
    ed->SetWordWrap(wrap);
    control = ed->Control();
    viewport = ed->Control()->viewport();
  }
  control->setFocus();
  QCoreApplication::processEvents();
  control->repaint();

  TFreezeMeter meter;
  meter.Start();
  Print("open", Seconds([&] {
          if (bare)
            plain->setPlainText(DecodeDocument(ReadWholeFile(file), TCodePage::Utf8));
          else
            ed->Load(file);
          QCoreApplication::processEvents();
          viewport->repaint();
        }));
  Print("open_freeze", meter.Stop());
  const int length = bare ? int(plain->document()->characterCount()) - 1 : ed->Control()->characterCount();

  // The caret in the middle of what shows, as after a click.
  if (bare) {
    QTextCursor c = plain->textCursor();
    c.setPosition(40);
    plain->setTextCursor(c);
  } else {
    ed->Control()->setCaret(40);
  }
  Wait(100);
  Print("type_key", KeyToPaint(control, viewport, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
  Print("type_second_key", KeyToPaint(control, viewport, Qt::Key_Y, Qt::NoModifier, QStringLiteral("y")));
  Print("end_key", KeyToPaint(control, viewport, Qt::Key_End, Qt::ControlModifier, QString()));
  Print("type_at_end", KeyToPaint(control, viewport, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z")));
  const int after = bare ? int(plain->document()->characterCount()) - 1 : ed->Control()->characterCount();
  std::printf("text_ok %d\n", after == length + 3 ? 1 : 0);

  // Focused and untouched: only the caret blinks.
  Wait(200);
  const double cpu0 = CpuSeconds();
  QElapsedTimer wall;
  wall.start();
  Wait(idleSeconds * 1000);
  Print("idle_cpu", CpuSeconds() - cpu0);
  Print("idle_cpu_share", (CpuSeconds() - cpu0) / (double(wall.nsecsElapsed()) / 1e9));
  std::printf("focused %d\n", control->hasFocus() ? 1 : 0);
  std::printf("peak_kb %ld\n", PeakKb());
  return 0;
}
