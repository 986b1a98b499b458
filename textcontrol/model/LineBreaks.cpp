/*
 * Copies a text in one pass, writing a single '\n' for each line break it meets.
 */
#include "LineBreaks.h"

QString NormalizeBreaks(const QString &text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    const char16_t u = c.unicode();
    if (u == '\r') {
      // Skips the LF of a pair, so CR LF gives one '\n' and CR CR two.
      if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
        ++i;
      out += QLatin1Char('\n');
    } else if (IsParagraphBreak(u)) {
      out += QLatin1Char('\n');
    } else {
      out += c;
    }
  }
  return out;
}
