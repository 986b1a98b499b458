/*
 * Tests the picture button through pointer events and a replaceable cursor source. The button
 * learns of the pointer in two ways: events, which a test sends with TPointer, and a poll timer,
 * which reads the position kept in FCursor. The two are independent, so a test that needs the over
 * state to last sets the cursor before it moves the pointer. Results are read as the slot now
 * current, the pixel really painted and a log of handler calls, and every test gets a fresh window
 * and button.
 */
#include "ActiveButton.h"
#include "CursorPos.h"
#include "PictureHelpers.h"
#include "PollTimer.h"

#include <QPointer>
#include <QResizeEvent>
#include <QStringList>

namespace {
// One colour per slot, so a single painted pixel tells which picture is on show.
const QColor Normal(Qt::red), Over(Qt::green), Down(Qt::blue), Disabled(Qt::gray);

// Records the sizes the control passes through.
class TResizeLog : public QObject {
public:
  QList<QSize> FSizes;

protected:
  bool eventFilter(QObject *, QEvent *Event) override {
    // The cast is valid only after this type check.
    if (Event->type() == QEvent::Resize)
      FSizes << static_cast<QResizeEvent *>(Event)->size();
    // False lets the event go on to the control, which is watched and not hindered.
    return false;
  }
};
} // namespace

// Qt Test runs the private slots as tests, with init and cleanup around each one and around each
// row of a _data table.
class TstActiveButton : public QObject {
  Q_OBJECT
private:
  QWidget *FTop = nullptr;
  // Owned by FTop as its child, so deleting the window deletes the button.
  TActiveButton *FButton = nullptr;
  // Screen position handed to the poll; sending a pointer event does not change it.
  QPoint FCursor;
  // Counts the reads of the cursor source, which is how a test notices that a tick has passed.
  int FCursorReads = 0;
  // Each entry is the handler's name and the slot current at that moment, so the log checks the
  // order of picture changes and handlers together.
  QStringList FLog;

  TPointer Pointer() const { return TPointer(FButton); }
  // The picture shown now, named by its slot.
  QString Slot() const {
    // Compares the addresses of the holders and not their contents, so an empty slot can still be
    // recognised as the current one.
    const TPicture *cur = FButton->CurPicture();
    if (cur == FButton->PicNormal()) return QStringLiteral("normal");
    if (cur == FButton->PicOnMouseIn()) return QStringLiteral("over");
    if (cur == FButton->PicOnMouseDown()) return QStringLiteral("down");
    if (cur == FButton->PicDisabled()) return QStringLiteral("disabled");
    return QStringLiteral("?");
  }
  void CursorAt(int X, int Y) { FCursor = Pointer().ToScreen(X, Y); }
  // Waits for the next poll tick: each tick reads the cursor once.
  void WaitForTick() {
    // The macro runs the event loop while it waits, so the tick's handler has returned by the time
    // the higher count is seen here.
    const int reads = FCursorReads;
    QTRY_VERIFY(FCursorReads > reads);
  }
  // A flag set to false leaves that slot empty, for the tests of what the button does without the
  // picture.
  void SetPictures(bool over = true, bool down = true, bool disabled = true) {
    if (over) FButton->SetPicOnMouseIn(*SolidPicture(Over));
    if (down) FButton->SetPicOnMouseDown(*SolidPicture(Down));
    if (disabled) FButton->SetPicDisabled(*SolidPicture(Disabled));
    FButton->SetPicNormal(*SolidPicture(Normal));
  }
  // Renders the button anew and samples its centre, so it checks what is painted and not merely
  // which slot is current.
  QColor Shown() { return FButton->grab().toImage().pixelColor(FButton->Width() / 2, FButton->Height() / 2); }

private slots:
  void init() {
    FCursorReads = 0;
    FLog.clear();
    // The source captures this test object, so cleanup has to replace it.
    SetCursorPosSource([this] {
      ++FCursorReads;
      return FCursor;
    });
    FTop = new QWidget;
    FTop->resize(300, 200);
    FButton = new TActiveButton(FTop);
    FButton->SetBounds(40, 30, 60, 20);
    FButton->SetOnClick([this](QObject *) { FLog << "click " + Slot(); });
    FButton->SetOnMouseDown([this](QObject *, TMouseButton, TShiftState, int, int) { FLog << "down " + Slot(); });
    FButton->SetOnMouseUp([this](QObject *, TMouseButton, TShiftState, int, int) { FLog << "up " + Slot(); });
    FTop->show();
    // Pointer events go through the window handle, so the window must be on screen before the
    // first one.
    QVERIFY(QTest::qWaitForWindowExposed(FTop));
    // Far from the button, so a tick in a test that sets no cursor finds the pointer outside.
    FCursor = QPoint(-1000, -1000);
    // Each test starts with the pointer off the button; Qt ignores a move to where it is.
    QTest::mouseMove(FTop->windowHandle(), QPoint(290, 190));
  }
  void cleanup() {
    delete FTop;
    FTop = nullptr;
    FButton = nullptr;
    SetCursorPosSource({});
  }

  void construction() {
    TActiveButton button;
    QCOMPARE(button.Width(), 185);
    QCOMPARE(button.Height(), 41);
    QCOMPARE(button.BevelOuter(), bvNone);
    QCOMPARE(button.Caption(), QStringLiteral(" "));
    QCOMPARE(button.CurPicture(), button.PicNormal());
    QVERIFY(!button.MouseIn());
    QVERIFY(!button.Timer());
    QVERIFY(!button.AutoSize());
    QVERIFY(!button.Transparent());
    QVERIFY(button.Enabled());
    QCOMPARE(button.focusPolicy(), Qt::NoFocus);
    // Every slot has a holder from the start, though an empty one; callers need not check it for
    // null.
    for (const TPicture *p : {button.PicNormal(), button.PicOnMouseIn(), button.PicOnMouseDown(), button.PicDisabled()})
      QVERIFY(p && p->Empty());
  }

  void hoverStartsPollAndLeaveEndsIt() {
    SetPictures();
    CursorAt(5, 5);
    Pointer().Move(5, 5);
    // Checked without waiting: the move itself switches the picture, before any tick.
    QCOMPARE(Slot(), QStringLiteral("over"));
    QVERIFY(FButton->MouseIn());
    QVERIFY(FButton->Timer());
    QCOMPARE(FButton->Timer()->Interval(), 168);
    QCOMPARE(Shown(), Over);
    WaitForTick();
    QVERIFY(FButton->MouseIn());
    // Only the polled position changes and no event is sent, so the end of the over state must
    // come from the timer.
    CursorAt(200, 5);
    QTRY_VERIFY(!FButton->MouseIn());
    QVERIFY(!FButton->Timer());
    QCOMPARE(Slot(), QStringLiteral("normal"));
    QCOMPARE(Shown(), Normal);
  }

  // With nothing to show for it, the over state is not entered at all, and no timer is started.
  void noOverPictureNoOverState() {
    SetPictures(false);
    Pointer().Move(5, 5);
    QVERIFY(!FButton->MouseIn());
    QVERIFY(!FButton->Timer());
    QCOMPARE(Slot(), QStringLiteral("normal"));
  }

  void pollTestEdges_data() {
    QTest::addColumn<QPoint>("cursor");
    QTest::addColumn<bool>("stays");
    // For the 60 by 20 button the poll accepts 0 < x < 60 and 0 < y < 20, so (1, 1) and (59, 19)
    // are the outermost points that stay.
    QTest::newRow("left column") << QPoint(0, 5) << false;
    QTest::newRow("top row") << QPoint(5, 0) << false;
    QTest::newRow("right edge") << QPoint(60, 5) << false;
    QTest::newRow("bottom edge") << QPoint(5, 20) << false;
    QTest::newRow("second column and row") << QPoint(1, 1) << true;
    QTest::newRow("last column and row") << QPoint(59, 19) << true;
  }
  // The poll compares strictly against the screen corners (0, 0) and (Width, Height).
  void pollTestEdges() {
    QFETCH(QPoint, cursor);
    QFETCH(bool, stays);
    SetPictures();
    // The source already reports the row's point when the pointer enters at (5, 5), so the first
    // tick alone decides.
    CursorAt(cursor.x(), cursor.y());
    Pointer().Move(5, 5);
    QVERIFY(FButton->MouseIn());
    WaitForTick();
    QCOMPARE(FButton->MouseIn(), stays);
    QCOMPARE(bool(FButton->Timer()), stays);
  }

  void restingOnLeftColumnOrTopRow_data() {
    QTest::addColumn<QPoint>("first");
    QTest::addColumn<QPoint>("second");
    // The second point is one pixel further along the same edge, since a move to the old place
    // would be ignored.
    QTest::newRow("left column") << QPoint(0, 5) << QPoint(0, 6);
    QTest::newRow("top row") << QPoint(5, 0) << QPoint(6, 0);
  }
  // There a move starts the over state, the next tick ends it, the next move starts it again.
  void restingOnLeftColumnOrTopRow() {
    QFETCH(QPoint, first);
    QFETCH(QPoint, second);
    SetPictures();
    CursorAt(first.x(), first.y());
    Pointer().Move(first.x(), first.y());
    QVERIFY(FButton->MouseIn());
    QTRY_VERIFY(!FButton->MouseIn());
    CursorAt(second.x(), second.y());
    Pointer().Move(second.x(), second.y());
    QVERIFY(FButton->MouseIn());
    QCOMPARE(Slot(), QStringLiteral("over"));
  }

  void moveTestEdges_data() {
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<bool>("inside");
    // Moves count as inside for 0 <= x <= 60 and 0 <= y <= 20, one pixel more on each side than
    // the poll accepts: (60, 5) stays here but ends the over state at a tick.
    QTest::newRow("x = Width") << QPoint(60, 5) << true;
    QTest::newRow("y = Height") << QPoint(5, 20) << true;
    QTest::newRow("corner") << QPoint(60, 20) << true;
    QTest::newRow("x = -1") << QPoint(-1, 5) << false;
    QTest::newRow("y = -1") << QPoint(5, -1) << false;
    QTest::newRow("x = Width + 1") << QPoint(61, 5) << false;
    QTest::newRow("y = Height + 1") << QPoint(5, 21) << false;
  }
  // While the button is held the pointer is captured, so moves beyond the edges arrive.
  void moveTestEdges() {
    QFETCH(QPoint, to);
    QFETCH(bool, inside);
    SetPictures();
    // The polled cursor rests at (5, 5) throughout, so a tick cannot end the over state and the
    // result depends on the move alone.
    CursorAt(5, 5);
    Pointer().Move(5, 5);
    Pointer().Press(5, 5);
    QCOMPARE(Slot(), QStringLiteral("down"));
    Pointer().Move(to.x(), to.y());
    QCOMPARE(Slot(), inside ? QStringLiteral("down") : QStringLiteral("normal"));
    QCOMPARE(FButton->MouseIn(), inside);
    QCOMPARE(bool(FButton->Timer()), inside);
  }

  void clickWhileOver() {
    SetPictures();
    CursorAt(5, 5);
    Pointer().Move(5, 5);
    Pointer().Click(5, 5);
    // The click handler still sees the pressed picture; the button returns to the over picture
    // before it reports the release.
    QCOMPARE(FLog, (QStringList{"down down", "click down", "up over"}));
    QVERIFY(FButton->MouseIn());
  }

  // Pressed, dragged out (leave), back in (over again), released: click first, then over.
  void pressDragOutAndBackIn() {
    SetPictures();
    CursorAt(5, 5);
    Pointer().Move(5, 5);
    Pointer().Press(5, 5);
    QCOMPARE(Slot(), QStringLiteral("down"));
    Pointer().Move(-10, 5);
    QCOMPARE(Slot(), QStringLiteral("normal"));
    QVERIFY(!FButton->MouseIn());
    QVERIFY(!FButton->Timer());
    // Coming back while still pressed shows the over picture and not the pressed one, which is why
    // the click below is logged with "over".
    Pointer().Move(6, 5);
    QCOMPARE(Slot(), QStringLiteral("over"));
    QVERIFY(FButton->Timer());
    Pointer().Release(6, 5);
    QCOMPARE(FLog, (QStringList{"down down", "click over", "up over"}));
  }

  // A release outside changes no picture and raises neither OnMouseUp nor a click.
  void releaseOutside() {
    SetPictures();
    // Sent straight to the widget with no move in between, so the release at x = 61 is the first
    // the button hears of the pointer being outside.
    QTest::mousePress(FButton, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(Slot(), QStringLiteral("down"));
    QTest::mouseRelease(FButton, Qt::LeftButton, {}, QPoint(61, 5));
    QCOMPARE(Slot(), QStringLiteral("down"));
    QCOMPARE(FLog, (QStringList{"down down"}));
  }

  // At X = Width the button counts the release as inside, the click rule does not.
  void releaseAtWidth() {
    SetPictures();
    CursorAt(5, 5);
    Pointer().Move(5, 5);
    Pointer().Press(5, 5);
    // One past the last pixel column, 59, but still inside by the button's inclusive test.
    Pointer().Move(60, 5);
    QCOMPARE(Slot(), QStringLiteral("down"));
    Pointer().Release(60, 5);
    QCOMPARE(FLog, (QStringList{"down down", "up over"}));
  }

  // Pressed without the over state (no pointer-over picture): the release shows normal.
  void pressedNotOver() {
    SetPictures(false);
    Pointer().Press(5, 5);
    QVERIFY(!FButton->MouseIn());
    QVERIFY(!FButton->Timer());
    QCOMPARE(Slot(), QStringLiteral("down"));
    Pointer().Release(5, 5);
    QCOMPARE(FLog, (QStringList{"down down", "click down", "up normal"}));
  }

  void pressWithoutPressedPicture() {
    SetPictures(true, false);
    CursorAt(5, 5);
    Pointer().Move(5, 5);
    Pointer().Press(5, 5);
    // An empty pressed slot leaves the current picture alone, and the handler is still called.
    QCOMPARE(Slot(), QStringLiteral("over"));
    QCOMPARE(FLog, (QStringList{"down over"}));
  }

  void rightButtonChangesNoPicture() {
    SetPictures(false);
    Pointer().Press(5, 5, Qt::RightButton);
    QCOMPARE(Slot(), QStringLiteral("normal"));
    Pointer().Release(5, 5, Qt::RightButton);
    // The other button raises the down and up handlers but no click.
    QCOMPARE(FLog, (QStringList{"down normal", "up normal"}));
  }

  void enabledSetter_data() {
    QTest::addColumn<bool>("withDisabledPicture");
    QTest::newRow("with disabled picture") << true;
    QTest::newRow("without disabled picture") << false;
  }
  void enabledSetter() {
    QFETCH(bool, withDisabledPicture);
    SetPictures(true, true, withDisabledPicture);
    FButton->SetEnabled(false);
    QVERIFY(!FButton->Enabled());
    // Disabling passes over an empty disabled slot and keeps the picture that was current.
    QCOMPARE(Slot(), withDisabledPicture ? QStringLiteral("disabled") : QStringLiteral("normal"));
    QCOMPARE(Shown(), withDisabledPicture ? Disabled : Normal);
    // A disabled button gets no pointer input.
    Pointer().Move(5, 5);
    QVERIFY(!FButton->MouseIn());
    FButton->SetEnabled(true);
    QCOMPARE(Slot(), QStringLiteral("normal"));
  }

  void disableWhileOver_data() {
    QTest::addColumn<bool>("withDisabledPicture");
    QTest::newRow("with disabled picture") << true;
    QTest::newRow("without disabled picture") << false;
  }
  // The over state and its timer survive disabling; leaving then shows the disabled slot,
  // a plain panel when it is empty.
  void disableWhileOver() {
    QFETCH(bool, withDisabledPicture);
    SetPictures(true, true, withDisabledPicture);
    CursorAt(5, 5);
    Pointer().Move(5, 5);
    FButton->SetEnabled(false);
    QVERIFY(FButton->MouseIn());
    QVERIFY(FButton->Timer());
    CursorAt(200, 5);
    QTRY_VERIFY(!FButton->MouseIn());
    // Expected for both rows: leaving selects the disabled slot even when it is empty, unlike the
    // setter, which would have kept the former picture.
    QCOMPARE(Slot(), QStringLiteral("disabled"));
    QCOMPARE(Shown(), withDisabledPicture ? Disabled : FButton->palette().color(QPalette::Button));
  }

  void reenableWhileOver() {
    SetPictures();
    CursorAt(5, 5);
    Pointer().Move(5, 5);
    FButton->SetEnabled(false);
    FButton->SetEnabled(true);
    QCOMPARE(Slot(), QStringLiteral("normal"));
    QVERIFY(FButton->MouseIn());
    Pointer().Move(7, 7);
    // Re-enabling shows the normal picture while the over state is still on, so a further move
    // starts nothing. The poll has to end that state before the next move can show the over
    // picture again.
    QCOMPARE(Slot(), QStringLiteral("normal"));
    CursorAt(200, 5);
    QTRY_VERIFY(!FButton->MouseIn());
    CursorAt(8, 8);
    Pointer().Move(8, 8);
    QCOMPARE(Slot(), QStringLiteral("over"));
  }

  void noParentEndsOverStateAtFirstTick() {
    TActiveButton button;
    button.SetPicOnMouseIn(*SolidPicture(Over));
    button.SetPicNormal(*SolidPicture(Normal));
    button.SetBounds(10, 10, 60, 20);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    // The cursor is well inside, so the missing parent and not the position ends the over state.
    FCursor = button.mapToGlobal(QPoint(5, 5));
    QTest::mouseMove(button.windowHandle(), QPoint(5, 5));
    QVERIFY(button.MouseIn());
    QTRY_VERIFY(!button.MouseIn());
    QVERIFY(!button.Timer());
  }

  void replacingTheCurrentPictureShowsAtOnce() {
    SetPictures();
    QCOMPARE(Shown(), Normal);
    FButton->SetPicNormal(*SolidPicture(Qt::yellow));
    QCOMPARE(Slot(), QStringLiteral("normal"));
    QCOMPARE(Shown(), QColor(Qt::yellow));
    // Assigning an empty picture clears the slot, and the button falls back to its plain fill.
    FButton->SetPicNormal(TPicture());
    QCOMPARE(Shown(), FButton->palette().color(QPalette::Button));
  }

  void captionIsDrawnCentred() {
    FButton->SetPicNormal(*SolidPicture(Qt::white));
    QPalette pal = FButton->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    FButton->setPalette(pal);
    FButton->SetCaption(QStringLiteral("W\nW"));
    const QImage image = FButton->grab().toImage();
    // Finds the extent of the dark text on white: its leftmost and rightmost columns and its first
    // row.
    int first = -1, last = -1, top = -1;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (qGray(image.pixel(x, y)) < 128) {
          if (top < 0)
            top = y;
          if (first < 0 || x < first)
            first = x;
          last = std::max(last, x);
        }
    // Also fails when no dark pixel was found, as first is then still -1.
    QVERIFY(first > 0);
    // Left and right margins may differ by two pixels: in a 60-pixel image, text from 20 to 38 has
    // margins of 20 and 60 - 1 - 38 = 21.
    QVERIFY(std::abs(first - (image.width() - 1 - last)) <= 2);
    QVERIFY(top > 0); // one line, vertically centred
  }

  void transparentFlagReachesTheGraphic() {
    SetPictures();
    FButton->SetTransparent(true);
    QVERIFY(FButton->Transparent());
    // Waits, because the graphic may receive the flag later than the button's own property, such
    // as at the next paint.
    QTRY_VERIFY(FButton->CurPicture()->Graphic()->Transparent());
    FButton->SetTransparent(false);
    QTRY_VERIFY(!FButton->CurPicture()->Graphic()->Transparent());
  }

  // The size follows whichever picture is current, height first.
  void autoSize() {
    FButton->SetPicNormal(*SolidPicture(Normal, 30, 10));
    FButton->SetPicOnMouseIn(*SolidPicture(Over, 50, 25));
    TResizeLog log;
    FButton->installEventFilter(&log);
    FButton->SetAutoSize(true);
    QTRY_COMPARE(FButton->size(), QSize(30, 10));
    // From 60 by 20 the height changes first, giving 60 by 10, and then the width; setting them
    // the other way round would log 30 by 20.
    QCOMPARE(log.FSizes, (QList<QSize>{QSize(60, 10), QSize(30, 10)}));
    CursorAt(5, 5);
    Pointer().Move(5, 5);
    QTRY_COMPARE(FButton->size(), QSize(50, 25));
    FButton->removeEventFilter(&log);
  }

  void destroyWhileOver() {
    SetPictures();
    CursorAt(5, 5);
    Pointer().Move(5, 5);
    // Becomes null when the timer object is destroyed, which shows that a running timer does not
    // outlive its button.
    QPointer<const TPollTimer> timer(FButton->Timer());
    QVERIFY(timer);
    delete FButton;
    // The window drops a deleted child by itself, so cleanup can still delete FTop.
    FButton = nullptr;
    QVERIFY(!timer);
  }
};

// Supplies main with a QApplication and runs the tests. The class is declared in a source file, so
// the moc output has to be included below it.
QTEST_MAIN(TstActiveButton)
#include "tst_activebutton.moc"
