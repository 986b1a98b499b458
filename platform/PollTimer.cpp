#include "PollTimer.h"

#include <QTimerEvent>

TPollTimer::TPollTimer(int IntervalMs, std::function<void()> OnTimer)
    : FInterval(IntervalMs), FOnTimer(std::move(OnTimer)) {
  FTimer.start(FInterval, Qt::PreciseTimer, this);
}

TPollTimer::~TPollTimer() { FTimer.stop(); }

void TPollTimer::Stop() { FTimer.stop(); }

void TPollTimer::timerEvent(QTimerEvent *Event) {
  if (Event->timerId() != FTimer.timerId()) {
    QObject::timerEvent(Event);
    return;
  }
  // The handler may destroy this timer: run a copy and touch no member afterwards.
  const auto handler = FOnTimer;
  if (handler)
    handler();
}
