#pragma once
// The editor's text control: a plain-text view and editor over a TTextDocument,
// laid out by a TTextLayout that shapes only what is on screen.
#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QString>
#include <QTextLayout>
#include <functional>
#include <memory>
#include <vector>

#include "TextDocument.h"
#include "TextLayout.h"

class QDrag;
class QPainter;
class QMimeData;

class TTextView : public QAbstractScrollArea {
  Q_OBJECT

public:
  explicit TTextView(QWidget *parent = nullptr);
  ~TTextView() override;

  const TTextStore &Store() const { return FDoc.Store(); }
  TTextDocument &Document() { return FDoc; }
  const TTextLayout &Layout() const { return FLayout; }

  // The whole text, line breaks as '\n'.
  QString toPlainText() const { return Store().Text(); }
  // A new text: no undo, not modified, caret at the start.
  void setPlainText(const QString &text);
  void SetPieces(const TTextPieces &pieces);
  int characterCount() const { return Store().Length(); }
  int lineCount() const { return Store().LineCount(); }

  // The selection runs from the anchor to the caret (position).
  int anchor() const { return FAnchor; }
  int position() const { return FCaret; }
  int selectionStart() const { return std::min(FAnchor, FCaret); }
  int selectionEnd() const { return std::max(FAnchor, FCaret); }
  bool hasSelection() const { return FAnchor != FCaret; }
  // Both clamped to the text and moved off the middle of a surrogate pair.
  void setSelection(int anchor, int position);
  void setCaret(int position) { setSelection(position, position); }
  QString selectedText() const;
  void selectAll();

  // Edits, each one undoable change; the caret ends after the inserted text.
  void insertPlainText(const QString &text); // in place of the selection
  void removeSelectedText();
  // Replaces [pos, pos + len) by pieces as one change; the caret and selection
  // follow as in insertPlainText when they were in the range, else they shift.
  void replace(int pos, int len, const TTextPieces &pieces);

  void cut();
  void copy();
  void paste();
  // One level: takes the last change back, and the next undo puts it back.
  void undo();
  bool isUndoAvailable() const { return FDoc.IsUndoAvailable(); }

  bool isModified() const { return FDoc.IsModified(); }
  void setModified(bool modified) { FDoc.SetModified(modified); }
  bool isReadOnly() const { return FDoc.IsReadOnly(); }
  void setReadOnly(bool readOnly);
  // Typed characters replace the one under the caret (never a line break);
  // input method commits and pastes insert. Insert toggles it.
  bool overwriteMode() const { return FOverwrite; }
  void setOverwriteMode(bool overwrite);
  bool wordWrap() const { return FLayout.Wrap(); }
  void setWordWrap(bool wrap);

  // What an input method is composing at the caret: shown, not yet in the text.
  QString preeditText() const { return FPreedit; }

  void ensureCursorVisible();
  // The caret's rectangle in viewport coordinates.
  QRect cursorRect() const;
  // Where the caret would stand at position, in viewport coordinates.
  QRect positionRect(int position) const;
  // The position nearest a viewport point.
  int positionAt(const QPoint &point) const;

  // The selection's text for the clipboard, made when a paste asks for it.
  QMimeData *createMimeDataFromSelection() const;

  // Units a segment holds at most; tests make it small so that short lines have
  // many segments. Returns the size it replaces.
  static int SetSegmentChars(int chars) { return TTextLayout::SetSegmentChars(chars); }
  static int SegmentChars() { return TTextLayout::SegmentChars(); }

  // For the tests: the long-line index kept across edits is the lines longer
  // than a segment, found line by line, and every kept layout shows the text
  // it stands for.
  bool CheckCaches() const { return FLayout.CheckCaches(); }

  // Runs a drag of the selection started with the mouse and returns the action
  // the drop took; unset, QDrag::exec does. Tests set it, as a real drag needs a
  // window system.
  std::function<Qt::DropAction(QDrag *drag)> FOnExecDrag;
  // Called before a move to the end of the text (Ctrl+End): whoever still adds
  // text to the document (a file being read) may finish first, so that the end
  // is the real one. Unset, the end is the end of what is there.
  std::function<void()> FBeforeTextEnd;

signals:
  // After every change of the text: from, units removed, units added, and the
  // line count before the change.
  void contentsChange(int from, int removed, int added, int linesBefore);
  void textChanged();
  void selectionChanged();
  void cursorPositionChanged();
  void modificationChanged(bool modified);
  void undoAvailable(bool available);

protected:
  bool event(QEvent *e) override;
  void paintEvent(QPaintEvent *e) override;
  void resizeEvent(QResizeEvent *e) override;
  void keyPressEvent(QKeyEvent *e) override;
  void inputMethodEvent(QInputMethodEvent *e) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  void mousePressEvent(QMouseEvent *e) override;
  void mouseMoveEvent(QMouseEvent *e) override;
  void mouseReleaseEvent(QMouseEvent *e) override;
  void mouseDoubleClickEvent(QMouseEvent *e) override;
  void wheelEvent(QWheelEvent *e) override;
  void focusInEvent(QFocusEvent *e) override;
  void focusOutEvent(QFocusEvent *e) override;
  void timerEvent(QTimerEvent *e) override;
  void contextMenuEvent(QContextMenuEvent *e) override;
  void dragEnterEvent(QDragEnterEvent *e) override;
  void dragMoveEvent(QDragMoveEvent *e) override;
  void dropEvent(QDropEvent *e) override;
  void changeEvent(QEvent *e) override;
  void scrollContentsBy(int dx, int dy) override;
  bool focusNextPrevChild(bool next) override;

private:
  enum class TCommand;
  struct TKeyBinding;
  // The one table of keys: the binding a key press runs, or nullptr.
  static const TKeyBinding *BindingOf(const QKeyEvent *e);
  // Whether the view takes the key itself rather than leave it to a shortcut.
  bool TakesKey(const QKeyEvent *e) const;
  void Run(TCommand command, bool select);

  using TMerge = TTextDocument::TMerge;
  using TPlace = TTextLayout::TPlace;
  using TRow = TTextLayout::TRow;

  // Replaces [pos, pos + len) as one change and puts the caret at caretAfter.
  void Edit(int pos, int len, const TTextPieces &pieces, int caretAfter, TMerge merge);
  // The document changed: the layout, the caret and everyone who listens follow.
  void DocumentChanged(int from, int removed, int added, int linesBefore);
  // Readers are told of a change with its texts; what it removes is kept just before.
  void RecordRemoval(int from, int removed);
  void AnnounceChange(int from, int removed, int added);
  void AnnounceSelection(bool hadSelection, bool caretMoved);

  int RowHeight() const { return FLayout.RowHeight(); }
  std::vector<TRow> VisibleRows() const;
  void UpdateScrollBars();
  void UpdateWrapWidth();

  // Caret moves.
  void MoveTo(int pos, bool keepAnchor);
  void MoveRows(int rows, bool keepAnchor);
  void SelectWordAt(int pos);
  void SelectLineAt(int pos);
  void StartBlink();
  void DrawBlockCaret(QPainter &painter, const QTextLayout &layout, QPointF origin, int from, int to) const;
  void StepScroll(int rows);
  void InsertTyped(const QString &text, bool overwrite = false);
  // The selection follows the pointer: by characters, or after a double or
  // triple click by whole words or lines.
  void SelectTo(const QPoint &point);
  void StartDrag();
  // Moves [from, to) to pos as one change.
  void MoveText(int from, int to, int pos);
  void InsertFromMime(const QMimeData *mime);
  // Asks the input method to commit its preedit and drops what it leaves.
  void EndPreedit();
  // The part of the text an input method is told of: [from, to) around the caret.
  void ImSpan(int &from, int &to) const;
  void SetSelectionClipboard();

  TTextDocument FDoc;
  TTextLayout FLayout;
  int FAnchor = 0, FCaret = 0;
  int FPendingCaret = -1; // where an edit of this view puts the caret, while it runs
  qreal FGoalX = -1; // the x that Up and Down keep

  int FTopUnit = 0; // vertical scroll position: the unit at the top
  int FTopRow = 0;  // and the row within it

  QBasicTimer FBlink;
  QElapsedTimer FBlinkClock; // since the last input
  QElapsedTimer FTripleClick;
  int FWheel = 0; // wheel angle not yet scrolled
  bool FCaretShown = true;
  QBasicTimer FAutoScroll;
  QPoint FDragPoint;
  bool FSelecting = false;
  int FClickCount = 0;
  int FClickStart = 0, FClickEnd = 0; // the word or line a double or triple click selected
  bool FMightDrag = false;             // a press inside the selection, not yet moved
  QPoint FPressPoint;
  const QMimeData *FDragMime = nullptr; // while this view's drag runs
  int FDragFrom = -1, FDragTo = -1;     // what it carries
  bool FDropMoved = false;              // the drop landed here and moved the text itself
  int FEditCount = 0;                   // changes of the text so far
  bool FOverwrite = false;
  QString FPreedit;
  int FPreeditCursor = 0;
  bool FPreeditCaretHidden = false;
  QList<QTextLayout::FormatRange> FPreeditFormats; // from the preedit's start
  struct TRemoval {
    int FFrom = -1, FLength = 0;
    QString FText; // its start, up to what a reader is told
    bool FHadSelection = false;
  };
  TRemoval FRemoval; // of the change under way, while readers listen
};
