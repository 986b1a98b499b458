/*
 * Maps the system's text-format bits onto Qt drawing: DrawText passes the string through
 * TextDrawText, takes the layout from TextDrawOption and paints inside a clip. It does not call
 * BiDiTextFlags, so any mirroring must already be in the flags it gets.
 */
#include "TextDraw.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRectF>

unsigned BiDiTextFlags(unsigned Flags, bool RightToLeftAlignment, bool RightToLeftReading) {
  if (RightToLeftAlignment) {
    // DT_LEFT is 0, so left means neither other bit is set: 0x2 becomes 0x0, 0x0 becomes 0x2 and
    // 0x1 stays.
    if (Flags & DT_RIGHT)
      Flags &= ~DT_RIGHT;
    else if (!(Flags & DT_CENTER))
      Flags |= DT_RIGHT;
  }
  if (RightToLeftReading)
    Flags |= DT_RTLREADING;
  return Flags;
}

QTextOption TextDrawOption(unsigned Flags, const QFontMetrics &Metrics) {
  // Keeps left and right physical. Without it Qt would swap them for right-to-left text and upset
  // the mirroring done by BiDiTextFlags.
  Qt::Alignment align = Qt::AlignAbsolute;
  if (Flags & DT_CENTER)
    align |= Qt::AlignHCenter;
  else if (Flags & DT_RIGHT)
    align |= Qt::AlignRight;
  else
    align |= Qt::AlignLeft;
  align |= (Flags & DT_SINGLELINE) && (Flags & DT_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop;

  QTextOption option(align);
  option.setWrapMode(QTextOption::NoWrap);
  option.setTextDirection(Flags & DT_RTLREADING ? Qt::RightToLeft : Qt::LeftToRight);
  // The system's tab stops: every eight average character widths.
  if (Flags & DT_EXPANDTABS)
    option.setTabStopDistance(8.0 * Metrics.averageCharWidth());
  return option;
}

QString TextDrawText(const QString &Text, unsigned Flags) {
  QString text = Text;
  if (Flags & DT_SINGLELINE) {
    // The pair goes first, so "\r\n" becomes one space and not two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar &c : text)
      if (c == u'\r' || c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
        c = u' ';
  } else {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
  }
  if (!(Flags & DT_EXPANDTABS))
    text.replace(u'\t', u' ');
  return text;
}

void DrawText(QPainter &Canvas, const QString &Text, const TRect &R, unsigned Flags) {
  if (Text.isEmpty() || R.Width() <= 0 || R.Height() <= 0)
    return;
  const QRectF rect(R.Left, R.Top, R.Width(), R.Height());
  Canvas.save();
  Canvas.setClipRect(rect, Qt::IntersectClip);
  Canvas.drawText(rect, TextDrawText(Text, Flags), TextDrawOption(Flags, Canvas.fontMetrics()));
  Canvas.restore();
}
