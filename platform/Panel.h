#pragma once
// The panel control base of the picture controls: geometry in the system's terms, caption,
// colour, alignment, bevel settings (kept, never drawn), an immediate repaint, the plain panel
// painting, and overridable pointer handlers that follow the system's click rules:
// - a left press captures the pointer and marks a pending click;
// - the left release reports the click first, and only when the release point lies inside
//   the client rectangle (left and top inclusive, right and bottom exclusive);
// - the second press of a double click arrives as DblClick followed by MouseDown and marks
//   no pending click.
#include "Font.h"
#include "TextDraw.h"

#include <QWidget>
#include <functional>

class QPainter;

inline constexpr TColor clBtnFace = TColor(0x8000000F);

enum class TMouseButton { mbLeft, mbRight, mbMiddle };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
using TShiftState = Qt::KeyboardModifiers;

using TNotifyEvent = std::function<void(QObject *Sender)>;
using TMouseEvent = std::function<void(QObject *Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(QObject *Sender, TShiftState Shift, int X, int Y)>;

class TCustomPanel : public QWidget {
  Q_OBJECT
public:
  explicit TCustomPanel(QWidget *AOwner = nullptr);
  ~TCustomPanel() override;

  int Left() const { return x(); }
  int Top() const { return y(); }
  int Width() const { return width(); }
  int Height() const { return height(); }
  void SetLeft(int Value) { move(Value, y()); }
  void SetTop(int Value) { move(x(), Value); }
  void SetWidth(int Value) { resize(Value, height()); }
  void SetHeight(int Value) { resize(width(), Value); }
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) { setGeometry(ALeft, ATop, AWidth, AHeight); }
  TRect ClientRect() const { return TRect{0, 0, width(), height()}; }
  QPoint ClientToScreen(QPoint Point) const { return mapToGlobal(Point); }

  // The control's own flag, whatever its parent's state.
  bool Enabled() const { return !testAttribute(Qt::WA_ForceDisabled); }
  virtual void SetEnabled(bool Value);

  QString Caption() const { return FCaption; }
  void SetCaption(const QString &Value);
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  TBevelCut BevelOuter() const { return FBevelOuter; }
  void SetBevelOuter(TBevelCut Value) { FBevelOuter = Value; }
  TBevelCut BevelInner() const { return FBevelInner; }
  void SetBevelInner(TBevelCut Value) { FBevelInner = Value; }
  int BevelWidth() const { return FBevelWidth; }
  void SetBevelWidth(int Value) { FBevelWidth = Value; }
  int BorderWidth() const { return FBorderWidth; }
  void SetBorderWidth(int Value) { FBorderWidth = Value; }

  bool UseRightToLeftAlignment() const { return layoutDirection() == Qt::RightToLeft; }
  bool UseRightToLeftReading() const { return layoutDirection() == Qt::RightToLeft; }

  // Paints at once; a request made while painting is deferred to the next paint cycle,
  // so that changes raised by painting itself cannot recurse.
  void Repaint();

  const TNotifyEvent &OnClick() const { return FOnClick; }
  void SetOnClick(TNotifyEvent Value) { FOnClick = std::move(Value); }
  const TNotifyEvent &OnDblClick() const { return FOnDblClick; }
  void SetOnDblClick(TNotifyEvent Value) { FOnDblClick = std::move(Value); }
  const TMouseEvent &OnMouseDown() const { return FOnMouseDown; }
  void SetOnMouseDown(TMouseEvent Value) { FOnMouseDown = std::move(Value); }
  const TMouseMoveEvent &OnMouseMove() const { return FOnMouseMove; }
  void SetOnMouseMove(TMouseMoveEvent Value) { FOnMouseMove = std::move(Value); }
  const TMouseEvent &OnMouseUp() const { return FOnMouseUp; }
  void SetOnMouseUp(TMouseEvent Value) { FOnMouseUp = std::move(Value); }

  // DT_LEFT, DT_RIGHT or DT_CENTER.
  static unsigned AlignmentTextFlag(TAlignment Value);
  // The band one text line high, centred vertically in Client, that a panel caption uses.
  static TRect CaptionBand(const TRect &Client, int TextHeight);

protected:
  // The base painting is the plain panel: the colour fill and the caption in its band.
  virtual void Paint(QPainter &Canvas);
  void PaintPanel(QPainter &Canvas);

  // The base handlers raise the matching events.
  virtual void Click();
  virtual void DblClick();
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void MouseMove(TShiftState Shift, int X, int Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);

  bool Painting() const { return FPainting; }

  void paintEvent(QPaintEvent *Event) override;
  void mousePressEvent(QMouseEvent *Event) override;
  void mouseMoveEvent(QMouseEvent *Event) override;
  void mouseReleaseEvent(QMouseEvent *Event) override;
  void mouseDoubleClickEvent(QMouseEvent *Event) override;

private:
  QString FCaption;
  TColor FColor = clBtnFace;
  TAlignment FAlignment = taCenter;
  TBevelCut FBevelOuter = bvRaised;
  TBevelCut FBevelInner = bvNone;
  int FBevelWidth = 1;
  int FBorderWidth = 0;
  bool FClickPending = false;
  bool FPainting = false;
  TNotifyEvent FOnClick;
  TNotifyEvent FOnDblClick;
  TMouseEvent FOnMouseDown;
  TMouseMoveEvent FOnMouseMove;
  TMouseEvent FOnMouseUp;
};
