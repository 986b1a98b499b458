/*
 * Checks the demo window's layout, tab order and ownership of the global accepter, then presses
 * its buttons and inspects the real message boxes. A press blocks inside the box's own event loop,
 * so a timer-driven helper, started beforehand, records the box and closes it from within that
 * loop. Each test builds its own form, and the form must be destroyed before the next one, since
 * all forms share GMsgAccepter.
 */
#include <QtTest>

#include "MsgAccepter.h"
#include "Unit1.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <memory>

namespace {
// Answers the next message box with OK once it is up, keeping what it showed.
class TBoxAnswerer : public QObject {
public:
  TBoxAnswerer() {
    // A zero interval fires whenever the event loop has handled its pending events, including the
    // nested loop that the modal box runs.
    FTimer.setInterval(0);
    connect(&FTimer, &QTimer::timeout, this, [this] { TryAnswer(); });
    FTimer.start();
  }
  bool FAnswered = false;
  QString FTitle, FText;
  // Starts at a value the test does not expect, so an icon that was never read cannot pass as
  // NoIcon.
  QMessageBox::Icon FIcon = QMessageBox::Warning;
  QList<QAbstractButton *>::size_type FButtons = 0;
  bool FHasOk = false;
  bool FModal = false;

private:
  void TryAnswer() {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    // The timer can fire before the box is up; returning leaves it running for another try.
    if (!box || !box->isVisible())
      return;
    FTimer.stop();
    // Everything is read before the click, because the click ends exec and the box is then
    // destroyed.
    FTitle = box->windowTitle();
    FText = box->text();
    FIcon = box->icon();
    FButtons = box->buttons().size();
    FHasOk = box->button(QMessageBox::Ok) != nullptr;
    FModal = box->isModal();
    FAnswered = true;
    box->button(QMessageBox::Ok)->click();
  }
  QTimer FTimer;
};
} // namespace

class TestUnit1 : public QObject {
  Q_OBJECT
private slots:
  void window();
  void controls_data();
  void controls();
  void tabOrder();
  void accepterLivesWithWindow();
  void buttons_data();
  void buttons();
};

void TestUnit1::window() {
  TForm1 form;
  QCOMPARE(form.windowTitle(), QStringLiteral("消息分发演示程序"));
  QCOMPARE(form.size(), QSize(260, 139));
  // Equal minimum and maximum sizes are what make the window's size fixed.
  QCOMPARE(form.minimumSize(), QSize(260, 139));
  QCOMPARE(form.maximumSize(), QSize(260, 139));
  QCOMPARE(form.pos(), QPoint(481, 302));
  const Qt::WindowFlags flags = form.windowFlags();
  QVERIFY(flags & Qt::WindowCloseButtonHint);
  QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
  QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
  QCOMPARE(form.font().pixelSize(), 12);
  // This is the first family requested, not the face actually drawn, so the check holds where that
  // font is not installed.
  QCOMPARE(form.font().family(), QStringLiteral("宋体"));
}

void TestUnit1::controls_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QRect>("geometry");
  QTest::addColumn<QString>("caption");
  QTest::newRow("Label1") << "Label1" << QRect(16, 32, 108, 24) << QStringLiteral("《Korvane》示例代码");
  QTest::newRow("btnMsg2000") << "btnMsg2000" << QRect(160, 24, 75, 25) << QStringLiteral("消息 2000");
  QTest::newRow("btnMsg2001") << "btnMsg2001" << QRect(160, 64, 75, 25) << QStringLiteral("消息 2001");
  QTest::newRow("btnMsg2002") << "btnMsg2002" << QRect(160, 104, 75, 25) << QStringLiteral("消息 2002");
}

void TestUnit1::controls() {
  QFETCH(QString, name);
  QFETCH(QRect, geometry);
  QFETCH(QString, caption);
  TForm1 form;
  auto *widget = form.findChild<QWidget *>(name);
  QVERIFY(widget);
  if (qobject_cast<QLabel *>(widget)) {
    // The word-wrapped label keeps its place and width and grows to show every line.
    QCOMPARE(widget->pos(), geometry.topLeft());
    QCOMPARE(widget->width(), geometry.width());
    QVERIFY(widget->height() >= geometry.height());
    QVERIFY(widget->height() >= widget->heightForWidth(geometry.width()));
  } else {
    QCOMPARE(widget->geometry(), geometry);
  }
  if (auto *label = qobject_cast<QLabel *>(widget)) {
    // The widget found by its object name must be the same one the public member points to.
    QVERIFY(label == form.Label1);
    QCOMPARE(label->text(), caption);
    QVERIFY(label->wordWrap());
    QVERIFY(label->alignment() & Qt::AlignHCenter);
  } else {
    auto *button = qobject_cast<QPushButton *>(widget);
    QVERIFY(button);
    QCOMPARE(button->text(), caption);
  }
}

void TestUnit1::tabOrder() {
  TForm1 form;
  form.show();
  QApplication::setActiveWindow(&form);
  // Keyboard focus moves only in an active window, so the test waits for activation before sending
  // keys.
  QVERIFY(QTest::qWaitForWindowActive(&form));
  form.btnMsg2000->setFocus();
  QTRY_COMPARE(QApplication::focusWidget(), form.btnMsg2000);
  // Tab goes from 2000 to 2002, then 2001, and wraps back to 2000, which differs from the
  // top-to-bottom order on screen.
  const QList<QWidget *> expected{form.btnMsg2002, form.btnMsg2001, form.btnMsg2000};
  for (QWidget *next : expected) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), next);
  }
}

void TestUnit1::accepterLivesWithWindow() {
  // Also shows that no form from an earlier test is still alive.
  QVERIFY(GMsgAccepter == nullptr);
  {
    // The inner block ends the form's life, so the last check sees the pointer after the
    // destructor has reset it.
    auto form = std::make_unique<TForm1>();
    QVERIFY(GMsgAccepter != nullptr);
  }
  QVERIFY(GMsgAccepter == nullptr);
}

void TestUnit1::buttons_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<bool>("keyboard");
  QTest::addColumn<QString>("text");
  const QString s2000 = QStringLiteral("嗨，我收到了编号为 2000 的消息，它的描述是：Message 2000");
  const QString s2001 = QStringLiteral("嗨，这个消息我不认识，无法接收，它的描述是：Message 2001");
  const QString s2002 = QStringLiteral("嗨，我收到了编号为 2002 的消息，它的描述是：Message 2002");
  QTest::newRow("2000 mouse") << "btnMsg2000" << false << s2000;
  QTest::newRow("2001 mouse") << "btnMsg2001" << false << s2001;
  QTest::newRow("2002 mouse") << "btnMsg2002" << false << s2002;
  QTest::newRow("2000 space") << "btnMsg2000" << true << s2000;
  QTest::newRow("2001 space") << "btnMsg2001" << true << s2001;
}

void TestUnit1::buttons() {
  QFETCH(QString, button);
  QFETCH(bool, keyboard);
  QFETCH(QString, text);
  TForm1 form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  auto *target = form.findChild<QPushButton *>(button);
  QVERIFY(target);
  // Must exist before the press: the test cannot continue until the box closes, so nothing started
  // later could answer it.
  TBoxAnswerer answerer;
  // The click returns only after the modal box has been answered.
  if (keyboard) {
    target->setFocus();
    QTest::keyClick(target, Qt::Key_Space);
  } else {
    QTest::mouseClick(target, Qt::LeftButton);
  }
  QVERIFY(answerer.FAnswered);
  QCOMPARE(answerer.FText, text);
  // This program's executable is msgroute_tst_unit1: a lower-case name stays as it is.
  QCOMPARE(QFileInfo(QCoreApplication::applicationFilePath()).fileName(), QStringLiteral("msgroute_tst_unit1"));
  QCOMPARE(answerer.FTitle, QStringLiteral("msgroute_tst_unit1"));
  QCOMPARE(answerer.FIcon, QMessageBox::NoIcon);
  QCOMPARE(answerer.FButtons, 1);
  QVERIFY(answerer.FHasOk);
  QVERIFY(answerer.FModal);
  // The box must be gone once the press returns, while the accepter stays for further messages.
  QVERIFY(QApplication::activeModalWidget() == nullptr);
  QVERIFY(GMsgAccepter != nullptr);
}

QTEST_MAIN(TestUnit1)
#include "tst_unit1.moc"
