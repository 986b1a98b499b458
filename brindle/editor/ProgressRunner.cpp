#include "ProgressRunner.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWindow>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <memory>
#include <thread>
#include <vector>

namespace {

std::atomic<int> ShowAfterMs{450};
std::atomic<bool> QuickWorkHolds{true};
std::atomic<int> LongWork{0};

class TLongWork {
public:
  TLongWork() { ++LongWork; }
  ~TLongWork() { --LongWork; }
  TLongWork(const TLongWork &) = delete;
  TLongWork &operator=(const TLongWork &) = delete;
};

// While long work runs, the windows take no clicks, and keys typed are kept, not
// lost to the progress dialog or to a text that is about to be replaced: they
// are held and, once the work has ended well, go to the widget they were typed
// at (or, typed at the dialog, to the one that had the focus when the work
// began), in order. Only the progress dialog takes clicks; Esc typed at any
// window cancels, as does a close request for the dialog. This stands in for
// the dialog's modality: Qt drops keys typed at a window that a modal dialog
// blocks.
class TInputHold;
TInputHold *ActiveHold = nullptr; // the outermost long work's

class TInputHold : public QObject {
public:
  explicit TInputHold(QWidget *window)
      : FWindow(window ? window->window() : nullptr), FTarget(QApplication::focusWidget()) {
    // Right after a dialog (File > Open) closed, the window manager may not have
    // given the window back its focus yet: the keys are meant for its text all the same.
    if (!FTarget && FWindow)
      FTarget = FWindow->focusWidget();
    qApp->installEventFilter(this);
  }
  ~TInputHold() override { qApp->removeEventFilter(this); }
  TInputHold(const TInputHold &) = delete;
  TInputHold &operator=(const TInputHold &) = delete;
  void Release() {
    qApp->removeEventFilter(this);
    QWidget *fallback = FTarget                       ? FTarget.data()
                        : QApplication::focusWidget() ? QApplication::focusWidget()
                        : FWindow && FWindow->focusWidget() ? FWindow->focusWidget()
                                                            : FWindow.data();
    for (THeld &h : FHeld) {
      // Typed at the dialog, which is gone now: meant for where the focus was.
      if (QWidget *to = h.FReceiver ? h.FReceiver.data() : fallback)
        QCoreApplication::postEvent(to, h.FEvent.release());
    }
    FHeld.clear();
  }
  // A progress dialog and what cancels its work.
  void AddDialog(QWidget *dialog, std::function<void()> cancel) { FDialogs.push_back({dialog, std::move(cancel)}); }
  void RemoveDialog(QWidget *dialog) {
    FDialogs.erase(std::remove_if(FDialogs.begin(), FDialogs.end(), [dialog](const TDialog &d) { return d.FDialog == dialog; }),
                   FDialogs.end());
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    const QEvent::Type t = event->type();
    if (IsPointerInput(t))
      // A click reaches the window (QWindow) before its widget: both must pass for
      // the dialog's own buttons.
      return !IsDialogPart(watched);
    if (t == QEvent::Close && watched->isWidgetType() && IsDialogPart(watched)) {
      // The dialog's close button cancels; the dialog stays until the work has stopped.
      CancelInnermost();
      event->ignore();
      return true;
    }
    if ((t != QEvent::KeyPress && t != QEvent::KeyRelease && t != QEvent::ShortcutOverride) || !watched->isWidgetType())
      return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_Escape && !FDialogs.empty()) {
      // Whichever window the window manager gave the focus, Esc means the dialog.
      if (t == QEvent::KeyPress)
        CancelInnermost();
      event->accept();
      return true;
    }
    if (key->key() == Qt::Key_Escape)
      return false;
    // Taken here, a key goes no further up: each is held once.
    if (t != QEvent::ShortcutOverride)
      FHeld.push_back({std::make_unique<QKeyEvent>(t, key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                                                   ushort(key->count())),
                       IsDialogPart(watched) ? nullptr : static_cast<QWidget *>(watched)});
    if (t == QEvent::ShortcutOverride)
      event->accept(); // no menu shortcut runs meanwhile either
    return true;
  }

private:
  static bool IsPointerInput(QEvent::Type t) {
    switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::ContextMenu:
      return true;
    default:
      return false;
    }
  }
  // Whether o is a progress dialog, one of its widgets or its window.
  bool IsDialogPart(const QObject *o) const {
    for (const TDialog &d : FDialogs) {
      if (o->isWidgetType() ? static_cast<const QWidget *>(o)->window() == d.FDialog
                            : o == d.FDialog->windowHandle())
        return true;
    }
    return false;
  }
  void CancelInnermost() {
    if (!FDialogs.empty())
      FDialogs.back().FCancel();
  }
  struct THeld {
    std::unique_ptr<QKeyEvent> FEvent;
    QPointer<QWidget> FReceiver; // null: typed at a progress dialog
  };
  struct TDialog {
    QWidget *FDialog;
    std::function<void()> FCancel;
  };
  QPointer<QWidget> FWindow;
  QPointer<QWidget> FTarget;
  std::vector<THeld> FHeld;
  std::vector<TDialog> FDialogs;
};

} // namespace

int SetProgressDialogDelay(int ms) { return ShowAfterMs.exchange(ms); }

int QuickWorkMs(int ms) { return QuickWorkHolds.load() ? ms : 0; }

bool SetQuickWorkHolds(bool on) { return QuickWorkHolds.exchange(on); }

bool IsLongWorkRunning() { return LongWork.load() > 0; }

void RunWithProgress(QWidget *window, const QString &label, const std::function<void(TProgress &)> &job,
                     const std::function<void(TProgress &)> &step) {
  // Only the outermost work holds keys; nested work is part of it.
  std::unique_ptr<TInputHold> hold = LongWork.load() == 0 ? std::make_unique<TInputHold>(window) : nullptr;
  if (hold)
    ActiveHold = hold.get();
  const std::shared_ptr<void> unhold(nullptr, [owner = hold.get()](void *) {
    if (owner)
      ActiveHold = nullptr;
  });
  const TLongWork busy;
  TProgress progress;
  std::exception_ptr error;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::thread worker([&] {
    try {
      job(progress);
    } catch (...) {
      error = std::current_exception();
    }
    {
      const std::lock_guard<std::mutex> lock(mutex);
      done = true;
    }
    finished.notify_all();
  });
  auto isDone = [&] {
    const std::lock_guard<std::mutex> lock(mutex);
    return done;
  };
  auto waitFor = [&](int ms) {
    std::unique_lock<std::mutex> lock(mutex);
    finished.wait_for(lock, std::chrono::milliseconds(ms), [&] { return done; });
    return done;
  };
  // Waits for the job for about ms, doing the window thread's share meanwhile.
  auto work = [&](int ms) {
    if (!step)
      return waitFor(ms);
    QElapsedTimer t;
    t.start();
    while (!isDone() && t.elapsed() < ms)
      step(progress);
    return isDone();
  };

  // A short job ends before anything needs repainting.
  QElapsedTimer elapsed;
  elapsed.start();
  if (!work(std::min(QuickWorkMs(60), ShowAfterMs.load()))) {
    // Paint and run timers, but hold input back: nothing may change the documents now.
    while (!isDone() && elapsed.elapsed() < ShowAfterMs) {
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
      work(10);
    }
    if (!isDone()) {
      QProgressDialog dialog(window);
      if (ActiveHold)
        ActiveHold->AddDialog(&dialog, [&progress] {
          if (progress.IsCancellable())
            progress.Cancel();
        });
      const std::shared_ptr<void> forget(nullptr, [&dialog](void *) {
        if (ActiveHold)
          ActiveHold->RemoveDialog(&dialog);
      });
      // The held input does what modality would, and keeps the keys.
      dialog.setWindowModality(ActiveHold ? Qt::NonModal : Qt::ApplicationModal);
      dialog.setWindowTitle(QApplication::applicationDisplayName());
      dialog.setLabelText(label);
      dialog.setRange(0, 1000);
      dialog.setAutoClose(false);
      dialog.setAutoReset(false);
      dialog.setMinimumDuration(0);
      dialog.setMinimumWidth(420);
      QPushButton *cancel = new QPushButton(QObject::tr("Cancel"), &dialog);
      dialog.setCancelButton(cancel); // the dialog owns it from here
      QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [&progress] { progress.Cancel(); });
      QEventLoop loop;
      QTimer poll;
      QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (isDone()) {
          loop.quit();
          return;
        }
        cancel->setEnabled(progress.IsCancellable() && !progress.IsCancelled());
        if (!progress.IsCancelled())
          dialog.setValue(progress.Permille());
      });
      poll.start(30);
      QTimer stepper; // runs whenever no event waits
      if (step) {
        QObject::connect(&stepper, &QTimer::timeout, &loop, [&] {
          if (!isDone())
            step(progress);
        });
        stepper.start(0);
      }
      dialog.setValue(progress.Permille());
      dialog.show();
      dialog.activateWindow();
      if (!isDone())
        loop.exec();
    }
  }
  worker.join();
  if (error)
    std::rethrow_exception(error);
  if (hold)
    hold->Release();
}
