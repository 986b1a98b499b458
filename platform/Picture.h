#pragma once
// A picture holder: zero or one graphic, copied on assignment, with one change notification
// after every change of its content.
#include <QImage>
#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

class QPainter;
class QRect;
class TPicture;

class EPictureError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A raster graphic. A transparent graphic leaves out the pixels of the colour of its
// bottom-left pixel, as the system's transparent bitmaps do.
class TGraphic {
public:
  explicit TGraphic(QImage Image);

  const QImage &Image() const { return FImage; }
  int Width() const { return FImage.width(); }
  int Height() const { return FImage.height(); }
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value);

  // Stretches the graphic over Rect.
  void Draw(QPainter &Canvas, const QRect &Rect) const;

private:
  friend class TPicture;
  QImage FImage;
  bool FTransparent = false;
  TPicture *FOwner = nullptr; // told when the transparent flag changes
  mutable QImage FMasked;     // the image with its transparent colour cut out, made on demand
};

class TPicture {
public:
  TPicture() = default;
  ~TPicture();
  TPicture(const TPicture &) = delete;
  TPicture &operator=(const TPicture &) = delete;

  // Duplicates the source's graphic (an empty source empties this one), then notifies.
  void Assign(const TPicture &Source);
  // Takes a copy of Image as the graphic; a null image empties the holder. Notifies.
  void SetImage(const QImage &Image);
  // Reads any image format Qt reads; throws EPictureError when the file gives no image.
  void LoadFromFile(const QString &FileName);
  void Clear();

  // The graphic, or nullptr when the holder is empty.
  TGraphic *Graphic() const { return FGraphic.get(); }
  bool Empty() const { return !FGraphic; }
  int Width() const { return FGraphic ? FGraphic->Width() : 0; }
  int Height() const { return FGraphic ? FGraphic->Height() : 0; }

  const std::function<void()> &OnChange() const { return FOnChange; }
  void SetOnChange(std::function<void()> Handler) { FOnChange = std::move(Handler); }

private:
  friend class TGraphic;
  void Changed();
  void SetGraphic(std::unique_ptr<TGraphic> Graphic);

  std::unique_ptr<TGraphic> FGraphic;
  std::function<void()> FOnChange;
};
