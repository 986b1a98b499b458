#include "AccessibleTextView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <algorithm>

#include "TextView.h"

namespace {

// What screen readers and automation tools see of the control: an editable,
// multi-line text, read through the store in the ranges they ask for.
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
      *start = View()->selectionStart();
      *end = View()->selectionEnd();
    }
  }
  int selectionCount() const override { return View()->hasSelection() ? 1 : 0; }
  void addSelection(int start, int end) override { View()->setSelection(start, end); }
  void removeSelection(int) override { View()->setCaret(View()->position()); }
  void setSelection(int, int start, int end) override { View()->setSelection(start, end); }
  int cursorPosition() const override { return View()->position(); }
  void setCursorPosition(int position) override { View()->setCaret(position); }
  QString text(int start, int end) const override {
    const TTextStore &store = View()->Store();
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

} // namespace

QAccessibleInterface *AccessibleTextViewFactory(const QString &className, QObject *object) {
  if (className == QLatin1String("TTextView") && object && object->isWidgetType())
    return new TAccessibleTextView(static_cast<TTextView *>(object));
  return nullptr;
}

