#include "UMainForm.h"

TMainForm::TMainForm(QWidget *parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("Orvel Brindlepad 5"));
  resize(400, 300);
}
