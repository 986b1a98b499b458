#pragma once
// The editor's text control: a plain-text view and editor over a TTextStore.
//
// It lays out only what is on screen: a line is shaped in segments of at most
// SegmentChars units, and only the segments that show are shaped, so a line of
// millions of characters costs what a screenful costs. Rows have one height
// (the font's line spacing). Without word wrap a row is a line and the vertical
// scroll unit is a line; with word wrap each segment wraps on its own and the
// scroll unit is a segment (a line shorter than a segment is one unit).
//
// Undo is one level deep: the last change is kept as the text it replaced, and
// undo swaps it back in; undo once more swaps the change in again. Typing and
// deleting one character at a time in a row make one change, as in other
// editors.
#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QString>
#include <memory>
#include <vector>

#include "TextStore.h"

class QMimeData;
class QMenu;
class QTextLayout;

class TTextView : public QAbstractScrollArea {
  Q_OBJECT

public:
  explicit TTextView(QWidget *parent = nullptr);
  ~TTextView() override;

  const TTextStore &Store() const { return FStore; }

  // The whole text, line breaks as '\n'.
  QString toPlainText() const { return FStore.Text(); }
  // A new text: no undo, not modified, caret at the start.
  void setPlainText(const QString &text);
  void SetPieces(const TTextPieces &pieces);
  int characterCount() const { return FStore.Length(); }
  int lineCount() const { return FStore.LineCount(); }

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
  bool isUndoAvailable() const { return FUndo != nullptr; }

  bool isModified() const { return FModified; }
  void setModified(bool modified);
  bool isReadOnly() const { return FReadOnly; }
  void setReadOnly(bool readOnly);
  bool wordWrap() const { return FWrap; }
  void setWordWrap(bool wrap);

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
  static int SetSegmentChars(int chars);
  static int SegmentChars();

  // For the tests: the long-line index kept across edits is the lines longer
  // than a segment, found line by line, and every kept layout shows the text
  // it stands for.
  bool CheckCaches() const;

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
  struct TChange;
  struct TRow;
  struct TLongLine {
    int FLine;
    int FSegments;
  };

  // The one place the text changes: replaces [pos, pos + len) and records the
  // change for undo (merged into the last one when typing goes on).
  enum class TMerge { None, Typing, Backspace, Delete };
  void Edit(int pos, int len, const TTextPieces &pieces, int caretAfter, TMerge merge);
  // Puts pieces in place of [pos, pos + len) and tells everyone: the step an
  // edit and an undo share.
  void Apply(int pos, int len, const TTextPieces &pieces, int caretAfter, bool modified);
  void Changed(int from, int removed, int added, int linesBefore);
  void SetModifiedState(bool modified);

  // Layout.
  int RowHeight() const;
  int SegmentsOf(int line) const;
  static int SegmentCount(int length); // of a line of that length
  int SegmentStart(int line, int seg) const; // offset in the line
  int SegmentLength(int line, int seg) const;
  QTextLayout *LayoutOf(int line, int seg) const;
  qreal SegmentX(int line, int seg) const; // without wrap: x of the segment in its line
  int SegmentAtX(int line, qreal x) const;  // without wrap: the segment under x
  // Where the caret of pos is: line, segment, the row in the segment, x.
  struct TPlace {
    int FLine = 0, FSeg = 0, FRow = 0;
    qreal FX = 0;
  };
  TPlace PlaceOf(int pos) const;
  // The rows on screen, from the top.
  std::vector<TRow> VisibleRows() const;
  // Moves a (line, seg, row) place by rows; false at either end.
  bool StepRow(TPlace &p, int rows) const;
  int RowsOf(int line, int seg) const;
  int PositionInRow(const TPlace &p, qreal x) const;
  void UpdateScrollBars();
  int UnitOf(int line, int seg) const; // vertical scroll unit
  void UnitToLine(int unit, int &line, int &seg) const;
  void RebuildLongLines();
  // Appends the long lines of [pos, pos + len), which starts and ends at line edges.
  void ScanLongLines(int pos, int len, std::vector<TLongLine> &out) const;
  void InvalidateLayouts();

  // Caret moves.
  int NextCursorPos(int pos) const;
  int PrevCursorPos(int pos) const;
  int NextWordPos(int pos) const;
  int PrevWordPos(int pos) const;
  void MoveTo(int pos, bool keepAnchor);
  void MoveRows(int rows, bool keepAnchor);
  void SelectWordAt(int pos);
  void SelectLineAt(int pos);
  void StartBlink();
  void StepScroll(int rows);
  void InsertTyped(const QString &text);
  void InsertFromMime(const QMimeData *mime);
  void SetSelectionClipboard();

  TTextStore FStore;
  int FAnchor = 0, FCaret = 0;
  qreal FGoalX = -1; // the x that Up and Down keep
  bool FModified = false;
  bool FReadOnly = false;
  bool FWrap = false;
  std::unique_ptr<TChange> FUndo;
  TMerge FLastMerge = TMerge::None;

  // Lines longer than a segment, sorted, with their segment counts.
  std::vector<TLongLine> FLongLines;
  int FTopUnit = 0; // vertical scroll position: the unit at the top
  int FTopRow = 0;  // and the row within it
  mutable std::unique_ptr<struct TLayoutCache> FLayouts;
  mutable qreal FMaxWidth = 0;

  QBasicTimer FBlink;
  QElapsedTimer FBlinkClock; // since the last input
  QElapsedTimer FTripleClick;
  int FWheel = 0; // wheel angle not yet scrolled
  bool FCaretShown = true;
  QBasicTimer FAutoScroll;
  QPoint FDragPoint;
  bool FSelecting = false;
  int FClickCount = 0;
  QString FPreedit;
  int FPreeditCursor = 0;
};
