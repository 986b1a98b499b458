#include "UMainForm.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  // The launcher and the installed icon share the program's name.
  QGuiApplication::setDesktopFileName(QStringLiteral("pictrl"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("pictrl")));
  TMainForm MainForm;
  MainForm.show();
  return app.exec();
}
