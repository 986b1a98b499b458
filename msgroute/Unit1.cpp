#include "Unit1.h"

TForm1::TForm1(QWidget *parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("消息分发演示程序"));
  resize(400, 300);
}
