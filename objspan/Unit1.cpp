#include "Unit1.h"

TForm1::TForm1(QWidget *parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("对象所占空间大小示例"));
  resize(400, 300);
}
