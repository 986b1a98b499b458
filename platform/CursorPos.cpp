/*
 * Routes cursor reads through one replaceable callback, with Qt as the fallback.
 */
#include "CursorPos.h"

#include <QCursor>

namespace {
// Built on first use, so static initialisers may call it.
std::function<QPoint()> &CursorPosSource() {
  static std::function<QPoint()> source;
  return source;
}
} // namespace

QPoint GetCursorPos() {
  const auto &source = CursorPosSource();
  return source ? source() : QCursor::pos();
}

void SetCursorPosSource(std::function<QPoint()> Source) { CursorPosSource() = std::move(Source); }
