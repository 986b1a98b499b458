// The clipboard hand-over of a big copy: how long another program's paste keeps the
// window's thread busy, asked at once after the copy and after a short pause (the time a
// person takes to reach the other window), against the plain join and encoding done when
// asked. One line per figure, with its ratio to that baseline measured in the same run.
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QThread>
#include <cstdio>

#include "BenchSupport.h"
#include "SnapshotMime.h"
#include "TextView.h"

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  const int megabytes = argc > 1 ? atoi(argv[1]) : 50;
  QString line = QStringLiteral("The quick brown fox jumps over the lazy dog \u4e2d\u6587 0123456789\n");
  QString text;
  text.reserve(qsizetype(megabytes) << 20);
  while (text.size() < (qsizetype(megabytes) << 20))
    text += line;
  TTextView view;
  view.setPlainText(text);
  text.clear();
  view.selectAll();
  const TTextPieces pieces = view.Store().Take();

  QByteArray sink;
  const double plain = Seconds([&] { sink = SnapshotUtf8Reference(pieces); });
  std::printf("plain join and UTF-8 when asked: %.3f s\n", plain);

  const double copy = Seconds([&] { view.copy(); });
  std::printf("copy: %.4f s (%.3f of the plain hand-over)\n", copy, copy / plain);
  const double atOnce = Seconds([&] { sink = QApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain")); });
  std::printf("UTF-8 asked at once after the copy: %.3f s (%.2f)\n", atOnce, atOnce / plain);

  view.copy();
  QThread::msleep(150);
  const double later = Seconds([&] { sink = QApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain")); });
  const double laterText = Seconds([&] { (void)QApplication::clipboard()->mimeData()->text(); });
  std::printf("UTF-8 asked 150 ms after the copy: %.4f s (%.3f)\n", later, later / plain);
  std::printf("text asked 150 ms after the copy: %.4f s (%.3f)\n", laterText, laterText / plain);
  return sink.isEmpty() ? 1 : 0;
}
