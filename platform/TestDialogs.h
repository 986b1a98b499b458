#pragma once
// For tests only: answers a modal dialog the way a person would, once it is up.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QTimer>
#include <QtTest>
#include <functional>

// Calls action with the modal dialog of type T once it is up. A watcher whose dialog never
// comes goes away with its context, so it cannot answer a later test's dialog.
template <class T> void OnModal(std::function<void(T *)> action, QObject *context = nullptr) {
  auto *timer = new QTimer(context);
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, action] {
    T *w = qobject_cast<T *>(QApplication::activeModalWidget());
    if (!w || !w->isVisible())
      return;
    timer->stop();
    timer->deleteLater();
    action(w);
    // A failed check inside action returns early; close the dialog so the test ends.
    if (QTest::currentTestFailed() && w->isVisible())
      w->reject();
  });
  timer->start();
}

inline void PressAccept(QWidget *dialog) {
  auto *box = dialog->findChild<QDialogButtonBox *>();
  QVERIFY(box);
  for (QAbstractButton *b : box->buttons())
    if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) {
      b->click();
      return;
    }
  QFAIL("no accept button");
}
