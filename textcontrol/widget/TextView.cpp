#include "TextView.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <algorithm>
#include <climits>
#include <cmath>

#include "AccessibleTextView.h"
#include "LineBreaks.h"
#include "SnapshotMime.h"
#include "WordBounds.h"

namespace {

constexpr int Margin = 4;          // between the frame and the text
constexpr int BlinkStopMs = 10000; // the caret stops blinking after this long without input

bool IsLow(QChar c) { return c.isLowSurrogate(); }

bool IsKey(const QKeyEvent *e, Qt::KeyboardModifiers mods, int key) {
  return e->key() == key && (e->modifiers() & ~Qt::KeypadModifier) == mods;
}

} // namespace

TTextView::TTextView(QWidget *parent) : QAbstractScrollArea(parent), FLayout(FDoc.Store()) {
  // Installing the same factory again is harmless; Qt asks each in turn.
  static const bool accessible = (QAccessible::installFactory(AccessibleTextViewFactory), true);
  Q_UNUSED(accessible);
  FLayout.SetFont(font());
  FLayout.SetPaintDevice(viewport());
  FLayout.FOnWidthGrown = [this] { QMetaObject::invokeMethod(this, [this] { UpdateScrollBars(); }, Qt::QueuedConnection); };
  connect(&FDoc, &TTextDocument::contentsChange, this, &TTextView::DocumentChanged);
  connect(&FDoc, &TTextDocument::modificationChanged, this, &TTextView::modificationChanged);
  connect(&FDoc, &TTextDocument::undoAvailable, this, &TTextView::undoAvailable);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  setAttribute(Qt::WA_KeyCompression, false);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  setAcceptDrops(true);
  verticalScrollBar()->setSingleStep(1);
  horizontalScrollBar()->setSingleStep(20);
  UpdateWrapWidth();
  UpdateScrollBars();
}

TTextView::~TTextView() = default;

// ---- text and selection

void TTextView::setPlainText(const QString &text) { SetPieces(TTextPieces{text}); }

void TTextView::SetPieces(const TTextPieces &pieces) {
  FTopUnit = FTopRow = 0;
  FGoalX = -1;
  FPendingCaret = 0;
  FDoc.Assign(pieces);
  FPendingCaret = -1;
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  UpdateScrollBars();
  emit selectionChanged();
  emit cursorPositionChanged();
  viewport()->update();
}

void TTextView::setSelection(int anchor, int position) {
  const auto fix = [this](int p) {
    p = std::clamp(p, 0, Store().Length());
    if (p > 0 && p < Store().Length() && IsLow(Store().At(p)) && Store().At(p - 1).isHighSurrogate())
      --p;
    return p;
  };
  anchor = fix(anchor);
  position = fix(position);
  if (anchor == FAnchor && position == FCaret)
    return;
  const bool hadSelection = hasSelection();
  const bool caretMoved = position != FCaret;
  FAnchor = anchor;
  FCaret = position;
  FCaretShown = true;
  if (!FPreedit.isEmpty())
    FLayout.SetPreedit(FCaret, FPreedit, FPreeditCursor);
  if (hadSelection || hasSelection())
    emit selectionChanged();
  if (caretMoved) {
    emit cursorPositionChanged();
    if (QAccessible::isActive()) {
      QAccessibleTextCursorEvent event(this, FCaret);
      QAccessible::updateAccessibility(&event);
    }
  }
  viewport()->update();
}

QString TTextView::selectedText() const { return Store().Text(selectionStart(), selectionEnd() - selectionStart()); }

void TTextView::selectAll() { setSelection(0, Store().Length()); }

// ---- edits

void TTextView::insertPlainText(const QString &text) {
  const QString t = NormalizeBreaks(text);
  Edit(selectionStart(), selectionEnd() - selectionStart(), t.isEmpty() ? TTextPieces{} : TTextPieces{t},
       selectionStart() + int(t.size()), TMerge::None);
}

void TTextView::removeSelectedText() {
  if (hasSelection())
    Edit(selectionStart(), selectionEnd() - selectionStart(), {}, selectionStart(), TMerge::None);
}

void TTextView::replace(int pos, int len, const TTextPieces &pieces) {
  pos = std::clamp(pos, 0, Store().Length());
  len = std::clamp(len, 0, Store().Length() - pos);
  Edit(pos, len, pieces, pos + int(PiecesLength(pieces)), TMerge::None);
}

void TTextView::Edit(int pos, int len, const TTextPieces &pieces, int caretAfter, TMerge merge) {
  FPendingCaret = caretAfter;
  const bool changed = FDoc.Edit(pos, len, pieces, merge);
  FPendingCaret = -1;
  if (!changed)
    return;
  emit selectionChanged();
  emit cursorPositionChanged();
  ensureCursorVisible();
}

void TTextView::undo() {
  int pos = 0, len = 0;
  FPendingCaret = -2; // the end of what undo puts back, known once it is in
  const bool undone = FDoc.Undo(&pos, &len);
  FPendingCaret = -1;
  if (!undone)
    return;
  emit selectionChanged();
  emit cursorPositionChanged();
  ensureCursorVisible();
}

void TTextView::DocumentChanged(int from, int removed, int added, int linesBefore) {
  FLayout.Changed(from, removed, added, linesBefore);
  if (FPendingCaret == -2)
    FPendingCaret = from + added;
  if (FPendingCaret >= 0) {
    FAnchor = FCaret = std::clamp(FPendingCaret, 0, Store().Length());
  } else {
    // A change made through the document, not this view: the selection moves with the text.
    const auto shift = [&](int p) { return p <= from ? p : p >= from + removed ? p - removed + added : from + added; };
    FAnchor = std::clamp(shift(FAnchor), 0, Store().Length());
    FCaret = std::clamp(shift(FCaret), 0, Store().Length());
  }
  FGoalX = -1;
  UpdateScrollBars();
  viewport()->update();
  AnnounceChange(from, removed, added);
  emit contentsChange(from, removed, added, linesBefore);
  emit textChanged();
}

void TTextView::AnnounceChange(int, int, int) {
  if (QAccessible::isActive()) {
    QAccessibleEvent event(this, QAccessible::TextUpdated);
    QAccessible::updateAccessibility(&event);
  }
}

void TTextView::setReadOnly(bool readOnly) {
  FDoc.SetReadOnly(readOnly);
  setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
  viewport()->update();
}

void TTextView::setWordWrap(bool wrap) {
  if (wrap == FLayout.Wrap())
    return;
  int line = 0, seg = 0;
  FLayout.UnitToLine(FTopUnit, line, seg);
  FLayout.SetWrap(wrap);
  FTopUnit = FLayout.UnitOf(line, 0);
  FTopRow = 0;
  UpdateScrollBars();
  horizontalScrollBar()->setValue(0);
  ensureCursorVisible();
  viewport()->update();
}

// ---- layout

void TTextView::UpdateWrapWidth() { FLayout.SetWrapWidth(viewport()->width() - 2 * Margin); }

void TTextView::UpdateScrollBars() {
  const int rowHeight = RowHeight();
  const int rows = std::max(1, (viewport()->height() - Margin) / rowHeight);
  QScrollBar *v = verticalScrollBar();
  const int units = FLayout.UnitCount();
  v->setPageStep(rows);
  v->setRange(0, FLayout.Wrap() ? std::max(0, units - 1) : std::max(0, units - rows));
  QScrollBar *h = horizontalScrollBar();
  h->setPageStep(std::max(1, viewport()->width()));
  const qreal width = std::max(FLayout.MaxWidth() + 2 * Margin, FLayout.EstimatedWidth());
  h->setRange(0, FLayout.Wrap() ? 0 : std::max(0, int(std::min<qreal>(std::ceil(width), INT_MAX / 2)) - viewport()->width()));
}

std::vector<TTextView::TRow> TTextView::VisibleRows() const {
  return FLayout.Rows(FTopUnit, FTopRow, Margin, viewport()->height());
}

// ---- clipboard

QMimeData *TTextView::createMimeDataFromSelection() const {
  return new TSnapshotMime(Store().Take(selectionStart(), selectionEnd() - selectionStart()));
}

void TTextView::copy() {
  if (hasSelection())
    QApplication::clipboard()->setMimeData(createMimeDataFromSelection());
}

void TTextView::cut() {
  if (!hasSelection() || isReadOnly())
    return;
  copy();
  removeSelectedText();
}

void TTextView::paste() {
  if (isReadOnly())
    return;
  InsertFromMime(QApplication::clipboard()->mimeData());
}

void TTextView::InsertFromMime(const QMimeData *mime) {
  if (!mime || !mime->hasText())
    return;
  const QString text = mime->text();
  if (!text.isEmpty() || hasSelection())
    insertPlainText(text);
}

void TTextView::SetSelectionClipboard() {
  QClipboard *clipboard = QApplication::clipboard();
  if (hasSelection() && clipboard->supportsSelection())
    clipboard->setMimeData(createMimeDataFromSelection(), QClipboard::Selection);
}

void TTextView::ensureCursorVisible() {
  const int rowHeight = RowHeight();
  const int rows = std::max(1, (viewport()->height() - Margin) / rowHeight);
  TPlace p = FLayout.PlaceOf(FCaret);
  if (!FLayout.Wrap()) {
    QScrollBar *v = verticalScrollBar();
    if (p.FLine < v->value())
      v->setValue(p.FLine);
    else if (p.FLine >= v->value() + rows)
      v->setValue(p.FLine - rows + 1);
    QScrollBar *h = horizontalScrollBar();
    const int width = viewport()->width() - 2 * Margin;
    // A long line's window starts at an estimate: the caret's x is taken again
    // once the window it scrolled to is shaped.
    for (int pass = 0; pass < 3; ++pass) {
      const int x = int(p.FX);
      // The text's right edge (where a right-to-left line starts) shows in the margin.
      if (x >= h->value() && x <= h->value() + width)
        break;
      if (x < h->value())
        h->setValue(std::max(0, x - width / 3));
      else {
        if (x > h->maximum())
          h->setRange(0, x);
        h->setValue(x - width + width / 3);
      }
      p = FLayout.PlaceOf(FCaret);
    }
    return;
  }
  const int unit = FLayout.UnitOf(p.FLine, p.FSeg);
  if (unit < FTopUnit || (unit == FTopUnit && p.FRow < FTopRow)) {
    FTopUnit = unit;
    FTopRow = p.FRow;
  } else {
    for (const TRow &r : VisibleRows())
      if (r.FLine == p.FLine && r.FSeg == p.FSeg && r.FRow == p.FRow && r.FY + r.FHeight <= viewport()->height())
        return;
    TPlace top = p;
    FLayout.StepRow(top, -(rows - 1));
    FTopUnit = FLayout.UnitOf(top.FLine, top.FSeg);
    FTopRow = top.FRow;
  }
  const QSignalBlocker block(verticalScrollBar());
  verticalScrollBar()->setValue(FTopUnit);
  viewport()->update();
}

QRect TTextView::cursorRect() const { return positionRect(FCaret); }

QRect TTextView::positionRect(int position) const {
  const TPlace p = FLayout.PlaceOf(std::clamp(position, 0, Store().Length()));
  const int rowHeight = RowHeight();
  const int x = int(p.FX) + Margin - horizontalScrollBar()->value();
  for (const TRow &r : VisibleRows())
    if (r.FLine == p.FLine && (!FLayout.Wrap() || (r.FSeg == p.FSeg && r.FRow == p.FRow)))
      return QRect(x, r.FY, 1, r.FHeight);
  if (!FLayout.Wrap())
    return QRect(x, Margin + (p.FLine - FTopUnit) * rowHeight, 1, rowHeight);
  return QRect(x, -rowHeight, 1, rowHeight);
}

int TTextView::positionAt(const QPoint &point) const {
  const std::vector<TRow> rows = VisibleRows();
  if (rows.empty())
    return 0;
  const TRow *row = &rows.front();
  for (const TRow &r : rows)
    if (point.y() >= r.FY)
      row = &r;
  if (point.y() >= row->FY + row->FHeight && row == &rows.back() && rows.back().FY + row->FHeight < viewport()->height())
    return Store().Length(); // below the text
  TPlace p;
  p.FLine = row->FLine;
  p.FSeg = std::max(0, row->FSeg);
  p.FRow = row->FRow;
  return FLayout.PositionInRow(p, point.x() - Margin + horizontalScrollBar()->value());
}

// ---- painting

void TTextView::paintEvent(QPaintEvent *e) {
  // Layouts of lines no longer shown go once too many are kept.
  FLayout.Trim();
  QPainter painter(viewport());
  const QRect clip = e->rect();
  const int hscroll = horizontalScrollBar()->value();
  const QPalette pal = palette();
  QTextCharFormat selFormat;
  selFormat.setBackground(pal.brush(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight));
  selFormat.setForeground(pal.brush(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::HighlightedText));
  painter.setPen(pal.color(QPalette::Text));
  const int selStart = selectionStart(), selEnd = selectionEnd();
  const bool drawCaret = hasFocus() && FCaretShown && !isReadOnly();
  const int caretLine = Store().LineOf(FCaret);
  const int width = viewport()->width();

  const auto drawPiece = [&](int line, const TTextLayout::TPiece &piece, QPointF origin, bool lastOfLine, const QRectF &rowsClip) {
    QTextLayout *layout = piece.FLayout;
    const int start = Store().LineStart(line) + piece.FStart;
    const int len = int(layout->text().size());
    QList<QTextLayout::FormatRange> selections;
    if (selEnd > start && selStart < start + len + 1) {
      const int a = std::max(selStart, start) - start;
      const int b = std::min(selEnd, start + len) - start;
      if (b > a)
        selections.append({a, b - a, selFormat});
    }
    layout->draw(&painter, origin, selections, rowsClip);
    if (drawCaret && line == caretLine && FCaret >= start && FCaret <= start + len) {
      const int inPiece = FCaret - start;
      // The caret at a piece's end shows at the next one's start.
      if (inPiece == len && !lastOfLine)
        return;
      const QTextLine tl = layout->lineForTextPosition(inPiece);
      if (FLayout.Wrap() && tl.isValid() && tl.y() + origin.y() >= rowsClip.bottom())
        return; // on the row the next piece shows
      layout->drawCursor(&painter, origin, inPiece + (FPreedit.isEmpty() ? 0 : FPreeditCursor), 1);
    }
  };

  const std::vector<TRow> rows = VisibleRows();
  if (!FLayout.Wrap()) {
    for (const TRow &r : rows) {
      if (r.FY + r.FHeight < clip.top() || r.FY > clip.bottom())
        continue;
      // Only the window shown is shaped, as one piece.
      const TTextLayout::TPiece piece = FLayout.PieceAtX(r.FLine, hscroll);
      drawPiece(r.FLine, piece, QPointF(piece.FX + Margin - hscroll, r.FY), FLayout.SegmentsOf(r.FLine) == 1 || piece.FStart + piece.FLayout->text().size() >= Store().LineLength(r.FLine), QRectF(clip).intersected(QRectF(0, r.FY, width, r.FHeight)));
    }
  } else {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const TRow &r = rows[i];
      if (i > 0 && rows[i - 1].FLine == r.FLine && rows[i - 1].FSeg == r.FSeg)
        continue; // the piece was drawn whole
      std::size_t j = i;
      while (j + 1 < rows.size() && rows[j + 1].FLine == r.FLine && rows[j + 1].FSeg == r.FSeg)
        ++j;
      const TTextLayout::TPiece piece = FLayout.PieceOf(r.FLine, r.FSeg);
      const qreal top = r.FY - piece.FLayout->lineAt(r.FRow).y();
      // Only the rows this segment shows: its last may be the next one's first.
      const QRectF rowsClip = QRectF(clip).intersected(QRectF(0, r.FY, width, rows[j].FY + rows[j].FHeight - r.FY));
      drawPiece(r.FLine, piece, QPointF(Margin, top), r.FSeg + 1 >= FLayout.SegmentsOf(r.FLine), rowsClip);
    }
  }
}

void TTextView::resizeEvent(QResizeEvent *e) {
  QAbstractScrollArea::resizeEvent(e);
  FLayout.SetVisibleX(horizontalScrollBar()->value(), horizontalScrollBar()->value() + viewport()->width());
  UpdateWrapWidth();
  UpdateScrollBars();
}

void TTextView::scrollContentsBy(int, int dy) {
  FLayout.SetVisibleX(horizontalScrollBar()->value(), horizontalScrollBar()->value() + viewport()->width());
  if (dy != 0 || verticalScrollBar()->value() != FTopUnit) {
    FTopUnit = verticalScrollBar()->value();
    FTopRow = 0;
  }
  viewport()->update();
}

void TTextView::changeEvent(QEvent *e) {
  QAbstractScrollArea::changeEvent(e);
  if (e->type() == QEvent::FontChange) {
    FLayout.SetFont(font());
    UpdateScrollBars();
    viewport()->update();
  } else if (e->type() == QEvent::PaletteChange || e->type() == QEvent::ActivationChange) {
    viewport()->update();
  }
}

// ---- caret moves

void TTextView::MoveTo(int pos, bool keepAnchor) {
  setSelection(keepAnchor ? FAnchor : pos, pos);
  FDoc.SetLastMerge(TMerge::None);
  ensureCursorVisible();
  if (keepAnchor)
    SetSelectionClipboard();
}

void TTextView::MoveRows(int rows, bool keepAnchor) {
  TPlace p = FLayout.PlaceOf(FCaret);
  const qreal x = FGoalX >= 0 ? FGoalX : p.FX;
  if (!FLayout.StepRow(p, rows)) {
    // At the first or last row the caret goes to the text's start or end.
    MoveTo(rows < 0 ? 0 : Store().Length(), keepAnchor);
  } else {
    MoveTo(FLayout.PositionInRow(p, x), keepAnchor);
  }
  FGoalX = x;
}

void TTextView::SelectWordAt(int pos) {
  int start = 0, end = 0;
  WordAt(Store(), pos, start, end);
  setSelection(start, end);
  SetSelectionClipboard();
}

void TTextView::SelectLineAt(int pos) {
  const int line = Store().LineOf(pos);
  const int start = Store().LineStart(line);
  setSelection(start, std::min(Store().Length(), start + Store().LineLength(line) + 1));
  SetSelectionClipboard();
}

void TTextView::InsertTyped(const QString &text) {
  const QString t = NormalizeBreaks(text);
  const bool plain = !t.contains(QLatin1Char('\n')) && !hasSelection();
  Edit(selectionStart(), selectionEnd() - selectionStart(), TTextPieces{t}, selectionStart() + int(t.size()),
       plain ? TMerge::Typing : TMerge::None);
  // Typing over a selection starts a change that the next typed characters join.
  if (!plain && !t.contains(QLatin1Char('\n')))
    FDoc.SetLastMerge(TMerge::Typing);
}

// ---- input

bool TTextView::event(QEvent *e) {
  if (e->type() == QEvent::ShortcutOverride) {
    auto *ke = static_cast<QKeyEvent *>(e);
    // Editing keys belong to the text, not to a menu that has the same shortcut.
    static const QKeySequence::StandardKey keys[] = {
        QKeySequence::Copy,           QKeySequence::Cut,           QKeySequence::Paste,
        QKeySequence::Undo,           QKeySequence::Redo,          QKeySequence::SelectAll,
        QKeySequence::Delete,         QKeySequence::DeleteEndOfWord, QKeySequence::DeleteStartOfWord,
        QKeySequence::MoveToNextChar, QKeySequence::MoveToPreviousChar, QKeySequence::MoveToNextWord,
        QKeySequence::MoveToPreviousWord, QKeySequence::MoveToNextLine, QKeySequence::MoveToPreviousLine,
        QKeySequence::MoveToStartOfLine, QKeySequence::MoveToEndOfLine, QKeySequence::MoveToStartOfDocument,
        QKeySequence::MoveToEndOfDocument, QKeySequence::SelectNextChar, QKeySequence::SelectPreviousChar,
        QKeySequence::SelectNextWord, QKeySequence::SelectPreviousWord, QKeySequence::SelectNextLine,
        QKeySequence::SelectPreviousLine, QKeySequence::SelectStartOfLine, QKeySequence::SelectEndOfLine,
        QKeySequence::SelectStartOfDocument, QKeySequence::SelectEndOfDocument};
    for (const auto key : keys)
      if (ke->matches(key)) {
        e->accept();
        return true;
      }
    const Qt::KeyboardModifiers mods = ke->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (mods == Qt::NoModifier && ke->key() < Qt::Key_Escape) {
      e->accept();
      return true;
    }
  }
  return QAbstractScrollArea::event(e);
}

bool TTextView::focusNextPrevChild(bool) { return false; } // Tab is a character here

void TTextView::keyPressEvent(QKeyEvent *e) {
  FCaretShown = true;
  StartBlink();
  struct TMove {
    QKeySequence::StandardKey FKey;
    bool FKeep;
    int FWhat; // 0 char, 1 word, 2 line, 3 page, 4 row start, 5 row end, 6 text start, 7 text end
    int FDir;
  };
  static const TMove moves[] = {
      {QKeySequence::MoveToNextChar, false, 0, 1},        {QKeySequence::MoveToPreviousChar, false, 0, -1},
      {QKeySequence::SelectNextChar, true, 0, 1},         {QKeySequence::SelectPreviousChar, true, 0, -1},
      {QKeySequence::MoveToNextWord, false, 1, 1},        {QKeySequence::MoveToPreviousWord, false, 1, -1},
      {QKeySequence::SelectNextWord, true, 1, 1},         {QKeySequence::SelectPreviousWord, true, 1, -1},
      {QKeySequence::MoveToNextLine, false, 2, 1},        {QKeySequence::MoveToPreviousLine, false, 2, -1},
      {QKeySequence::SelectNextLine, true, 2, 1},         {QKeySequence::SelectPreviousLine, true, 2, -1},
      {QKeySequence::MoveToNextPage, false, 3, 1},        {QKeySequence::MoveToPreviousPage, false, 3, -1},
      {QKeySequence::SelectNextPage, true, 3, 1},         {QKeySequence::SelectPreviousPage, true, 3, -1},
      {QKeySequence::MoveToStartOfLine, false, 4, -1},    {QKeySequence::SelectStartOfLine, true, 4, -1},
      {QKeySequence::MoveToEndOfLine, false, 5, 1},       {QKeySequence::SelectEndOfLine, true, 5, 1},
      {QKeySequence::MoveToStartOfDocument, false, 6, -1}, {QKeySequence::SelectStartOfDocument, true, 6, -1},
      {QKeySequence::MoveToEndOfDocument, false, 7, 1},   {QKeySequence::SelectEndOfDocument, true, 7, 1},
  };
  for (const TMove &m : moves) {
    if (!e->matches(m.FKey))
      continue;
    const int rows = std::max(1, (viewport()->height() - Margin) / RowHeight());
    switch (m.FWhat) {
    case 0: {
      // As Qt's controls move by default: Right goes on in a left-to-right line and
      // back in a right-to-left one, so the caret goes the arrow's way on screen.
      const int dir = FLayout.IsRightToLeft(Store().LineOf(FCaret)) ? -m.FDir : m.FDir;
      if (!m.FKeep && hasSelection())
        MoveTo(dir > 0 ? selectionEnd() : selectionStart(), false);
      else
        MoveTo(dir > 0 ? FLayout.NextCursorPos(FCaret) : FLayout.PrevCursorPos(FCaret), m.FKeep);
      break;
    }
    case 1:
      MoveTo(m.FDir > 0 ? NextWordEdge(Store(), FCaret) : PrevWordEdge(Store(), FCaret), m.FKeep);
      break;
    case 2:
      MoveRows(m.FDir, m.FKeep);
      return;
    case 3: {
      const qreal goal = FGoalX;
      if (!FLayout.Wrap()) {
        QScrollBar *v = verticalScrollBar();
        v->setValue(v->value() + m.FDir * rows);
      }
      FGoalX = goal;
      MoveRows(m.FDir * rows, m.FKeep);
      return;
    }
    case 4:
    case 5: {
      const TPlace p = FLayout.PlaceOf(FCaret);
      MoveTo(m.FWhat == 4 ? FLayout.RowStart(p) : FLayout.RowEnd(p), m.FKeep);
      break;
    }
    case 6:
      MoveTo(0, m.FKeep);
      break;
    default:
      MoveTo(Store().Length(), m.FKeep);
      break;
    }
    FGoalX = -1;
    return;
  }
  if (e->matches(QKeySequence::SelectAll)) {
    selectAll();
    SetSelectionClipboard();
    return;
  }
  if (e->matches(QKeySequence::Copy)) {
    copy();
    return;
  }
  if (IsKey(e, Qt::ControlModifier, Qt::Key_Insert)) {
    copy();
    return;
  }
  if (isReadOnly()) {
    e->ignore();
    return;
  }
  if (e->matches(QKeySequence::Cut) || IsKey(e, Qt::ShiftModifier, Qt::Key_Delete)) {
    cut();
    return;
  }
  if (e->matches(QKeySequence::Paste) || IsKey(e, Qt::ShiftModifier, Qt::Key_Insert)) {
    paste();
    return;
  }
  if (e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo)) {
    undo();
    return;
  }
  if (e->matches(QKeySequence::DeleteStartOfWord)) {
    if (!hasSelection())
      setSelection(FCaret, PrevWordEdge(Store(), FCaret));
    removeSelectedText();
    return;
  }
  if (e->matches(QKeySequence::DeleteEndOfWord)) {
    if (!hasSelection())
      setSelection(FCaret, NextWordEdge(Store(), FCaret));
    removeSelectedText();
    return;
  }
  if (e->matches(QKeySequence::Delete)) {
    if (hasSelection())
      removeSelectedText();
    else if (FCaret < Store().Length())
      Edit(FCaret, FLayout.NextCursorPos(FCaret) - FCaret, {}, FCaret, TMerge::Delete);
    return;
  }
  if (e->key() == Qt::Key_Backspace && !(e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
    if (hasSelection()) {
      removeSelectedText();
    } else if (FCaret > 0) {
      int from = FCaret - 1;
      if (from > 0 && IsLow(Store().At(from)) && Store().At(from - 1).isHighSurrogate())
        --from;
      Edit(from, FCaret - from, {}, from, TMerge::Backspace);
    }
    return;
  }
  if (e->matches(QKeySequence::InsertParagraphSeparator) || e->matches(QKeySequence::InsertLineSeparator)) {
    InsertTyped(QStringLiteral("\n"));
    return;
  }
  const QString text = e->text();
  const Qt::KeyboardModifiers mods = e->modifiers();
  const bool ctrl = (mods & Qt::ControlModifier) && !(mods & Qt::AltModifier);
  bool printable = !text.isEmpty() && !ctrl;
  for (QChar c : text)
    if ((c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7f)
      printable = false;
  if (printable && !(e->key() == Qt::Key_Tab && (mods & Qt::ShiftModifier))) {
    InsertTyped(text);
    return;
  }
  e->ignore();
}

void TTextView::inputMethodEvent(QInputMethodEvent *e) {
  if (isReadOnly()) {
    e->ignore();
    return;
  }
  if (e->replacementLength() > 0) {
    const int from = std::clamp(FCaret + e->replacementStart(), 0, Store().Length());
    setSelection(from, std::min(Store().Length(), from + e->replacementLength()));
  }
  if (!e->commitString().isEmpty() || (e->replacementLength() > 0 && hasSelection()))
    InsertTyped(e->commitString());
  FPreedit = e->preeditString();
  FPreeditCursor = int(FPreedit.size());
  for (const QInputMethodEvent::Attribute &a : e->attributes())
    if (a.type == QInputMethodEvent::Cursor)
      FPreeditCursor = a.start;
  FLayout.SetPreedit(FCaret, FPreedit, FPreeditCursor);
  viewport()->update();
  e->accept();
}

QVariant TTextView::inputMethodQuery(Qt::InputMethodQuery query) const {
  const int line = Store().LineOf(FCaret);
  const int lineStart = Store().LineStart(line);
  // Around the caret only: a line may be millions of characters long.
  const int from = std::max(lineStart, FCaret - 256);
  const int to = std::min(lineStart + Store().LineLength(line), FCaret + 256);
  switch (query) {
  case Qt::ImEnabled:
    return !isReadOnly();
  case Qt::ImCursorRectangle:
    return cursorRect().translated(viewport()->pos());
  case Qt::ImFont:
    return font();
  case Qt::ImCursorPosition:
    return FCaret - from;
  case Qt::ImAnchorPosition:
    return std::clamp(FAnchor, from, to) - from;
  case Qt::ImSurroundingText:
    return Store().Text(from, to - from);
  case Qt::ImCurrentSelection:
    return Store().Text(std::max(selectionStart(), from), std::max(0, std::min(selectionEnd(), to) - std::max(selectionStart(), from)));
  case Qt::ImHints:
    return int(Qt::ImhMultiLine);
  default:
    return QAbstractScrollArea::inputMethodQuery(query);
  }
}

void TTextView::mousePressEvent(QMouseEvent *e) {
  FCaretShown = true;
  StartBlink();
  const int pos = positionAt(e->position().toPoint());
  if (e->button() == Qt::MiddleButton) {
    QClipboard *clipboard = QApplication::clipboard();
    if (!isReadOnly() && clipboard->supportsSelection()) {
      setCaret(pos);
      InsertFromMime(clipboard->mimeData(QClipboard::Selection));
    }
    return;
  }
  if (e->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(e);
    return;
  }
  FDoc.SetLastMerge(TMerge::None);
  FGoalX = -1;
  if (FClickCount == 2 && FTripleClick.isValid() && FTripleClick.elapsed() < QApplication::doubleClickInterval()) {
    FClickCount = 3;
    SelectLineAt(pos);
    FSelecting = true;
    return;
  }
  FClickCount = 1;
  setSelection((e->modifiers() & Qt::ShiftModifier) ? FAnchor : pos, pos);
  FSelecting = true;
}

void TTextView::mouseMoveEvent(QMouseEvent *e) {
  if (!FSelecting || !(e->buttons() & Qt::LeftButton))
    return;
  FDragPoint = e->position().toPoint();
  if (viewport()->rect().contains(FDragPoint)) {
    FAutoScroll.stop();
  } else if (!FAutoScroll.isActive()) {
    FAutoScroll.start(50, this);
  }
  setSelection(FAnchor, positionAt(FDragPoint));
  ensureCursorVisible();
}

void TTextView::mouseReleaseEvent(QMouseEvent *e) {
  if (e->button() == Qt::LeftButton && FSelecting) {
    FSelecting = false;
    FAutoScroll.stop();
    SetSelectionClipboard();
  }
  e->accept(); // a release over the text ends here, as the press did
}

void TTextView::mouseDoubleClickEvent(QMouseEvent *e) {
  if (e->button() != Qt::LeftButton) {
    QAbstractScrollArea::mouseDoubleClickEvent(e);
    return;
  }
  FClickCount = 2;
  FTripleClick.start();
  SelectWordAt(positionAt(e->position().toPoint()));
  FSelecting = false;
}

void TTextView::wheelEvent(QWheelEvent *e) {
  if (!FLayout.Wrap() || e->angleDelta().y() == 0 || (e->modifiers() & Qt::ShiftModifier)) {
    QAbstractScrollArea::wheelEvent(e);
    return;
  }
  FWheel += e->angleDelta().y();
  const int notches = FWheel / 120;
  FWheel -= notches * 120;
  if (notches == 0)
    return;
  int line = 0, seg = 0;
  FLayout.UnitToLine(FTopUnit, line, seg);
  TPlace top;
  top.FLine = line;
  top.FSeg = seg;
  top.FRow = FTopRow;
  FLayout.StepRow(top, -notches * QApplication::wheelScrollLines());
  FTopUnit = FLayout.UnitOf(top.FLine, top.FSeg);
  FTopRow = top.FRow;
  const QSignalBlocker block(verticalScrollBar());
  verticalScrollBar()->setValue(FTopUnit);
  viewport()->update();
  e->accept();
}

void TTextView::timerEvent(QTimerEvent *e) {
  if (e->timerId() == FBlink.timerId()) {
    if (FBlinkClock.elapsed() > BlinkStopMs) {
      // An untouched window costs nothing: the caret stays shown and stops blinking.
      FBlink.stop();
      FCaretShown = true;
    } else {
      FCaretShown = !FCaretShown;
    }
    viewport()->update(cursorRect().adjusted(-2, -1, 2, 1));
  } else if (e->timerId() == FAutoScroll.timerId()) {
    const QRect r = viewport()->rect();
    if (FDragPoint.y() < r.top())
      StepScroll(-1);
    else if (FDragPoint.y() > r.bottom())
      StepScroll(1);
    setSelection(FAnchor, positionAt(FDragPoint));
    ensureCursorVisible();
  } else {
    QAbstractScrollArea::timerEvent(e);
  }
}

void TTextView::StepScroll(int rows) {
  QScrollBar *v = verticalScrollBar();
  v->setValue(v->value() + rows);
}

void TTextView::StartBlink() {
  FBlinkClock.start();
  const int flash = QApplication::cursorFlashTime();
  if (flash > 0 && hasFocus())
    FBlink.start(flash / 2, this);
}

void TTextView::focusInEvent(QFocusEvent *e) {
  FCaretShown = true;
  StartBlink();
  viewport()->update();
  QAbstractScrollArea::focusInEvent(e);
}

void TTextView::focusOutEvent(QFocusEvent *e) {
  FBlink.stop();
  viewport()->update();
  QAbstractScrollArea::focusOutEvent(e);
}

void TTextView::contextMenuEvent(QContextMenuEvent *e) {
  QMenu menu(this);
  const bool editable = !isReadOnly();
  QAction *a = menu.addAction(tr("&Undo"), this, &TTextView::undo);
  a->setEnabled(editable && isUndoAvailable());
  a = menu.addAction(tr("&Redo"), this, &TTextView::undo);
  a->setEnabled(editable && isUndoAvailable());
  menu.addSeparator();
  a = menu.addAction(tr("Cu&t"), this, &TTextView::cut);
  a->setEnabled(editable && hasSelection());
  a = menu.addAction(tr("&Copy"), this, &TTextView::copy);
  a->setEnabled(hasSelection());
  a = menu.addAction(tr("&Paste"), this, &TTextView::paste);
  a->setEnabled(editable);
  a = menu.addAction(tr("Delete"), this, &TTextView::removeSelectedText);
  a->setEnabled(editable && hasSelection());
  menu.addSeparator();
  a = menu.addAction(tr("Select All"), this, &TTextView::selectAll);
  a->setEnabled(Store().Length() > 0);
  menu.exec(e->globalPos());
}

void TTextView::dragEnterEvent(QDragEnterEvent *e) {
  if (!isReadOnly() && e->mimeData()->hasText() && !e->mimeData()->hasUrls())
    e->acceptProposedAction();
  else
    e->ignore();
}

void TTextView::dragMoveEvent(QDragMoveEvent *e) {
  if (!isReadOnly() && e->mimeData()->hasText() && !e->mimeData()->hasUrls()) {
    setCaret(positionAt(e->position().toPoint()));
    e->acceptProposedAction();
  } else {
    e->ignore();
  }
}

void TTextView::dropEvent(QDropEvent *e) {
  if (isReadOnly() || !e->mimeData()->hasText() || e->mimeData()->hasUrls()) {
    e->ignore();
    return;
  }
  setCaret(positionAt(e->position().toPoint()));
  InsertFromMime(e->mimeData());
  e->acceptProposedAction();
  setFocus();
}
