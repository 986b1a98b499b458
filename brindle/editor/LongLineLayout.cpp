/*
 * Before the base layout handles an edit, turns on glyph caching for each touched block of 4096 or
 * more characters.
 */
#include "LongLineLayout.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>

QTextDocument *TLongLineLayout::NewDocument(QObject *parent) {
  auto *doc = new QTextDocument(parent);
  doc->setDocumentLayout(new TLongLineLayout(doc));
  return doc;
}

void TLongLineLayout::documentChanged(int from, int charsRemoved, int charsAdded) {
  const QTextDocument *doc = document();
  // Past the last position findBlock gives an invalid block, which no b in the loop equals, so the
  // walk would run to the document's end.
  const QTextBlock last = doc->findBlock(std::min(from + charsAdded, doc->characterCount() - 1));
  for (QTextBlock b = doc->findBlock(from); b.isValid(); b = b.next()) {
    // length() counts the block's separator, so 4095 characters of text are enough.
    if (b.length() >= CachedLineLength)
      b.layout()->setCacheEnabled(true);
    if (b == last)
      break;
  }
  QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
}
