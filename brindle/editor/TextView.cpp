/*
 * Shows and edits plain text held in FStore, shaping little more than what is on screen. Long
 * lines are cut into segments of about SegmentChars() units, each with its own cached QTextLayout,
 * and a text position becomes a line, segment, row and x through PlaceOf and comes back through
 * PositionInRow. User edits pass through Edit, which records the single undo step, then Apply and
 * Changed, which bring the long-line list, caches and scroll ranges up to date before the signals
 * go out. Caches are keyed by line number, so a change to the store has to go through Changed or
 * SetPieces. The scroll position counts lines without wrap and segments with it, plus a row inside
 * the top segment.
 */
#include "TextView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace {

int GSegmentChars = 4096;

constexpr int Margin = 4;       // between the frame and the text
constexpr int BlinkStopMs = 10000; // the caret stops blinking after this long without input
// In UTF-16 units, 2,097,152 of them. It is a soft limit: layouts pile up past it until the next
// paint, which drops them all before it shapes what it needs.
constexpr qsizetype MaxCachedUnits = qsizetype(1) << 21;

bool IsLow(QChar c) { return c.isLowSurrogate(); }

// The keypad bit is ignored, so Shift+Insert on the numeric pad matches too; the other modifiers
// have to be exactly those given.
bool IsKey(const QKeyEvent *e, Qt::KeyboardModifiers mods, int key) {
  return e->key() == key && (e->modifiers() & ~Qt::KeypadModifier) == mods;
}

// Line breaks of text from outside (typed, pasted, dropped) as the store keeps
// them: CR LF, CR, and the characters a text control takes for a paragraph
// break become '\n'.
QString NormalizeBreaks(const QString &text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    const char16_t u = c.unicode();
    // The look-ahead swallows the second half of a CR LF pair, so "a\r\nb\rc" (6 units) becomes
    // "a\nb\nc" (5). Callers therefore place the caret by the size of the result, not of the
    // input.
    if (u == '\r') {
      if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
        ++i;
      out += QLatin1Char('\n');
    } else if (u == 0x2029 || u == 0xFDD0 || u == 0xFDD1) {
      out += QLatin1Char('\n');
    } else {
      out += c;
    }
  }
  return out;
}

// The selection's text, made from a snapshot when a paste asks for it.
class TSnapshotMime : public QMimeData {
public:
  explicit TSnapshotMime(TTextPieces pieces) : FPieces(std::move(pieces)) {}
  QStringList formats() const override { return {QStringLiteral("text/plain")}; }
  bool hasFormat(const QString &mime) const override { return mime == QLatin1String("text/plain"); }

protected:
  QVariant retrieveData(const QString &mime, QMetaType type) const override {
    if (mime != QLatin1String("text/plain"))
      return QMimeData::retrieveData(mime, type);
    // The pieces are joined at the first request only, then let go, as FText answers the later
    // ones. The members are mutable because Qt asks through a const method.
    if (!FMade) {
      FText = JoinPieces(FPieces);
      FPieces.clear();
      FMade = true;
    }
    if (type.id() == QMetaType::QByteArray)
      return FText.toUtf8();
    return FText;
  }

private:
  mutable TTextPieces FPieces;
  mutable QString FText;
  mutable bool FMade = false;
};

// What screen readers and automation tools see of the control: an editable,
// multi-line text, read through the store in the ranges they ask for.
class TAccessibleTextView : public QAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface {
public:
  explicit TAccessibleTextView(TTextView *view) : QAccessibleWidget(view, QAccessible::EditableText) {}

  // Each interface is a base subobject with its own address. The cast to that base must come
  // before the conversion to void *, since Qt turns the pointer straight back into the interface
  // type it asked for.
  void *interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TextInterface)
      return static_cast<QAccessibleTextInterface *>(this);
    if (t == QAccessible::EditableTextInterface)
      return static_cast<QAccessibleEditableTextInterface *>(this);
    return QAccessibleWidget::interface_cast(t);
  }
  QAccessible::State state() const override {
    QAccessible::State st = QAccessibleWidget::state();
    st.multiLine = true;
    st.editable = !View()->isReadOnly();
    st.readOnly = View()->isReadOnly();
    st.selectableText = true;
    return st;
  }
  QString text(QAccessible::Text t) const override {
    // The whole text only while it is of a size a reader can use.
    if (t == QAccessible::Value && View()->characterCount() <= (1 << 20))
      return View()->toPlainText();
    return QAccessibleWidget::text(t);
  }

  void selection(int index, int *start, int *end) const override {
    *start = *end = 0;
    if (index == 0 && View()->hasSelection()) {
      *start = View()->selectionStart();
      *end = View()->selectionEnd();
    }
  }
  int selectionCount() const override { return View()->hasSelection() ? 1 : 0; }
  // The control has one selection, so adding a range replaces the present one.
  void addSelection(int start, int end) override { View()->setSelection(start, end); }
  void removeSelection(int) override { View()->setCaret(View()->position()); }
  void setSelection(int, int start, int end) override { View()->setSelection(start, end); }
  int cursorPosition() const override { return View()->position(); }
  void setCursorPosition(int position) override { View()->setCaret(position); }
  QString text(int start, int end) const override {
    const TTextStore &store = View()->Store();
    // The start is fixed first and then serves as the lower bound of the end, so a reversed range
    // yields an empty string instead of a negative length.
    start = std::clamp(start, 0, store.Length());
    end = std::clamp(end, start, store.Length());
    return store.Text(start, end - start);
  }
  QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override {
    const TTextStore &store = View()->Store();
    if (type == QAccessible::LineBoundary || type == QAccessible::CharBoundary) {
      offset = std::clamp(offset, 0, store.Length());
      if (type == QAccessible::CharBoundary) {
        *start = offset;
        *end = std::min(store.Length(), offset + 1);
      } else {
        // A line here is one between breaks, not a wrapped row, and its break is part of it. In
        // "ab\ncd", offset 1 gives 0 to 3, "ab\n"; offset 4 gives 3 to 5, as the last line has no
        // break and the end is held to the text's length.
        const int line = store.LineOf(offset);
        *start = store.LineStart(line);
        *end = std::min(store.Length(), *start + store.LineLength(line) + 1);
      }
      return store.Text(*start, *end - *start);
    }
    return QAccessibleTextInterface::textAtOffset(offset, type, start, end);
  }
  int characterCount() const override { return View()->characterCount(); }
  QRect characterRect(int offset) const override {
    const TTextView *v = View();
    const QRect r = v->positionRect(offset);
    // The height is that of the row, but the width is the font's average, not that of the
    // character at the offset.
    return QRect(v->viewport()->mapToGlobal(r.topLeft()), QSize(std::max(1, QFontMetrics(v->font()).averageCharWidth()), r.height()));
  }
  int offsetAtPoint(const QPoint &point) const override {
    return View()->positionAt(View()->viewport()->mapFromGlobal(point));
  }
  void scrollToSubstring(int start, int) override {
    View()->setCaret(start);
    View()->ensureCursorVisible();
  }
  QString attributes(int offset, int *start, int *end) const override {
    *start = *end = offset;
    return {};
  }

  void deleteText(int start, int end) override {
    if (!View()->isReadOnly())
      View()->replace(start, end - start, {});
  }
  void insertText(int offset, const QString &text) override {
    if (!View()->isReadOnly())
      View()->replace(offset, 0, TTextPieces{text});
  }
  void replaceText(int start, int end, const QString &text) override {
    if (!View()->isReadOnly())
      View()->replace(start, end - start, TTextPieces{text});
  }

private:
  TTextView *View() const { return static_cast<TTextView *>(widget()); }
};

QAccessibleInterface *AccessibleTextViewFactory(const QString &className, QObject *object) {
  // Qt asks with each class name up the object's meta-object chain, so a class derived from
  // TTextView is served as well. The name test is what makes the static casts here and in View()
  // valid; a null result lets Qt go on to the next factory.
  if (className == QLatin1String("TTextView") && object && object->isWidgetType())
    return new TAccessibleTextView(static_cast<TTextView *>(object));
  return nullptr;
}

} // namespace

// One reversible change, and the only one kept. If "xy" replaced "abc" at 10, it holds FPos 10,
// FNewLen 2 and FOld "abc"; after undo it holds FNewLen 3 and FOld "xy", so the same record then
// serves as redo.
struct TTextView::TChange {
  int FPos = 0;
  int FNewLen = 0;          // units the change put at FPos
  TTextPieces FOld;         // what they replaced
  bool FOtherModified = false; // the modified state on the other side of the change
};

// A row on screen, as VisibleRows lists it: FRow counts inside the segment's layout, and FY is the
// row's top in viewport pixels.
struct TTextView::TRow {
  int FLine = 0;
  int FSeg = -1; // -1: the whole line (without wrap)
  int FRow = 0;
  int FY = 0;
};

// Where the segments of a long line start without wrap: FX[0, FKnown) known.
struct TSegmentOffsets {
  // Pixels from the line's start, one entry for each segment, with FX[0] being 0. Entries from
  // FKnown on are placeholders and must not be read.
  std::vector<qreal> FX;
  int FKnown = 0;
};

// Layouts of the segments shaped lately, and what the x positions of long
// lines are estimated from.
struct TLayoutCache {
  std::unordered_map<quint64, std::unique_ptr<QTextLayout>> FLayouts;
  // The sum of the text lengths of the cached layouts. Code that adds or erases a single layout
  // has to adjust it too, or the limit checked in paintEvent drifts.
  qsizetype FUnits = 0;
  // Depends on the font alone, so Clear leaves it and changeEvent empties it when the font
  // changes.
  std::vector<float> FAdvance; // per unit of the basic plane; < 0 not yet measured
  std::unordered_map<int, TSegmentOffsets> FOffsets; // of long lines
  static quint64 Key(int line, int seg) { return (quint64(quint32(line)) << 32) | quint32(seg); }
  void Clear() {
    FLayouts.clear();
    FUnits = 0;
    FOffsets.clear();
  }
};

// The size is shared by all views, and nothing is rebuilt here: call it before a view gets its
// text, as long-line lists and layouts made earlier were cut with the old size. The minimum of 2
// is the length of a surrogate pair. The old value is returned so that the caller can put it back.
int TTextView::SetSegmentChars(int chars) {
  const int old = GSegmentChars;
  GSegmentChars = std::max(2, chars);
  return old;
}

int TTextView::SegmentChars() { return GSegmentChars; }

TTextView::TTextView(QWidget *parent) : QAbstractScrollArea(parent), FLayouts(std::make_unique<TLayoutCache>()) {
  // Installing the same factory again is harmless; Qt asks each in turn.
  static const bool accessible = (QAccessible::installFactory(AccessibleTextViewFactory), true);
  Q_UNUSED(accessible);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  // Without this Qt may merge repeated key presses into one event; each one is to arrive by
  // itself.
  setAttribute(Qt::WA_KeyCompression, false);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  setAcceptDrops(true);
  // The vertical bar counts lines or segments, so a step is 1; the horizontal one counts pixels.
  verticalScrollBar()->setSingleStep(1);
  horizontalScrollBar()->setSingleStep(20);
  UpdateScrollBars();
}

TTextView::~TTextView() = default;

// ---- text and selection

void TTextView::setPlainText(const QString &text) { SetPieces(TTextPieces{text}); }

// Replaces the whole text and starts afresh: this can't be undone, and caret, scroll position and
// modified state are all reset. The members are brought into agreement with the new store before
// the first signal, so that a handler can already ask for lines and positions.
void TTextView::SetPieces(const TTextPieces &pieces) {
  const int oldLength = FStore.Length();
  const int linesBefore = FStore.LineCount();
  FStore.Assign(pieces);
  FUndo.reset();
  FLastMerge = TMerge::None;
  FAnchor = FCaret = 0;
  FTopUnit = FTopRow = 0;
  FMaxWidth = 0;
  FGoalX = -1;
  // Must follow Assign, as it scans the new text, and precede UpdateScrollBars, which counts
  // segments from this list when wrap is on.
  RebuildLongLines();
  InvalidateLayouts();
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  UpdateScrollBars();
  emit contentsChange(0, oldLength, FStore.Length(), linesBefore);
  emit textChanged();
  emit undoAvailable(false);
  SetModifiedState(false);
  emit selectionChanged();
  emit cursorPositionChanged();
  viewport()->update();
}

void TTextView::setSelection(int anchor, int position) {
  // Holds a position to the text and moves one that falls inside a surrogate pair to the front of
  // it: with a pair at 4 and 5, position 5 becomes 4. Without this an edit could leave half a
  // character behind.
  const auto fix = [this](int p) {
    p = std::clamp(p, 0, FStore.Length());
    if (p > 0 && p < FStore.Length() && IsLow(FStore.At(p)) && FStore.At(p - 1).isHighSurrogate())
      --p;
    return p;
  };
  anchor = fix(anchor);
  position = fix(position);
  if (anchor == FAnchor && position == FCaret)
    return;
  // Read before the fields change, so that a selection that vanishes is announced as well as one
  // that appears. A bare caret move emits only cursorPositionChanged.
  const bool hadSelection = hasSelection();
  const bool caretMoved = position != FCaret;
  FAnchor = anchor;
  FCaret = position;
  FCaretShown = true;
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

QString TTextView::selectedText() const { return FStore.Text(selectionStart(), selectionEnd() - selectionStart()); }

void TTextView::selectAll() { setSelection(0, FStore.Length()); }

// ---- edits

void TTextView::insertPlainText(const QString &text) {
  // The caret position is computed from the normalized text. If that is empty, no pieces are
  // passed: a selection is then simply deleted, and without one Edit does nothing.
  const QString t = NormalizeBreaks(text);
  Edit(selectionStart(), selectionEnd() - selectionStart(), t.isEmpty() ? TTextPieces{} : TTextPieces{t},
       selectionStart() + int(t.size()), TMerge::None);
}

void TTextView::removeSelectedText() {
  if (hasSelection())
    Edit(selectionStart(), selectionEnd() - selectionStart(), {}, selectionStart(), TMerge::None);
}

void TTextView::replace(int pos, int len, const TTextPieces &pieces) {
  // The position is clamped first because the longest allowed length depends on it.
  pos = std::clamp(pos, 0, FStore.Length());
  len = std::clamp(len, 0, FStore.Length() - pos);
  Edit(pos, len, pieces, pos + int(PiecesLength(pieces)), TMerge::None);
}

void TTextView::Edit(int pos, int len, const TTextPieces &pieces, int caretAfter, TMerge merge) {
  // The single way in for user edits; pos and len must already lie inside the text. A change that
  // continues the last one is folded into it, so that a run of typing, Backspace or Delete is
  // taken back in one undo; anything else replaces the record.
  const int added = int(PiecesLength(pieces));
  if (len == 0 && added == 0)
    return;
  // Once FUndo is replaced below, this pointer is stale. After that it may only be tested for
  // null, which tells whether there was a change to undo before this edit.
  TChange *last = FUndo.get();
  bool merged = false;
  if (last && merge != TMerge::None && merge == FLastMerge) {
    // Typed text joins only where the last insertion ended: after three characters typed at 10,
    // FPos is 10 and FNewLen 3, so the next must come at 13. Nothing more is saved, as typing
    // without a selection replaces nothing.
    if (merge == TMerge::Typing && len == 0 && pos == last->FPos + last->FNewLen) {
      last->FNewLen += added;
      merged = true;
    } else if (merge == TMerge::Backspace && added == 0 && last->FNewLen == 0 && pos + len == last->FPos) {
      // Backspace walks towards the start, so the newly deleted text goes in front of what is
      // already saved and FPos moves back with it. Take has to run here, while the store still
      // holds the text.
      TTextPieces old = FStore.Take(pos, len);
      old.insert(old.end(), last->FOld.begin(), last->FOld.end());
      last->FOld = std::move(old);
      last->FPos = pos;
      merged = true;
    } else if (merge == TMerge::Delete && added == 0 && last->FNewLen == 0 && pos == last->FPos) {
      // Delete leaves the caret where it is and the text moves up to it, so what goes now followed
      // what went before and is appended.
      const TTextPieces more = FStore.Take(pos, len);
      last->FOld.insert(last->FOld.end(), more.begin(), more.end());
      merged = true;
    }
  }
  if (!merged) {
    auto change = std::make_unique<TChange>();
    change->FPos = pos;
    change->FNewLen = added;
    change->FOld = FStore.Take(pos, len);
    // The state before the edit, which undo brings back. A merged edit leaves it alone, so undoing
    // a whole run returns to the state before its first character.
    change->FOtherModified = FModified;
    FUndo = std::move(change);
  }
  FLastMerge = merge;
  Apply(pos, len, pieces, caretAfter, true);
  if (!merged && !last)
    emit undoAvailable(true);
}

void TTextView::Apply(int pos, int len, const TTextPieces &pieces, int caretAfter, bool modified) {
  // Taken before the store changes: Changed needs the difference in line count to renumber the
  // lines after the edit.
  const int linesBefore = FStore.LineCount();
  if (len)
    FStore.Remove(pos, len);
  FStore.Insert(pos, pieces);
  // Set before Changed, whose signals let handlers read the caret; the old position might lie
  // beyond the shortened text. An edit leaves no selection.
  FAnchor = FCaret = std::clamp(caretAfter, 0, FStore.Length());
  FGoalX = -1;
  // Its signals go out before the modified state of this edit is set on the next line.
  Changed(pos, len, int(PiecesLength(pieces)), linesBefore);
  SetModifiedState(modified);
  emit selectionChanged();
  emit cursorPositionChanged();
  ensureCursorVisible();
}

void TTextView::Changed(int from, int removed, int added, int linesBefore) {
  const int firstLine = FStore.LineOf(from);
  const int newLast = FStore.LineOf(from + added);
  const int delta = FStore.LineCount() - linesBefore;
  const int oldLast = newLast - delta;
  // Long lines: those the change replaced go, the later ones move, the new ones are measured.
  std::vector<TLongLine> kept;
  kept.reserve(FLongLines.size() + 1);
  for (const TLongLine &l : FLongLines) {
    if (l.FLine < firstLine)
      kept.push_back(l);
  }
  {
    // Scans whole lines, from the start of the first changed one to the end of the last. The three
    // steps append in line order, and the list has to stay sorted: UnitOf and UnitToLine stop at
    // the first entry past the one they look for.
    const int start = FStore.LineStart(firstLine);
    ScanLongLines(start, FStore.LineStart(newLast) + FStore.LineLength(newLast) - start, kept);
  }
  for (const TLongLine &l : FLongLines) {
    if (l.FLine > oldLast)
      kept.push_back({l.FLine + delta, l.FSegments});
  }
  FLongLines = std::move(kept);
  if (delta == 0) {
    // Lines keep their numbers: only the changed ones are shaped again.
    auto &layouts = FLayouts->FLayouts;
    for (auto it = layouts.begin(); it != layouts.end();) {
      const int line = int(it->first >> 32);
      if (line >= firstLine && line <= newLast) {
        // Subtracted before the erase, which destroys the layout and its text.
        FLayouts->FUnits -= it->second->text().size();
        it = layouts.erase(it);
      } else {
        ++it;
      }
    }
    for (int line = firstLine; line <= newLast; ++line) {
      const auto it = FLayouts->FOffsets.find(line);
      if (it == FLayouts->FOffsets.end())
        continue;
      // Segments wholly before the change keep their text, so the offsets up to
      // the changed one stay: typing in a long line measures only what follows.
      TSegmentOffsets &o = it->second;
      // Counts the segment starts still valid. With 4096 units to a segment, a change at offset
      // 9000 gives 1 + 2 = 3: FX[0] to FX[2] stay, and from FX[3] on they are measured again. For
      // later lines of the change only the 0 at the front holds.
      const int keep = line == firstLine ? 1 + (from - FStore.LineStart(line)) / SegmentChars() : 1;
      o.FX.resize(SegmentsOf(line));
      o.FKnown = std::clamp(std::min(o.FKnown, keep), 1, int(o.FX.size()));
    }
  } else {
    // Every line after the edit has a new number, so the keys of their layouts and offsets no
    // longer fit.
    InvalidateLayouts();
  }
  UpdateScrollBars();
  viewport()->update();
  if (QAccessible::isActive()) {
    QAccessibleEvent event(this, QAccessible::TextUpdated);
    QAccessible::updateAccessibility(&event);
  }
  emit contentsChange(from, removed, added, linesBefore);
  emit textChanged();
}

void TTextView::SetModifiedState(bool modified) {
  if (modified == FModified)
    return;
  FModified = modified;
  emit modificationChanged(modified);
}

void TTextView::setModified(bool modified) {
  // After a save the other side of the last change is no longer what the file holds.
  if (!modified && FUndo)
    FUndo->FOtherModified = true;
  SetModifiedState(modified);
}

void TTextView::undo() {
  if (!FUndo || FReadOnly)
    return;
  // The change's two sides swap: what it put in becomes what undo takes back.
  TChange &change = *FUndo;
  // With "xy" put at 10 over "abc", this takes "xy" out and puts "abc" back, leaving the caret at
  // 13, and the record then describes the reverse. The next call puts "xy" in again, which is why
  // redo calls this method too. The record is complete before Apply runs, as Apply emits signals.
  const int pos = change.FPos, len = change.FNewLen;
  const TTextPieces back = std::move(change.FOld);
  change.FOld = FStore.Take(pos, len);
  change.FNewLen = int(PiecesLength(back));
  const bool modified = change.FOtherModified;
  change.FOtherModified = FModified;
  // Typing after an undo starts a change of its own instead of growing the one just reversed.
  FLastMerge = TMerge::None;
  Apply(pos, len, back, pos + change.FNewLen, modified);
}

void TTextView::setReadOnly(bool readOnly) {
  FReadOnly = readOnly;
  setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
  viewport()->update();
}

void TTextView::setWordWrap(bool wrap) {
  if (wrap == FWrap)
    return;
  int line = 0, seg = 0;
  // The top unit is turned into a line while FWrap still has the old value, as a unit means
  // something else in the other mode. The line is kept at the top; the place inside a long line is
  // not.
  UnitToLine(FTopUnit, line, seg);
  FWrap = wrap;
  InvalidateLayouts();
  FTopUnit = UnitOf(line, 0);
  FTopRow = 0;
  UpdateScrollBars();
  horizontalScrollBar()->setValue(0);
  ensureCursorVisible();
  viewport()->update();
}

// ---- clipboard

QMimeData *TTextView::createMimeDataFromSelection() const {
  // The caller owns the object; setMimeData hands it on to the clipboard.
  return new TSnapshotMime(FStore.Take(selectionStart(), selectionEnd() - selectionStart()));
}

void TTextView::copy() {
  if (hasSelection())
    QApplication::clipboard()->setMimeData(createMimeDataFromSelection());
}

void TTextView::cut() {
  if (!hasSelection() || FReadOnly)
    return;
  // Has to come first, as it reads the selection that the next call removes.
  copy();
  removeSelectedText();
}

void TTextView::paste() {
  if (FReadOnly)
    return;
  InsertFromMime(QApplication::clipboard()->mimeData());
}

void TTextView::InsertFromMime(const QMimeData *mime) {
  // Empty text still goes through when there is a selection, which it then deletes.
  if (!mime || !mime->hasText())
    return;
  const QString text = mime->text();
  if (!text.isEmpty() || hasSelection())
    insertPlainText(text);
}

void TTextView::SetSelectionClipboard() {
  // Only some platforms, such as X11, have this second clipboard. It holds the latest selection
  // for a paste with the middle button, apart from what the user copied.
  QClipboard *clipboard = QApplication::clipboard();
  if (hasSelection() && clipboard->supportsSelection())
    clipboard->setMimeData(createMimeDataFromSelection(), QClipboard::Selection);
}

// ---- layout

int TTextView::RowHeight() const { return std::max(1, QFontMetrics(font()).lineSpacing()); }

int TTextView::SegmentsOf(int line) const { return SegmentCount(FStore.LineLength(line)); }

// Rounds up, and an empty line still has one segment so that it gets a row: with 4096 units to a
// segment, lengths 0 and 4096 give 1, 4097 gives 2 and 8193 gives 3.
int TTextView::SegmentCount(int length) { return std::max(1, (length + SegmentChars() - 1) / SegmentChars()); }

int TTextView::SegmentStart(int line, int seg) const {
  if (seg == 0)
    return 0;
  // Relative to the line's start. Segment 1 normally starts at 4096; if a surrogate pair sits at
  // 4095 and 4096 it starts at 4097, and segment 0 is one unit longer. Code that divides an offset
  // by SegmentChars() has to allow for this, as PlaceOf does.
  int start = seg * SegmentChars();
  const int at = FStore.LineStart(line) + start;
  // A segment never starts between the halves of a surrogate pair.
  if (at < FStore.Length() && IsLow(FStore.At(at)) && FStore.At(at - 1).isHighSurrogate())
    ++start;
  return std::min(start, FStore.LineLength(line));
}

int TTextView::SegmentLength(int line, int seg) const {
  // Measured up to the next segment's start, shift included, so the segments cover the line
  // without gap or overlap.
  const int end = seg + 1 < SegmentsOf(line) ? SegmentStart(line, seg + 1) : FStore.LineLength(line);
  return end - SegmentStart(line, seg);
}

QTextLayout *TTextView::LayoutOf(int line, int seg) const {
  // Returns the cached layout or shapes the segment now. The cache owns it: the pointer holds only
  // until the layouts are next invalidated, so don't keep it across an edit, a resize or a font
  // change.
  const quint64 key = TLayoutCache::Key(line, seg);
  const auto it = FLayouts->FLayouts.find(key);
  if (it != FLayouts->FLayouts.end())
    return it->second.get();
  const int segStart = SegmentStart(line, seg);
  const int start = FStore.LineStart(line) + segStart;
  const int len = SegmentLength(line, seg);
  auto layout = std::make_unique<QTextLayout>(FStore.Text(start, len), font(), viewport());
  QTextOption option;
  option.setWrapMode(FWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  option.setTabStopDistance(80);
  layout->setTextOption(option);
  layout->setCacheEnabled(true);
  // Text being composed with an input method is shown at the caret but is not in the store. The
  // layout keeps it apart from its text(), so the unit count and the comparison in CheckCaches
  // still fit.
  if (!FPreedit.isEmpty() && FCaret >= start && FCaret <= start + len && FStore.LineOf(FCaret) == line)
    layout->setPreeditArea(FCaret - start, FPreedit);
  const int rowHeight = RowHeight();
  // Without wrap the width is far beyond any screen, so the segment stays on one row. With wrap,
  // at least 10 pixels remain however narrow the window is.
  const qreal width = FWrap ? std::max(10, viewport()->width() - 2 * Margin) : qreal(1 << 24);
  layout->beginLayout();
  for (int row = 0;; ++row) {
    QTextLine tl = layout->createLine();
    if (!tl.isValid())
      break;
    tl.setLineWidth(width);
    // Rows are a fixed height apart, whatever fonts the characters fall back to. VisibleRows,
    // paintEvent and positionRect all count on that spacing.
    tl.setPosition(QPointF(0, row * rowHeight));
  }
  layout->endLayout();
  if (!FWrap) {
    // The line turned out wider than the scroll range allowed for. The update is queued because
    // layouts are also made during painting, where a changed range could scroll the view midway.
    const qreal right = SegmentX(line, seg) + layout->lineAt(0).naturalTextWidth() + 2 * Margin;
    if (right > FMaxWidth) {
      FMaxWidth = right;
      QMetaObject::invokeMethod(const_cast<TTextView *>(this), [this] { const_cast<TTextView *>(this)->UpdateScrollBars(); },
                                Qt::QueuedConnection);
    }
  }
  FLayouts->FUnits += len;
  QTextLayout *result = layout.get();
  FLayouts->FLayouts.emplace(key, std::move(layout));
  return result;
}

qreal TTextView::SegmentX(int line, int seg) const {
  if (seg == 0 || FWrap)
    return 0;
  // Where each segment of a long line starts, from the advances of its characters, worked
  // out only as far as asked: shaping the line would cost what the line costs, not what
  // the screen shows.
  TSegmentOffsets &o = FLayouts->FOffsets[line];
  // An offset list starts with a single known entry, the 0 of the first segment, so FKnown - 1 is
  // a valid index from here on.
  if (o.FX.empty()) {
    o.FX.assign(SegmentsOf(line), 0);
    o.FKnown = 1;
  }
  seg = std::min(seg, int(o.FX.size()) - 1);
  if (seg < o.FKnown)
    return o.FX[seg];
  std::vector<float> &adv = FLayouts->FAdvance;
  if (adv.empty())
    adv.assign(0x10000, -1.0f);
  const QFontMetricsF fm(font());
  const int lineStart = FStore.LineStart(line);
  // Goes on from the last known start, so the characters before it are not read again.
  qreal x = o.FX[o.FKnown - 1];
  for (int s = o.FKnown - 1; s < seg; ++s) {
    FStore.Read(lineStart + SegmentStart(line, s), SegmentLength(line, s), [&](QStringView piece) {
      for (QChar c : piece) {
        const char16_t u = c.unicode();
        // Each unit value is looked up once for a font, with a negative entry meaning not yet
        // asked. The low half of a surrogate pair counts 0, because the high half, being above
        // 0x1100, already takes two average widths for the whole character.
        float &a = adv[u];
        if (a < 0) {
          // Beyond the alphabets most text is in, advances are estimated: asking the
          // fonts costs about 10 us per character, and a line of random bytes holds
          // tens of thousands of different ones.
          a = c.isLowSurrogate() ? 0.0f
              : u < 0x0530       ? float(fm.horizontalAdvance(c))
                                 : float((u >= 0x1100 ? 2 : 1) * fm.averageCharWidth());
        }
        // A tab leads to the next multiple of 80 pixels from the line's start: from x = 100 to
        // 160, and from exactly 80 also to 160.
        x = u == '\t' ? (std::floor(x / 80) + 1) * 80 : x + a;
      }
      return true;
    });
    o.FX[s + 1] = x;
  }
  o.FKnown = seg + 1;
  return x;
}

int TTextView::SegmentAtX(int line, qreal x) const {
  // Finds the last segment that starts at or before x. For use without wrap only: with it SegmentX
  // returns before it fills the offsets read here.
  const int segments = SegmentsOf(line);
  if (segments == 1)
    return 0;
  // Offsets are worked out from the line's start on; only as far as x needs.
  SegmentX(line, 1);
  TSegmentOffsets &o = FLayouts->FOffsets[line];
  // Goes up to 64 segments further each time, until the last known start lies beyond x or the line
  // is used up. With FKnown at 2 it asks for segment 65, which makes 66 known.
  while (o.FKnown < segments && o.FX[o.FKnown - 1] <= x)
    SegmentX(line, std::min(segments - 1, o.FKnown + 63));
  int lo = 0, hi = o.FKnown - 1;
  while (lo < hi) {
    // Rounded up, so that `lo = mid` makes progress when only two candidates are left.
    const int mid = (lo + hi + 1) / 2;
    if (o.FX[mid] <= x)
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

int TTextView::RowsOf(int line, int seg) const {
  // With wrap the number of rows is known only after shaping, so asking for it may lay out the
  // segment.
  if (!FWrap)
    return 1;
  return std::max(1, LayoutOf(line, seg)->lineCount());
}

void TTextView::InvalidateLayouts() { FLayouts->Clear(); }

void TTextView::RebuildLongLines() {
  FLongLines.clear();
  ScanLongLines(0, FStore.Length(), FLongLines);
}

void TTextView::ScanLongLines(int pos, int len, std::vector<TLongLine> &out) const {
  // A line is long when no break follows its start within a segment's length:
  // one look back from there finds the last break of the stretch, so dense
  // short lines are passed a segment at a time, and a long line's end comes
  // from the store's line index.
  const int seg = SegmentChars();
  const int end = pos + len;
  for (int p = pos; p < end;) {
    int lastBreak = -1, offset = p;
    // Reads one unit more than a segment, so a line of exactly that length still shows its break
    // and is passed over. If the last break is at 3000, the next round starts at 3001: the lines
    // before it all ended inside the window and can't be long.
    FStore.Read(p, std::min(end, p + seg + 1) - p, [&](QStringView piece) {
      if (const qsizetype i = piece.lastIndexOf(u'\n'); i >= 0)
        lastBreak = offset + int(i);
      offset += int(piece.size());
      return true;
    });
    if (lastBreak >= 0) {
      p = lastBreak + 1;
      continue;
    }
    // No break in the window: the line is either long or the last of the stretch. The length test
    // below tells the two apart.
    const int line = FStore.LineOf(p);
    const int length = FStore.LineLength(line);
    if (length > seg)
      out.push_back({line, SegmentCount(length)});
    p += length + 1;
  }
}

bool TTextView::CheckCaches() const {
  // The rule: every line longer than a segment, found line by line.
  std::vector<TLongLine> rule;
  for (int line = 0; line < FStore.LineCount(); ++line)
    if (const int len = FStore.LineLength(line); len > SegmentChars())
      rule.push_back({line, SegmentCount(len)});
  if (rule.size() != FLongLines.size())
    return false;
  for (std::size_t i = 0; i < rule.size(); ++i)
    if (rule[i].FLine != FLongLines[i].FLine || rule[i].FSegments != FLongLines[i].FSegments)
      return false;
  // Each cached layout must belong to a segment that still exists and hold the text the store has
  // there now; a stale one means that an edit missed it.
  for (const auto &[key, layout] : FLayouts->FLayouts) {
    const int line = int(key >> 32), seg = int(key & 0xffffffffu);
    if (line >= FStore.LineCount() || seg >= SegmentsOf(line))
      return false;
    if (layout->text() != FStore.Text(FStore.LineStart(line) + SegmentStart(line, seg), SegmentLength(line, seg)))
      return false;
  }
  return true;
}

int TTextView::UnitOf(int line, int seg) const {
  if (!FWrap)
    return line;
  int extra = 0;
  for (const TLongLine &l : FLongLines) {
    if (l.FLine >= line)
      break;
    extra += l.FSegments - 1;
  }
  return line + extra + seg;
}

void TTextView::UnitToLine(int unit, int &line, int &seg) const {
  seg = 0;
  if (!FWrap) {
    line = std::clamp(unit, 0, FStore.LineCount() - 1);
    return;
  }
  int extra = 0;
  for (const TLongLine &l : FLongLines) {
    const int first = l.FLine + extra;
    if (unit < first)
      break;
    if (unit < first + l.FSegments) {
      line = l.FLine;
      seg = unit - first;
      return;
    }
    extra += l.FSegments - 1;
  }
  line = std::clamp(unit - extra, 0, FStore.LineCount() - 1);
}

void TTextView::UpdateScrollBars() {
  const int rowHeight = RowHeight();
  const int rows = std::max(1, (viewport()->height() - Margin) / rowHeight);
  QScrollBar *v = verticalScrollBar();
  // All units of the text: the first unit of the last line plus the segments of that line.
  const int units = FWrap ? UnitOf(FStore.LineCount() - 1, 0) + SegmentsOf(FStore.LineCount() - 1) : FStore.LineCount();
  v->setPageStep(rows);
  // Without wrap the last page ends with the last line: 100 lines and 30 rows give 0 to 70. With
  // wrap, the rows near the end aren't known without shaping them, so the range lets the last
  // segment reach the top.
  v->setRange(0, FWrap ? std::max(0, units - 1) : std::max(0, units - rows));
  QScrollBar *h = horizontalScrollBar();
  h->setPageStep(std::max(1, viewport()->width()));
  // Long lines are not measured ahead: their width is estimated until they are.
  qreal width = FMaxWidth;
  for (const TLongLine &l : FLongLines)
    width = std::max(width, qreal(l.FSegments) * SegmentChars() * QFontMetricsF(font()).averageCharWidth());
  // The cap keeps the conversion to int in range when a line is extremely long.
  h->setRange(0, FWrap ? 0 : std::max(0, int(std::min<qreal>(std::ceil(width), INT_MAX / 2)) - viewport()->width()));
}

std::vector<TTextView::TRow> TTextView::VisibleRows() const {
  std::vector<TRow> rows;
  const int rowHeight = RowHeight();
  const int height = viewport()->height();
  // Lists the rows from the top of the viewport down, including a last one that is only partly
  // visible.
  int y = Margin;
  if (!FWrap) {
    for (int line = FTopUnit; line < FStore.LineCount() && y < height; ++line, y += rowHeight)
      rows.push_back({line, -1, 0, y});
    return rows;
  }
  int line = 0, seg = 0;
  UnitToLine(FTopUnit, line, seg);
  // Only the first segment starts at a row other than 0, when the view is scrolled into the middle
  // of it.
  int row = FTopRow;
  while (y < height && line < FStore.LineCount()) {
    const int n = RowsOf(line, seg);
    for (; row < n && y < height; ++row, y += rowHeight)
      rows.push_back({line, seg, row, y});
    row = 0;
    if (++seg >= SegmentsOf(line)) {
      seg = 0;
      ++line;
    }
  }
  return rows;
}

TTextView::TPlace TTextView::PlaceOf(int pos) const {
  TPlace p;
  p.FLine = FStore.LineOf(pos);
  const int offset = pos - FStore.LineStart(p.FLine);
  const int segments = SegmentsOf(p.FLine);
  // The division is a guess that can be one too high, as a segment's start may be moved past a
  // surrogate pair; the loop steps back. A position on the border of two segments belongs to the
  // later one.
  int seg = std::min(segments - 1, offset / SegmentChars());
  while (seg > 0 && SegmentStart(p.FLine, seg) > offset)
    --seg;
  p.FSeg = seg;
  QTextLayout *layout = LayoutOf(p.FLine, seg);
  int inSeg = offset - SegmentStart(p.FLine, seg);
  // The caret stands inside the composed text, whose units the layout counts but the store
  // doesn't.
  if (!FPreedit.isEmpty() && pos == FCaret)
    inSeg += FPreeditCursor;
  const QTextLine tl = layout->lineForTextPosition(inSeg);
  p.FRow = tl.isValid() ? tl.lineNumber() : 0;
  // In pixels from the line's start, without margin and scroll offset; callers that draw add
  // those.
  p.FX = (tl.isValid() ? tl.cursorToX(inSeg) : 0) + SegmentX(p.FLine, seg);
  return p;
}

bool TTextView::StepRow(TPlace &p, int rows) const {
  if (!FWrap) {
    // Steps by rows and reports whether the place moved at all, even if by less than was asked. FX
    // is left as it was, so callers carry the wanted x themselves.
    const int line = std::clamp(p.FLine + rows, 0, FStore.LineCount() - 1);
    const bool moved = line != p.FLine;
    p.FLine = line;
    p.FSeg = 0;
    p.FRow = 0;
    return moved;
  }
  bool moved = false;
  for (; rows > 0; --rows) {
    // Tries the next row, then the next segment, then the next line. The way back mirrors this and
    // enters the earlier segment at its last row.
    if (p.FRow + 1 < RowsOf(p.FLine, p.FSeg)) {
      ++p.FRow;
    } else if (p.FSeg + 1 < SegmentsOf(p.FLine)) {
      ++p.FSeg;
      p.FRow = 0;
    } else if (p.FLine + 1 < FStore.LineCount()) {
      ++p.FLine;
      p.FSeg = 0;
      p.FRow = 0;
    } else {
      return moved;
    }
    moved = true;
  }
  for (; rows < 0; ++rows) {
    if (p.FRow > 0) {
      --p.FRow;
    } else if (p.FSeg > 0) {
      --p.FSeg;
      p.FRow = RowsOf(p.FLine, p.FSeg) - 1;
    } else if (p.FLine > 0) {
      --p.FLine;
      p.FSeg = SegmentsOf(p.FLine) - 1;
      p.FRow = RowsOf(p.FLine, p.FSeg) - 1;
    } else {
      return moved;
    }
    moved = true;
  }
  return moved;
}

int TTextView::PositionInRow(const TPlace &p, qreal x) const {
  int seg = p.FSeg;
  int row = p.FRow;
  if (!FWrap) {
    // The row decides nothing here: without wrap a line is one row, and x alone selects the
    // segment.
    seg = SegmentAtX(p.FLine, x + 1); // a caret drawn at a segment's start is found there
    row = 0;
  }
  QTextLayout *layout = LayoutOf(p.FLine, seg);
  const QTextLine tl = layout->lineAt(std::clamp(row, 0, layout->lineCount() - 1));
  int inSeg = tl.xToCursor(x - SegmentX(p.FLine, seg));
  // A wrapped row's end is the next row's start; the caret stays on the row it was put on.
  if (FWrap && row + 1 < layout->lineCount() && inSeg >= tl.textStart() + tl.textLength() && tl.textLength() > 0)
    inSeg = tl.textStart() + tl.textLength() - 1;
  return FStore.LineStart(p.FLine) + SegmentStart(p.FLine, seg) + inSeg;
}

void TTextView::ensureCursorVisible() {
  const int rowHeight = RowHeight();
  const int rows = std::max(1, (viewport()->height() - Margin) / rowHeight);
  // Brings the caret's row into view. Without wrap this goes through the scroll bars, which set
  // FTopUnit in turn; with wrap the top is set directly, as the bar can't express a row inside a
  // segment.
  const TPlace p = PlaceOf(FCaret);
  if (!FWrap) {
    QScrollBar *v = verticalScrollBar();
    if (p.FLine < v->value())
      v->setValue(p.FLine);
    else if (p.FLine >= v->value() + rows)
      v->setValue(p.FLine - rows + 1);
    QScrollBar *h = horizontalScrollBar();
    // A caret outside the window is brought back with a third of the width to spare on the side it
    // left by, so moving on doesn't scroll at each character.
    const int x = int(p.FX);
    const int width = viewport()->width() - 2 * Margin;
    if (x < h->value())
      h->setValue(std::max(0, x - width / 3));
    else if (x > h->value() + width - 2) {
      // The range may still rest on an estimate that is too narrow, and setValue would then stop
      // short of the caret.
      if (x > h->maximum())
        h->setRange(0, x);
      h->setValue(x - width + width / 3);
    }
    return;
  }
  const int unit = UnitOf(p.FLine, p.FSeg);
  if (unit < FTopUnit || (unit == FTopUnit && p.FRow < FTopRow)) {
    FTopUnit = unit;
    FTopRow = p.FRow;
  } else {
    for (const TRow &r : VisibleRows())
      if (r.FLine == p.FLine && r.FSeg == p.FSeg && r.FRow == p.FRow && r.FY + rowHeight <= viewport()->height())
        return;
    // Going back rows - 1 from the caret's row makes it the last full row of the view.
    TPlace top = p;
    StepRow(top, -(rows - 1));
    FTopUnit = UnitOf(top.FLine, top.FSeg);
    FTopRow = top.FRow;
  }
  // An unblocked change would reach scrollContentsBy, which resets FTopRow to 0 and so loses the
  // row just chosen.
  const QSignalBlocker block(verticalScrollBar());
  verticalScrollBar()->setValue(FTopUnit);
  viewport()->update();
}

QRect TTextView::cursorRect() const { return positionRect(FCaret); }

QRect TTextView::positionRect(int position) const {
  const TPlace p = PlaceOf(std::clamp(position, 0, FStore.Length()));
  const int rowHeight = RowHeight();
  const int x = int(p.FX) + Margin - horizontalScrollBar()->value();
  if (!FWrap)
    return QRect(x, Margin + (p.FLine - FTopUnit) * rowHeight, 1, rowHeight);
  for (const TRow &r : VisibleRows())
    if (r.FLine == p.FLine && r.FSeg == p.FSeg && r.FRow == p.FRow)
      return QRect(x, r.FY, 1, rowHeight);
  // A row that isn't on screen gets a rectangle just above the viewport, so repainting it touches
  // nothing visible.
  return QRect(x, -rowHeight, 1, rowHeight);
}

int TTextView::positionAt(const QPoint &point) const {
  const std::vector<TRow> rows = VisibleRows();
  if (rows.empty())
    return 0;
  const int rowHeight = RowHeight();
  const TRow *row = &rows.front();
  // Takes the last row that starts at or above the point. A point above the text keeps the first
  // row, which lets a drag beyond the top still select.
  for (const TRow &r : rows)
    if (point.y() >= r.FY)
      row = &r;
  if (point.y() >= row->FY + rowHeight && row == &rows.back() && rows.back().FY + rowHeight < viewport()->height())
    return FStore.Length(); // below the text
  TPlace p;
  p.FLine = row->FLine;
  // Rows listed without wrap carry -1 here, and PositionInRow then finds the segment from x.
  p.FSeg = std::max(0, row->FSeg);
  p.FRow = row->FRow;
  return PositionInRow(p, point.x() - Margin + horizontalScrollBar()->value());
}

// ---- painting

void TTextView::paintEvent(QPaintEvent *e) {
  // Layouts of lines no longer shown go once too many are kept.
  if (FLayouts->FUnits > MaxCachedUnits)
    FLayouts->Clear();
  QPainter painter(viewport());
  const QRect clip = e->rect();
  const int hscroll = horizontalScrollBar()->value();
  const int rowHeight = RowHeight();
  const QPalette pal = palette();
  QTextCharFormat selFormat;
  selFormat.setBackground(pal.brush(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight));
  selFormat.setForeground(pal.brush(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::HighlightedText));
  painter.setPen(pal.color(QPalette::Text));
  const int selStart = selectionStart(), selEnd = selectionEnd();
  const bool drawCaret = hasFocus() && FCaretShown && !FReadOnly;
  const int caretLine = FStore.LineOf(FCaret);
  const int width = viewport()->width();

  // Draws all rows of a segment at once, with the layout's first row at the origin, and leaves
  // what lies outside to the clip.
  const auto drawSegment = [&](int line, int seg, QPointF origin) {
    QTextLayout *layout = LayoutOf(line, seg);
    const int start = FStore.LineStart(line) + SegmentStart(line, seg);
    const int len = int(layout->text().size());
    QList<QTextLayout::FormatRange> selections;
    if (selEnd > start && selStart < start + len + 1) {
      // The selection is cut to this segment and counted from its start, as the layout knows
      // nothing of the text around it.
      const int a = std::max(selStart, start) - start;
      const int b = std::min(selEnd, start + len) - start;
      if (b > a)
        selections.append({a, b - a, selFormat});
    }
    layout->draw(&painter, origin, selections, clip);
    if (drawCaret && line == caretLine && FCaret >= start && FCaret <= start + len) {
      const int inSeg = FCaret - start;
      // The caret at a segment's end shows at the next one's start.
      if (inSeg == len && seg + 1 < SegmentsOf(line))
        return;
      layout->drawCursor(&painter, origin, inSeg + (FPreedit.isEmpty() ? 0 : FPreeditCursor), 1);
    }
  };

  const std::vector<TRow> rows = VisibleRows();
  if (!FWrap) {
    for (const TRow &r : rows) {
      if (r.FY + rowHeight < clip.top() || r.FY > clip.bottom())
        continue;
      const int segments = SegmentsOf(r.FLine);
      // Only the segments under the window are shaped.
      const int first = segments > 1 ? SegmentAtX(r.FLine, hscroll) : 0;
      for (int seg = first; seg < segments; ++seg) {
        const qreal x = SegmentX(r.FLine, seg) + Margin - hscroll;
        // Starts only grow along the line, so nothing further right can be visible.
        if (x > std::min(width, clip.right() + 1))
          break;
        // A caret's blink repaints a few pixels: only the segment under them is drawn.
        if (segments > 1 && x + LayoutOf(r.FLine, seg)->lineAt(0).naturalTextWidth() + 2 < clip.left())
          continue;
        drawSegment(r.FLine, seg, QPointF(x, r.FY));
      }
    }
  } else {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const TRow &r = rows[i];
      if (i > 0 && rows[i - 1].FLine == r.FLine && rows[i - 1].FSeg == r.FSeg)
        continue; // the segment was drawn whole
      // The origin is lifted by the rows scrolled off above: with FRow 2, rows 16 high and FY 4 it
      // is -28, and row 2 lands at 4.
      drawSegment(r.FLine, r.FSeg, QPointF(Margin, r.FY - r.FRow * rowHeight));
    }
  }
}

void TTextView::resizeEvent(QResizeEvent *e) {
  QAbstractScrollArea::resizeEvent(e);
  // Wrapped rows depend on the width of the viewport; without wrap the layouts stay valid.
  if (FWrap)
    InvalidateLayouts();
  UpdateScrollBars();
}

void TTextView::scrollContentsBy(int, int dy) {
  // A horizontal scroll arrives with dy 0 and must leave FTopRow alone. A vertical one puts the
  // new top unit's first row at the top.
  if (dy != 0 || verticalScrollBar()->value() != FTopUnit) {
    FTopUnit = verticalScrollBar()->value();
    FTopRow = 0;
  }
  viewport()->update();
}

void TTextView::changeEvent(QEvent *e) {
  QAbstractScrollArea::changeEvent(e);
  if (e->type() == QEvent::FontChange) {
    // Advances and the widest line seen belong to the old font too, and Clear keeps the advances,
    // so they are dropped separately.
    FLayouts->Clear();
    FLayouts->FAdvance.clear();
    FMaxWidth = 0;
    UpdateScrollBars();
    viewport()->update();
  } else if (e->type() == QEvent::PaletteChange || e->type() == QEvent::ActivationChange) {
    viewport()->update();
  }
}

// ---- caret moves

int TTextView::NextCursorPos(int pos) const {
  if (pos >= FStore.Length())
    return pos;
  // A break is in no segment, so no layout can step over it.
  if (FStore.At(pos) == QLatin1Char('\n'))
    return pos + 1;
  const TPlace p = PlaceOf(pos);
  QTextLayout *layout = LayoutOf(p.FLine, p.FSeg);
  const int base = FStore.LineStart(p.FLine) + SegmentStart(p.FLine, p.FSeg);
  // The layout steps over a whole visible character, so a letter and the accent combined with it
  // are passed together. The fallback of one unit keeps the caret moving if the layout gives no
  // further position.
  const int next = layout->nextCursorPosition(pos - base);
  return next > pos - base ? base + next : pos + 1;
}

int TTextView::PrevCursorPos(int pos) const {
  if (pos <= 0)
    return 0;
  if (FStore.At(pos - 1) == QLatin1Char('\n'))
    return pos - 1;
  const TPlace p = PlaceOf(pos);
  QTextLayout *layout = LayoutOf(p.FLine, p.FSeg);
  const int base = FStore.LineStart(p.FLine) + SegmentStart(p.FLine, p.FSeg);
  // At a segment's start its layout holds nothing before pos, so the step is made by hand: two
  // units for a surrogate pair, else one.
  if (pos == base)
    return pos - 1 - (pos >= 2 && IsLow(FStore.At(pos - 1)) && FStore.At(pos - 2).isHighSurrogate() ? 1 : 0);
  return base + layout->previousCursorPosition(pos - base);
}

namespace {
// Word edges near pos, from a window of the text around it.
constexpr int WordWindow = 512;
} // namespace

int TTextView::NextWordPos(int pos) const {
  const int len = FStore.Length();
  if (pos >= len)
    return len;
  if (FStore.At(pos) == QLatin1Char('\n'))
    return pos + 1;
  const int line = FStore.LineOf(pos);
  const int lineEnd = FStore.LineStart(line) + FStore.LineLength(line);
  // Looks at no more than 512 units, so in an extremely long word the caret advances by a window
  // at a time instead of reading the whole line.
  const int end = std::min(lineEnd, pos + WordWindow);
  const QString text = FStore.Text(pos, end - pos);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
  finder.setPosition(0);
  // From the start of "foo  bar" the first boundary is 3, which is followed by a space, so the
  // loop goes on to 5, the start of "bar".
  qsizetype next = finder.toNextBoundary();
  // Spaces after a word belong to it, as the next word starts after them.
  while (next >= 0 && next < text.size() && text.at(next).isSpace())
    next = finder.toNextBoundary();
  return next < 0 ? end : pos + int(next);
}

int TTextView::PrevWordPos(int pos) const {
  if (pos <= 0)
    return 0;
  if (FStore.At(pos - 1) == QLatin1Char('\n'))
    return pos - 1;
  const int line = FStore.LineOf(pos);
  const int start = std::max(FStore.LineStart(line), pos - WordWindow);
  const QString text = FStore.Text(start, pos - start);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
  finder.setPosition(text.size());
  qsizetype prev = finder.toPreviousBoundary();
  // Passes over spaces until a boundary starts a word: from 5 in "foo  bar" it goes back to 0, and
  // from 8 to 5.
  while (prev > 0 && text.at(prev).isSpace())
    prev = finder.toPreviousBoundary();
  return prev < 0 ? start : start + int(prev);
}

void TTextView::MoveTo(int pos, bool keepAnchor) {
  setSelection(keepAnchor ? FAnchor : pos, pos);
  // Text typed after the caret was moved starts a new undo step. Edits set the caret in Apply and
  // don't come through here, so a run of typing isn't broken by them.
  FLastMerge = TMerge::None;
  ensureCursorVisible();
  if (keepAnchor)
    SetSelectionClipboard();
}

void TTextView::MoveRows(int rows, bool keepAnchor) {
  TPlace p = PlaceOf(FCaret);
  // The wanted x outlives rows that are too short for it: going down from x = 200 through a row
  // that ends at 50 and on to a longer one returns the caret to about 200. A negative value means
  // none is set, and the present x is taken.
  const qreal x = FGoalX >= 0 ? FGoalX : p.FX;
  if (!StepRow(p, rows)) {
    // At the first or last row the caret goes to the text's start or end.
    MoveTo(rows < 0 ? 0 : FStore.Length(), keepAnchor);
  } else {
    MoveTo(PositionInRow(p, x), keepAnchor);
  }
  FGoalX = x;
}

void TTextView::SelectWordAt(int pos) {
  const int line = FStore.LineOf(pos);
  const int lineStart = FStore.LineStart(line);
  const int lineEnd = lineStart + FStore.LineLength(line);
  const int from = std::max(lineStart, pos - WordWindow), to = std::min(lineEnd, pos + WordWindow);
  const QString text = FStore.Text(from, to - from);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
  finder.setPosition(pos - from);
  qsizetype start = finder.isAtBoundary() && (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
                        ? pos - from
                        : finder.toPreviousBoundary();
  // The search backwards may have moved the finder, so it is put back before looking for the end.
  finder.setPosition(pos - from);
  qsizetype end = finder.toNextBoundary();
  if (start < 0)
    start = 0;
  if (end < 0)
    end = text.size();
  setSelection(from + int(start), from + int(end));
  SetSelectionClipboard();
}

void TTextView::SelectLineAt(int pos) {
  const int line = FStore.LineOf(pos);
  const int start = FStore.LineStart(line);
  // The break is selected with the line, so deleting the selection removes the line entirely. The
  // last line has none, hence the limit.
  setSelection(start, std::min(FStore.Length(), start + FStore.LineLength(line) + 1));
  SetSelectionClipboard();
}

void TTextView::InsertTyped(const QString &text) {
  const QString t = NormalizeBreaks(text);
  // Typing over a selection can't join an earlier change, as it has text of its own to bring back.
  // A typed break also gets a step of its own.
  const bool plain = !t.contains(QLatin1Char('\n')) && !hasSelection();
  Edit(selectionStart(), selectionEnd() - selectionStart(), TTextPieces{t}, selectionStart() + int(t.size()),
       plain ? TMerge::Typing : TMerge::None);
  // Typing over a selection starts a change that the next typed characters join.
  if (!plain && !t.contains(QLatin1Char('\n')))
    FLastMerge = TMerge::Typing;
}

// ---- input

bool TTextView::event(QEvent *e) {
  // Qt sends this event before it looks for a shortcut. Accepting it makes the key arrive as an
  // ordinary press in keyPressEvent.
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
    // Qt's codes below Key_Escape are those of printable characters, so single-letter shortcuts
    // don't take what the user types.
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
    case 0:
      // Leaving a selection with an arrow key goes to its near edge in that direction and not one
      // character further.
      if (!m.FKeep && hasSelection())
        MoveTo(m.FDir > 0 ? selectionEnd() : selectionStart(), false);
      else
        MoveTo(m.FDir > 0 ? NextCursorPos(FCaret) : PrevCursorPos(FCaret), m.FKeep);
      break;
    case 1:
      MoveTo(m.FDir > 0 ? NextWordPos(FCaret) : PrevWordPos(FCaret), m.FKeep);
      break;
    case 2:
      MoveRows(m.FDir, m.FKeep);
      // Returns without reaching the reset of FGoalX below, which would end the run of vertical
      // moves.
      return;
    case 3: {
      const qreal goal = FGoalX;
      if (!FWrap) {
        QScrollBar *v = verticalScrollBar();
        // The view scrolls by as many rows as the caret then moves, so the caret keeps its height
        // in the window where the text is long enough. With wrap, ensureCursorVisible does the
        // scrolling.
        v->setValue(v->value() + m.FDir * rows);
      }
      FGoalX = goal;
      MoveRows(m.FDir * rows, m.FKeep);
      return;
    }
    case 4:
    case 5: {
      const TPlace p = PlaceOf(FCaret);
      const int base = FStore.LineStart(p.FLine) + SegmentStart(p.FLine, p.FSeg);
      // Without wrap Home and End work on the whole line; with it, on the row the caret is in.
      if (!FWrap) {
        const int start = FStore.LineStart(p.FLine);
        MoveTo(m.FWhat == 4 ? start : start + FStore.LineLength(p.FLine), m.FKeep);
      } else {
        const QTextLine tl = LayoutOf(p.FLine, p.FSeg)->lineAt(p.FRow);
        int end = base + tl.textStart() + tl.textLength();
        const bool lastRow = p.FRow + 1 == LayoutOf(p.FLine, p.FSeg)->lineCount();
        if (!lastRow && end > base + tl.textStart())
          --end; // before the space the row wrapped at
        MoveTo(m.FWhat == 4 ? base + tl.textStart() : end, m.FKeep);
      }
      break;
    }
    case 6:
      MoveTo(0, m.FKeep);
      break;
    default:
      MoveTo(FStore.Length(), m.FKeep);
      break;
    }
    // Any move that isn't vertical drops the wanted x, so the next one takes it from the caret.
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
  // Moving, selecting and copying are handled above and work in a read-only view; what follows
  // changes the text. An ignored key goes on to the parent.
  if (FReadOnly) {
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
  // With one reversible change both commands are the same swap.
  if (e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo)) {
    undo();
    return;
  }
  if (e->matches(QKeySequence::DeleteStartOfWord)) {
    if (!hasSelection())
      setSelection(FCaret, PrevWordPos(FCaret));
    removeSelectedText();
    return;
  }
  if (e->matches(QKeySequence::DeleteEndOfWord)) {
    if (!hasSelection())
      setSelection(FCaret, NextWordPos(FCaret));
    removeSelectedText();
    return;
  }
  if (e->matches(QKeySequence::Delete)) {
    if (hasSelection())
      removeSelectedText();
    else if (FCaret < FStore.Length())
      Edit(FCaret, NextCursorPos(FCaret) - FCaret, {}, FCaret, TMerge::Delete);
    return;
  }
  if (e->key() == Qt::Key_Backspace && !(e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
    if (hasSelection()) {
      removeSelectedText();
    } else if (FCaret > 0) {
      // Removes one code point, where Delete removes all that the caret would step over. With a
      // letter followed by a combining accent, Backspace after them takes only the accent, while
      // Delete before them takes both.
      int from = FCaret - 1;
      if (from > 0 && IsLow(FStore.At(from)) && FStore.At(from - 1).isHighSurrogate())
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
  // Ctrl with Alt is let through, because that is how AltGr, which types characters on many
  // keyboards, can be reported.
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
  if (FReadOnly) {
    e->ignore();
    return;
  }
  if (e->replacementLength() > 0) {
    // The range is given relative to the caret. It is selected first, so that InsertTyped replaces
    // it together with the committed text.
    const int from = std::clamp(FCaret + e->replacementStart(), 0, FStore.Length());
    setSelection(from, std::min(FStore.Length(), from + e->replacementLength()));
  }
  // An empty commit with a range to replace still deletes that range.
  if (!e->commitString().isEmpty() || (e->replacementLength() > 0 && hasSelection()))
    InsertTyped(e->commitString());
  FPreedit = e->preeditString();
  FPreeditCursor = int(FPreedit.size());
  for (const QInputMethodEvent::Attribute &a : e->attributes())
    if (a.type == QInputMethodEvent::Cursor)
      FPreeditCursor = a.start;
  // The composed text is part of the cached layouts, so the old one has to leave them and the new
  // one enter them.
  InvalidateLayouts();
  viewport()->update();
  e->accept();
}

QVariant TTextView::inputMethodQuery(Qt::InputMethodQuery query) const {
  const int line = FStore.LineOf(FCaret);
  const int lineStart = FStore.LineStart(line);
  // Around the caret only: a line may be millions of characters long.
  const int from = std::max(lineStart, FCaret - 256);
  const int to = std::min(lineStart + FStore.LineLength(line), FCaret + 256);
  switch (query) {
  case Qt::ImEnabled:
    return !FReadOnly;
  case Qt::ImCursorRectangle:
    return cursorRect().translated(viewport()->pos());
  case Qt::ImFont:
    return font();
  case Qt::ImCursorPosition:
    return FCaret - from;
  case Qt::ImAnchorPosition:
    return std::clamp(FAnchor, from, to) - from;
  case Qt::ImSurroundingText:
    return FStore.Text(from, to - from);
  case Qt::ImCurrentSelection:
    return FStore.Text(std::max(selectionStart(), from), std::max(0, std::min(selectionEnd(), to) - std::max(selectionStart(), from)));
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
    if (!FReadOnly && clipboard->supportsSelection()) {
      // The paste goes to the place clicked, so the caret moves there first. The clipboard holds a
      // snapshot, which stays usable when the selection it came from is dropped.
      setCaret(pos);
      InsertFromMime(clipboard->mimeData(QClipboard::Selection));
    }
    return;
  }
  if (e->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(e);
    return;
  }
  FLastMerge = TMerge::None;
  FGoalX = -1;
  // Qt reports no triple click: a press that follows a double click within the double-click time
  // counts as the third.
  if (FClickCount == 2 && FTripleClick.isValid() && FTripleClick.elapsed() < QApplication::doubleClickInterval()) {
    FClickCount = 3;
    SelectLineAt(pos);
    FSelecting = true;
    return;
  }
  FClickCount = 1;
  // With Shift the anchor stays and the selection is extended to the point clicked.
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
    // A pointer resting outside the window sends no more move events, so a timer goes on scrolling
    // and selecting from the last point, every 50 ms.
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
  // Keeps a small movement before the release from replacing the selected word with a dragged
  // range.
  FSelecting = false;
}

void TTextView::wheelEvent(QWheelEvent *e) {
  if (!FWrap || e->angleDelta().y() == 0 || (e->modifiers() & Qt::ShiftModifier)) {
    QAbstractScrollArea::wheelEvent(e);
    return;
  }
  // One notch of a common wheel is 120, and finer devices send less. The remainder is kept: three
  // events of 50 make 150, which is one notch with 30 left for the next.
  FWheel += e->angleDelta().y();
  const int notches = FWheel / 120;
  FWheel -= notches * 120;
  if (notches == 0)
    return;
  int line = 0, seg = 0;
  UnitToLine(FTopUnit, line, seg);
  TPlace top;
  top.FLine = line;
  top.FSeg = seg;
  top.FRow = FTopRow;
  // Scrolls by rows, as one unit may be a segment of many. A positive delta means up, hence the
  // minus; StepRow stops at the ends of the text.
  StepRow(top, -notches * QApplication::wheelScrollLines());
  FTopUnit = UnitOf(top.FLine, top.FSeg);
  FTopRow = top.FRow;
  const QSignalBlocker block(verticalScrollBar());
  verticalScrollBar()->setValue(FTopUnit);
  viewport()->update();
  e->accept();
}

void TTextView::timerEvent(QTimerEvent *e) {
  if (e->timerId() == FBlink.timerId()) {
    // The clock is restarted by StartBlink at key and mouse presses and when focus arrives, so
    // this measures the time since the last of them.
    if (FBlinkClock.elapsed() > BlinkStopMs) {
      // An untouched window costs nothing: the caret stays shown and stops blinking.
      FBlink.stop();
      FCaretShown = true;
    } else {
      FCaretShown = !FCaretShown;
    }
    // Only a few pixels around the caret are repainted, which paintEvent uses to skip segments of
    // long lines.
    viewport()->update(cursorRect().adjusted(-2, -1, 2, 1));
  } else if (e->timerId() == FAutoScroll.timerId()) {
    const QRect r = viewport()->rect();
    // Each tick scrolls one unit while the pointer is above or below the text area. The selection
    // then follows to the row nearest to the pointer.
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
  // The flash time covers a full cycle, shown and hidden, so the timer runs at half of it. If it
  // is zero or less the platform wants no blinking and the caret stays visible.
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
  // Repainted to take the caret away, which is drawn only with focus, and to give the selection
  // its inactive colours.
  viewport()->update();
  QAbstractScrollArea::focusOutEvent(e);
}

void TTextView::contextMenuEvent(QContextMenuEvent *e) {
  QMenu menu(this);
  const bool editable = !FReadOnly;
  QAction *a = menu.addAction(tr("&Undo"), this, &TTextView::undo);
  a->setEnabled(editable && isUndoAvailable());
  // Calls the same slot as Undo under the same condition, as the one recorded change swaps back
  // and forth.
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
  a->setEnabled(FStore.Length() > 0);
  menu.exec(e->globalPos());
}

void TTextView::dragEnterEvent(QDragEnterEvent *e) {
  // Dragged files also offer text, namely their addresses. They are ignored here so that a parent
  // can take them instead of having those inserted.
  if (!FReadOnly && e->mimeData()->hasText() && !e->mimeData()->hasUrls())
    e->acceptProposedAction();
  else
    e->ignore();
}

void TTextView::dragMoveEvent(QDragMoveEvent *e) {
  if (!FReadOnly && e->mimeData()->hasText() && !e->mimeData()->hasUrls()) {
    // The caret follows the pointer to show where the text would go.
    setCaret(positionAt(e->position().toPoint()));
    e->acceptProposedAction();
  } else {
    e->ignore();
  }
}

void TTextView::dropEvent(QDropEvent *e) {
  if (FReadOnly || !e->mimeData()->hasText() || e->mimeData()->hasUrls()) {
    e->ignore();
    return;
  }
  // Set again at the final point, as InsertFromMime inserts at the caret.
  setCaret(positionAt(e->position().toPoint()));
  InsertFromMime(e->mimeData());
  e->acceptProposedAction();
  setFocus();
}
