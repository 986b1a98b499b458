#pragma once
// The screen cursor position as polling code reads it. Tests supply their own source,
// because offscreen platforms have no real pointer to ask.
#include <QPoint>
#include <functional>

QPoint GetCursorPos();

// An empty source restores the system's cursor position.
void SetCursorPosSource(std::function<QPoint()> Source);
