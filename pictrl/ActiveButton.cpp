#include "ActiveButton.h"

#include "CursorPos.h"
#include "Picture.h"
#include "PollTimer.h"

#include <QPainter>

TActiveButton::TActiveButton(QWidget *AOwner) : TCustomPanel(AOwner) {
  SetBevelOuter(bvNone);
  SetCaption(QStringLiteral(" "));
  FPicOnMouseIn = std::make_unique<TPicture>();
  FPicOnMouseDown = std::make_unique<TPicture>();
  FPicDisabled = std::make_unique<TPicture>();
  FPicNormal = std::make_unique<TPicture>();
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
  FCurPicture = !Value && !FPicDisabled->Empty() ? FPicDisabled.get() : FPicNormal.get();
  Repaint();
  TCustomPanel::SetEnabled(Value);
}

void TActiveButton::PictureChanged() { Repaint(); }

bool TActiveButton::OutsideForMove(int X, int Y) const {
  return X < 0 || Y < 0 || X > Width() || Y > Height();
}

void TActiveButton::MouseLeave() {
  FMouseIn = false;
  FTimer.reset();
  FCurPicture = Enabled() ? FPicNormal.get() : FPicDisabled.get();
  Repaint();
}

void TActiveButton::CheckMouseLeave() {
  const QPoint p = GetCursorPos();
  if (!parentWidget()) {
    MouseLeave();
    return;
  }
  const QPoint topLeft = ClientToScreen(QPoint(0, 0));
  const QPoint bottomRight = ClientToScreen(QPoint(Width(), Height()));
  const bool inside = topLeft.x() < p.x() && p.x() < bottomRight.x() && topLeft.y() < p.y() && p.y() < bottomRight.y();
  if (!inside)
    MouseLeave();
}

void TActiveButton::MouseMove(TShiftState Shift, int X, int Y) {
  if (OutsideForMove(X, Y)) {
    MouseLeave();
  } else if (!FMouseIn && Enabled() && !FPicOnMouseIn->Empty()) {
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
  if (OutsideForMove(X, Y))
    return;
  if (Button == TMouseButton::mbLeft) {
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
  if (FAutoSize) {
    SetHeight(FCurPicture->Height());
    SetWidth(FCurPicture->Width());
  }
  const TRect client = ClientRect();
  graphic->Draw(Canvas, QRect(client.Left, client.Top, client.Width(), client.Height()));
  Canvas.setPen(palette().color(QPalette::WindowText));
  DrawText(Canvas, Caption(), client, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
}
