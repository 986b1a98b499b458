#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <exception>

#include "GlobalObject.h"
#include "MultiLan.h"
#include "UMainForm.h"

int main(int argc, char *argv[]) {
  SetLanguage(0);
  QApplication app(argc, argv);
  // The launcher and the installed icon share the program's name.
  QGuiApplication::setDesktopFileName(QStringLiteral("brindle"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("brindle"), BrindleIcon()));
  int rc = 0;
  try {
    CreateGlobalObjects();
    QApplication::setApplicationDisplayName(QStringLiteral("Orvel Brindlepad 5"));
    MainForm->show();
    rc = QApplication::exec();
  } catch (const std::exception &e) {
    QMessageBox::critical(nullptr, QStringLiteral("Orvel Brindlepad 5"), QString::fromLocal8Bit(e.what()));
    rc = 1;
  }
  FreeGlobalObjects();
  delete MainForm;
  return rc;
}
