#pragma once
// Copies of a selection whose text is made only when it is pasted: the clipboard gets a
// snapshot of the selected characters, never a document fragment of the whole selection.
#include <QPlainTextEdit>

class QMimeData;
class QTextCursor;

// text/plain of the cursor's selection exactly as the control's own copy() gives it, made on
// the first request from a snapshot taken now (later edits or the document's end do not touch it).
QMimeData *LazySelectionMime(const QTextCursor &cursor);

// Puts the control's selection on the clipboard that way; does nothing without a selection,
// like copy().
void CopySelection(QPlainTextEdit *control);

// A plain-text control whose every copy is lazy: Copy and Cut, Ctrl+C and Ctrl+X typed into it,
// its context menu, a drag, and the X11 selection a mouse or Ctrl+A selection sets.
class TLazyCopyEdit : public QPlainTextEdit {
public:
  using QPlainTextEdit::QPlainTextEdit;

protected:
  QMimeData *createMimeDataFromSelection() const override;
};
