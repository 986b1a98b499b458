#pragma once
// What the benchmarks of the editor measure with: the editor as a workspace drives it, keys
// as the window gets them, the time until the window answers and paints again, the longest
// time the event loop did not turn, and CPU time.
#include <QApplication>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <initializer_list>
#include <sys/resource.h>

#include "RichEditor.h"
#include "TextView.h"

// Reaches the editor's protected operations the way a workspace would.
class TBenchEditor : public TynxRichEditor {
public:
  using TynxRichEditor::TynxRichEditor;
  void Load(const AnsiString &f) { OpenFile(f); }
  void SaveTo(const AnsiString &f) { SaveToFile(f); }
};

inline double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline void Wait(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// The longest span in which the event loop did not turn: a 10 ms timer notes each turn, and
// the start and the end of the measured work count as turns.
class TFreezeMeter : public QObject {
public:
  void Start() {
    FLongest = 0;
    FClock.start();
    FLast = 0;
    FTimer.start(10, this);
  }
  double Stop() {
    Turn();
    FTimer.stop();
    return FLongest;
  }

protected:
  void timerEvent(QTimerEvent *) override { Turn(); }

private:
  void Turn() {
    const qint64 now = FClock.nsecsElapsed();
    FLongest = std::max(FLongest, double(now - FLast) / 1e9);
    FLast = now;
  }
  QBasicTimer FTimer;
  QElapsedTimer FClock;
  qint64 FLast = 0;
  double FLongest = 0;
};

struct TKey {
  int FKey;
  Qt::KeyboardModifiers FMods = Qt::NoModifier;
  QString FText = {};
};

// Notes the viewport's next paint and ends a wait once that paint is done.
class TPaintWatch : public QObject {
public:
  explicit TPaintWatch(QWidget *viewport) : FViewport(viewport) { viewport->installEventFilter(this); }
  ~TPaintWatch() override {
    if (FViewport)
      FViewport->removeEventFilter(this);
  }
  bool FPainted = false;
  QEventLoop *FLoop = nullptr;

protected:
  bool eventFilter(QObject *, QEvent *e) override {
    if (e->type() == QEvent::Paint) {
      FPainted = true;
      if (FLoop) // after this paint returns
        QTimer::singleShot(0, FLoop, &QEventLoop::quit);
    }
    return false;
  }

private:
  QPointer<QWidget> FViewport;
};

struct TAnswer {
  double FAnswer = -1; // until the window's event loop turns again after the keys
  double FScreen = -1; // until the viewport has painted after them; -1 when it did not within 5 s
};

// Posts the keys (press and release) to the control as the window would deliver them and
// measures until the window answers and until what they did is on the screen.
inline TAnswer KeysToScreen(TTextView *view, std::initializer_list<TKey> keys) {
  TPaintWatch watch(view->viewport());
  QElapsedTimer t;
  t.start();
  for (const TKey &k : keys) {
    QCoreApplication::postEvent(view, new QKeyEvent(QEvent::KeyPress, k.FKey, k.FMods, k.FText));
    QCoreApplication::postEvent(view, new QKeyEvent(QEvent::KeyRelease, k.FKey, k.FMods, k.FText));
  }
  TAnswer a;
  bool answered = false;
  QMetaObject::invokeMethod(view, [&answered] { answered = true; }, Qt::QueuedConnection);
  while (!answered)
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  a.FAnswer = double(t.nsecsElapsed()) / 1e9;
  if (!watch.FPainted) {
    QEventLoop loop;
    watch.FLoop = &loop;
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
  }
  if (watch.FPainted)
    a.FScreen = double(t.nsecsElapsed()) / 1e9;
  return a;
}
