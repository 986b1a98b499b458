#pragma once
// A font as the programs describe it: face, size in points, colour, style, character set.
#include <QString>
#include <cstdint>

class QColor;
class QFont;

// Colour value: red in the lowest byte, then green, then blue; the top bit set names a
// system colour (its low byte is the system colour's index).
using TColor = int32_t;

QColor ColorToQColor(TColor c);
TColor QColorToColor(const QColor &c);

struct TFont {
  QString FName = QStringLiteral("Sans Serif");
  int FSize = 8; // points
  TColor FColor = 0;
  bool FBold = false;
  bool FItalic = false;
  bool FUnderline = false;
  bool FStrikeOut = false;
  int FCharset = 1; // the default character set

  QFont ToQFont() const;
  QColor ToQColor() const;
  // Takes face, size and style from a QFont; colour and character set stay as they are.
  void AssignQFont(const QFont &f);
  bool operator==(const TFont &) const = default;
};
