#include "LazyCopy.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>
#include <QVariant>

namespace {

constexpr QLatin1String KPlainText("text/plain");

// Holds the selected characters as the document stores them and turns them into the control's
// plain-text form on the first request. The snapshot is an own copy, so later edits to the
// document, or its destruction, cannot change what is pasted.
class TLazySelectionMime : public QMimeData {
public:
  explicit TLazySelectionMime(QString raw) : FText(std::move(raw)) {}

  QStringList formats() const override { return {QString(KPlainText)}; }
  bool hasFormat(const QString &mimeType) const override { return mimeType == KPlainText; }

protected:
  QVariant retrieveData(const QString &mimeType, QMetaType type) const override {
    if (mimeType != KPlainText)
      return {};
    if (!FConverted) {
      ToPlainText(FText);
      FConverted = true;
    }
    if (type.id() == QMetaType::QByteArray)
      return FText.toUtf8();
    return FText;
  }

private:
  // The same mapping the control's copy applies through its document fragment: paragraph and
  // line separators become '\n', a no-break space becomes a space. Done in place: the snapshot
  // is not shared, so this neither copies nor allocates.
  static void ToPlainText(QString &s) {
    for (QChar *c = s.data(), *end = c + s.size(); c != end; ++c) {
      switch (c->unicode()) {
      case 0xfdd0: // frame boundaries: never in a plain-text control, mapped as its copy maps them
      case 0xfdd1:
      case QChar::ParagraphSeparator:
      case QChar::LineSeparator:
        *c = QLatin1Char('\n');
        break;
      case QChar::Nbsp:
        *c = QLatin1Char(' ');
        break;
      default:
        break;
      }
    }
  }

  mutable QString FText;
  mutable bool FConverted = false;
};

// The selected characters as the document stores them (U+2029 between lines). For the whole
// document the raw text is cheaper: it copies fragment by fragment into a buffer sized once,
// where selectedText() appends (50 MB, 41.8 million characters, on a busy 2-core machine:
// 0.31-0.42 s against 0.55-0.71 s).
QString Snapshot(const QTextCursor &cursor) {
  const QTextDocument *doc = cursor.document();
  if (cursor.selectionStart() == 0 && cursor.selectionEnd() == doc->characterCount() - 1)
    return doc->toRawText();
  return cursor.selectedText();
}

} // namespace

QMimeData *LazySelectionMime(const QTextCursor &cursor) {
  return new TLazySelectionMime(cursor.hasSelection() ? Snapshot(cursor) : QString());
}

void CopySelection(QPlainTextEdit *control) {
  const QTextCursor cursor = control->textCursor();
  if (!cursor.hasSelection())
    return;
  QGuiApplication::clipboard()->setMimeData(LazySelectionMime(cursor), QClipboard::Clipboard);
}

QMimeData *TLazyCopyEdit::createMimeDataFromSelection() const { return LazySelectionMime(textCursor()); }
