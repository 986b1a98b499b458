/*
 * Keeps two sets of four pictures and copies the one that matches FChecked into the base button,
 * which does all the painting. A change to a stored picture or to the checked state leads to
 * UpdatePictures, and a click or double click toggles the state before the base handler runs.
 */
#include "ActiveCheckBox.h"

#include "Picture.h"

#include <QAccessible>

TActiveCheckBox::TActiveCheckBox(QWidget *AOwner) : TActiveButton(AOwner) {
  FPicNormalChecked = std::make_unique<TPicture>();
  FPicOnMouseInChecked = std::make_unique<TPicture>();
  FPicOnMouseDownChecked = std::make_unique<TPicture>();
  FPicDisabledChecked = std::make_unique<TPicture>();
  FPicNormal = std::make_unique<TPicture>();
  FPicOnMouseIn = std::make_unique<TPicture>();
  FPicOnMouseDown = std::make_unique<TPicture>();
  FPicDisabled = std::make_unique<TPicture>();
  FChecked = false;
  // The base constructor has already made the button's own four pictures, so UpdatePictures has
  // somewhere to copy to from the first change on.
  for (TPicture *p : {FPicNormalChecked.get(), FPicOnMouseInChecked.get(), FPicOnMouseDownChecked.get(),
                      FPicDisabledChecked.get(), FPicNormal.get(), FPicOnMouseIn.get(), FPicOnMouseDown.get(),
                      FPicDisabled.get()})
    p->SetOnChange([this] { UpdatePictures(); });
}

// Only the stored sets go here. FCurPicture points into the base's own holders, which last until
// the base destructor has stopped the poll timer.
TActiveCheckBox::~TActiveCheckBox() {
  FPicDisabled.reset();
  FPicOnMouseDown.reset();
  FPicOnMouseIn.reset();
  FPicNormal.reset();
  FPicDisabledChecked.reset();
  FPicOnMouseDownChecked.reset();
  FPicOnMouseInChecked.reset();
  FPicNormalChecked.reset();
}

// These setters fill only the stored set; bringing the shown pictures up to date is left to the
// OnChange callback.
void TActiveCheckBox::SetPicOnMouseIn(const TPicture &Value) { FPicOnMouseIn->Assign(Value); }
void TActiveCheckBox::SetPicOnMouseDown(const TPicture &Value) { FPicOnMouseDown->Assign(Value); }
void TActiveCheckBox::SetPicDisabled(const TPicture &Value) { FPicDisabled->Assign(Value); }
void TActiveCheckBox::SetPicNormal(const TPicture &Value) { FPicNormal->Assign(Value); }
void TActiveCheckBox::SetPicNormalChecked(const TPicture &Value) { FPicNormalChecked->Assign(Value); }
void TActiveCheckBox::SetPicOnMouseInChecked(const TPicture &Value) { FPicOnMouseInChecked->Assign(Value); }
void TActiveCheckBox::SetPicOnMouseDownChecked(const TPicture &Value) { FPicOnMouseDownChecked->Assign(Value); }
void TActiveCheckBox::SetPicDisabledChecked(const TPicture &Value) { FPicDisabledChecked->Assign(Value); }

void TActiveCheckBox::UpdatePictures() {
  if (FChecked) {
    // The qualification matters: a plain SetPicNormal here would overwrite the stored unchecked
    // picture with the checked one and leave the button's own picture as it was.
    TActiveButton::SetPicNormal(*FPicNormalChecked);
    TActiveButton::SetPicOnMouseIn(*FPicOnMouseInChecked);
    TActiveButton::SetPicOnMouseDown(*FPicOnMouseDownChecked);
    TActiveButton::SetPicDisabled(*FPicDisabledChecked);
  } else {
    TActiveButton::SetPicNormal(*FPicNormal);
    TActiveButton::SetPicOnMouseIn(*FPicOnMouseIn);
    TActiveButton::SetPicOnMouseDown(*FPicOnMouseDown);
    TActiveButton::SetPicDisabled(*FPicDisabled);
  }
  Repaint();
}

void TActiveCheckBox::SetChecked(bool Value) {
  // Compared before FChecked is overwritten. Setting the same value again still refreshes the
  // pictures but sends no accessibility event.
  const bool changed = FChecked != Value;
  FChecked = Value;
  UpdatePictures();
  if (changed) {
    // Screen readers announce the new state only when told that it changed.
    QAccessible::State state;
    // This marks which state changed, not its new value, so it is true for unchecking as well; the
    // new value is read from the interface's state().
    state.checked = true;
    QAccessibleStateChangeEvent event(this, state);
    QAccessible::updateAccessibility(&event);
  }
}

void TActiveCheckBox::Click() {
  SetChecked(!Checked());
  UpdatePictures();
  // Called last, so that whatever the base click sets off already sees the new Checked().
  TActiveButton::Click();
}

void TActiveCheckBox::DblClick() {
  SetChecked(!Checked());
  UpdatePictures();
  TActiveButton::DblClick();
}
