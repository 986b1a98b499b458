#include "ynxPublic.h"

#include <QCoreApplication>

namespace {
AnsiString GAppPath; // worked out once, on the first call
}

AnsiString GetAppPath() {
  if (!GAppPath.empty())
    return GAppPath;
  // Without an application object there is no executable path to go by; the current
  // directory stands in, and nothing is cached so that a later call can do better.
  if (!QCoreApplication::instance())
    return "./";
  QString dir = QCoreApplication::applicationDirPath();
  if (dir.isEmpty())
    return "./";
  if (!dir.endsWith(QLatin1Char('/')))
    dir += QLatin1Char('/');
  GAppPath = FileNameFromQString(dir);
  return GAppPath;
}
