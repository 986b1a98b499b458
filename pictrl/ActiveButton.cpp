/*
 * Paints one of four picture holders and switches between them as the pointer and the enabled
 * state change. FCurPicture is the shared state: the mouse handlers, SetEnabled and MouseLeave
 * point it at a holder and repaint, and Paint draws what it points at. Showing the pointer-over
 * picture starts a poll timer that checks the cursor position until the pointer is gone, when
 * MouseLeave drops it. The constructor also registers an accessibility interface, which turns a
 * press action into mouse events for the same handlers.
 */
#include "ActiveButton.h"

#include "ActiveCheckBox.h"
#include "CursorPos.h"
#include "Picture.h"
#include "PollTimer.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>

namespace {
// To assistive technology a picture control is the button, check box or radio button it
// looks like, with its checked state; "press" is a click of the pointer in its middle, so it
// runs through the same rules as a real one.
class TActiveButtonAccessible : public QAccessibleWidget {
public:
  explicit TActiveButtonAccessible(TActiveButton *Button) : QAccessibleWidget(Button, RoleOf(Button)) {}

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    // The cast gives null for a plain button, which then keeps the base state and is not reported
    // as checkable.
    if (const auto *box = qobject_cast<const TActiveCheckBox *>(widget())) {
      s.checkable = true;
      s.checked = box->Checked();
    }
    return s;
  }

  QStringList actionNames() const override { return QStringList(pressAction()) + QAccessibleWidget::actionNames(); }

  void doAction(const QString &ActionName) override {
    if (ActionName != pressAction()) {
      QAccessibleWidget::doAction(ActionName);
      return;
    }
    QWidget *w = widget();
    if (!w->isEnabled())
      return;
    // For a button of 75 by 25 the middle is (37.5, 12.5). The release below carries NoButton
    // because that argument is the state after the event, with the left button already up.
    const QPointF local(w->width() / 2.0, w->height() / 2.0);
    const QPointF global = w->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
  }

private:
  // Static, because it runs before the base class is constructed. inherits() also matches
  // ancestors, so a radio button derived from the check box would be reported as a check box if
  // that test came first.
  static QAccessible::Role RoleOf(const QWidget *W) {
    if (W->inherits("TActiveRadioButton"))
      return QAccessible::RadioButton;
    if (W->inherits("TActiveCheckBox"))
      return QAccessible::CheckBox;
    return QAccessible::Button;
  }
};

QAccessibleInterface *ActiveButtonAccessible(const QString &, QObject *Object) {
  if (auto *button = qobject_cast<TActiveButton *>(Object))
    return new TActiveButtonAccessible(button);
  // Null lets Qt try its other factories for this object.
  return nullptr;
}
} // namespace

TActiveButton::TActiveButton(QWidget *AOwner) : TCustomPanel(AOwner) {
  QAccessible::installFactory(ActiveButtonAccessible); // installed once, however often asked
  SetBevelOuter(bvNone);
  SetCaption(QStringLiteral(" "));
  FPicOnMouseIn = std::make_unique<TPicture>();
  FPicOnMouseDown = std::make_unique<TPicture>();
  FPicDisabled = std::make_unique<TPicture>();
  FPicNormal = std::make_unique<TPicture>();
  // The getters hand out these holders for direct change, and this callback is what repaints the
  // button then.
  for (TPicture *p : {FPicOnMouseIn.get(), FPicOnMouseDown.get(), FPicDisabled.get(), FPicNormal.get()})
    p->SetOnChange([this] { PictureChanged(); });
  FCurPicture = FPicNormal.get();
}

TActiveButton::~TActiveButton() {
  // The running poll timer goes before the pictures it would show.
  FTimer.reset();
  FPicNormal.reset();
  FPicDisabled.reset();
  FPicOnMouseDown.reset();
  FPicOnMouseIn.reset();
  FCurPicture = nullptr;
}

// Assign fills the existing holder rather than replacing it, so an FCurPicture that points there
// stays valid.
void TActiveButton::SetPicOnMouseIn(const TPicture &Value) { FPicOnMouseIn->Assign(Value); }

void TActiveButton::SetPicOnMouseDown(const TPicture &Value) { FPicOnMouseDown->Assign(Value); }

void TActiveButton::SetPicDisabled(const TPicture &Value) {
  FPicDisabled->Assign(Value);
  Repaint();
}

void TActiveButton::SetPicNormal(const TPicture &Value) {
  FPicNormal->Assign(Value);
  Repaint();
}

void TActiveButton::SetAutoSize(bool Value) {
  FAutoSize = Value;
  Repaint();
}

void TActiveButton::SetTransparent(bool Value) {
  FTransparent = Value;
  Repaint();
}

void TActiveButton::SetEnabled(bool Value) {
  // Chosen from Value, not Enabled(), since the base call that passes on the new state comes last.
  // Without a disabled picture the normal one is shown.
  FCurPicture = !Value && !FPicDisabled->Empty() ? FPicDisabled.get() : FPicNormal.get();
  Repaint();
  TCustomPanel::SetEnabled(Value);
}

void TActiveButton::PictureChanged() { Repaint(); }

// With a width of 75, X = 75 still counts as inside and 76 is outside.
bool TActiveButton::OutsideForMove(int X, int Y) const {
  return X < 0 || Y < 0 || X > Width() || Y > Height();
}

void TActiveButton::MouseLeave() {
  FMouseIn = false;
  FTimer.reset();
  FCurPicture = Enabled() ? FPicNormal.get() : FPicDisabled.get();
  Repaint();
}

// Runs on the timer, because a pointer that leaves with no button held sends the widget no further
// moves.
void TActiveButton::CheckMouseLeave() {
  const QPoint p = GetCursorPos();
  if (!parentWidget()) {
    MouseLeave();
    return;
  }
  const QPoint topLeft = ClientToScreen(QPoint(0, 0));
  const QPoint bottomRight = ClientToScreen(QPoint(Width(), Height()));
  // Both edges are excluded here: with the left edge at screen x 100 and a width of 75, 101 to 174
  // is inside.
  const bool inside = topLeft.x() < p.x() && p.x() < bottomRight.x() && topLeft.y() < p.y() && p.y() < bottomRight.y();
  if (!inside)
    MouseLeave();
}

void TActiveButton::MouseMove(TShiftState Shift, int X, int Y) {
  if (OutsideForMove(X, Y)) {
    MouseLeave();
  } else if (!FMouseIn && Enabled() && !FPicOnMouseIn->Empty()) {
    // While FMouseIn is set, later moves inside skip this branch, so a pressed picture stays up
    // during a drag within the button.
    FMouseIn = true;
    FCurPicture = FPicOnMouseIn.get();
    Repaint();
    if (!FTimer)
      FTimer = std::make_unique<TPollTimer>(PollInterval, [this] { CheckMouseLeave(); });
  }
  TCustomPanel::MouseMove(Shift, X, Y);
}

void TActiveButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == TMouseButton::mbLeft && !FPicOnMouseDown->Empty() && Enabled()) {
    FCurPicture = FPicOnMouseDown.get();
    Repaint();
  }
  TCustomPanel::MouseDown(Button, Shift, X, Y);
}

void TActiveButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // A release outside ends here: it changes no picture and does not reach the base handler.
  if (OutsideForMove(X, Y))
    return;
  if (Button == TMouseButton::mbLeft) {
    // FMouseIn is set only by an earlier move, so an accessibility press on an enabled button the
    // pointer is not over ends on the normal picture.
    if (FMouseIn && !FPicOnMouseIn->Empty() && Enabled())
      FCurPicture = FPicOnMouseIn.get();
    else
      FCurPicture = Enabled() ? FPicNormal.get() : FPicDisabled.get();
    Repaint();
  }
  TCustomPanel::MouseUp(Button, Shift, X, Y);
}

void TActiveButton::Paint(QPainter &Canvas) {
  TGraphic *graphic = FCurPicture ? FCurPicture->Graphic() : nullptr;
  if (!graphic) {
    PaintPanel(Canvas);
    return;
  }
  Canvas.setBrush(Qt::NoBrush);
  Canvas.setFont(font());
  if (graphic->Transparent() != FTransparent)
    graphic->SetTransparent(FTransparent);
  // The size is set before ClientRect is read, so that picture and caption are placed by the new
  // size.
  if (FAutoSize) {
    SetHeight(FCurPicture->Height());
    SetWidth(FCurPicture->Width());
  }
  const TRect client = ClientRect();
  graphic->Draw(Canvas, QRect(client.Left, client.Top, client.Width(), client.Height()));
  Canvas.setPen(palette().color(QPalette::WindowText));
  DrawText(Canvas, Caption(), client, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
}
