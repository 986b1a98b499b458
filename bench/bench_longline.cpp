// One very long line: what the caret blink and a typed key cost in a plain
// QPlainTextEdit, and the same with the editor's layout, which keeps long blocks shaped.
//   bench_longline FILE [default|cached|clipped] [idle]   prints "name value" lines; with idle, only
//                                                  waits focused and untouched (for a profiler)
// Why: each QTextLine::cursorToX() calls QTextEngine::shapeLine(), which shapes every item of the
// line; an uncached QTextLayout frees its shaped glyphs after each layout, draw and cursor
// query, so each caret blink (cursor rectangle plus drawCursor in paintEvent) shapes the whole
// line again. Once cached, what remains is QTextLine::draw_internal(), which hands every glyph
// of the line to the paint engine on each paint however small the clip is; "clipped" adds a
// rough paint of only the visible glyphs of long blocks (no selections, caret always drawn) to
// see what drawing just the visible part would give.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGlyphRun>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/resource.h>

#include "BenchSupport.h"
#include "LongLineLayout.h"

namespace {

class TClippedEdit : public QPlainTextEdit {
protected:
  void paintEvent(QPaintEvent *e) override {
    QTextBlock b = firstVisibleBlock();
    bool anyLong = false;
    for (QTextBlock t = b; t.isValid() && !anyLong; t = t.next()) {
      anyLong = t.length() >= TLongLineLayout::CachedLineLength;
      if (blockBoundingGeometry(t).translated(contentOffset()).top() > e->rect().bottom())
        break;
    }
    if (!anyLong || lineWrapMode() != NoWrap) {
      QPlainTextEdit::paintEvent(e);
      return;
    }
    QPainter p(viewport());
    p.fillRect(e->rect(), palette().base());
    p.setPen(palette().text().color());
    const QRect clip = e->rect();
    for (; b.isValid(); b = b.next()) {
      const QRectF r = blockBoundingGeometry(b).translated(contentOffset());
      if (r.top() > clip.bottom())
        break;
      QTextLayout *l = b.layout();
      if (r.bottom() < clip.top() || l->lineCount() == 0)
        continue;
      const QTextLine line = l->lineAt(0);
      const int from = std::max(0, line.xToCursor(clip.left() - r.left()) - 1);
      const int to = line.xToCursor(clip.right() - r.left()) + 1;
      for (const QGlyphRun &run : line.glyphRuns(from, to - from))
        p.drawGlyphRun(r.topLeft() + l->position(), run);
      if (b == textCursor().block())
        l->drawCursor(&p, r.topLeft(), textCursor().positionInBlock());
    }
  }
};

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void Wait(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void Key(QWidget *w, char c) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QString(QLatin1Char(c)));
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QString(QLatin1Char(c)));
  QApplication::sendEvent(w, &press);
  QApplication::sendEvent(w, &release);
}

} // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  if (argc < 2)
    return 2;
  const bool clipped = argc >= 3 && std::strcmp(argv[2], "clipped") == 0;
  const bool cached = clipped || (argc >= 3 && std::strcmp(argv[2], "cached") == 0);
  QFile f(QString::fromLocal8Bit(argv[1]));
  if (!f.open(QIODevice::ReadOnly))
    return 1;
  const QString text = QString::fromUtf8(f.readAll());

  TClippedEdit clippedEdit;
  QPlainTextEdit plainEdit;
  QPlainTextEdit &edit = clipped ? clippedEdit : plainEdit;
  edit.setLineWrapMode(QPlainTextEdit::NoWrap);
  if (cached) {
    auto *doc = new QTextDocument(&edit);
    doc->setDocumentLayout(new TLongLineLayout(doc));
    edit.setDocument(doc);
  }
  edit.resize(900, 600);
  edit.show();
  edit.activateWindow();
  edit.setFocus();
  Wait(50);
  std::printf("open %.4f\n", Seconds([&] {
                edit.setPlainText(text);
                edit.viewport()->repaint();
              }));
  // Caret in the middle of what is shown, as after a click.
  QTextCursor c = edit.textCursor();
  c.setPosition(40);
  edit.setTextCursor(c);
  QApplication::processEvents();

  // One blink done by hand: the control asks for the cursor rectangle, the viewport repaints it.
  std::printf("blink_once %.4f\n", Seconds([&] {
                const QRect r = edit.cursorRect();
                edit.viewport()->repaint(r.adjusted(-2, -2, 2, 2));
              }));
  if (argc >= 4 && std::strcmp(argv[3], "idle") == 0) {
    Wait(6000);
    return 0;
  }
  // The real blink timer, focused and untouched.
  const double cpu0 = CpuSeconds();
  QElapsedTimer wall;
  wall.start();
  Wait(4000);
  std::printf("idle_cpu_share %.3f\n", (CpuSeconds() - cpu0) / (double(wall.nsecsElapsed()) / 1e9));
  std::printf("focused %d\n", edit.hasFocus() ? 1 : 0);
  std::printf("type_key %.4f\n", Seconds([&] {
                Key(&edit, 'x');
                edit.viewport()->repaint();
              }));
  std::printf("type_second_key %.4f\n", Seconds([&] {
                Key(&edit, 'y');
                edit.viewport()->repaint();
              }));
  std::printf("end_key %.4f\n", Seconds([&] {
                edit.moveCursor(QTextCursor::End);
                edit.viewport()->repaint();
              }));
  std::printf("type_at_end %.4f\n", Seconds([&] {
                Key(&edit, 'z');
                edit.viewport()->repaint();
              }));
  std::printf("text_ok %d\n", edit.document()->toPlainText().size() == text.size() + 3 ? 1 : 0);
  if (argc >= 4 && std::strcmp(argv[3], "shot") == 0)
    edit.grab().save(QStringLiteral("/tmp/bench_longline_%1.png").arg(QString::fromLatin1(argv[2])));
  std::printf("peak_kb %ld\n", PeakKb());
  return 0;
}
