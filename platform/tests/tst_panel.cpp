/*
 * Drives a TCustomPanel with simulated mouse input and paint requests and checks what its
 * handlers, getters and pixels show. Apart from defaults and captionBand, the tests use a 60 by 20
 * panel in a top-level window, both rebuilt for each test by init and removed by cleanup. Input is
 * sent to the window, so Qt itself routes it to the panel, where the TLogPanel overrides write to
 * FLog.
 */
#include "Panel.h"

#include <QPainter>
#include <QStringList>
#include <QTest>
#include <QWindow>

namespace {
// Records the handler calls in order and counts paints.
class TLogPanel : public TCustomPanel {
public:
  using TCustomPanel::TCustomPanel;
  QStringList FLog;
  int FPaints = 0;
  bool FRepaintWhilePainting = false;
  bool FEnabledSetterRan = false;

  void SetEnabled(bool Value) override {
    FEnabledSetterRan = true;
    TCustomPanel::SetEnabled(Value);
  }

protected:
  void Paint(QPainter &Canvas) override {
    ++FPaints;
    // The count is raised before this request, so a nested paint would show up as an extra one by
    // the time the outer Repaint returns.
    if (FRepaintWhilePainting)
      Repaint();
    TCustomPanel::Paint(Canvas);
  }
  void Click() override {
    FLog << QStringLiteral("click");
    TCustomPanel::Click();
  }
  void DblClick() override {
    FLog << QStringLiteral("dblclick");
    TCustomPanel::DblClick();
  }
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override {
    // An entry holds the button, then the panel position: a left press at 5,5 logs "down 0 5,5",
    // and the right button logs 1.
    FLog << QStringLiteral("down %1 %2,%3").arg(int(Button)).arg(X).arg(Y);
    TCustomPanel::MouseDown(Button, Shift, X, Y);
  }
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override {
    FLog << QStringLiteral("up %1 %2,%3").arg(int(Button)).arg(X).arg(Y);
    TCustomPanel::MouseUp(Button, Shift, X, Y);
  }
  void MouseMove(TShiftState Shift, int X, int Y) override {
    FLog << QStringLiteral("move %1,%2").arg(X).arg(Y);
    TCustomPanel::MouseMove(Shift, X, Y);
  }
};

// Panel origin in the window. At 60 by 20 the panel covers window x 40 to 99 and y 30 to 49.
constexpr QPoint PanelPos(40, 30);
} // namespace

class TstPanel : public QObject {
  Q_OBJECT
private:
  QWidget *FTop = nullptr;
  TLogPanel *FPanel = nullptr;
  // Null until the top-level widget has a native window, so use it only after init has shown FTop.
  QWindow *Window() const { return FTop->windowHandle(); }
  // Turns panel coordinates into window ones: At(-30, 100) is (10, 130), outside the panel but
  // still inside the 300 by 200 window.
  QPoint At(int X, int Y) const { return PanelPos + QPoint(X, Y); }

private slots:
  void init() {
    FTop = new QWidget;
    FTop->resize(300, 200);
    FPanel = new TLogPanel(FTop);
    FPanel->SetBounds(PanelPos.x(), PanelPos.y(), 60, 20);
    FTop->show();
    QVERIFY(QTest::qWaitForWindowExposed(FTop));
    // Start every test from a pointer position of its own, off the panel.
    QTest::mouseMove(Window(), QPoint(290, 190));
  }
  // Qt moves the pointer before a press elsewhere; the tests look at what follows.
  void MoveTo(int X, int Y) {
    QTest::mouseMove(Window(), At(X, Y));
    FPanel->FLog.clear();
  }
  void cleanup() {
    // Also destroys the panel, which is a child of FTop.
    delete FTop;
    FTop = nullptr;
    FPanel = nullptr;
  }

  void defaults() {
    TCustomPanel panel;
    QCOMPARE(panel.Width(), 185);
    QCOMPARE(panel.Height(), 41);
    QCOMPARE(panel.Color(), clBtnFace);
    QCOMPARE(panel.Alignment(), taCenter);
    QCOMPARE(panel.BevelOuter(), bvRaised);
    QVERIFY(panel.Caption().isEmpty());
    QVERIFY(panel.Enabled());
    // The client area is the full panel, with no inset for the raised bevel.
    QCOMPARE(panel.ClientRect(), (TRect{0, 0, 185, 41}));
  }

  void clientToScreen() {
    QCOMPARE(FPanel->ClientToScreen(QPoint(0, 0)), FTop->mapToGlobal(PanelPos));
    QCOMPARE(FPanel->ClientToScreen(QPoint(60, 20)), FTop->mapToGlobal(PanelPos + QPoint(60, 20)));
  }

  void release_data() {
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QPoint>("release");
    QTest::addColumn<QStringList>("log");
    QTest::newRow("inside") << QPoint(5, 5) << QPoint(6, 7)
                            << QStringList{"down 0 5,5", "move 6,7", "click", "up 0 6,7"};
    QTest::newRow("left and top edge") << QPoint(0, 0) << QPoint(0, 0)
                                       << QStringList{"down 0 0,0", "click", "up 0 0,0"};
    QTest::newRow("last column and row") << QPoint(59, 19) << QPoint(59, 19)
                                         << QStringList{"down 0 59,19", "click", "up 0 59,19"};
    // Columns run from 0 to 59, so x 60 is the first position outside and its release gives no
    // click.
    QTest::newRow("right edge excluded") << QPoint(5, 5) << QPoint(60, 5)
                                         << QStringList{"down 0 5,5", "move 60,5", "up 0 60,5"};
    QTest::newRow("bottom edge excluded") << QPoint(5, 5) << QPoint(5, 20)
                                          << QStringList{"down 0 5,5", "move 5,20", "up 0 5,20"};
    QTest::newRow("captured release far outside") << QPoint(5, 5) << QPoint(-30, 100)
                                                  << QStringList{"down 0 5,5", "move -30,100", "up 0 -30,100"};
  }
  // The pointer stays captured after a press: moves and the release reach the panel even
  // outside it, and the click is reported before the release handler, inside only.
  void release() {
    QFETCH(QPoint, press);
    QFETCH(QPoint, release);
    QFETCH(QStringList, log);
    MoveTo(press.x(), press.y());
    QTest::mousePress(Window(), Qt::LeftButton, {}, At(press.x(), press.y()));
    if (release != press)
      QTest::mouseMove(Window(), At(release.x(), release.y()));
    QTest::mouseRelease(Window(), Qt::LeftButton, {}, At(release.x(), release.y()));
    QCOMPARE(FPanel->FLog, log);
  }

  void rightButtonGivesNoClick() {
    MoveTo(5, 5);
    QTest::mouseClick(Window(), Qt::RightButton, {}, At(5, 5));
    QCOMPARE(FPanel->FLog, (QStringList{"down 1 5,5", "up 1 5,5"}));
  }

  void doubleClick() {
    int clicks = 0, dblClicks = 0;
    FPanel->SetOnClick([&clicks](QObject *) { ++clicks; });
    FPanel->SetOnDblClick([&dblClicks](QObject *) { ++dblClicks; });
    MoveTo(5, 5);
    QTest::mouseDClick(Window(), Qt::LeftButton, {}, At(5, 5));
    // The second press reports dblclick before its down, and the second release adds no click, so
    // one of each is counted.
    QCOMPARE(FPanel->FLog, (QStringList{"down 0 5,5", "click", "up 0 5,5", "dblclick", "down 0 5,5", "up 0 5,5"}));
    QCOMPARE(clicks, 1);
    QCOMPARE(dblClicks, 1);
  }

  void eventsReachOwner() {
    QStringList got;
    FPanel->SetOnMouseDown([&got](QObject *s, TMouseButton b, TShiftState, int x, int y) {
      got << QStringLiteral("down %1 %2 %3,%4").arg(s != nullptr).arg(int(b)).arg(x).arg(y);
    });
    FPanel->SetOnMouseMove([&got](QObject *, TShiftState, int x, int y) { got << QStringLiteral("move %1,%2").arg(x).arg(y); });
    FPanel->SetOnMouseUp([&got](QObject *, TMouseButton b, TShiftState s, int x, int y) {
      got << QStringLiteral("up %1 %2 %3,%4").arg(int(b)).arg(s.testFlag(Qt::ShiftModifier)).arg(x).arg(y);
    });
    FPanel->SetOnClick([&got](QObject *s) { got << QStringLiteral("click %1").arg(s != nullptr); });
    QTest::mouseMove(Window(), At(3, 4));
    QTest::mousePress(Window(), Qt::LeftButton, {}, At(3, 4));
    // Shift is held for the release alone, so the 1 in "up 0 1 3,4" has to come from the release
    // event's own state.
    QTest::mouseRelease(Window(), Qt::LeftButton, Qt::ShiftModifier, At(3, 4));
    QCOMPARE(got, (QStringList{"move 3,4", "down 1 0 3,4", "click 1", "up 0 1 3,4"}));
  }

  void overridableEnabledSetter() {
    // The call goes through a base pointer, so the flag is set only if the setter is virtual.
    TCustomPanel *base = FPanel;
    base->SetEnabled(false);
    QVERIFY(FPanel->FEnabledSetterRan);
    QVERIFY(!FPanel->Enabled());
    QVERIFY(!FPanel->isEnabled());
    QTest::mouseClick(Window(), Qt::LeftButton, {}, At(5, 5));
    // The pointer started off the panel and nothing was logged before, so any entry here would
    // mean the disabled panel handled the click.
    QVERIFY(FPanel->FLog.isEmpty());
    base->SetEnabled(true);
    QVERIFY(FPanel->Enabled());
  }

  void repaintIsImmediate() {
    const int before = FPanel->FPaints;
    FPanel->Repaint();
    // No events are processed between the two readings, so the paint must happen inside Repaint.
    // Showing the window has already painted, hence the difference and not a fixed count.
    QCOMPARE(FPanel->FPaints, before + 1);
  }

  // A repaint asked for while painting is deferred: one more paint, no recursion.
  void repaintWhilePaintingIsDeferred() {
    FPanel->FRepaintWhilePainting = true;
    const int before = FPanel->FPaints;
    FPanel->Repaint();
    QCOMPARE(FPanel->FPaints, before + 1);
    // The flag stays set, so each further paint asks for another and the total may pass before + 2
    // by the time it is checked.
    QTRY_VERIFY(FPanel->FPaints >= before + 2);
  }

  void captionBand_data() {
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("bottom");
    QTest::addColumn<int>("textHeight");
    QTest::addColumn<int>("bandTop");
    QTest::addColumn<int>("bandBottom");
    // The band starts at half the spare height, (41 - 13) / 2 = 14, and ends one text height
    // lower, at 27.
    QTest::newRow("centred") << 0 << 41 << 13 << 14 << 27;
    QTest::newRow("odd rest rounds down") << 0 << 40 << 13 << 13 << 26;
    // Half of 5 - 12 is -3.5, and the expected -3 means truncation toward zero. The band then
    // overhangs the client by 3 above and 4 below.
    QTest::newRow("client lower than text") << 0 << 5 << 12 << -3 << 9;
    QTest::newRow("offset client") << 10 << 30 << 10 << 15 << 25;
  }
  void captionBand() {
    QFETCH(int, top);
    QFETCH(int, bottom);
    QFETCH(int, textHeight);
    QFETCH(int, bandTop);
    QFETCH(int, bandBottom);
    const TRect band = TCustomPanel::CaptionBand(TRect{0, top, 50, bottom}, textHeight);
    QCOMPARE(band, (TRect{0, bandTop, 50, bandBottom}));
  }

  // The plain panel is a flat fill in its colour: no bevel is drawn.
  void plainPanelPaintsFlatColour() {
    FPanel->SetColor(0x00336699);
    const QImage image = FPanel->grab().toImage();
    // Red sits in the low byte of the panel's colour value: 0x00336699 is red 0x99, green 0x66 and
    // blue 0x33.
    const QColor expected(0x99, 0x66, 0x33);
    // A bevel would show at the four corners; the centre is plain because the test sets no
    // caption.
    for (const QPoint p : {QPoint(0, 0), QPoint(59, 19), QPoint(30, 10), QPoint(59, 0), QPoint(0, 19)})
      QCOMPARE(image.pixelColor(p), expected);
  }
};

QTEST_MAIN(TstPanel)
#include "tst_panel.moc"
