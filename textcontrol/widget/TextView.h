#pragma once
// The editor's text control: a plain-text view and editor over a TTextDocument,
// laid out by a TTextLayout that shapes only what is on screen.
#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QString>
#include <QTextLayout>
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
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
  TTextPos characterCount() const { return Store().Length(); }
  TTextPos lineCount() const { return Store().LineCount(); }

  // The selection runs from the anchor to the caret (position).
  TTextPos anchor() const { return FAnchor; }
  TTextPos position() const { return FCaret; }
  TTextPos selectionStart() const { return std::min(FAnchor, FCaret); }
  TTextPos selectionEnd() const { return std::max(FAnchor, FCaret); }
  bool hasSelection() const { return FAnchor != FCaret; }
  // Both clamped to the text and moved off the middle of a surrogate pair.
  void setSelection(TTextPos anchor, TTextPos position);
  void setCaret(TTextPos position) { setSelection(position, position); }
  // The most units a text made into one string may have (selectedText, a copy, a
  // drag): a QString holds about 2^31, and so much text is of no use to anyone
  // in one piece.
  static constexpr TTextPos MaxStringUnits = TTextPos(1) << 30;
  // Whether the selection is short enough to be made into one string.
  bool SelectionFitsString() const { return selectionEnd() - selectionStart() <= MaxStringUnits; }
  // The selection as one string; empty when it is longer than MaxStringUnits.
  QString selectedText() const;
  void selectAll();

  // Edits, each one undoable change; the caret ends after the inserted text.
  void insertPlainText(const QString &text); // in place of the selection
  void removeSelectedText();
  // Replaces [pos, pos + len) by pieces as one change; the caret and selection
  // follow as in insertPlainText when they were in the range, else they shift.
  void replace(TTextPos pos, TTextPos len, const TTextPieces &pieces);

  // A selection longer than MaxStringUnits is neither copied nor cut: both then
  // return false and leave the clipboard and the text as they are.
  bool cut();
  bool copy();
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

  // Readers (the accessibility interface, its events) count in int. A text longer
  // than that is shown to them as a window of about ReaderWindowUnits units around
  // the caret, starting at a line start where one is near; the offsets they see
  // count from the window's start, and the window moves when the caret leaves it
  // (told as an update of the window's whole text). A shorter text is shown whole.
  static int ReaderWindowUnits();
  // For the tests: the longest text shown whole and the window's units beyond it (made
  // small so that small texts have a window); returns the two it replaces.
  static std::pair<TTextPos, int> SetReaderWindow(TTextPos whole, int window);
  TTextPos ReaderBase() const { return FReaderWindowed ? FReaderBase : 0; }
  int ReaderLength() const;
  // A reader's offset as a position, clamped to the window, and back.
  TTextPos FromReader(int offset) const { return ReaderBase() + std::clamp(offset, 0, ReaderLength()); }
  int ToReader(TTextPos pos) const { return int(std::clamp<TTextPos>(pos - ReaderBase(), 0, ReaderLength())); }

  // What an input method is composing at the caret: shown, not yet in the text.
  QString preeditText() const { return FPreedit; }

  void ensureCursorVisible();
  // The caret's rectangle in viewport coordinates.
  QRect cursorRect() const;
  // Where the caret would stand at position, in viewport coordinates.
  QRect positionRect(TTextPos position) const;
  // The position nearest a viewport point.
  TTextPos positionAt(const QPoint &point) const;

  // The selection's text for the clipboard, made when a paste asks for it;
  // nullptr when the selection is longer than MaxStringUnits.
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
  // Called when a copy, cut or drag is refused because the selection is longer
  // than MaxStringUnits; whoever shows messages says why.
  std::function<void()> FOnSelectionTooLong;

signals:
  // After every change of the text: from, units removed, units added, and the
  // line count before the change.
  void contentsChange(TTextPos from, TTextPos removed, TTextPos added, TTextPos linesBefore);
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
  void Edit(TTextPos pos, TTextPos len, const TTextPieces &pieces, TTextPos caretAfter, TMerge merge);
  // The document changed: the layout, the caret and everyone who listens follow.
  void DocumentChanged(TTextPos from, TTextPos removed, TTextPos added, TTextPos linesBefore);
  // Readers are told of a change with its texts; what it removes is kept just before.
  void RecordRemoval(TTextPos from, TTextPos removed);
  enum class TReaderShift { Inside, Outside, Moved };
  // How readers see a change: inside their window (told as it is), outside it (nothing
  // they see changed), or the window moved (told as a whole).
  // seenBefore: the length readers were shown before the change.
  void AnnounceChange(TTextPos from, TTextPos removed, TTextPos added, TReaderShift shift, TTextPos seenBefore);
  void AnnounceSelection(bool hadSelection, bool caretMoved);
  // The readers' window: follows a change of the text; whether it still holds the caret
  // and the text; placed anew around the caret; a move told to readers.
  TReaderShift FollowReaderWindow(TTextPos from, TTextPos removed, TTextPos added);
  bool ReaderWindowFits() const;
  void PlaceReaderWindow();
  void AnnounceReaderMove(const QString &oldText);

  int RowHeight() const { return FLayout.RowHeight(); }
  std::vector<TRow> VisibleRows() const;
  void UpdateScrollBars();
  // The vertical bar counts in int: when the top unit may go beyond BarUnits, the
  // bar's value stands for a proportional unit; below, it is the unit itself.
  int BarOf(TTextPos unit) const;
  TTextPos UnitOfBar(int value) const;
  // Scrolls so that unit (row row of it) is at the top, clamped, the bar following.
  void SetTopUnit(TTextPos unit, int row = 0);
  TTextPos MaxTopUnit() const;
  void UpdateWrapWidth();

  // Caret moves.
  void MoveTo(TTextPos pos, bool keepAnchor);
  void MoveRows(int rows, bool keepAnchor);
  void SelectWordAt(TTextPos pos);
  void SelectLineAt(TTextPos pos);
  void StartBlink();
  void DrawBlockCaret(QPainter &painter, const QTextLayout &layout, QPointF origin, int from, int to) const;
  void StepScroll(int rows);
  void InsertTyped(const QString &text, bool overwrite = false);
  // The selection follows the pointer: by characters, or after a double or
  // triple click by whole words or lines.
  void SelectTo(const QPoint &point);
  void StartDrag();
  // Moves [from, to) to pos as one change.
  void MoveText(TTextPos from, TTextPos to, TTextPos pos);
  void InsertFromMime(const QMimeData *mime);
  // Asks the input method to commit its preedit and drops what it leaves.
  void EndPreedit();
  // The part of the text an input method is told of: [from, to) around the caret.
  void ImSpan(TTextPos &from, TTextPos &to) const;
  void SetSelectionClipboard();

  TTextDocument FDoc;
  TTextLayout FLayout;
  TTextPos FAnchor = 0, FCaret = 0;
  TTextPos FPendingCaret = -1; // where an edit of this view puts the caret, while it runs
  qreal FGoalX = -1; // the x that Up and Down keep

  TTextPos FTopUnit = 0; // vertical scroll position: the unit at the top
  int FTopRow = 0;       // and the row within it
  TTextPos FBarTopMax = 0; // the highest top unit when the bar was last set, if beyond BarUnits; else 0

  QBasicTimer FBlink;
  QElapsedTimer FBlinkClock; // since the last input
  QElapsedTimer FTripleClick;
  int FWheel = 0; // wheel angle not yet scrolled
  bool FCaretShown = true;
  QBasicTimer FAutoScroll;
  QPoint FDragPoint;
  bool FSelecting = false;
  int FClickCount = 0;
  TTextPos FClickStart = 0, FClickEnd = 0; // the word or line a double or triple click selected
  bool FMightDrag = false;             // a press inside the selection, not yet moved
  QPoint FPressPoint;
  const QMimeData *FDragMime = nullptr; // while this view's drag runs
  TTextPos FDragFrom = -1, FDragTo = -1;     // what it carries
  bool FDropMoved = false;              // the drop landed here and moved the text itself
  int FEditCount = 0;                   // changes of the text so far
  bool FOverwrite = false;
  QString FPreedit;
  int FPreeditCursor = 0;
  bool FPreeditCaretHidden = false;
  QList<QTextLayout::FormatRange> FPreeditFormats; // from the preedit's start
  struct TRemoval {
    TTextPos FFrom = -1, FLength = 0;
    QString FText; // its start, up to what a reader is told
    bool FHadSelection = false;
  };
  TRemoval FRemoval; // of the change under way, while readers listen
  bool FReaderWindowed = false;
  TTextPos FReaderBase = 0, FReaderLength = 0;
};
