/*
 * Tests the main form as a whole: window properties, the geometry of labels and controls, their
 * pictures, and the login message that a series of clicks leads to. For each test, init shows a
 * new TRecordingForm, whose ShowMessage stores the text in FMessages and returns at once, so a
 * click on ActiveButton1 does not block. Clicks go through TPointer, and the outcome is read from
 * the form's public members. Only messageBox uses a plain TMainForm, whose modal box has to be
 * read and closed from a timer.
 */
#include "ActiveButton.h"
#include "ActiveCheckBox.h"
#include "ActiveRadioButton.h"
#include "CursorPos.h"
#include "ImagePanel.h"
#include "PictureHelpers.h"
#include "UMainForm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

namespace {
class TRecordingForm : public TMainForm {
public:
  // Texts in the order they were raised. An empty list is a result too: it shows that no message
  // came up.
  QStringList FMessages;

protected:
  void ShowMessage(const QString &Text) override { FMessages << Text; }
};

// The point (4, 4) lies inside each label, the smallest design size being 48 by 12.
void ClickLabel(QLabel *Label) { TPointer(Label).Click(4, 4); }
} // namespace

class TstMainForm : public QObject {
  Q_OBJECT
private:
  TRecordingForm *FForm = nullptr;

private slots:
  void init() {
    // The reported cursor stays far from the form, which sits at (340, 235), so the position of
    // the real mouse cannot make a control look hovered.
    SetCursorPosSource([] { return QPoint(-1000, -1000); });
    FForm = new TRecordingForm;
    FForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(FForm));
  }
  void cleanup() {
    delete FForm;
    FForm = nullptr;
    SetCursorPosSource({});
  }

  void window() {
    QCOMPARE(FForm->windowTitle(), QStringLiteral("《Korvane》自制组件示例程序"));
    QCOMPARE(FForm->size(), QSize(322, 309));
    // Minimum and maximum both equal the size, which keeps the user from resizing the window.
    QCOMPARE(FForm->minimumSize(), QSize(322, 309));
    QCOMPARE(FForm->maximumSize(), QSize(322, 309));
    QCOMPARE(FForm->pos(), QPoint(340, 235));
    const Qt::WindowFlags flags = FForm->windowFlags();
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QCOMPARE(FForm->palette().color(QPalette::Window), QColor(0, 51, 102));
    // No label or control covers (5, 5), as the leftmost one starts at x = 104, so this pixel
    // shows the form's own background.
    QCOMPARE(FForm->grab().toImage().pixelColor(5, 5), QColor(0, 51, 102));
  }

  // The event loop ends when the window is closed; the guard only stops a hanging loop.
  void closingEndsTheProgram() {
    // The zero timer fires only once exec is running, so the close happens inside the loop that it
    // has to end.
    QTimer::singleShot(0, FForm, &QWidget::close);
    QTimer guard;
    guard.setSingleShot(true);
    // Exit code 1 makes a loop that had to be stopped fail the comparison with 0 below.
    connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    guard.start(30000);
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!FForm->isVisible());
  }

  void labels_data() {
    // Rows carry a number instead of a label pointer, because Qt Test calls the data function
    // before init has created the form.
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("design");
    QTest::newRow("Label1") << 1 << "匿名登录" << QRect(146, 145, 48, 12);
    QTest::newRow("Label2") << 2 << "登录到 A 服务器" << QRect(130, 185, 90, 12);
    QTest::newRow("Label3") << 3 << "登录到 B 服务器" << QRect(130, 201, 90, 12);
  }
  void labels() {
    QFETCH(int, index);
    QFETCH(QString, text);
    QFETCH(QRect, design);
    const QLabel *label = index == 1 ? FForm->Label1 : index == 2 ? FForm->Label2 : FForm->Label3;
    QCOMPARE(label->text(), text);
    QCOMPARE(label->pos(), design.topLeft());
    QCOMPARE(label->width(), design.width());
    // Only a lower bound, since the line height of a 12 pixel font depends on the installed font
    // and can exceed the design height of 12.
    QVERIFY(label->height() >= design.height());
    QCOMPARE(label->palette().color(QPalette::WindowText), QColor(255, 255, 0));
    QCOMPARE(label->font().pixelSize(), 12);
  }

  void controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("ActiveButton1") << "ActiveButton1" << QRect(112, 248, 95, 44);
    QTest::newRow("ImagePanel1") << "ImagePanel1" << QRect(104, 16, 110, 109);
    QTest::newRow("ActiveCheckBox1") << "ActiveCheckBox1" << QRect(128, 144, 13, 13);
    QTest::newRow("ActiveRadioButton1") << "ActiveRadioButton1" << QRect(112, 184, 13, 13);
    QTest::newRow("ActiveRadioButton2") << "ActiveRadioButton2" << QRect(112, 200, 13, 13);
  }
  // The pictures have the design sizes, so auto-size keeps every control where it was put.
  void controls() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    const QHash<QString, TCustomPanel *> controls{
        {"ActiveButton1", FForm->ActiveButton1}, {"ImagePanel1", FForm->ImagePanel1},
        {"ActiveCheckBox1", FForm->ActiveCheckBox1}, {"ActiveRadioButton1", FForm->ActiveRadioButton1},
        {"ActiveRadioButton2", FForm->ActiveRadioButton2}};
    TCustomPanel *control = controls.value(name);
    // QHash::value gives a null pointer for an unknown name, so a misspelt row fails here instead
    // of crashing below.
    QVERIFY(control);
    QCOMPARE(control->geometry(), geometry);
    QTRY_COMPARE(control->geometry(), geometry);
  }

  void pictures() {
    const TActiveButton *b = FForm->ActiveButton1;
    for (const TPicture *p : {b->PicNormal(), b->PicOnMouseIn(), b->PicOnMouseDown(), b->PicDisabled()}) {
      QCOMPARE(p->Width(), 95);
      QCOMPARE(p->Height(), 44);
    }
    // Each of the three other states must have an image that differs from the normal one; they are
    // not compared with one another.
    QVERIFY(b->PicNormal()->Graphic()->Image() != b->PicOnMouseIn()->Graphic()->Image());
    QVERIFY(b->PicNormal()->Graphic()->Image() != b->PicOnMouseDown()->Graphic()->Image());
    QVERIFY(b->PicNormal()->Graphic()->Image() != b->PicDisabled()->Graphic()->Image());
    QCOMPARE(FForm->ImagePanel1->Picture()->Width(), 110);
    QCOMPARE(FForm->ImagePanel1->Picture()->Height(), 109);
    QVERIFY(FForm->ImagePanel1->AutoSize());
    QCOMPARE(FForm->ImagePanel1->Alignment(), taLeftJustify);
    QVERIFY(FForm->ImagePanel1->Caption().isEmpty());

    const TActiveCheckBox *c = FForm->ActiveCheckBox1;
    // The casts bring all three pointers to one type, which a braced list in a range-based for
    // needs in order to be deduced.
    for (const TActiveCheckBox *box : {c, static_cast<const TActiveCheckBox *>(FForm->ActiveRadioButton1),
                                       static_cast<const TActiveCheckBox *>(FForm->ActiveRadioButton2)}) {
      for (const TPicture *p : {box->PicNormal(), box->PicOnMouseIn(), box->PicOnMouseDown(), box->PicNormalChecked(),
                                box->PicOnMouseInChecked(), box->PicOnMouseDownChecked()}) {
        QCOMPARE(p->Width(), 13);
        QCOMPARE(p->Height(), 13);
      }
      // The form sets no disabled pictures on these three controls, unlike on ActiveButton1, whose
      // disabled picture was checked above.
      QVERIFY(box->PicDisabled()->Empty());
      QVERIFY(box->PicDisabledChecked()->Empty());
      QVERIFY(box->AutoSize());
      // The radio buttons share the check box's unchecked images.
      QCOMPARE(box->PicNormal()->Graphic()->Image(), c->PicNormal()->Graphic()->Image());
    }
    const TActiveRadioButton *r = FForm->ActiveRadioButton1;
    // The checked images are where the kinds part: a radio button's differs from the check box's,
    // but both radio buttons use the same one.
    QVERIFY(r->PicNormalChecked()->Graphic()->Image() != c->PicNormalChecked()->Graphic()->Image());
    QCOMPARE(r->PicNormalChecked()->Graphic()->Image(), FForm->ActiveRadioButton2->PicNormalChecked()->Graphic()->Image());
  }

  void initialState() {
    QVERIFY(!FForm->ActiveCheckBox1->Checked());
    QVERIFY(FForm->ActiveRadioButton1->Checked());
    QVERIFY(!FForm->ActiveRadioButton2->Checked());
    QCOMPARE(FForm->ActiveRadioButton1->GroupIndex(), 0);
    QCOMPARE(FForm->ActiveRadioButton2->GroupIndex(), 0);
  }

  void loginMessage_data() {
    // These two columns say which labels are clicked before the button. With neither, the message
    // reflects the initial state: check box off, first radio button on.
    QTest::addColumn<bool>("label1");
    QTest::addColumn<bool>("label3");
    QTest::addColumn<QString>("message");
    QTest::newRow("at start") << false << false << "非匿名登陆到 A 服务器";
    QTest::newRow("anonymous") << true << false << "开始匿名登陆到 A 服务器";
    QTest::newRow("server B") << false << true << "非匿名登陆到 B 服务器";
    QTest::newRow("anonymous to B") << true << true << "开始匿名登陆到 B 服务器";
  }
  void loginMessage() {
    QFETCH(bool, label1);
    QFETCH(bool, label3);
    QFETCH(QString, message);
    // Every row starts from a new form, so a single click on Label1 turns the check box from off
    // to on.
    if (label1)
      ClickLabel(FForm->Label1);
    if (label3)
      ClickLabel(FForm->Label3);
    TPointer(FForm->ActiveButton1).Click(40, 20);
    // Comparing the whole list also proves that one click raises exactly one message.
    QCOMPARE(FForm->FMessages, QStringList{message});
  }

  void label1DoubleClickLeavesCheckBox() {
    // A double click on the label must leave the check box off, and the single click after it must
    // still turn it on.
    TPointer(FForm->Label1).DoubleClick(4, 4);
    QVERIFY(!FForm->ActiveCheckBox1->Checked());
    ClickLabel(FForm->Label1);
    QVERIFY(FForm->ActiveCheckBox1->Checked());
  }

  void labelsCheckRadios() {
    // Label3 goes first because ActiveRadioButton1 is checked at the start, so a click on Label2
    // would show no change.
    ClickLabel(FForm->Label3);
    QVERIFY(FForm->ActiveRadioButton2->Checked());
    QVERIFY(!FForm->ActiveRadioButton1->Checked());
    // For the radio buttons a double click on the label must select, not cancel itself out as it
    // does for the check box.
    TPointer(FForm->Label2).DoubleClick(4, 4);
    QVERIFY(FForm->ActiveRadioButton1->Checked());
    QVERIFY(!FForm->ActiveRadioButton2->Checked());
    TPointer(FForm->Label3).DoubleClick(4, 4);
    QVERIFY(FForm->ActiveRadioButton2->Checked());
    QVERIFY(!FForm->ActiveRadioButton1->Checked());
  }

  void radioClicksKeepOneChecked() {
    TPointer(FForm->ActiveRadioButton2).Click(6, 6);
    QVERIFY(FForm->ActiveRadioButton2->Checked());
    QVERIFY(!FForm->ActiveRadioButton1->Checked());
    // Clicking the button that is already checked must not leave the group with none checked.
    TPointer(FForm->ActiveRadioButton2).Click(6, 6);
    QVERIFY(FForm->ActiveRadioButton2->Checked());
    QVERIFY(!FForm->ActiveRadioButton1->Checked());
  }

  void releaseOutsideShowsNoMessage() {
    TPointer pointer(FForm->ActiveButton1);
    pointer.Press(40, 20);
    // The press began on the button, but x = -20 is beyond its left edge, so the release must not
    // count as a click.
    pointer.Move(-20, 20);
    pointer.Release(-20, 20);
    QVERIFY(FForm->FMessages.isEmpty());
  }

  void applicationTitle_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    // The first letter stays as it is; only the letters after it are lowered.
    QTest::newRow("plain") << "/opt/x/pictrl" << "pictrl";
    // Directory and extension are dropped, leaving "PICTRL"; "P" is kept and "ICTRL" is lowered,
    // which gives "Pictrl".
    QTest::newRow("upper case with extension") << "C:/x/PICTRL.EXE" << "Pictrl";
    QTest::newRow("mixed, lower first") << "/x/piCTrl" << "pictrl";
    QTest::newRow("mixed, upper first") << "/x/PicTrl" << "Pictrl";
    // The digit holds the first place, so every letter comes after it and is lowered.
    QTest::newRow("digit first") << "./2PICS" << "2pics";
    QTest::newRow("no directory") << "pictrl" << "pictrl";
  }
  void applicationTitle() {
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(ApplicationTitleOf(path), title);
  }

  // The real box: the message, one OK button, no icon, the application title.
  void messageBox() {
    // FForm records its messages, so a plain form is needed to bring up the real box.
    TMainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QString text, title;
    // The starting values of buttons and icon differ from the expected 1 and NoIcon, so the checks
    // fail if the box was never read.
    int buttons = -1;
    QMessageBox::Icon icon = QMessageBox::Critical;
    QTimer poll;
    poll.setInterval(10);
    // The modal box runs its own event loop and holds up the test function until it is closed, so
    // the reading and closing must happen in this timer callback.
    connect(&poll, &QTimer::timeout, this, [&] {
      auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
      // A tick may come before the box is active; the timer then simply tries again 10 ms later.
      if (!box)
        return;
      // Stopped before the click, so that no further tick handles the box a second time.
      poll.stop();
      text = box->text();
      title = box->windowTitle();
      buttons = int(box->buttons().size());
      icon = box->icon();
      // Comes last, since it closes the box and lets the waiting call return; text, title, buttons
      // and icon have to be copied out before.
      box->button(QMessageBox::Ok)->click();
    });
    // Must run before the call below, which does not return until the timer has closed the box.
    poll.start();
    form.ActiveButton1Click(form.ActiveButton1);
    QCOMPARE(text, QStringLiteral("非匿名登陆到 A 服务器"));
    // This program's executable is pictrl_tst_mainform: a lower-case name stays as it is.
    QCOMPARE(QFileInfo(QCoreApplication::applicationFilePath()).fileName(), QStringLiteral("pictrl_tst_mainform"));
    QCOMPARE(title, QStringLiteral("pictrl_tst_mainform"));
    QCOMPARE(buttons, 1);
    QCOMPARE(icon, QMessageBox::NoIcon);
  }
};

QTEST_MAIN(TstMainForm)
#include "tst_mainform.moc"
