#include "WordBounds.h"

#include <QTextBoundaryFinder>
#include <algorithm>

#include "TextStore.h"

namespace {
constexpr int WordWindow = 512;
} // namespace

int NextWordEdge(const TTextStore &store, int pos) {
  const int len = store.Length();
  if (pos >= len)
    return len;
  if (store.At(pos) == QLatin1Char('\n'))
    return pos + 1;
  const int line = store.LineOf(pos);
  const int lineEnd = store.LineStart(line) + store.LineLength(line);
  const int end = std::min(lineEnd, pos + WordWindow);
  const QString text = store.Text(pos, end - pos);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
  finder.setPosition(0);
  qsizetype next = finder.toNextBoundary();
  // Spaces after a word belong to it, as the next word starts after them.
  while (next >= 0 && next < text.size() && text.at(next).isSpace())
    next = finder.toNextBoundary();
  return next < 0 ? end : pos + int(next);
}

int PrevWordEdge(const TTextStore &store, int pos) {
  if (pos <= 0)
    return 0;
  if (store.At(pos - 1) == QLatin1Char('\n'))
    return pos - 1;
  const int line = store.LineOf(pos);
  const int start = std::max(store.LineStart(line), pos - WordWindow);
  const QString text = store.Text(start, pos - start);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
  finder.setPosition(text.size());
  qsizetype prev = finder.toPreviousBoundary();
  while (prev > 0 && text.at(prev).isSpace())
    prev = finder.toPreviousBoundary();
  return prev < 0 ? start : start + int(prev);
}

void WordAt(const TTextStore &store, int pos, int &start, int &end) {
  const int line = store.LineOf(pos);
  const int lineStart = store.LineStart(line);
  const int lineEnd = lineStart + store.LineLength(line);
  const int from = std::max(lineStart, pos - WordWindow), to = std::min(lineEnd, pos + WordWindow);
  const QString text = store.Text(from, to - from);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
  finder.setPosition(pos - from);
  qsizetype a = finder.isAtBoundary() && (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
                    ? pos - from
                    : finder.toPreviousBoundary();
  finder.setPosition(pos - from);
  qsizetype b = finder.toNextBoundary();
  if (a < 0)
    a = 0;
  if (b < 0)
    b = text.size();
  start = from + int(a);
  end = from + int(b);
}
