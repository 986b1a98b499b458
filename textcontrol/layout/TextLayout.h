#pragma once
// Where the text of a store goes on screen, worked out only for what shows.
//
// A long line is cut into segments of about SegmentChars units, at places
// where cutting changes nothing (after a space between left-to-right text,
// else at a character's edge), and only what shows is shaped, so a line of
// millions of characters costs what a screenful costs. Text never meets text
// at an estimate:
// - without wrap the segments under the window are shaped as one piece; only
//   where that piece starts in the line is estimated from the characters'
//   advances, and put on a tab stop so that tab stops count from the line's start.
// - with wrap a segment starts where the previous one's last row starts, so
//   the rows come out as if the whole line were wrapped; the scroll unit is a
//   segment (a line shorter than a segment is one unit). That chain is followed
//   a few segments back at most: further, a segment's cut is taken as a row
//   start, which may end the row before it early.
// A row is as high as the font's line spacing, or as the tallest glyphs
// shaped in it when they need more; rows not shaped yet take the former.
//
// No widget here: a view gives the font, the width to wrap at and the device
// to shape for, tells of every change of the text, and asks for rows, places
// and caret stops.
#include <QFont>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "TextStore.h"

class QPaintDevice;
class QTextLayout;

class TTextLayout {
public:
  explicit TTextLayout(const TTextStore &store);
  ~TTextLayout();
  TTextLayout(const TTextLayout &) = delete;
  TTextLayout &operator=(const TTextLayout &) = delete;

  // Units a segment holds at most; tests make it small so that short lines have
  // many segments. Returns the size it replaces.
  static int SetSegmentChars(int chars);
  static int SegmentChars();
  // Segments of a line of that length.
  static TTextPos SegmentCount(TTextPos length);

  void SetFont(const QFont &font);
  const QFont &Font() const { return FFont; }
  void SetPaintDevice(QPaintDevice *device) { FDevice = device; }
  void SetWrap(bool wrap);
  bool Wrap() const { return FWrap; }
  // The width of the text: rows wrap at it, and the rows of a right-to-left
  // line end at its right edge (without wrap, when the line fits in it).
  void SetWrapWidth(qreal width);
  // What a view shows of its lines without wrap, in line x: long lines are shaped
  // as one piece across it.
  void SetVisibleX(qreal left, qreal right);
  // Text an input method is composing, shown at pos; empty for none.
  void SetPreedit(TTextPos pos, const QString &text, int cursor);
  bool HasPreedit() const { return !FPreedit.isEmpty(); }
  int PreeditCursor() const { return FPreeditCursor; }
  // Called when the widest line measured so far grows (a view's scroll range follows).
  std::function<void()> FOnWidthGrown;

  // The text changed: from, units removed, units added, line count before.
  void Changed(TTextPos from, TTextPos removed, TTextPos added, TTextPos linesBefore);
  // The whole text is new.
  void Reset();
  // Forgets every shaped layout (font, preedit or wrap width changed).
  void Invalidate();
  // Forgets shaped layouts once too many units are kept.
  void Trim();

  int RowHeight() const;
  TTextPos SegmentsOf(TTextPos line) const;
  TTextPos SegmentStart(TTextPos line, TTextPos seg) const; // offset in the line
  int SegmentLength(TTextPos line, TTextPos seg) const;
  // What is shaped together: a layout of the line's text from FStart (offset in
  // the line), drawn at FX in the line. With wrap a segment's piece; its rows
  // shown are [0, RowsOf), the last one of a segment that is not the line's
  // last belongs to the next. Without wrap the piece holding the segment
  // (the window shown, or the segment alone), one row.
  struct TPiece {
    QTextLayout *FLayout = nullptr;
    TTextPos FStart = 0;
    qreal FX = 0;
  };
  TPiece PieceOf(TTextPos line, TTextPos seg) const;
  // Without wrap: the piece under x (the shown one when x shows).
  TPiece PieceAtX(TTextPos line, qreal x) const;
  // Without wrap: estimated x where the segment starts in its line (its right
  // edge in a right-to-left line, which lies from 0 to its width).
  qreal SegmentX(TTextPos line, TTextPos seg) const;
  TTextPos SegmentAtX(TTextPos line, qreal x) const;  // without wrap: the segment under x, by that estimate
  int RowsOf(TTextPos line, TTextPos seg) const;
  // Height and y (in its piece) of a row; without wrap row 0 of the line.
  int RowHeightOf(TTextPos line, TTextPos seg, int row) const;
  // A line reads right to left (its first strong character does).
  bool IsRightToLeft(TTextPos line) const;
  // Right edge of the widest line shaped so far, and the width the lines not
  // yet shaped are estimated at.
  qreal MaxWidth() const { return FMaxWidth; }
  qreal EstimatedWidth() const;

  // Where the caret of pos is: line, segment, the row in the segment, x.
  struct TPlace {
    TTextPos FLine = 0, FSeg = 0;
    int FRow = 0;
    qreal FX = 0;
  };
  TPlace PlaceOf(TTextPos pos) const;
  // Moves a place by rows; false at either end.
  bool StepRow(TPlace &p, int rows) const;
  // The position nearest x in p's row.
  TTextPos PositionInRow(const TPlace &p, qreal x) const;
  // The row's first and last caret positions (the end before the space a wrapped row broke at).
  TTextPos RowStart(const TPlace &p) const;
  TTextPos RowEnd(const TPlace &p) const;

  // Caret stops.
  TTextPos NextCursorPos(TTextPos pos) const;
  TTextPos PrevCursorPos(TTextPos pos) const;

  // Vertical scroll units.
  TTextPos UnitOf(TTextPos line, TTextPos seg) const;
  void UnitToLine(TTextPos unit, TTextPos &line, TTextPos &seg) const;
  TTextPos UnitCount() const;

  struct TRow {
    TTextPos FLine = 0;
    TTextPos FSeg = -1; // -1: the whole line (without wrap)
    int FRow = 0;
    int FY = 0;
    int FHeight = 0;
  };
  // The rows from (topUnit, topRow) on, the first at y = top, until height.
  std::vector<TRow> Rows(TTextPos topUnit, int topRow, int top, int height) const;

  // For the tests: the long-line index kept across edits is the lines longer
  // than a segment, found line by line, and every kept layout shows the text
  // it stands for.
  bool CheckCaches() const;
  // For the tests: where segment seg (> 0) of a line is cut, looked for in the
  // whole stretch at once (what CutOf finds reading a short stretch first).
  TTextPos PlainCutOf(TTextPos line, TTextPos seg) const { return FindCut(line, seg, false); }
  // For the tests: a piece whose later rows hold a tab is laid out a second time
  // with its runs split where those rows start whether or not a tab missed its
  // stop (the plain rule the layout follows only where one did).
  void SetPlainTabRows(bool plain) {
    FPlainTabRows = plain;
    Invalidate();
  }
  // For the tests: units of text shaped and kept now (what a step cost).
  qsizetype ShapedUnits() const;

private:
  struct TLongLine {
    TTextPos FLine;
    TTextPos FSegments;
  };
  // Appends the long lines of [pos, pos + len), which ends at a line's end and starts at a
  // line's start, or after at most run units of its line (those lines are not in out). Gives
  // at most how many units the line through pos + len has before it.
  qint64 ScanLongLines(TTextPos pos, TTextPos len, std::vector<TLongLine> &out, qint64 run = 0) const;
  // Where segment seg (> 0) of a line is cut without wrap, and where the piece of
  // the segment before ends with wrap.
  TTextPos CutOf(TTextPos line, TTextPos seg) const;
  // The cut looked for from its place; nearFirst reads a short stretch first.
  TTextPos FindCut(TTextPos line, TTextPos seg, bool nearFirst) const;
  // Without wrap: estimated x of segment seg's start from the line's start, in
  // reading order; seg == SegmentsOf gives the line's width.
  qreal ReadingX(TTextPos line, TTextPos seg) const;
  // A new layout of [start, end) of the line.
  std::unique_ptr<QTextLayout> Shape(TTextPos line, TTextPos start, TTextPos end) const;
  // Forgets what was worked out for a line from offset on.
  void ForgetFrom(TTextPos line, TTextPos offset);

  const TTextStore &FStore;
  QFont FFont;
  QPaintDevice *FDevice = nullptr;
  bool FWrap = false;
  qreal FWrapWidth = 10;
  qreal FLeft = 0, FRight = 0;
  QString FPreedit;
  TTextPos FPreeditPos = -1;
  int FPreeditCursor = 0;
  // Lines longer than a segment, sorted, with their segment counts.
  std::vector<TLongLine> FLongLines;
  // At most how many units the last line has, when that is known without reading it; -1
  // when not. A file joining the text adds at its end, a block at a time: its last line is
  // then scanned on from this bound instead of from where it starts, which would read it.
  qint64 FTailRun = -1;
  mutable std::unique_ptr<struct TLayoutCache> FCache;
  mutable qreal FMaxWidth = 0;
  bool FPlainTabRows = false;
};
