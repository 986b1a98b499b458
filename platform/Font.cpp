#include "Font.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPalette>

QColor ColorToQColor(TColor c) {
  if (c < 0) {
    // System colours follow the desktop's palette; the ones a text control uses are the
    // window text (8) and the button text (18); every other index falls back to text.
    const QPalette pal = QGuiApplication::palette();
    switch (c & 0xFF) {
    case 5: return pal.color(QPalette::Base);
    case 15: return pal.color(QPalette::Button);
    case 18: return pal.color(QPalette::ButtonText);
    default: return pal.color(QPalette::WindowText);
    }
  }
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

TColor QColorToColor(const QColor &c) {
  return TColor(c.red() | (c.green() << 8) | (c.blue() << 16));
}

QFont TFont::ToQFont() const {
  QFont f(FName);
  if (FSize > 0)
    f.setPointSize(FSize);
  f.setBold(FBold);
  f.setItalic(FItalic);
  f.setUnderline(FUnderline);
  f.setStrikeOut(FStrikeOut);
  return f;
}

QColor TFont::ToQColor() const { return ColorToQColor(FColor); }

void TFont::AssignQFont(const QFont &f) {
  FName = f.family();
  FSize = f.pointSize() > 0 ? f.pointSize() : FSize;
  FBold = f.bold();
  FItalic = f.italic();
  FUnderline = f.underline();
  FStrikeOut = f.strikeOut();
}
