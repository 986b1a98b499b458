#pragma once
// A picture button with a checked state: it keeps an unchecked and a checked set of four
// pictures and shows the set that matches its state through the button's own pictures.
#include "ActiveButton.h"

class TActiveCheckBox : public TActiveButton {
  Q_OBJECT
public:
  explicit TActiveCheckBox(QWidget *AOwner = nullptr);
  ~TActiveCheckBox() override;

  // These name the unchecked set; the button's own four pictures hold copies of one set.
  TPicture *PicOnMouseIn() const { return FPicOnMouseIn.get(); }
  void SetPicOnMouseIn(const TPicture &Value);
  TPicture *PicOnMouseDown() const { return FPicOnMouseDown.get(); }
  void SetPicOnMouseDown(const TPicture &Value);
  TPicture *PicDisabled() const { return FPicDisabled.get(); }
  void SetPicDisabled(const TPicture &Value);
  TPicture *PicNormal() const { return FPicNormal.get(); }
  void SetPicNormal(const TPicture &Value);

  bool Checked() const { return FChecked; }
  virtual void SetChecked(bool Value);

  TPicture *PicNormalChecked() const { return FPicNormalChecked.get(); }
  void SetPicNormalChecked(const TPicture &Value);
  TPicture *PicOnMouseInChecked() const { return FPicOnMouseInChecked.get(); }
  void SetPicOnMouseInChecked(const TPicture &Value);
  TPicture *PicOnMouseDownChecked() const { return FPicOnMouseDownChecked.get(); }
  void SetPicOnMouseDownChecked(const TPicture &Value);
  TPicture *PicDisabledChecked() const { return FPicDisabledChecked.get(); }
  void SetPicDisabledChecked(const TPicture &Value);

  // Copies the set that matches Checked into the button's pictures and repaints; the slot
  // shown (normal, pointer-over, pressed or disabled) stays the same.
  void UpdatePictures();

protected:
  void Click() override;
  void DblClick() override;

private:
  bool FChecked = false;
  std::unique_ptr<TPicture> FPicNormalChecked;
  std::unique_ptr<TPicture> FPicOnMouseInChecked;
  std::unique_ptr<TPicture> FPicOnMouseDownChecked;
  std::unique_ptr<TPicture> FPicDisabledChecked;
  std::unique_ptr<TPicture> FPicNormal;
  std::unique_ptr<TPicture> FPicOnMouseIn;
  std::unique_ptr<TPicture> FPicOnMouseDown;
  std::unique_ptr<TPicture> FPicDisabled;
};
