/*
 * Holds and draws one raster graphic. New content goes through SetGraphic, which swaps the
 * graphic, keeps its FOwner pointer in step and then raises the change handler; a change of
 * transparency comes back from the graphic through that pointer.
 */
#include "Picture.h"

#include <QImageReader>
#include <QPainter>
#include <QRect>

TGraphic::TGraphic(QImage Image) : FImage(std::move(Image)) {}

void TGraphic::SetTransparent(bool Value) {
  if (FTransparent == Value)
    return;
  FTransparent = Value;
  FMasked = QImage();
  if (FOwner)
    FOwner->Changed();
}

void TGraphic::Draw(QPainter &Canvas, const QRect &Rect) const {
  if (FImage.isNull() || Rect.isEmpty())
    return;
  if (!FTransparent) {
    Canvas.drawImage(Rect, FImage);
    return;
  }
  // The mask is built at the first transparent draw and kept until the flag changes. Alpha is
  // forced to 255 on both sides so that only colour counts: with key 0xFFFF00FF, a pixel
  // 0x80FF00FF matches and becomes 0.
  if (FMasked.isNull()) {
    FMasked = FImage.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = FImage.pixel(0, FImage.height() - 1) | 0xFF000000u;
    for (int y = 0; y < FMasked.height(); ++y) {
      auto *line = reinterpret_cast<QRgb *>(FMasked.scanLine(y));
      for (int x = 0; x < FMasked.width(); ++x)
        if ((line[x] | 0xFF000000u) == key)
          line[x] = 0;
    }
  }
  Canvas.drawImage(Rect, FMasked);
}

TPicture::~TPicture() {
  if (FGraphic)
    FGraphic->FOwner = nullptr;
}

void TPicture::Changed() {
  if (FOnChange)
    FOnChange();
}

void TPicture::SetGraphic(std::unique_ptr<TGraphic> Graphic) {
  if (FGraphic)
    FGraphic->FOwner = nullptr;
  FGraphic = std::move(Graphic);
  if (FGraphic)
    FGraphic->FOwner = this;
  // Comes last so that the handler sees the new graphic already in place.
  Changed();
}

void TPicture::Assign(const TPicture &Source) {
  if (&Source == this) {
    Changed();
    return;
  }
  std::unique_ptr<TGraphic> copy;
  if (Source.FGraphic) {
    copy = std::make_unique<TGraphic>(Source.FGraphic->FImage);
    // Set directly: the copy has no owner yet, and SetGraphic sends the single notification.
    copy->FTransparent = Source.FGraphic->FTransparent;
  }
  SetGraphic(std::move(copy));
}

void TPicture::SetImage(const QImage &Image) {
  SetGraphic(Image.isNull() ? nullptr : std::make_unique<TGraphic>(Image));
}

void TPicture::LoadFromFile(const QString &FileName) {
  QImageReader reader(FileName);
  const QImage image = reader.read();
  // Throws before SetImage, so a failed load keeps the old graphic and raises no change.
  if (image.isNull())
    throw EPictureError(FileName.toStdString() + ": " + reader.errorString().toStdString());
  SetImage(image);
}

void TPicture::Clear() { SetGraphic(nullptr); }
