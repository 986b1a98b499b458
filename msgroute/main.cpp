/*
 * Shows the dispatch window and runs the event loop.
 */
#include <QApplication>
#include "Unit1.h"

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  // Widgets need app alive: built after it, destroyed before.
  TForm1 form;
  form.show();
  return app.exec();
}
