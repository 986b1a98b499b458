#pragma once
// The plain-text layout, keeping the shaped text of long lines.
#include <QPlainTextDocumentLayout>

class QTextDocument;

// Qt's plain-text layout shapes a line again for every cursor query and every paint; for
// a line of a megabyte that is most of a second per caret blink. A long line keeps its
// shaped glyphs between layouts instead (memory it takes for each use anyway).
class TLongLineLayout : public QPlainTextDocumentLayout {
public:
  using QPlainTextDocumentLayout::QPlainTextDocumentLayout;
  static constexpr int CachedLineLength = 4096;

  // A new document for control-sized work, with this layout.
  static QTextDocument *NewDocument(QObject *parent);

protected:
  void documentChanged(int from, int charsRemoved, int charsAdded) override;
};
