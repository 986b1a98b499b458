/*
 * Checks that a poll timer runs from construction and can be stopped or destroyed by its own
 * callback, and that the cursor position can come from a replaceable source.
 */
#include "CursorPos.h"
#include "PollTimer.h"

#include <QCursor>
#include <QTest>
#include <memory>

class TstPollTimer : public QObject {
  Q_OBJECT
private slots:
  void startsAtOnceAndTicks() {
    int ticks = 0;
    TPollTimer timer(5, [&ticks] { ++ticks; });
    QVERIFY(timer.Active());
    QCOMPARE(timer.Interval(), 5);
    QTRY_VERIFY(ticks >= 2);
  }

  // The owner may release the timer from inside its own tick; no tick follows.
  void releasedInsideItsTick() {
    std::unique_ptr<TPollTimer> timer;
    int ticks = 0;
    // Captures the pointer by reference, because it is still null when the lambda is made.
    timer = std::make_unique<TPollTimer>(1, [&timer, &ticks] {
      ++ticks;
      timer.reset();
    });
    QTRY_VERIFY(!timer);
    QCOMPARE(ticks, 1);
  }

  void stoppedInsideItsTick() {
    std::unique_ptr<TPollTimer> timer;
    int ticks = 0;
    timer = std::make_unique<TPollTimer>(1, [&timer, &ticks] {
      ++ticks;
      timer->Stop();
    });
    QTRY_VERIFY(!timer->Active());
    QCOMPARE(ticks, 1);
  }

  void suppliedCursorPosition() {
    SetCursorPosSource([] { return QPoint(123, -45); });
    QCOMPARE(GetCursorPos(), QPoint(123, -45));
    // The source outlives this test's scope; an empty one brings back the real cursor.
    SetCursorPosSource({});
    QCOMPARE(GetCursorPos(), QCursor::pos());
  }
};

QTEST_MAIN(TstPollTimer)
#include "tst_polltimer.moc"
