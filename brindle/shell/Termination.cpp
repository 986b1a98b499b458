/*
 * Turns termination signals and the session's end into a call of EndKeepingUnsavedWork. The signal
 * handler only writes a byte to a pipe; a notifier on the read end then runs the real work from
 * the event loop.
 */
#include "Termination.h"

#include <QGuiApplication>
#include <QObject>
#include <QSessionManager>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "Recovery.h"

namespace {

// The pipe's write end, for the signal handler: the one thing it may touch.
volatile std::sig_atomic_t GTerminationFd = -1;

void OnTerminationSignal(int signal) {
  // The interrupted code may be about to read errno, which write can change.
  const int saved = errno;
  const char byte = char(signal);
  if (GTerminationFd >= 0)
    [[maybe_unused]] const ssize_t n = ::write(GTerminationFd, &byte, 1);
  errno = saved;
}

} // namespace

void WatchTerminationSignals(QObject *context, std::function<void()> handler) {
  int fds[2];
  // Non-blocking mode keeps a full pipe from stalling the signal handler and lets the draining
  // loop below end once the pipe is empty.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  GTerminationFd = fds[1];
  auto *notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, context);
  QObject::connect(notifier, &QSocketNotifier::activated, context, [fd = fds[0], handler = std::move(handler)] {
    char bytes[16];
    // Signals that pile up before this runs are drained together and lead to one handler call.
    while (::read(fd, bytes, sizeof bytes) > 0) {
    }
    handler();
  });
  struct sigaction sa {};
  sa.sa_handler = OnTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (const int sig : {SIGTERM, SIGINT, SIGHUP})
    ::sigaction(sig, &sa, nullptr);
}

void EndKeepingUnsavedWorkOnRequest(QGuiApplication *app) {
  WatchTerminationSignals(app, EndKeepingUnsavedWork);
  QObject::connect(app, &QGuiApplication::commitDataRequest, app,
                   [](QSessionManager &) { EndKeepingUnsavedWork(); });
}
