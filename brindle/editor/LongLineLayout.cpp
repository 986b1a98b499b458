#include "LongLineLayout.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

QTextDocument *TLongLineLayout::NewDocument(QObject *parent) {
  auto *doc = new QTextDocument(parent);
  doc->setDocumentLayout(new TLongLineLayout(doc));
  return doc;
}

void TLongLineLayout::documentChanged(int from, int charsRemoved, int charsAdded) {
  const QTextDocument *doc = document();
  for (QTextBlock b = doc->findBlock(from); b.isValid() && b.position() <= from + charsAdded; b = b.next())
    if (b.length() >= CachedLineLength)
      b.layout()->setCacheEnabled(true);
  QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
}
