#pragma once
// The program's end from outside: SIGTERM, SIGINT and SIGHUP reach the window's thread as
// an ordinary event, since nothing but a write to a pipe is safe in a signal handler.
#include <functional>

class QObject;
class QGuiApplication;

// handler runs on context's thread, from the event loop, once per signal received.
void WatchTerminationSignals(QObject *context, std::function<void()> handler);
// The signals and the session's end both end the program keeping unsaved work.
void EndKeepingUnsavedWorkOnRequest(QGuiApplication *app);
