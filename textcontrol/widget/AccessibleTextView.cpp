#include "AccessibleTextView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cstdlib>

#include "TextView.h"

namespace {

// What screen readers and automation tools see of the control: an editable,
// multi-line text, read through the store in the ranges they ask for. They count
// in int: of a longer text they see the view's window (ReaderBase, ReaderLength),
// every offset counted from its start and kept inside it.
class TAccessibleTextView : public QAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface {
public:
  explicit TAccessibleTextView(TTextView *view) : QAccessibleWidget(view, QAccessible::EditableText) {}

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
      *start = View()->ToReader(View()->selectionStart());
      *end = View()->ToReader(View()->selectionEnd());
    }
  }
  int selectionCount() const override { return View()->hasSelection() ? 1 : 0; }
  void addSelection(int start, int end) override { SetSelection(start, end); }
  void removeSelection(int) override { View()->setCaret(View()->position()); }
  void setSelection(int, int start, int end) override { SetSelection(start, end); }
  int cursorPosition() const override { return View()->ToReader(View()->position()); }
  void setCursorPosition(int position) override { SetSelection(position, position); }
  QString text(int start, int end) const override {
    const TTextPos from = View()->FromReader(start);
    return View()->Store().Text(from, std::max(from, View()->FromReader(end)) - from);
  }
  QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override {
    const TTextStore &store = View()->Store();
    const TTextPos base = View()->ReaderBase();
    const TTextPos length = base + View()->ReaderLength(); // the window's end
    const TTextPos at = View()->FromReader(offset);
    TTextPos from = at, to = at;
    switch (type) {
    case QAccessible::CharBoundary:
    case QAccessible::WordBoundary:
    case QAccessible::SentenceBoundary:
      if (at < store.Length())
        ItemAt(at, type, &from, &to);
      break;
    case QAccessible::LineBoundary:
      if (View()->wordWrap()) {
        RowAt(at, &from, &to);
        break;
      }
      [[fallthrough]];
    case QAccessible::ParagraphBoundary: {
      const TTextPos line = store.LineOf(at);
      from = store.LineStart(line);
      to = std::min(store.Length(), from + store.LineLength(line) + 1);
      break;
    }
    case QAccessible::NoBoundary:
      from = base;
      to = length;
      break;
    }
    // An item reaching past the window is cut at its edges.
    *start = View()->ToReader(from);
    *end = View()->ToReader(to);
    return store.Text(base + *start, *end - *start);
  }
  // The item before the one at offset, and the one after it.
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override {
    textAtOffset(offset, type, start, end);
    if (*start <= 0 || type == QAccessible::NoBoundary) {
      *start = *end = 0;
      return {};
    }
    return textAtOffset(*start - 1, type, start, end);
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override {
    const int length = View()->ReaderLength();
    textAtOffset(offset, type, start, end);
    if (*end >= length || type == QAccessible::NoBoundary) {
      *start = *end = length;
      return {};
    }
    return textAtOffset(*end, type, start, end);
  }
  int characterCount() const override { return View()->ReaderLength(); }
  // The box from the character's caret place to the next caret stop on its row; a
  // character that ends its row is as wide as the font draws it.
  QRect characterRect(int offset) const override {
    const TTextView *v = View();
    const TTextStore &store = v->Store();
    if (offset < 0 || offset >= v->ReaderLength())
      return {};
    TTextPos start = v->FromReader(offset), end = start;
    ItemAt(start, QAccessible::CharBoundary, &start, &end);
    const QRect a = v->positionRect(start);
    const QRect b = v->positionRect(end);
    int left = a.x(), width = 0;
    if (b.y() == a.y() && b.x() != a.x()) {
      left = std::min(a.x(), b.x());
      width = std::abs(b.x() - a.x());
    } else if (store.At(start) != QLatin1Char('\n')) {
      width = QFontMetrics(v->font()).horizontalAdvance(store.Text(start, end - start));
    }
    return QRect(v->viewport()->mapToGlobal(QPoint(left, a.y())), QSize(std::max(1, width), a.height()));
  }
  int offsetAtPoint(const QPoint &point) const override {
    return View()->ToReader(View()->positionAt(View()->viewport()->mapFromGlobal(point)));
  }
  void scrollToSubstring(int start, int) override {
    View()->setCaret(View()->FromReader(start));
    View()->ensureCursorVisible();
  }
  QString attributes(int offset, int *start, int *end) const override {
    *start = *end = offset;
    return {};
  }

  void deleteText(int start, int end) override { replaceText(start, end, {}); }
  void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }
  void replaceText(int start, int end, const QString &text) override {
    if (View()->isReadOnly())
      return;
    const TTextPos from = View()->FromReader(start);
    View()->replace(from, std::max(from, View()->FromReader(end)) - from, text.isEmpty() ? TTextPieces{} : TTextPieces{text});
  }

private:
  TTextView *View() const { return static_cast<TTextView *>(widget()); }
  void SetSelection(int anchor, int position) {
    View()->setSelection(View()->FromReader(anchor), View()->FromReader(position));
  }

  // The character (a whole cluster: a surrogate pair, a letter with its marks), word or
  // sentence at offset (below the length), found in a window of its line around it, since
  // a line may be millions of characters long.
  void ItemAt(TTextPos offset, QAccessible::TextBoundaryType type, TTextPos *start, TTextPos *end) const {
    const TTextStore &store = View()->Store();
    const TTextPos line = store.LineOf(offset);
    const TTextPos lineStart = store.LineStart(line);
    const TTextPos lineEnd = std::min(store.Length(), lineStart + store.LineLength(line) + 1); // with its break
    const int reach = type == QAccessible::CharBoundary ? 32 : 4096;
    const TTextPos from = std::max(lineStart, offset - reach);
    const TTextPos to = std::min(lineEnd, offset + reach);
    const QString window = store.Text(from, to - from);
    const QTextBoundaryFinder::BoundaryType kind = type == QAccessible::CharBoundary ? QTextBoundaryFinder::Grapheme
                                                   : type == QAccessible::WordBoundary ? QTextBoundaryFinder::Word
                                                                                       : QTextBoundaryFinder::Sentence;
    QTextBoundaryFinder finder(kind, window);
    finder.setPosition(int(offset - from));
    if (!finder.isAtBoundary())
      finder.toPreviousBoundary();
    *start = from + std::max<qsizetype>(0, finder.position());
    const qsizetype next = finder.toNextBoundary();
    *end = next < 0 ? to : from + next;
  }

  // The row shown at offset: from its first position to the next row's (a wrapped row
  // keeps the space it broke at), the last row of a line with the line's break.
  void RowAt(TTextPos offset, TTextPos *start, TTextPos *end) const {
    const TTextStore &store = View()->Store();
    const TTextLayout &layout = View()->Layout();
    const TTextLayout::TPlace p = layout.PlaceOf(offset);
    *start = layout.RowStart(p);
    TTextLayout::TPlace next = p;
    if (layout.StepRow(next, 1) && next.FLine == p.FLine) {
      *end = layout.RowStart(next);
    } else {
      *end = std::min(store.Length(), store.LineStart(p.FLine) + store.LineLength(p.FLine) + 1);
    }
  }
};

} // namespace

QAccessibleInterface *AccessibleTextViewFactory(const QString &className, QObject *object) {
  if (className == QLatin1String("TTextView") && object && object->isWidgetType())
    return new TAccessibleTextView(static_cast<TTextView *>(object));
  return nullptr;
}

