#include <QApplication>
#include <QIcon>

#include "Unit1.h"

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  // The launcher and the installed icon share the program's name.
  QGuiApplication::setDesktopFileName(QStringLiteral("objspan"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("objspan")));
  TForm1 Form1;
  Form1.show();
  return app.exec();
}
