#pragma once
// A picture button: shows its normal, pointer-over, pressed or disabled picture according to
// the pointer and its enabled state, with its caption centred on top.
#include "Panel.h"

#include <memory>

class TPicture;
class TPollTimer;

class TActiveButton : public TCustomPanel {
  Q_OBJECT
public:
  static constexpr int PollInterval = 168; // ms

  explicit TActiveButton(QWidget *AOwner = nullptr);
  ~TActiveButton() override;

  TPicture *PicOnMouseIn() const { return FPicOnMouseIn.get(); }
  void SetPicOnMouseIn(const TPicture &Value);
  TPicture *PicOnMouseDown() const { return FPicOnMouseDown.get(); }
  void SetPicOnMouseDown(const TPicture &Value);
  TPicture *PicDisabled() const { return FPicDisabled.get(); }
  void SetPicDisabled(const TPicture &Value);
  TPicture *PicNormal() const { return FPicNormal.get(); }
  void SetPicNormal(const TPicture &Value);

  bool AutoSize() const { return FAutoSize; }
  // Replaces the base auto-size layout entirely: the size follows the current picture.
  virtual void SetAutoSize(bool Value);
  bool Transparent() const { return FTransparent; }
  virtual void SetTransparent(bool Value);
  void SetEnabled(bool Value) override;

  // The holder painted now: always one of the button's own four.
  const TPicture *CurPicture() const { return FCurPicture; }
  bool MouseIn() const { return FMouseIn; }
  const TPollTimer *Timer() const { return FTimer.get(); }

protected:
  void Paint(QPainter &Canvas) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;

private:
  // Captured moves and releases count as inside up to and including Width and Height.
  bool OutsideForMove(int X, int Y) const;
  void MouseLeave();
  void CheckMouseLeave();
  void PictureChanged();

  std::unique_ptr<TPicture> FPicOnMouseDown;
  std::unique_ptr<TPicture> FPicOnMouseIn;
  std::unique_ptr<TPicture> FPicDisabled;
  std::unique_ptr<TPicture> FPicNormal;
  TPicture *FCurPicture = nullptr;
  bool FAutoSize = false;
  bool FTransparent = false;
  bool FMouseIn = false;
  std::unique_ptr<TPollTimer> FTimer;
};
