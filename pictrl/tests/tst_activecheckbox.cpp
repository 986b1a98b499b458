/*
 * Drives TActiveCheckBox and TActiveRadioButton through their setters and through simulated
 * pointer input, then checks the checked state and the picture that results. Before each test,
 * init creates an empty parent widget in FTop and makes FCursor the source of the cursor position;
 * cleanup undoes both. Tests that need input build their controls with Make, call Show, then send
 * events through TPointer. The solid pictures are told apart by colour, so Shown can turn the
 * button's current picture into a text such as "over checked", which the tests compare.
 */
#include "ActiveCheckBox.h"
#include "ActiveRadioButton.h"
#include "CursorPos.h"
#include "PictureHelpers.h"

#include <QStringList>

namespace {
// Unchecked set in shades of red, checked set in shades of blue.
const QColor UNormal(200, 0, 0), UOver(230, 0, 0), UDown(160, 0, 0), UDisabled(100, 0, 0);
const QColor CNormal(0, 0, 200), COver(0, 0, 230), CDown(0, 0, 160), CDisabled(0, 0, 100);

// Checked = false leaves the checked set empty, and Disabled = false leaves out the disabled
// picture of both sets. The tests use these gaps to see what a control shows when the picture it
// wants is missing.
void GivePictures(TActiveCheckBox &Box, bool Checked = true, bool Disabled = true) {
  Box.SetPicNormal(*SolidPicture(UNormal));
  Box.SetPicOnMouseIn(*SolidPicture(UOver));
  Box.SetPicOnMouseDown(*SolidPicture(UDown));
  if (Disabled)
    Box.SetPicDisabled(*SolidPicture(UDisabled));
  if (Checked) {
    Box.SetPicNormalChecked(*SolidPicture(CNormal));
    Box.SetPicOnMouseInChecked(*SolidPicture(COver));
    Box.SetPicOnMouseDownChecked(*SolidPicture(CDown));
    if (Disabled)
      Box.SetPicDisabledChecked(*SolidPicture(CDisabled));
  }
}

// The button slot shown now and the colour of the image in it.
QString Shown(const TActiveButton &B) {
  const TPicture *cur = B.CurPicture();
  // The slot is found by comparing addresses, not colours, so the result tells which holder is
  // current even when that holder is empty.
  QString slot = cur == B.TActiveButton::PicNormal()       ? QStringLiteral("normal")
                 : cur == B.TActiveButton::PicOnMouseIn()   ? QStringLiteral("over")
                 : cur == B.TActiveButton::PicOnMouseDown() ? QStringLiteral("down")
                 : cur == B.TActiveButton::PicDisabled()    ? QStringLiteral("disabled")
                                                            : QStringLiteral("?");
  const QColor c = ColorOf(cur);
  // Any blue counts as the checked set: CNormal (0, 0, 200) gives "checked", UNormal (200, 0, 0)
  // gives "unchecked". An invalid colour means there is no image to read. New test colours must
  // keep to this split, or the text will name the wrong set.
  return slot + (c.isValid() ? (c.blue() ? QStringLiteral(" checked") : QStringLiteral(" unchecked")) : QStringLiteral(" empty"));
}
} // namespace

class TstActiveCheckBox : public QObject {
  Q_OBJECT
private:
  // Owns the controls that Make puts on it or on its child widgets, so deleting it in cleanup
  // frees them and the tests delete nothing themselves.
  QWidget *FTop = nullptr;
  // The source installed in init reads this at every call, so a test can move the reported cursor
  // at any moment by assigning here.
  QPoint FCursor;

  // The control is 13 by 13, so the point (5, 5) used by the pointer tests lies inside it. Call
  // this before Show: Qt does not show a child by itself when it is added to a parent that is
  // already visible.
  template <class T> T *Make(QWidget *Parent, int Left, int Top) {
    auto *c = new T(Parent);
    c->SetBounds(Left, Top, 13, 13);
    GivePictures(*c);
    return c;
  }
  void Show() {
    FTop->show();
    QVERIFY(QTest::qWaitForWindowExposed(FTop));
  }

private slots:
  void init() {
    SetCursorPosSource([this] { return FCursor; });
    FTop = new QWidget;
    FTop->resize(200, 200);
  }
  void cleanup() {
    delete FTop;
    FTop = nullptr;
    // Drops the lambda that captures this object, so that it does not outlive the test.
    SetCursorPosSource({});
  }

  void construction() {
    TActiveCheckBox box;
    QVERIFY(!box.Checked());
    // All eight pictures exist as empty objects from the start; none of the getters may return
    // null on a new box.
    for (const TPicture *p : {box.PicNormal(), box.PicOnMouseIn(), box.PicOnMouseDown(), box.PicDisabled(),
                              box.PicNormalChecked(), box.PicOnMouseInChecked(), box.PicOnMouseDownChecked(),
                              box.PicDisabledChecked()})
      QVERIFY(p && p->Empty());
    // The redeclared pictures name the unchecked set, not the button's own holders.
    QVERIFY(box.PicNormal() != box.TActiveButton::PicNormal());
    TActiveRadioButton radio;
    QCOMPARE(radio.GroupIndex(), 0);
  }

  void settingAPictureAppliesTheShownSet() {
    TActiveCheckBox box;
    box.SetPicNormal(*SolidPicture(UNormal));
    QCOMPARE(ColorOf(box.TActiveButton::PicNormal()), UNormal);
    box.SetPicNormalChecked(*SolidPicture(CNormal));
    // The box is unchecked, so a picture for the checked set is only stored; the button's own
    // holder keeps the red one.
    QCOMPARE(ColorOf(box.TActiveButton::PicNormal()), UNormal);
    box.SetChecked(true);
    QCOMPARE(Shown(box), QStringLiteral("normal checked"));
    // A picture of the set not shown re-applies the shown set; the image stays.
    box.SetPicNormal(*SolidPicture(Qt::yellow));
    QCOMPARE(Shown(box), QStringLiteral("normal checked"));
    box.SetChecked(false);
    // The yellow picture was stored while its set was hidden and reaches the button's holder only
    // now that the set is shown again.
    QCOMPARE(ColorOf(box.TActiveButton::PicNormal()), QColor(Qt::yellow));
  }

  // A click with the pointer entering first: the click comes before the release handler
  // and sees Checked already set, with the pressed slot of the new set current.
  void clickSequence() {
    auto *box = Make<TActiveCheckBox>(FTop, 20, 20);
    Show();
    QStringList log;
    box->SetOnMouseDown([&](QObject *, TMouseButton, TShiftState, int, int) { log << "down " + Shown(*box); });
    box->SetOnClick([&](QObject *) { log << QStringLiteral("click %1 ").arg(box->Checked()) + Shown(*box); });
    box->SetOnMouseUp([&](QObject *, TMouseButton, TShiftState, int, int) { log << "up " + Shown(*box); });
    TPointer pointer(box);
    // The reported cursor and the event positions must agree, so FCursor is set to the same point
    // before the pointer moves there.
    FCursor = pointer.ToScreen(5, 5);
    pointer.Move(5, 5);
    QCOMPARE(Shown(*box), QStringLiteral("over unchecked"));
    pointer.Click(5, 5);
    // The press shows the down slot of the unchecked set. On release the state flips first, so
    // OnClick logs 1 for Checked with the down slot still current. The mouse-up handler runs last
    // and finds the over slot, because the pointer is still inside.
    QCOMPARE(log, (QStringList{"down down unchecked", "click 1 down checked", "up over checked"}));
    QVERIFY(box->Checked());
  }

  // A double click must leave Checked as it was and yet call OnClick once. The second round shows
  // that this holds again on the same control.
  void doubleClickLeavesStateAndClicksOnce() {
    auto *box = Make<TActiveCheckBox>(FTop, 20, 20);
    Show();
    int clicks = 0;
    box->SetOnClick([&clicks](QObject *) { ++clicks; });
    TPointer(box).DoubleClick(5, 5);
    QVERIFY(!box->Checked());
    QCOMPARE(clicks, 1);
    TPointer(box).DoubleClick(5, 5);
    QVERIFY(!box->Checked());
    QCOMPARE(clicks, 2);
  }

  void toggleWhilePressedShowsPressedOfNewSet() {
    auto *box = Make<TActiveCheckBox>(FTop, 20, 20);
    Show();
    TPointer(box).Press(5, 5);
    QCOMPARE(Shown(*box), QStringLiteral("down unchecked"));
    // The state is changed from code while the button is held. Only the set may change; the slot
    // must stay "down" until the release.
    box->SetChecked(true);
    QCOMPARE(Shown(*box), QStringLiteral("down checked"));
    TPointer(box).Release(5, 5);
  }

  void toggleWhileDisabled_data() {
    QTest::addColumn<bool>("withDisabled");
    QTest::addColumn<QString>("shown");
    QTest::newRow("disabled pictures") << true << "disabled checked";
    // Without a disabled picture in the checked set, the disabled control falls back to the normal
    // slot of that same set.
    QTest::newRow("no disabled pictures") << false << "normal checked";
  }
  void toggleWhileDisabled() {
    QFETCH(bool, withDisabled);
    QFETCH(QString, shown);
    TActiveCheckBox box;
    GivePictures(box, true, withDisabled);
    box.SetEnabled(false);
    box.SetChecked(true);
    QCOMPARE(Shown(box), shown);
  }

  void emptyCheckedSetPaintsPlainPanel() {
    auto *box = Make<TActiveCheckBox>(FTop, 20, 20);
    TActiveCheckBox plain(FTop);
    // Only the unchecked set is given, so checking this box selects a normal slot with no image
    // and the panel's button colour shows through. The other box, which has its pictures, proves
    // that the same grab does paint an image. Pixel (6, 6) is the centre of 13 by 13.
    GivePictures(plain, false);
    plain.SetBounds(60, 20, 13, 13);
    plain.SetChecked(true);
    QCOMPARE(Shown(plain), QStringLiteral("normal empty"));
    QCOMPARE(plain.grab().toImage().pixelColor(6, 6), plain.palette().color(QPalette::Button));
    QCOMPARE(box->grab().toImage().pixelColor(6, 6), UNormal);
  }

  void radioClickUnchecksGroupMates() {
    auto *r1 = Make<TActiveRadioButton>(FTop, 10, 10);
    auto *r2 = Make<TActiveRadioButton>(FTop, 10, 30);
    auto *r3 = Make<TActiveRadioButton>(FTop, 10, 50);
    // One button is checked beforehand, so that the click on r2 has a mate to clear.
    r1->SetChecked(true);
    Show();
    TPointer(r2).Click(5, 5);
    QVERIFY(!r1->Checked());
    QVERIFY(r2->Checked());
    QVERIFY(!r3->Checked());
    QCOMPARE(Shown(*r1), QStringLiteral("normal unchecked"));
    TPointer(r3).Click(5, 5);
    QVERIFY(!r1->Checked());
    QVERIFY(!r2->Checked());
    QVERIFY(r3->Checked());
  }

  // Clicking the checked one leaves it checked; OnClick sees the intermediate false.
  void radioClickOnCheckedStaysChecked() {
    auto *r1 = Make<TActiveRadioButton>(FTop, 10, 10);
    auto *r2 = Make<TActiveRadioButton>(FTop, 10, 30);
    r1->SetChecked(true);
    Show();
    QList<bool> seen;
    r1->SetOnClick([&](QObject *) { seen << r1->Checked(); });
    TPointer(r1).Click(5, 5);
    QCOMPARE(seen, (QList<bool>{false}));
    QVERIFY(r1->Checked());
    QVERIFY(!r2->Checked());
    // A double click must not leave the group without a checked button either.
    TPointer(r1).DoubleClick(5, 5);
    QVERIFY(r1->Checked());
  }

  // Unlike the check box, which ends where it began, a radio button ends checked after a double
  // click and its mate is cleared.
  void radioDoubleClickChecks() {
    auto *r1 = Make<TActiveRadioButton>(FTop, 10, 10);
    auto *r2 = Make<TActiveRadioButton>(FTop, 10, 30);
    r1->SetChecked(true);
    Show();
    TPointer(r2).DoubleClick(5, 5);
    QVERIFY(r2->Checked());
    QVERIFY(!r1->Checked());
  }

  void groups_data() {
    QTest::addColumn<int>("group1");
    QTest::addColumn<int>("group2");
    QTest::addColumn<bool>("sameParent");
    // The expected outcome: true means that checking the second button clears the first.
    QTest::addColumn<bool>("excludes");
    QTest::newRow("same group, same parent") << 0 << 0 << true << true;
    QTest::newRow("negative group") << -5 << -5 << true << true;
    QTest::newRow("different groups") << 1 << 2 << true << false;
    // The group number alone is not enough: buttons with equal numbers under different parents
    // leave each other alone.
    QTest::newRow("same group, two parents") << 0 << 0 << false << false;
  }
  void groups() {
    QFETCH(int, group1);
    QFETCH(int, group2);
    QFETCH(bool, sameParent);
    QFETCH(bool, excludes);
    auto *panel = new QWidget(FTop);
    auto *r1 = Make<TActiveRadioButton>(FTop, 10, 10);
    auto *r2 = Make<TActiveRadioButton>(sameParent ? FTop : panel, 10, 30);
    r1->SetGroupIndex(group1);
    r2->SetGroupIndex(group2);
    r1->SetChecked(true);
    r2->SetChecked(true);
    // r2 is checked last, so r1 survives only if the two are not mates. With groups 0 and 0 under
    // one parent, excludes is true and r1 must be false.
    QCOMPARE(r1->Checked(), !excludes);
    QVERIFY(r2->Checked());
  }

  // Only radio buttons take part; grandchildren are not direct children.
  void checkBoxesAndNestedRadiosUntouched() {
    auto *box = Make<TActiveCheckBox>(FTop, 10, 10);
    auto *inner = new QWidget(FTop);
    auto *nested = Make<TActiveRadioButton>(inner, 0, 0);
    auto *r1 = Make<TActiveRadioButton>(FTop, 10, 30);
    box->SetChecked(true);
    nested->SetChecked(true);
    // Checked last, so that the box and the nested button are both already set when r1 clears its
    // mates.
    r1->SetChecked(true);
    QVERIFY(box->Checked());
    QVERIFY(nested->Checked());
  }

  // Set to true while checked, or to false, the setter touches no group mate.
  void setterTouchesMatesOnlyWhenChecking() {
    auto *r1 = Make<TActiveRadioButton>(FTop, 10, 10);
    auto *r2 = Make<TActiveRadioButton>(FTop, 10, 30);
    // Starting in another group lets both buttons be checked; moving r2 back to group 0 then
    // yields two checked mates, a state that ordinary clicks would not give.
    r2->SetGroupIndex(1);
    r1->SetChecked(true);
    r2->SetChecked(true);
    r2->SetGroupIndex(0); // the rule is not re-established by itself
    QVERIFY(r1->Checked() && r2->Checked());
    r1->SetChecked(true);
    QVERIFY(r2->Checked());
    r1->SetChecked(false);
    QVERIFY(r2->Checked());
    // This is the first real change from false to true since the groups were joined, so only now
    // is r2 cleared.
    r1->SetChecked(true);
    QVERIFY(!r2->Checked());
  }

  // With no parent there are no siblings to look through, and the setter must still work in both
  // directions.
  void radioWithoutParent() {
    TActiveRadioButton radio;
    radio.SetChecked(true);
    QVERIFY(radio.Checked());
    radio.SetChecked(false);
    QVERIFY(!radio.Checked());
  }
};

// Supplies main and runs the private slots. The moc file is included below because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_MAIN(TstActiveCheckBox)
#include "tst_activecheckbox.moc"
