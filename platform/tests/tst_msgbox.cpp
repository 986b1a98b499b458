/*
 * Checks the result, buttons, icon, text and parent of the box that ShowMessageBox opens. That
 * call returns only once the box has closed, so each test first schedules an action through
 * OnMessageBox, then calls ShowMessageBox and compares. The action runs while the box is up, reads
 * from it what the test needs and closes it.
 */
#include <QtTest>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "MsgBox.h"

namespace {

// Calls action with the message box once it is up.
void OnMessageBox(std::function<void(QMessageBox *)> action) {
  auto *timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, action] {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
      return;
    // Stopped before the action, so events processed while the box closes cannot run it a second
    // time.
    timer->stop();
    // Deferred because the timer is still emitting the signal that runs this lambda.
    timer->deleteLater();
    action(box);
  });
  timer->start();
}

} // namespace

class TestMsgBox : public QObject {
  Q_OBJECT
private slots:
  void buttonsAndResults_data();
  void buttonsAndResults();
  void escapeAndClose_data();
  void escapeAndClose();
  void textIsPlainAndOwned();
};

void TestMsgBox::buttonsAndResults_data() {
  QTest::addColumn<int>("flags");
  QTest::addColumn<QList<int>>("buttons"); // standard buttons offered, in order
  QTest::addColumn<int>("icon");
  QTest::addColumn<int>("press");
  QTest::addColumn<int>("result");
  const QList<int> ok{QMessageBox::Ok};
  const QList<int> ync{QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
  QTest::newRow("0 ok") << 0 << ok << int(QMessageBox::NoIcon) << int(QMessageBox::Ok) << 1;
  QTest::newRow("16 ok") << 16 << ok << int(QMessageBox::Critical) << int(QMessageBox::Ok) << 1;
  QTest::newRow("64 ok") << 64 << ok << int(QMessageBox::Information) << int(QMessageBox::Ok) << 1;
  // Flags 35 should give a Question box with Yes, No and Cancel; the three rows press each in turn
  // and expect 6, 7 and 2.
  QTest::newRow("35 yes") << 35 << ync << int(QMessageBox::Question) << int(QMessageBox::Yes) << 6;
  QTest::newRow("35 no") << 35 << ync << int(QMessageBox::Question) << int(QMessageBox::No) << 7;
  QTest::newRow("35 cancel") << 35 << ync << int(QMessageBox::Question) << int(QMessageBox::Cancel) << 2;
  QTest::newRow("1 cancel") << 1 << QList<int>{QMessageBox::Ok, QMessageBox::Cancel} << int(QMessageBox::NoIcon)
                            << int(QMessageBox::Cancel) << 2;
}

void TestMsgBox::buttonsAndResults() {
  QFETCH(int, flags);
  QFETCH(QList<int>, buttons);
  QFETCH(int, icon);
  QFETCH(int, press);
  QFETCH(int, result);
  QList<int> seen;
  int seenIcon = -1;
  OnMessageBox([&](QMessageBox *box) {
    for (QAbstractButton *b : box->buttons())
      seen << int(box->standardButton(b));
    seenIcon = int(box->icon());
    // The click ends the box, so buttons and icon are read first. The pressed button must be one
    // the box offers, as button() returns null otherwise.
    box->button(QMessageBox::StandardButton(press))->click();
  });
  QCOMPARE(ShowMessageBox(nullptr, QStringLiteral("text"), QStringLiteral("caption"), flags), result);
  // Sorting both lists makes the comparison about which buttons exist, not their order.
  std::sort(seen.begin(), seen.end());
  std::sort(buttons.begin(), buttons.end());
  QCOMPARE(seen, buttons);
  QCOMPARE(seenIcon, icon);
}

void TestMsgBox::escapeAndClose_data() {
  QTest::addColumn<int>("flags");
  QTest::addColumn<bool>("useEscape");
  QTest::addColumn<int>("result");
  for (bool esc : {true, false}) {
    const char *how = esc ? "esc" : "close";
    // Each flags value runs twice, by Escape and by close(). A box with only OK is expected to
    // return 1, as if OK were pressed, and 35 returns 2, as for Cancel.
    QTest::addRow("0 %s", how) << 0 << esc << 1;
    QTest::addRow("16 %s", how) << 16 << esc << 1;
    QTest::addRow("64 %s", how) << 64 << esc << 1;
    QTest::addRow("35 %s", how) << 35 << esc << 2;
  }
}

void TestMsgBox::escapeAndClose() {
  QFETCH(int, flags);
  QFETCH(bool, useEscape);
  QFETCH(int, result);
  OnMessageBox([useEscape](QMessageBox *box) {
    if (useEscape)
      QTest::keyClick(box, Qt::Key_Escape);
    else
      box->close();
  });
  QCOMPARE(ShowMessageBox(nullptr, QStringLiteral("t"), QStringLiteral("c"), flags), result);
}

void TestMsgBox::textIsPlainAndOwned() {
  QWidget owner;
  owner.show();
  QString text, title;
  Qt::TextFormat format = Qt::AutoText;
  // Starts as null, and format as AutoText, so neither check can pass on an untouched default.
  QWidget *parent = nullptr;
  OnMessageBox([&](QMessageBox *box) {
    text = box->text();
    title = box->windowTitle();
    format = box->textFormat();
    parent = box->parentWidget();
    box->button(QMessageBox::Ok)->click();
  });
  const QString markup = QStringLiteral("<b>%s%n</b> 中文");
  QCOMPARE(ShowMessageBox(&owner, markup, QStringLiteral("Orvel"), 64), 1);
  QCOMPARE(text, markup);
  QCOMPARE(title, QStringLiteral("Orvel"));
  QCOMPARE(format, Qt::PlainText);
  QCOMPARE(parent, &owner);
}

int main(int argc, char **argv) {
  // Keeps the box a Qt widget, whose buttons the actions can find and click.
  QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  QApplication app(argc, argv);
  TestMsgBox t;
  return QTest::qExec(&t, argc, argv);
}

#include "tst_msgbox.moc"
