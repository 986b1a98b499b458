#pragma once
// For the store's tests: the long lines as the store finds them.
#include <QStringList>

#include "TextStore.h"

// The lines from line on longer than n, as the store finds them (NextLongLine, then each
// place measured); each line as "line:length".
inline QStringList LongLines(const TTextStore &s, TTextPos line, TTextPos n) {
  QStringList found;
  for (TTextPos p = s.LineStart(line); p < s.Length();) {
    p = s.NextLongLine(p, s.Length(), n);
    if (p >= s.Length())
      break;
    const TTextPos l = s.LineOf(p), start = s.LineStart(l), length = s.LineLength(l);
    if (length > n)
      found << QStringLiteral("%1:%2").arg(l).arg(length);
    p = start + length + 1;
  }
  return found;
}
