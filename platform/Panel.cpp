/*
 * Turns Qt's paint and mouse events into calls of overridable methods, whose base versions paint
 * the plain panel or pass on to the assigned handlers. FClickPending carries state from a left
 * press to its release, and FPainting tells Repaint whether it is called from inside a paint. A
 * full left double click inside the panel runs MouseDown, Click, MouseUp, DblClick, MouseDown,
 * MouseUp.
 */
#include "Panel.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <cmath>

namespace {
bool ToMouseButton(Qt::MouseButton Button, TMouseButton &Out) {
  switch (Button) {
  case Qt::LeftButton: Out = TMouseButton::mbLeft; return true;
  case Qt::RightButton: Out = TMouseButton::mbRight; return true;
  case Qt::MiddleButton: Out = TMouseButton::mbMiddle; return true;
  default: return false;
  }
}

// Rounds down rather than toward zero: -0.5 becomes -1, outside the client area, where a plain
// cast would give 0 and count as inside.
int FloorCoord(qreal v) { return static_cast<int>(std::floor(v)); }
} // namespace

TCustomPanel::TCustomPanel(QWidget *AOwner) : QWidget(AOwner) {
  resize(185, 41);
  // The system reports every pointer move over a window, button held or not.
  setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
}

TCustomPanel::~TCustomPanel() = default;

void TCustomPanel::SetEnabled(bool Value) { setEnabled(Value); }

void TCustomPanel::SetCaption(const QString &Value) {
  FCaption = Value;
  update();
}

void TCustomPanel::SetColor(TColor Value) {
  FColor = Value;
  update();
}

void TCustomPanel::SetAlignment(TAlignment Value) {
  FAlignment = Value;
  update();
}

void TCustomPanel::Repaint() {
  if (FPainting)
    update();
  else
    repaint();
}

unsigned TCustomPanel::AlignmentTextFlag(TAlignment Value) {
  switch (Value) {
  case taLeftJustify: return DT_LEFT;
  case taRightJustify: return DT_RIGHT;
  case taCenter: break;
  }
  return DT_CENTER;
}

// A client from 0 to 41 with 15-pixel text gives 13 to 28. Text taller than the client overhangs
// both edges: height 50 gives -9 / 2 = -4, so the band runs from -4 to 46.
TRect TCustomPanel::CaptionBand(const TRect &Client, int TextHeight) {
  TRect r = Client;
  r.Top = (r.Top + r.Bottom - TextHeight) / 2; // truncates toward zero, as the system does
  r.Bottom = r.Top + TextHeight;
  return r;
}

void TCustomPanel::Paint(QPainter &Canvas) { PaintPanel(Canvas); }

void TCustomPanel::PaintPanel(QPainter &Canvas) {
  const TRect client = ClientRect();
  Canvas.fillRect(QRect(client.Left, client.Top, client.Width(), client.Height()), ColorToQColor(FColor));
  if (FCaption.isEmpty())
    return;
  Canvas.setFont(font());
  Canvas.setPen(palette().color(QPalette::WindowText));
  const unsigned flags = BiDiTextFlags(DT_EXPANDTABS | DT_VCENTER | AlignmentTextFlag(FAlignment),
                                       UseRightToLeftAlignment(), UseRightToLeftReading());
  DrawText(Canvas, FCaption, CaptionBand(client, QFontMetrics(font()).height()), flags);
}

// An unset handler is an empty std::function, and calling one throws; hence the test here and in
// the four methods below.
void TCustomPanel::Click() {
  if (FOnClick)
    FOnClick(this);
}

void TCustomPanel::DblClick() {
  if (FOnDblClick)
    FOnDblClick(this);
}

void TCustomPanel::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (FOnMouseDown)
    FOnMouseDown(this, Button, Shift, X, Y);
}

void TCustomPanel::MouseMove(TShiftState Shift, int X, int Y) {
  if (FOnMouseMove)
    FOnMouseMove(this, Shift, X, Y);
}

void TCustomPanel::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (FOnMouseUp)
    FOnMouseUp(this, Button, Shift, X, Y);
}

void TCustomPanel::paintEvent(QPaintEvent *) {
  QPainter canvas(this);
  FPainting = true;
  Paint(canvas);
  FPainting = false;
}

void TCustomPanel::mousePressEvent(QMouseEvent *Event) {
  // Qt announces the second press of a double click before it sends the double click
  // itself; that press is handled there, after the double-click handler.
  if (Event->flags() & Qt::MouseEventCreatedDoubleClick)
    return;
  TMouseButton button;
  if (!ToMouseButton(Event->button(), button))
    return;
  if (button == TMouseButton::mbLeft)
    FClickPending = true;
  const QPointF p = Event->position();
  MouseDown(button, Event->modifiers(), FloorCoord(p.x()), FloorCoord(p.y()));
}

void TCustomPanel::mouseDoubleClickEvent(QMouseEvent *Event) {
  TMouseButton button;
  if (!ToMouseButton(Event->button(), button))
    return;
  // Cleared so that the release ending the double click raises MouseUp without a second Click.
  FClickPending = false;
  const QPointF p = Event->position();
  if (button == TMouseButton::mbLeft) {
    // The handler may destroy this panel; the QPointer then turns null, and MouseDown must not run
    // on the dead object.
    const QPointer<TCustomPanel> alive(this);
    DblClick();
    if (!alive)
      return;
  }
  MouseDown(button, Event->modifiers(), FloorCoord(p.x()), FloorCoord(p.y()));
}

void TCustomPanel::mouseMoveEvent(QMouseEvent *Event) {
  const QPointF p = Event->position();
  // Shift holds keyboard modifiers only, so a handler cannot learn from it whether a button is
  // held.
  MouseMove(Event->modifiers(), FloorCoord(p.x()), FloorCoord(p.y()));
}

void TCustomPanel::mouseReleaseEvent(QMouseEvent *Event) {
  TMouseButton button;
  if (!ToMouseButton(Event->button(), button))
    return;
  const QPointF p = Event->position();
  const int x = FloorCoord(p.x());
  const int y = FloorCoord(p.y());
  if (button == TMouseButton::mbLeft && FClickPending) {
    // Reset before the handler runs, since Click may destroy the panel or start a nested event
    // loop. A release outside drops the click but still reaches MouseUp; at 185 by 41, (184, 40)
    // is inside and (185, 40) is not.
    FClickPending = false;
    if (ClientRect().Contains(x, y)) {
      // A click handler may close the window that owns this control.
      const QPointer<TCustomPanel> alive(this);
      Click();
      if (!alive)
        return;
    }
  }
  MouseUp(button, Event->modifiers(), x, y);
}
