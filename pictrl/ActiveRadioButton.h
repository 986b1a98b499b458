#pragma once
// A picture check box with a group number: checking it unchecks the radio buttons of the
// same group among its parent's direct children, and a click always leaves it checked.
#include "ActiveCheckBox.h"

class TActiveRadioButton : public TActiveCheckBox {
  Q_OBJECT
public:
  using TActiveCheckBox::TActiveCheckBox;

  int GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(int Value) { FGroupIndex = Value; }
  void SetChecked(bool Value) override;

protected:
  void Click() override;
  void DblClick() override;

private:
  void UncheckSiblings();

  int FGroupIndex = 0;
};
