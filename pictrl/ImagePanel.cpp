/*
 * Paints a picture stretched over the client area, or a plain fill when the holder has no graphic,
 * and then the caption on top. The setters store or forward their value and ask for a repaint, as
 * does the picture's change callback, so size, transparency and caption layout are all settled in
 * Paint.
 */
#include "ImagePanel.h"

#include "Picture.h"

#include <QPainter>

TImagePanel::TImagePanel(QWidget *AOwner) : TCustomPanel(AOwner) {
  FPicture = std::make_unique<TPicture>();
  FPicture->SetOnChange([this] { PictureChanged(); });
  Repaint();
}

TImagePanel::~TImagePanel() { FPicture.reset(); }

void TImagePanel::SetPicture(const TPicture &Value) {
  FPicture->Assign(Value);
  Repaint();
}

void TImagePanel::SetTransparent(bool Value) {
  FTransparent = Value;
  Repaint();
}

void TImagePanel::SetAutoSize(bool Value) {
  FAutoSize = Value;
  Repaint();
}

void TImagePanel::SetFont(const QFont &Value) {
  setFont(Value);
  Repaint();
}

void TImagePanel::SetCaption(const QString &Value) {
  TCustomPanel::SetCaption(Value);
  Repaint();
}

void TImagePanel::SetAlignment(TAlignment Value) {
  TCustomPanel::SetAlignment(Value);
  Repaint();
}

void TImagePanel::PictureChanged() { Repaint(); }

unsigned TImagePanel::CaptionFlags(TAlignment Value) {
  return DT_EXPANDTABS | DT_VCENTER | AlignmentTextFlag(Value);
}

void TImagePanel::Paint(QPainter &Canvas) {
  Canvas.setBrush(Qt::NoBrush);
  Canvas.setFont(font());
  TRect client = ClientRect();
  if (TGraphic *graphic = FPicture->Graphic()) {
    // The resize happens in the middle of painting, so the client rectangle is read again; the old
    // one would stretch the picture to the former size.
    if (FAutoSize) {
      SetWidth(FPicture->Width());
      SetHeight(FPicture->Height());
      client = ClientRect();
    }
    if (graphic->Transparent() != FTransparent)
      graphic->SetTransparent(FTransparent);
    graphic->Draw(Canvas, QRect(client.Left, client.Top, client.Width(), client.Height()));
  } else {
    // This brush does double duty: it fills the panel, and its style later tells the caption code
    // that there is no picture behind the text.
    Canvas.setBrush(ColorToQColor(Color()));
    Canvas.fillRect(QRect(client.Left, client.Top, client.Width(), client.Height()), Canvas.brush());
  }
  if (Caption().isEmpty())
    return;
  const TRect band = CaptionBand(client, QFontMetrics(font()).height());
  const unsigned flags = BiDiTextFlags(CaptionFlags(Alignment()), UseRightToLeftAlignment(), UseRightToLeftReading());
  Canvas.setPen(palette().color(QPalette::WindowText));
  // Over the fill the text has a solid background of the control colour.
  if (Canvas.brush().style() != Qt::NoBrush) {
    Canvas.setBackgroundMode(Qt::OpaqueMode);
    Canvas.setBackground(Canvas.brush());
  }
  DrawText(Canvas, Caption(), band, flags);
}
