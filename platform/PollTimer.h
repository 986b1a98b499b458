#pragma once
// A repeating timer whose owner may stop and destroy it from inside its own tick handler.
#include <QBasicTimer>
#include <QObject>
#include <functional>

class TPollTimer : public QObject {
  Q_OBJECT
public:
  // Starts at once; OnTimer runs on every tick through the event loop.
  TPollTimer(int IntervalMs, std::function<void()> OnTimer);
  ~TPollTimer() override;

  int Interval() const { return FInterval; }
  bool Active() const { return FTimer.isActive(); }
  void Stop();

protected:
  void timerEvent(QTimerEvent *Event) override;

private:
  QBasicTimer FTimer;
  int FInterval;
  std::function<void()> FOnTimer;
};
