#pragma once
// Text drawing with the system's text-format flags, as the picture controls use them.
#include <QString>
#include <QTextOption>

class QFontMetrics;
class QPainter;

// Edges as the system gives them: left and top inclusive, right and bottom exclusive.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;

  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool Contains(int X, int Y) const { return X >= Left && X < Right && Y >= Top && Y < Bottom; }
  bool operator==(const TRect &) const = default;
};

inline constexpr unsigned DT_LEFT = 0x0;
inline constexpr unsigned DT_CENTER = 0x1;
inline constexpr unsigned DT_RIGHT = 0x2;
inline constexpr unsigned DT_VCENTER = 0x4;
inline constexpr unsigned DT_SINGLELINE = 0x20;
inline constexpr unsigned DT_EXPANDTABS = 0x40;
inline constexpr unsigned DT_RTLREADING = 0x20000;

// Mirrors the horizontal flag for right-to-left alignment (centred text stays centred) and
// adds right-to-left reading when asked.
unsigned BiDiTextFlags(unsigned Flags, bool RightToLeftAlignment, bool RightToLeftReading);

// How the flags translate into a Qt text layout. Vertical centring applies to single-line
// text only; without DT_EXPANDTABS a tab is not expanded.
QTextOption TextDrawOption(unsigned Flags, const QFontMetrics &Metrics);

// The text as it is laid out: with DT_SINGLELINE line breaks do not break the line.
QString TextDrawText(const QString &Text, unsigned Flags);

// Draws Text into R with the painter's font and pen, clipped to R.
void DrawText(QPainter &Canvas, const QString &Text, const TRect &R, unsigned Flags);
