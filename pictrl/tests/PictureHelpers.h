#pragma once
// Small helpers the picture-control tests share: solid pictures whose colour names them, and
// real pointer events sent through the window as the platform would deliver them.
#include "Picture.h"

#include <QColor>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <memory>

inline std::unique_ptr<TPicture> SolidPicture(const QColor &Color, int W = 8, int H = 8) {
  auto picture = std::make_unique<TPicture>();
  QImage image(W, H, QImage::Format_RGB888);
  image.fill(Color);
  picture->SetImage(image);
  return picture;
}

// The colour of a solid picture, or an invalid colour for an empty holder.
inline QColor ColorOf(const TPicture *Picture) {
  if (!Picture || !Picture->Graphic())
    return QColor();
  return Picture->Graphic()->Image().pixelColor(0, 0);
}

// Pointer events in a control's client coordinates, through the control's top-level window.
class TPointer {
public:
  explicit TPointer(QWidget *Control) : FControl(Control) {}

  QWindow *Window() const { return FControl->window()->windowHandle(); }
  QPoint ToWindow(int X, int Y) const { return FControl->mapTo(FControl->window(), QPoint(X, Y)); }
  QPoint ToScreen(int X, int Y) const { return FControl->mapToGlobal(QPoint(X, Y)); }

  void Move(int X, int Y) const { QTest::mouseMove(Window(), ToWindow(X, Y)); }
  void Press(int X, int Y, Qt::MouseButton B = Qt::LeftButton) const { QTest::mousePress(Window(), B, {}, ToWindow(X, Y)); }
  void Release(int X, int Y, Qt::MouseButton B = Qt::LeftButton) const { QTest::mouseRelease(Window(), B, {}, ToWindow(X, Y)); }
  void Click(int X, int Y) const { QTest::mouseClick(Window(), Qt::LeftButton, {}, ToWindow(X, Y)); }
  void DoubleClick(int X, int Y) const { QTest::mouseDClick(Window(), Qt::LeftButton, {}, ToWindow(X, Y)); }

private:
  QWidget *FControl;
};
