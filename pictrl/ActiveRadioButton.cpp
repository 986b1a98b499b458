/*
 * Keeps picture check boxes exclusive within a group: a button about to become checked first
 * clears its mates under the same parent, then takes the state through the base class.
 */
#include "ActiveRadioButton.h"

#include <QPointer>

void TActiveRadioButton::SetChecked(bool Value) {
  // A mate is cleared with false, which skips this branch, so the calls cannot recurse.
  if (Value && !Checked())
    UncheckSiblings();
  TActiveCheckBox::SetChecked(Value);
}

void TActiveRadioButton::UncheckSiblings() {
  QWidget *parent = parentWidget();
  if (!parent)
    return;
  // A copy: unchecking a mate must not disturb the walk over the parent's children.
  const QObjectList children = parent->children();
  for (QObject *child : children) {
    auto *mate = qobject_cast<TActiveRadioButton *>(child);
    if (mate && mate != this && mate->GroupIndex() == FGroupIndex)
      mate->SetChecked(false);
  }
}

void TActiveRadioButton::Click() {
  // The base call may end with this button destroyed; the guard is null then, and no member is
  // touched.
  const QPointer<TActiveRadioButton> alive(this);
  TActiveCheckBox::Click();
  if (alive)
    SetChecked(true);
}

void TActiveRadioButton::DblClick() {
  const QPointer<TActiveRadioButton> alive(this);
  TActiveCheckBox::DblClick();
  if (alive)
    SetChecked(true);
}
