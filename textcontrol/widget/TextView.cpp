#include "TextView.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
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
// The most text a change announced to readers carries on each side. A screen reader speaks
// a change, it does not read megabytes of it; the bridge copies the text into a message
// for every listener while the window waits, so a pasted or loaded document is told by its
// start (its place and the caret that follows stay exact).
constexpr int AnnouncedUnits = 1 << 16;
// The most the vertical bar counts to; a view with more top units maps them onto it.
constexpr int BarUnits = 1 << 30;
// The longest text readers are shown whole, and the window they see of a longer one.
TTextPos GReaderWholeUnits = INT_MAX;
int GReaderWindowUnits = 1 << 20;

// a * b / c without overflow, for a and b up to 2^62 and c > 0.
TTextPos MulDiv(TTextPos a, TTextPos b, TTextPos c) { return TTextPos(static_cast<__int128>(a) * b / c); }

bool IsLow(QChar c) { return c.isLowSurrogate(); }

} // namespace

TTextView::TTextView(QWidget *parent) : QAbstractScrollArea(parent), FLayout(FDoc.Store()) {
  // Installing the same factory again is harmless; Qt asks each in turn.
  static const bool accessible = (QAccessible::installFactory(AccessibleTextViewFactory), true);
  Q_UNUSED(accessible);
  FLayout.SetFont(font());
  FLayout.SetPaintDevice(viewport());
  FLayout.FOnWidthGrown = [this] { QMetaObject::invokeMethod(this, [this] { UpdateScrollBars(); }, Qt::QueuedConnection); };
  connect(&FDoc, &TTextDocument::contentsAboutToChange, this, &TTextView::RecordRemoval);
  connect(&FDoc, &TTextDocument::contentsChange, this, &TTextView::DocumentChanged);
  connect(&FDoc, &TTextDocument::modificationChanged, this, &TTextView::modificationChanged);
  connect(&FDoc, &TTextDocument::undoAvailable, this, &TTextView::undoAvailable);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  setAttribute(Qt::WA_KeyCompression, false);
  setInputMethodHints(Qt::ImhMultiLine);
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

void TTextView::setSelection(TTextPos anchor, TTextPos position) {
  const auto fix = [this](TTextPos p) {
    p = std::clamp<TTextPos>(p, 0, Store().Length());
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
  if (caretMoved)
    emit cursorPositionChanged();
  if (!ReaderWindowFits()) {
    // The text is as it was: what readers saw of it is known.
    const QString seen = FReaderWindowed ? Store().Text(FReaderBase, std::min<TTextPos>(FReaderLength, AnnouncedUnits)) : QString();
    PlaceReaderWindow();
    AnnounceReaderMove(seen);
  }
  AnnounceSelection(hadSelection, caretMoved);
  viewport()->update();
}

QString TTextView::selectedText() const {
  if (!SelectionFitsString())
    return {};
  return Store().Text(selectionStart(), selectionEnd() - selectionStart());
}

void TTextView::selectAll() { setSelection(0, Store().Length()); }

// ---- edits

void TTextView::insertPlainText(const QString &text) {
  const QString t = NormalizeBreaks(text);
  Edit(selectionStart(), selectionEnd() - selectionStart(), t.isEmpty() ? TTextPieces{} : TTextPieces{t},
       selectionStart() + t.size(), TMerge::None);
}

void TTextView::removeSelectedText() {
  if (hasSelection())
    Edit(selectionStart(), selectionEnd() - selectionStart(), {}, selectionStart(), TMerge::None);
}

void TTextView::replace(TTextPos pos, TTextPos len, const TTextPieces &pieces) {
  pos = std::clamp<TTextPos>(pos, 0, Store().Length());
  len = std::clamp<TTextPos>(len, 0, Store().Length() - pos);
  Edit(pos, len, pieces, pos + PiecesLength(pieces), TMerge::None);
}

void TTextView::Edit(TTextPos pos, TTextPos len, const TTextPieces &pieces, TTextPos caretAfter, TMerge merge) {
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
  TTextPos pos = 0, len = 0;
  FPendingCaret = -2; // the end of what undo puts back, known once it is in
  const bool undone = FDoc.Undo(&pos, &len);
  FPendingCaret = -1;
  if (!undone)
    return;
  emit selectionChanged();
  emit cursorPositionChanged();
  ensureCursorVisible();
}

void TTextView::DocumentChanged(TTextPos from, TTextPos removed, TTextPos added, TTextPos linesBefore) {
  FLayout.Changed(from, removed, added, linesBefore);
  if (FPendingCaret == -2)
    FPendingCaret = from + added;
  if (FPendingCaret >= 0) {
    FAnchor = FCaret = std::clamp<TTextPos>(FPendingCaret, 0, Store().Length());
  } else {
    // A change made through the document, not this view: the selection moves with the text.
    const auto shift = [&](TTextPos p) { return p <= from ? p : p >= from + removed ? p - removed + added : from + added; };
    FAnchor = std::clamp<TTextPos>(shift(FAnchor), 0, Store().Length());
    FCaret = std::clamp<TTextPos>(shift(FCaret), 0, Store().Length());
  }
  FGoalX = -1;
  ++FEditCount;
  UpdateScrollBars();
  viewport()->update();
  const TTextPos seenBefore = FReaderWindowed ? FReaderLength : Store().Length() - added + removed;
  const TReaderShift shift = FollowReaderWindow(from, removed, added);
  // More of a file coming in is not an edit to read out.
  if (!FDoc.IsGrowing())
    AnnounceChange(from, removed, added, shift, seenBefore);
  else
    FRemoval = TRemoval{};
  emit contentsChange(from, removed, added, linesBefore);
  emit textChanged();
}

void TTextView::RecordRemoval(TTextPos from, TTextPos removed) {
  FRemoval = TRemoval{};
  if (!QAccessible::isActive())
    return;
  FRemoval.FFrom = from;
  FRemoval.FLength = removed;
  FRemoval.FText = Store().Text(from, std::min<TTextPos>(removed, AnnouncedUnits));
  FRemoval.FHadSelection = hasSelection();
}

// Qt's typed events: the accessibility bridge reads each as the type its kind names, so a
// bare text event of another class makes it read past the object.
void TTextView::AnnounceChange(TTextPos from, TTextPos removed, TTextPos added, TReaderShift shift,
                               TTextPos seenBefore) {
  TRemoval removal = std::move(FRemoval);
  FRemoval = TRemoval{};
  if (!QAccessible::isActive())
    return;
  if (removal.FFrom != from || removal.FLength != removed) {
    // Readers came while the change ran: its count is known, its text no longer.
    removal.FText = QString(std::min<TTextPos>(removed, AnnouncedUnits), QLatin1Char(' '));
    removal.FHadSelection = true;
  }
  if (shift == TReaderShift::Moved) {
    // What the old window held is no longer known.
    AnnounceReaderMove(QString(std::min<TTextPos>(seenBefore, AnnouncedUnits), QLatin1Char(' ')));
  } else if (shift == TReaderShift::Inside) {
    const QString inserted = Store().Text(from, std::min<TTextPos>(added, AnnouncedUnits));
    const int at = ToReader(from);
    if (removed == 0) {
      QAccessibleTextInsertEvent event(this, at, inserted);
      QAccessible::updateAccessibility(&event);
    } else if (added == 0) {
      QAccessibleTextRemoveEvent event(this, at, removal.FText);
      QAccessible::updateAccessibility(&event);
    } else {
      QAccessibleTextUpdateEvent event(this, at, removal.FText, inserted);
      QAccessible::updateAccessibility(&event);
    }
  }
  // The caret is told after every change, also where its offset stays (Delete).
  AnnounceSelection(removal.FHadSelection, true);
}

void TTextView::AnnounceSelection(bool hadSelection, bool caretMoved) {
  if (!QAccessible::isActive())
    return;
  if (hadSelection || hasSelection()) {
    QAccessibleTextSelectionEvent event(this, ToReader(selectionStart()), ToReader(selectionEnd()));
    event.setCursorPosition(ToReader(FCaret));
    QAccessible::updateAccessibility(&event);
  }
  if (caretMoved) {
    QAccessibleTextCursorEvent event(this, ToReader(FCaret));
    QAccessible::updateAccessibility(&event);
  }
}

int TTextView::ReaderLength() const {
  return int(FReaderWindowed ? FReaderLength : std::min<TTextPos>(Store().Length(), GReaderWholeUnits));
}

int TTextView::ReaderWindowUnits() { return GReaderWindowUnits; }

std::pair<TTextPos, int> TTextView::SetReaderWindow(TTextPos whole, int window) {
  const std::pair<TTextPos, int> old{GReaderWholeUnits, GReaderWindowUnits};
  GReaderWholeUnits = std::clamp<TTextPos>(whole, 1, INT_MAX);
  GReaderWindowUnits = std::clamp(window, 8, INT_MAX / 4);
  return old;
}

bool TTextView::ReaderWindowFits() const {
  const TTextPos length = Store().Length();
  if (FReaderWindowed != (length > GReaderWholeUnits))
    return false;
  if (!FReaderWindowed)
    return true;
  const TTextPos end = FReaderBase + FReaderLength;
  // Edits inside it change its length; one that shrank it a lot is placed anew.
  return FCaret >= FReaderBase && FCaret <= end && end <= length && FReaderLength <= 2 * GReaderWindowUnits &&
         (FReaderLength >= GReaderWindowUnits / 4 || end == length);
}

void TTextView::PlaceReaderWindow() {
  const TTextPos length = Store().Length();
  FReaderWindowed = length > GReaderWholeUnits;
  if (!FReaderWindowed)
    return;
  const int window = GReaderWindowUnits;
  // Half a window before the caret, from the start of the line there when that is not
  // further from the caret than a window.
  TTextPos start = std::max<TTextPos>(0, FCaret - window / 2);
  const TTextPos lineStart = Store().LineStart(Store().LineOf(start));
  if (FCaret - lineStart <= window)
    start = lineStart;
  else if (start > 0 && IsLow(Store().At(start)) && Store().At(start - 1).isHighSurrogate())
    ++start;
  TTextPos end = std::min(length, start + window);
  if (end < length && end > FCaret && IsLow(Store().At(end)) && Store().At(end - 1).isHighSurrogate())
    --end;
  FReaderBase = start;
  FReaderLength = end - start;
}

TTextView::TReaderShift TTextView::FollowReaderWindow(TTextPos from, TTextPos removed, TTextPos added) {
  TReaderShift shift = TReaderShift::Moved;
  if (!FReaderWindowed) {
    shift = TReaderShift::Inside;
  } else if (from >= FReaderBase && from + removed <= FReaderBase + FReaderLength) {
    FReaderLength += added - removed;
    shift = TReaderShift::Inside;
  } else if (from >= FReaderBase + FReaderLength) {
    shift = TReaderShift::Outside;
  } else if (from + removed <= FReaderBase) {
    FReaderBase += added - removed;
    shift = TReaderShift::Outside;
  }
  if (shift == TReaderShift::Moved || !ReaderWindowFits()) {
    PlaceReaderWindow();
    return TReaderShift::Moved;
  }
  return shift;
}

void TTextView::AnnounceReaderMove(const QString &oldText) {
  if (!QAccessible::isActive())
    return;
  QAccessibleTextUpdateEvent event(this, 0, oldText,
                                   Store().Text(ReaderBase(), std::min<TTextPos>(ReaderLength(), AnnouncedUnits)));
  QAccessible::updateAccessibility(&event);
}

void TTextView::setReadOnly(bool readOnly) {
  FDoc.SetReadOnly(readOnly);
  setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
  viewport()->update();
}

void TTextView::setWordWrap(bool wrap) {
  if (wrap == FLayout.Wrap())
    return;
  TTextPos line = 0, seg = 0;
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
  const TTextPos units = FLayout.UnitCount();
  v->setPageStep(rows);
  const TTextPos maxTop = FLayout.Wrap() ? std::max<TTextPos>(0, units - 1) : std::max<TTextPos>(0, units - rows);
  FBarTopMax = maxTop > BarUnits ? maxTop : 0;
  // The top unit follows the range as it would follow the bar's clamped value, but set
  // here: a mapped bar's value is not the unit.
  const TTextPos top = std::min(FTopUnit, maxTop);
  {
    const QSignalBlocker block(v);
    v->setRange(0, BarOf(maxTop));
    v->setValue(BarOf(top));
  }
  if (top != FTopUnit) {
    FTopUnit = top;
    FTopRow = 0;
    viewport()->update();
  }
  QScrollBar *h = horizontalScrollBar();
  h->setPageStep(std::max(1, viewport()->width()));
  const qreal width = std::max(FLayout.MaxWidth() + 2 * Margin, FLayout.EstimatedWidth());
  h->setRange(0, FLayout.Wrap() ? 0 : std::max(0, int(std::min<qreal>(std::ceil(width), INT_MAX / 2)) - viewport()->width()));
}

TTextPos TTextView::MaxTopUnit() const {
  if (FLayout.Wrap())
    return std::max<TTextPos>(0, FLayout.UnitCount() - 1);
  const int rows = std::max(1, (viewport()->height() - Margin) / RowHeight());
  return std::max<TTextPos>(0, FLayout.UnitCount() - rows);
}

int TTextView::BarOf(TTextPos unit) const {
  unit = std::max<TTextPos>(0, unit);
  return int(FBarTopMax == 0 ? std::min<TTextPos>(unit, INT_MAX) : MulDiv(std::min(unit, FBarTopMax), BarUnits, FBarTopMax));
}

TTextPos TTextView::UnitOfBar(int value) const {
  return FBarTopMax == 0 ? value : MulDiv(std::clamp(value, 0, BarUnits), FBarTopMax, BarUnits);
}

void TTextView::SetTopUnit(TTextPos unit, int row) {
  unit = std::clamp<TTextPos>(unit, 0, MaxTopUnit());
  if (unit == FTopUnit && row == FTopRow)
    return;
  FTopUnit = unit;
  FTopRow = row;
  const QSignalBlocker block(verticalScrollBar());
  verticalScrollBar()->setValue(BarOf(FTopUnit));
  viewport()->update();
}

std::vector<TTextView::TRow> TTextView::VisibleRows() const {
  return FLayout.Rows(FTopUnit, FTopRow, Margin, viewport()->height());
}

// ---- clipboard

QMimeData *TTextView::createMimeDataFromSelection() const {
  // Another program's paste asks for the text as one string.
  if (!SelectionFitsString())
    return nullptr;
  return new TSnapshotMime(Store().Take(selectionStart(), selectionEnd() - selectionStart()));
}

bool TTextView::copy() {
  if (!hasSelection())
    return true;
  QMimeData *mime = createMimeDataFromSelection();
  if (!mime) {
    if (FOnSelectionTooLong)
      FOnSelectionTooLong();
    return false;
  }
  QApplication::clipboard()->setMimeData(mime);
  return true;
}

bool TTextView::cut() {
  if (!hasSelection() || isReadOnly())
    return true;
  if (!copy())
    return false;
  removeSelectedText();
  return true;
}

void TTextView::paste() {
  if (isReadOnly())
    return;
  InsertFromMime(QApplication::clipboard()->mimeData());
}

// As the toolkit's plain control pastes: whatever text the data gives (text/plain in any
// of the forms QMimeData reads, or its links), and nothing, not even the selection
// removed, when it gives no text or an empty one.
void TTextView::InsertFromMime(const QMimeData *mime) {
  if (const auto *snapshot = dynamic_cast<const TSnapshotMime *>(mime)) {
    // A copy made by a control: its shared pieces go in as they are, never joined.
    const TTextPieces &pieces = snapshot->Pieces();
    if (PiecesLength(pieces) > 0)
      Edit(selectionStart(), selectionEnd() - selectionStart(), pieces, selectionStart() + PiecesLength(pieces),
           TMerge::None);
    return;
  }
  if (!mime)
    return;
  const QString text = mime->text();
  if (!text.isEmpty())
    insertPlainText(text);
}

void TTextView::SetSelectionClipboard() {
  QClipboard *clipboard = QApplication::clipboard();
  if (hasSelection() && clipboard->supportsSelection()) {
    // A selection too long for one string leaves the primary selection as it was.
    if (QMimeData *mime = createMimeDataFromSelection())
      clipboard->setMimeData(mime, QClipboard::Selection);
  }
}

void TTextView::ensureCursorVisible() {
  const int rowHeight = RowHeight();
  const int rows = std::max(1, (viewport()->height() - Margin) / rowHeight);
  TPlace p = FLayout.PlaceOf(FCaret);
  if (!FLayout.Wrap()) {
    if (p.FLine < FTopUnit)
      SetTopUnit(p.FLine);
    else if (p.FLine >= FTopUnit + rows)
      SetTopUnit(p.FLine - rows + 1);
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
        // Past the text's right edge only when the range lags behind the text
        // (where a right-to-left line starts, the text ends).
        if (x > h->maximum() + width)
          h->setRange(0, x);
        h->setValue(x - width + width / 3);
      }
      p = FLayout.PlaceOf(FCaret);
    }
    return;
  }
  const TTextPos unit = FLayout.UnitOf(p.FLine, p.FSeg);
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
  verticalScrollBar()->setValue(BarOf(FTopUnit));
  viewport()->update();
}

QRect TTextView::cursorRect() const { return positionRect(FCaret); }

QRect TTextView::positionRect(TTextPos position) const {
  const TPlace p = FLayout.PlaceOf(std::clamp<TTextPos>(position, 0, Store().Length()));
  const int rowHeight = RowHeight();
  const int x = int(p.FX) + Margin - horizontalScrollBar()->value();
  for (const TRow &r : VisibleRows())
    if (r.FLine == p.FLine && (!FLayout.Wrap() || (r.FSeg == p.FSeg && r.FRow == p.FRow)))
      return QRect(x, r.FY, 1, r.FHeight);
  if (!FLayout.Wrap()) {
    // A line far off screen is as far as a rectangle can say.
    const TTextPos rowsAway = std::clamp<TTextPos>(p.FLine - FTopUnit, -(1 << 20), 1 << 20);
    return QRect(x, Margin + int(rowsAway) * rowHeight, 1, rowHeight);
  }
  return QRect(x, -rowHeight, 1, rowHeight);
}

TTextPos TTextView::positionAt(const QPoint &point) const {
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
  p.FSeg = std::max<TTextPos>(0, row->FSeg);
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
  const TTextPos selStart = selectionStart(), selEnd = selectionEnd();
  const bool drawCaret = hasFocus() && FCaretShown && !isReadOnly();
  const TTextPos caretLine = Store().LineOf(FCaret);
  const int width = viewport()->width();

  const auto drawPiece = [&](TTextPos line, const TTextLayout::TPiece &piece, QPointF origin, bool lastOfLine, const QRectF &rowsClip) {
    QTextLayout *layout = piece.FLayout;
    const TTextPos start = Store().LineStart(line) + piece.FStart;
    const int len = int(layout->text().size());
    QList<QTextLayout::FormatRange> selections;
    // A selected line break shows as a block after the line's last segment.
    const int lineEnd = lastOfLine ? 1 : 0;
    if (selEnd > start && selStart < start + len + 1) {
      const int a = int(std::max(selStart, start) - start);
      const int b = int(std::min(selEnd, start + len + lineEnd) - start);
      if (b > a)
        selections.append({a, b - a, selFormat});
    }
    const bool hasCaret = line == caretLine && FCaret >= start && FCaret <= start + len;
    // The input method's marks on its preedit, which the layout shows at the caret.
    if (hasCaret && !FPreedit.isEmpty())
      for (QTextLayout::FormatRange f : FPreeditFormats) {
        f.start += int(FCaret - start);
        selections.prepend(f);
      }
    layout->draw(&painter, origin, selections, rowsClip);
    if (drawCaret && hasCaret && !(FPreeditCaretHidden && !FPreedit.isEmpty())) {
      const int inPiece = int(FCaret - start);
      // The caret at a piece's end shows at the next one's start.
      if (inPiece == len && !lastOfLine)
        return;
      const QTextLine tl = layout->lineForTextPosition(inPiece);
      if (FLayout.Wrap() && tl.isValid() && tl.y() + origin.y() >= rowsClip.bottom())
        return; // on the row the next piece shows
      if (FOverwrite && FPreedit.isEmpty())
        DrawBlockCaret(painter, *layout, origin, inPiece, int(std::min<TTextPos>(len, FLayout.NextCursorPos(FCaret) - start)));
      else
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
  // The bar moved (dragged, clicked): the top unit follows it.
  if (dy != 0 || verticalScrollBar()->value() != BarOf(FTopUnit)) {
    FTopUnit = UnitOfBar(verticalScrollBar()->value());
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

// The overwrite caret covers the character it replaces, a space's width at a line's end.
void TTextView::DrawBlockCaret(QPainter &painter, const QTextLayout &layout, QPointF origin, int from, int to) const {
  const QTextLine row = layout.lineForTextPosition(from);
  if (!row.isValid())
    return;
  const qreal x = row.cursorToX(from);
  const qreal x2 = to > from ? row.cursorToX(to) : x + QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' '));
  const QPainter::CompositionMode mode = painter.compositionMode();
  painter.setCompositionMode(QPainter::CompositionMode_Difference);
  painter.fillRect(QRectF(origin.x() + std::min(x, x2), origin.y() + row.y(), std::abs(x2 - x), row.height()), Qt::white);
  painter.setCompositionMode(mode);
}

// ---- caret moves

void TTextView::MoveTo(TTextPos pos, bool keepAnchor) {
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

void TTextView::SelectWordAt(TTextPos pos) {
  TTextPos start = 0, end = 0;
  WordAt(Store(), pos, start, end);
  setSelection(start, end);
  SetSelectionClipboard();
}

void TTextView::SelectLineAt(TTextPos pos) {
  const TTextPos line = Store().LineOf(pos);
  const TTextPos start = Store().LineStart(line);
  setSelection(start, std::min(Store().Length(), start + Store().LineLength(line) + 1));
  SetSelectionClipboard();
}

void TTextView::InsertTyped(const QString &text, bool overwrite) {
  const QString t = NormalizeBreaks(text);
  const bool plain = !t.contains(QLatin1Char('\n')) && !hasSelection();
  TTextPos len = selectionEnd() - selectionStart();
  // Overwriting takes the character under the caret, but never a line break.
  if (overwrite && plain && FCaret < Store().Length() && Store().At(FCaret) != QLatin1Char('\n'))
    len = FLayout.NextCursorPos(FCaret) - FCaret;
  Edit(selectionStart(), len, TTextPieces{t}, selectionStart() + t.size(), plain ? TMerge::Typing : TMerge::None);
  // Typing over a selection starts a change that the next typed characters join.
  if (!plain && !t.contains(QLatin1Char('\n')))
    FDoc.SetLastMerge(TMerge::Typing);
}

// ---- input

enum class TTextView::TCommand {
  NextChar, PrevChar, NextWord, PrevWord, NextRow, PrevRow, NextPage, PrevPage, RowStart, RowEnd, TextStart, TextEnd,
  SelectAll, Copy,
  // The commands below change the text: a read-only view leaves their keys to others.
  Cut, Paste, Undo, DeleteChar, Backspace, DeleteWordBack, DeleteWordForward, NewLine, ToggleOverwrite,
  // Shift+Tab: nothing to insert, but the keys typed next still belong to the text.
  Stay,
};

struct TTextView::TKeyBinding {
  QKeySequence::StandardKey FStandard; // or a key with exact modifiers when Unknown
  int FKey;
  Qt::KeyboardModifiers FMods;
  TCommand FCommand;
  bool FSelect;
};

const TTextView::TKeyBinding *TTextView::BindingOf(const QKeyEvent *e) {
  using K = QKeySequence;
  using C = TCommand;
  constexpr Qt::KeyboardModifiers None = Qt::NoModifier, Shift = Qt::ShiftModifier, Ctrl = Qt::ControlModifier;
  static const TKeyBinding table[] = {
      {K::MoveToNextChar, 0, None, C::NextChar, false},
      {K::SelectNextChar, 0, None, C::NextChar, true},
      {K::MoveToPreviousChar, 0, None, C::PrevChar, false},
      {K::SelectPreviousChar, 0, None, C::PrevChar, true},
      {K::MoveToNextWord, 0, None, C::NextWord, false},
      {K::SelectNextWord, 0, None, C::NextWord, true},
      {K::MoveToPreviousWord, 0, None, C::PrevWord, false},
      {K::SelectPreviousWord, 0, None, C::PrevWord, true},
      {K::MoveToNextLine, 0, None, C::NextRow, false},
      {K::SelectNextLine, 0, None, C::NextRow, true},
      {K::MoveToPreviousLine, 0, None, C::PrevRow, false},
      {K::SelectPreviousLine, 0, None, C::PrevRow, true},
      {K::MoveToNextPage, 0, None, C::NextPage, false},
      {K::SelectNextPage, 0, None, C::NextPage, true},
      {K::MoveToPreviousPage, 0, None, C::PrevPage, false},
      {K::SelectPreviousPage, 0, None, C::PrevPage, true},
      {K::MoveToStartOfLine, 0, None, C::RowStart, false},
      {K::SelectStartOfLine, 0, None, C::RowStart, true},
      {K::MoveToEndOfLine, 0, None, C::RowEnd, false},
      {K::SelectEndOfLine, 0, None, C::RowEnd, true},
      {K::MoveToStartOfDocument, 0, None, C::TextStart, false},
      {K::SelectStartOfDocument, 0, None, C::TextStart, true},
      {K::MoveToEndOfDocument, 0, None, C::TextEnd, false},
      {K::SelectEndOfDocument, 0, None, C::TextEnd, true},
      {K::SelectAll, 0, None, C::SelectAll, false},
      {K::Copy, 0, None, C::Copy, false},
      {K::UnknownKey, Qt::Key_Insert, Ctrl, C::Copy, false},
      {K::Cut, 0, None, C::Cut, false},
      {K::UnknownKey, Qt::Key_Delete, Shift, C::Cut, false},
      {K::Paste, 0, None, C::Paste, false},
      {K::UnknownKey, Qt::Key_Insert, Shift, C::Paste, false},
      {K::Undo, 0, None, C::Undo, false},
      {K::Redo, 0, None, C::Undo, false}, // one level: redo is the undo taken back
      {K::DeleteStartOfWord, 0, None, C::DeleteWordBack, false},
      {K::DeleteEndOfWord, 0, None, C::DeleteWordForward, false},
      {K::Delete, 0, None, C::DeleteChar, false},
      {K::UnknownKey, Qt::Key_Backspace, None, C::Backspace, false},
      {K::UnknownKey, Qt::Key_Backspace, Shift, C::Backspace, false},
      {K::InsertParagraphSeparator, 0, None, C::NewLine, false},
      {K::InsertLineSeparator, 0, None, C::NewLine, false},
      {K::UnknownKey, Qt::Key_Insert, None, C::ToggleOverwrite, false},
      {K::UnknownKey, Qt::Key_Backtab, Shift, C::Stay, false},
      {K::UnknownKey, Qt::Key_Backtab, None, C::Stay, false},
  };
  const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  for (const TKeyBinding &b : table)
    if (b.FStandard != K::UnknownKey ? e->matches(b.FStandard) : e->key() == b.FKey && mods == b.FMods)
      return &b;
  return nullptr;
}

bool TTextView::TakesKey(const QKeyEvent *e) const {
  if (const TKeyBinding *b = BindingOf(e))
    return b->FCommand < TCommand::Cut || !isReadOnly();
  // Characters typed with at most Shift are text, whatever a menu binds them to.
  const Qt::KeyboardModifiers mods = e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
  return !isReadOnly() && mods == Qt::NoModifier && e->key() < Qt::Key_Escape;
}

bool TTextView::event(QEvent *e) {
  if (e->type() == QEvent::ShortcutOverride && TakesKey(static_cast<QKeyEvent *>(e))) {
    e->accept();
    return true;
  }
  return QAbstractScrollArea::event(e);
}

bool TTextView::focusNextPrevChild(bool) { return false; } // Tab is a character here

void TTextView::keyPressEvent(QKeyEvent *e) {
  FCaretShown = true;
  StartBlink();
  if (const TKeyBinding *b = BindingOf(e)) {
    if (TakesKey(e))
      Run(b->FCommand, b->FSelect);
    else
      e->ignore();
    return;
  }
  if (isReadOnly()) {
    e->ignore();
    return;
  }
  const QString text = e->text();
  const Qt::KeyboardModifiers mods = e->modifiers();
  const bool ctrl = (mods & Qt::ControlModifier) && !(mods & Qt::AltModifier);
  // Joiners and direction marks are typed with Ctrl+Shift on some keyboards.
  const bool format = !text.isEmpty() && text.front().category() == QChar::Other_Format;
  bool printable = !text.isEmpty() && (!ctrl || format);
  for (QChar c : text)
    if ((c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7f)
      printable = false;
  if (printable) {
    InsertTyped(text, FOverwrite);
    return;
  }
  e->ignore();
}

void TTextView::Run(TCommand command, bool select) {
  const int rows = std::max(1, (viewport()->height() - Margin) / RowHeight());
  switch (command) {
  case TCommand::NextChar:
  case TCommand::PrevChar: {
    // As Qt's controls move by default: Right goes on in a left-to-right line and
    // back in a right-to-left one, so the caret goes the arrow's way on screen.
    const bool next = (command == TCommand::NextChar) != FLayout.IsRightToLeft(Store().LineOf(FCaret));
    if (!select && hasSelection())
      MoveTo(next ? selectionEnd() : selectionStart(), false);
    else
      MoveTo(next ? FLayout.NextCursorPos(FCaret) : FLayout.PrevCursorPos(FCaret), select);
    break;
  }
  case TCommand::NextWord:
    MoveTo(NextWordEdge(Store(), FCaret), select);
    break;
  case TCommand::PrevWord:
    MoveTo(PrevWordEdge(Store(), FCaret), select);
    break;
  case TCommand::NextRow:
  case TCommand::PrevRow:
    MoveRows(command == TCommand::NextRow ? 1 : -1, select);
    return; // keeps the goal x
  case TCommand::NextPage:
  case TCommand::PrevPage: {
    const int dir = command == TCommand::NextPage ? 1 : -1;
    const qreal goal = FGoalX;
    if (!FLayout.Wrap())
      SetTopUnit(FTopUnit + dir * rows);
    FGoalX = goal;
    MoveRows(dir * rows, select);
    return;
  }
  case TCommand::RowStart:
  case TCommand::RowEnd: {
    const TPlace p = FLayout.PlaceOf(FCaret);
    MoveTo(command == TCommand::RowStart ? FLayout.RowStart(p) : FLayout.RowEnd(p), select);
    break;
  }
  case TCommand::TextStart:
    MoveTo(0, select);
    break;
  case TCommand::TextEnd:
    if (FBeforeTextEnd) {
      const QPointer<TTextView> alive(this);
      FBeforeTextEnd();
      if (!alive)
        return;
    }
    MoveTo(Store().Length(), select);
    break;
  case TCommand::SelectAll:
    selectAll();
    SetSelectionClipboard();
    break;
  case TCommand::Copy:
    copy();
    break;
  case TCommand::Cut:
    cut();
    break;
  case TCommand::Paste:
    paste();
    break;
  case TCommand::Undo:
    undo();
    break;
  case TCommand::DeleteWordBack:
  case TCommand::DeleteWordForward:
    if (!hasSelection())
      setSelection(FCaret, command == TCommand::DeleteWordBack ? PrevWordEdge(Store(), FCaret) : NextWordEdge(Store(), FCaret));
    removeSelectedText();
    break;
  case TCommand::DeleteChar:
    if (hasSelection())
      removeSelectedText();
    else if (FCaret < Store().Length())
      Edit(FCaret, FLayout.NextCursorPos(FCaret) - FCaret, {}, FCaret, TMerge::Delete);
    break;
  case TCommand::Backspace:
    if (hasSelection()) {
      removeSelectedText();
    } else if (FCaret > 0) {
      TTextPos from = FCaret - 1;
      if (from > 0 && IsLow(Store().At(from)) && Store().At(from - 1).isHighSurrogate())
        --from;
      Edit(from, FCaret - from, {}, from, TMerge::Backspace);
    }
    break;
  case TCommand::NewLine:
    InsertTyped(QStringLiteral("\n"));
    break;
  case TCommand::ToggleOverwrite:
    setOverwriteMode(!FOverwrite);
    break;
  case TCommand::Stay:
    break;
  }
  FGoalX = -1;
}

void TTextView::setOverwriteMode(bool overwrite) {
  if (overwrite == FOverwrite)
    return;
  FOverwrite = overwrite;
  FDoc.SetLastMerge(TMerge::None);
  viewport()->update();
}

void TTextView::inputMethodEvent(QInputMethodEvent *e) {
  // A read-only text takes nothing from an input method, not even a preedit to show: the
  // toolkit's control shows one there, and a commit with a replacement even changes its text.
  if (isReadOnly()) {
    e->ignore();
    return;
  }
  const QString commit = NormalizeBreaks(e->commitString());
  const bool input = !commit.isEmpty() || e->preeditString() != FPreedit || e->replacementLength() > 0;
  // Composing starts as typing does: a selection goes first. Each commit is a change of
  // its own, as in the toolkit's control, so one undo takes back the last one.
  if (input && hasSelection() && e->replacementLength() == 0) {
    Edit(selectionStart(), selectionEnd() - selectionStart(), commit.isEmpty() ? TTextPieces{} : TTextPieces{commit},
         selectionStart() + commit.size(), TMerge::None);
  } else {
    if (input && hasSelection())
      removeSelectedText();
    if (!commit.isEmpty() || e->replacementLength() > 0) {
      // A method that corrects what was typed replaces a range around the caret.
      const TTextPos from = std::clamp<TTextPos>(FCaret + e->replacementStart(), 0, Store().Length());
      const TTextPos to = std::clamp<TTextPos>(from + e->replacementLength(), from, Store().Length());
      const TTextPos grown = commit.size() - (to - from);
      const TTextPos caret = FCaret < from ? FCaret : FCaret > to ? FCaret + grown : from + commit.size();
      Edit(from, to - from, commit.isEmpty() ? TTextPieces{} : TTextPieces{commit}, caret, TMerge::None);
    }
  }
  FCaretShown = true; // composing is typing: the caret shows while it goes on
  StartBlink();
  FPreedit = e->preeditString();
  FPreeditCursor = int(FPreedit.size());
  FPreeditCaretHidden = false;
  FPreeditFormats.clear();
  for (const QInputMethodEvent::Attribute &a : e->attributes()) {
    if (a.type == QInputMethodEvent::Cursor) {
      FPreeditCursor = std::clamp(a.start, 0, int(FPreedit.size()));
      FPreeditCaretHidden = a.length == 0; // the method draws its own caret
    } else if (a.type == QInputMethodEvent::TextFormat) {
      const QTextCharFormat format = qvariant_cast<QTextFormat>(a.value).toCharFormat();
      if (format.isValid())
        FPreeditFormats.append({a.start, a.length, format});
    }
  }
  FLayout.SetPreedit(FCaret, FPreedit, FPreeditCursor);
  viewport()->update();
  e->accept();
}

void TTextView::EndPreedit() {
  if (FPreedit.isEmpty())
    return;
  // The method may commit what it composes; what it leaves is dropped, as the toolkit's control does.
  QGuiApplication::inputMethod()->commit();
  if (FPreedit.isEmpty())
    return;
  FPreedit.clear();
  FPreeditFormats.clear();
  FLayout.SetPreedit(FCaret, FPreedit, 0);
  viewport()->update();
}

namespace {
// An input method is told the caret's whole line, as the toolkit's control tells it; of a
// line longer than this, only so much on each side of the caret: a line of millions of
// characters would go to the method on every key.
constexpr int ImLineUnits = 8192;
constexpr int ImWindowUnits = ImLineUnits / 2;
// What the text before and after the caret is told at least, lines added whole, when the
// method does not say.
constexpr int ImNeighbourUnits = 1024;
} // namespace

void TTextView::ImSpan(TTextPos &from, TTextPos &to) const {
  const TTextPos line = Store().LineOf(FCaret);
  from = Store().LineStart(line);
  to = from + Store().LineLength(line);
  if (to - from <= ImLineUnits)
    return;
  from = std::max(from, FCaret - ImWindowUnits);
  to = std::min(to, FCaret + ImWindowUnits);
  if (IsLow(Store().At(from)))
    ++from; // never half a pair
  if (to < Store().Length() && IsLow(Store().At(to)))
    --to;
}

QVariant TTextView::inputMethodQuery(Qt::InputMethodQuery query) const {
  TTextPos from = 0, to = 0;
  ImSpan(from, to);
  switch (query) {
  case Qt::ImEnabled:
    // The toolkit's control says yes when read-only too; then a method would take the keys
    // of a text that cannot take its input. Here the keys stay with the view.
    return !isReadOnly();
  case Qt::ImReadOnly:
    return isReadOnly();
  case Qt::ImCursorRectangle:
    return cursorRect().translated(viewport()->pos());
  case Qt::ImFont:
    return font();
  // Offsets into the text told, which is at most a line's window: they fit in int.
  case Qt::ImCursorPosition:
    return int(FCaret - from);
  case Qt::ImAbsolutePosition:
    // The whole text's offset, in 64 bits: an int would wrap beyond 2^31.
    return qlonglong(FCaret);
  case Qt::ImAnchorPosition:
    // Inside the text told: a method takes the anchor as an offset into it (the toolkit's
    // control gives an anchor on another line as an offset outside it).
    return int(std::clamp(FAnchor, from, to) - from);
  case Qt::ImSurroundingText:
    return Store().Text(from, to - from);
  case Qt::ImCurrentSelection:
    return Store().Text(std::max(selectionStart(), from), std::max<TTextPos>(0, std::min(selectionEnd(), to) - std::max(selectionStart(), from)));
  case Qt::ImTextBeforeCursor: {
    // Earlier lines join whole while the text is shorter than asked; a very long one
    // only by its end.
    TTextPos line = Store().LineOf(FCaret);
    while (FCaret - from < ImNeighbourUnits && from == Store().LineStart(line) && line > 0) {
      --line;
      const TTextPos start = Store().LineStart(line);
      from = std::max(start, start + Store().LineLength(line) - ImWindowUnits);
    }
    return Store().Text(from, FCaret - from);
  }
  case Qt::ImTextAfterCursor: {
    TTextPos line = Store().LineOf(FCaret);
    while (to - FCaret < ImNeighbourUnits && to == Store().LineStart(line) + Store().LineLength(line) &&
           line + 1 < Store().LineCount()) {
      ++line;
      to = Store().LineStart(line) + std::min<TTextPos>(Store().LineLength(line), ImWindowUnits);
    }
    return Store().Text(FCaret, to - FCaret);
  }
  case Qt::ImHints:
    return int(inputMethodHints());
  case Qt::ImMaximumTextLength:
    return QVariant(); // none
  default:
    return QAbstractScrollArea::inputMethodQuery(query);
  }
}

void TTextView::mousePressEvent(QMouseEvent *e) {
  FCaretShown = true;
  StartBlink();
  if (e->button() == Qt::LeftButton || e->button() == Qt::MiddleButton)
    EndPreedit();
  const TTextPos pos = positionAt(e->position().toPoint());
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
  FMightDrag = false;
  if (FClickCount == 2 && FTripleClick.isValid() && FTripleClick.elapsed() < QApplication::doubleClickInterval()) {
    FClickCount = 3;
    SelectLineAt(pos);
    FClickStart = selectionStart();
    FClickEnd = selectionEnd();
    FSelecting = true;
    return;
  }
  FClickCount = 1;
  const bool shift = e->modifiers() & Qt::ShiftModifier;
  if (!shift && hasSelection() && pos >= selectionStart() && pos <= selectionEnd()) {
    // The selection may be dragged away; a release without a move puts the caret here.
    FMightDrag = true;
    FPressPoint = e->position().toPoint();
    return;
  }
  setSelection(shift ? FAnchor : pos, pos);
  FSelecting = true;
}

void TTextView::mouseMoveEvent(QMouseEvent *e) {
  if (!(e->buttons() & Qt::LeftButton))
    return;
  if (FMightDrag) {
    if ((e->position().toPoint() - FPressPoint).manhattanLength() >= QApplication::startDragDistance()) {
      FMightDrag = false;
      StartDrag();
    }
    return;
  }
  if (!FSelecting)
    return;
  FDragPoint = e->position().toPoint();
  if (viewport()->rect().contains(FDragPoint)) {
    FAutoScroll.stop();
  } else if (!FAutoScroll.isActive()) {
    FAutoScroll.start(50, this);
  }
  SelectTo(FDragPoint);
}

void TTextView::SelectTo(const QPoint &point) {
  const TTextPos pos = positionAt(point);
  if (FClickCount < 2) {
    setSelection(FAnchor, pos);
  } else if (pos >= FClickStart && pos <= FClickEnd) {
    setSelection(FClickStart, FClickEnd);
  } else if (FClickCount == 3) {
    const TTextPos line = Store().LineOf(pos);
    const TTextPos start = Store().LineStart(line);
    if (pos < FClickStart)
      setSelection(FClickEnd, start);
    else
      setSelection(FClickStart, std::min(Store().Length(), start + Store().LineLength(line) + 1));
  } else {
    // The word under the pointer joins by the edge nearer to it; spaces between
    // words and words broken across rows leave the selection as it is.
    TTextPos start = 0, end = 0;
    WordAt(Store(), pos, start, end);
    const QRect a = positionRect(start), b = positionRect(end);
    if (start == end || a.y() != b.y() || point.x() < a.x() || point.x() > b.x())
      return;
    setSelection(pos < FClickStart ? FClickEnd : FClickStart, point.x() - a.x() < b.x() - point.x() ? start : end);
  }
  ensureCursorVisible();
}

void TTextView::StartDrag() {
  const QPointer<TTextView> self(this);
  QMimeData *mime = createMimeDataFromSelection();
  if (!mime) {
    // Where it lands wants it as one string; the selection stays as it was.
    if (FOnSelectionTooLong)
      FOnSelectionTooLong();
    return;
  }
  auto *drag = new QDrag(this);
  drag->setMimeData(mime);
  FDragMime = drag->mimeData();
  FDragFrom = selectionStart();
  FDragTo = selectionEnd();
  FDropMoved = false;
  const int edits = FEditCount;
  Qt::DropAction action = Qt::IgnoreAction;
  if (FOnExecDrag) {
    const QPointer<QDrag> held(drag);
    action = FOnExecDrag(drag);
    if (held) // else gone with this view
      held->deleteLater();
  } else {
    action = drag->exec(isReadOnly() ? Qt::CopyAction : Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
  }
  if (!self)
    return; // closed while the drag ran
  FDragMime = nullptr;
  // Text changed meanwhile: the range no longer holds what was dragged.
  if (edits == FEditCount) {
    if (action == Qt::MoveAction && !FDropMoved && !isReadOnly())
      Edit(FDragFrom, FDragTo - FDragFrom, {}, FDragFrom, TMerge::None); // moved to another program
    else if (action == Qt::IgnoreAction)
      setSelection(FDragFrom, FDragTo);
  }
  FDragFrom = FDragTo = -1;
}

void TTextView::MoveText(TTextPos from, TTextPos to, TTextPos pos) {
  if (pos >= from && pos <= to)
    return; // onto itself
  const TTextPos len = to - from;
  TTextPieces pieces;
  const auto add = [&pieces](const TTextPieces &more) { pieces.insert(pieces.end(), more.begin(), more.end()); };
  if (pos < from) {
    add(Store().Take(from, len));
    add(Store().Take(pos, from - pos));
    Edit(pos, to - pos, pieces, pos + len, TMerge::None);
  } else {
    add(Store().Take(to, pos - to));
    add(Store().Take(from, len));
    Edit(from, pos - from, pieces, pos, TMerge::None);
  }
}

void TTextView::mouseReleaseEvent(QMouseEvent *e) {
  if (e->button() == Qt::LeftButton && FMightDrag) {
    FMightDrag = false;
    setCaret(positionAt(e->position().toPoint()));
  }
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
  FMightDrag = false;
  SelectWordAt(positionAt(e->position().toPoint()));
  FClickStart = selectionStart();
  FClickEnd = selectionEnd();
  FSelecting = true; // a drag now grows the selection by words
}

void TTextView::wheelEvent(QWheelEvent *e) {
  // A mapped bar would scroll by its own steps, many lines each: the view scrolls by rows.
  if ((!FLayout.Wrap() && FBarTopMax == 0) || e->angleDelta().y() == 0 || (e->modifiers() & Qt::ShiftModifier)) {
    QAbstractScrollArea::wheelEvent(e);
    return;
  }
  FWheel += e->angleDelta().y();
  const int notches = FWheel / 120;
  FWheel -= notches * 120;
  if (notches == 0)
    return;
  TTextPos line = 0, seg = 0;
  FLayout.UnitToLine(FTopUnit, line, seg);
  TPlace top;
  top.FLine = line;
  top.FSeg = seg;
  top.FRow = FTopRow;
  FLayout.StepRow(top, -notches * QApplication::wheelScrollLines());
  SetTopUnit(FLayout.UnitOf(top.FLine, top.FSeg), top.FRow);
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
    SelectTo(FDragPoint);
  } else {
    QAbstractScrollArea::timerEvent(e);
  }
}

void TTextView::StepScroll(int rows) { SetTopUnit(FTopUnit + rows); }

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
  const TTextPos pos = positionAt(e->position().toPoint());
  if (FDragMime && e->mimeData() == FDragMime && e->dropAction() == Qt::MoveAction) {
    // This view's own text moved within it: one change, one undo puts both places back.
    FDropMoved = true;
    MoveText(FDragFrom, FDragTo, pos);
    e->acceptProposedAction();
    setFocus();
    return;
  }
  setCaret(pos);
  InsertFromMime(e->mimeData());
  e->acceptProposedAction();
  setFocus();
}
