#include "UMainForm.h"

TMainForm::TMainForm(QWidget *parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("《Korvane》自制组件示例程序"));
  resize(400, 300);
}
