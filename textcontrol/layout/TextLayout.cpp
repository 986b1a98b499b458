#include "TextLayout.h"

#include <QFontMetricsF>
#include <QMetaObject>
#include <QTextLayout>
#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_map>

#include "TextStore.h"

namespace {

int GSegmentChars = 4096;

constexpr qsizetype MaxCachedUnits = qsizetype(1) << 21;
constexpr qreal TabStop = 80;

bool IsLow(QChar c) { return c.isLowSurrogate(); }

} // namespace

// Where the segments of a long line start without wrap: FX[0, FKnown) known.
struct TSegmentOffsets {
  std::vector<qreal> FX;
  int FKnown = 0;
};

// Layouts of the segments shaped lately, and what the x positions of long
// lines are estimated from.
struct TLayoutCache {
  std::unordered_map<quint64, std::unique_ptr<QTextLayout>> FLayouts;
  qsizetype FUnits = 0;
  std::vector<float> FAdvance; // per unit of the basic plane; < 0 not yet measured
  std::unordered_map<int, TSegmentOffsets> FOffsets; // of long lines
  static quint64 Key(int line, int seg) { return (quint64(quint32(line)) << 32) | quint32(seg); }
  void Clear() {
    FLayouts.clear();
    FUnits = 0;
    FOffsets.clear();
  }
};

TTextLayout::TTextLayout(const TTextStore &store) : FStore(store), FCache(std::make_unique<TLayoutCache>()) {}

TTextLayout::~TTextLayout() = default;

int TTextLayout::SetSegmentChars(int chars) {
  const int old = GSegmentChars;
  GSegmentChars = std::max(2, chars);
  return old;
}

int TTextLayout::SegmentChars() { return GSegmentChars; }

int TTextLayout::SegmentCount(int length) { return std::max(1, (length + SegmentChars() - 1) / SegmentChars()); }

void TTextLayout::SetFont(const QFont &font) {
  FFont = font;
  FCache->Clear();
  FCache->FAdvance.clear();
  FMaxWidth = 0;
}

void TTextLayout::SetWrap(bool wrap) {
  if (wrap == FWrap)
    return;
  FWrap = wrap;
  Invalidate();
}

void TTextLayout::SetWrapWidth(qreal width) {
  width = std::max<qreal>(10, width);
  if (width == FWrapWidth)
    return;
  FWrapWidth = width;
  if (FWrap)
    Invalidate();
}

void TTextLayout::SetPreedit(int pos, const QString &text, int cursor) {
  if (text.isEmpty() && FPreedit.isEmpty())
    return;
  FPreedit = text;
  FPreeditPos = text.isEmpty() ? -1 : pos;
  FPreeditCursor = cursor;
  Invalidate();
}

void TTextLayout::Invalidate() { FCache->Clear(); }

void TTextLayout::Trim() {
  if (FCache->FUnits > MaxCachedUnits)
    FCache->Clear();
}

void TTextLayout::Reset() {
  FMaxWidth = 0;
  FLongLines.clear();
  ScanLongLines(0, FStore.Length(), FLongLines);
  Invalidate();
}

void TTextLayout::Changed(int from, int /*removed*/, int added, int linesBefore) {
  const int firstLine = FStore.LineOf(from);
  const int newLast = FStore.LineOf(from + added);
  const int delta = FStore.LineCount() - linesBefore;
  const int oldLast = newLast - delta;
  // Long lines: those the change replaced go, the later ones move, the new ones are measured.
  std::vector<TLongLine> kept;
  kept.reserve(FLongLines.size() + 1);
  for (const TLongLine &l : FLongLines) {
    if (l.FLine < firstLine)
      kept.push_back(l);
  }
  {
    const int start = FStore.LineStart(firstLine);
    ScanLongLines(start, FStore.LineStart(newLast) + FStore.LineLength(newLast) - start, kept);
  }
  for (const TLongLine &l : FLongLines) {
    if (l.FLine > oldLast)
      kept.push_back({l.FLine + delta, l.FSegments});
  }
  FLongLines = std::move(kept);
  if (delta != 0) {
    Invalidate();
    return;
  }
  // Lines keep their numbers: only the changed ones are shaped again.
  auto &layouts = FCache->FLayouts;
  for (auto it = layouts.begin(); it != layouts.end();) {
    const int line = int(it->first >> 32);
    if (line >= firstLine && line <= newLast) {
      FCache->FUnits -= it->second->text().size();
      it = layouts.erase(it);
    } else {
      ++it;
    }
  }
  for (int line = firstLine; line <= newLast; ++line) {
    const auto it = FCache->FOffsets.find(line);
    if (it == FCache->FOffsets.end())
      continue;
    // Segments wholly before the change keep their text, so the offsets up to
    // the changed one stay: typing in a long line measures only what follows.
    TSegmentOffsets &o = it->second;
    const int keep = line == firstLine ? 1 + (from - FStore.LineStart(line)) / SegmentChars() : 1;
    o.FX.resize(SegmentsOf(line));
    o.FKnown = std::clamp(std::min(o.FKnown, keep), 1, int(o.FX.size()));
  }
}

int TTextLayout::RowHeight() const { return std::max(1, QFontMetrics(FFont).lineSpacing()); }

int TTextLayout::SegmentsOf(int line) const { return SegmentCount(FStore.LineLength(line)); }

int TTextLayout::SegmentStart(int line, int seg) const {
  if (seg == 0)
    return 0;
  int start = seg * SegmentChars();
  const int at = FStore.LineStart(line) + start;
  // A segment never starts between the halves of a surrogate pair.
  if (at < FStore.Length() && IsLow(FStore.At(at)) && FStore.At(at - 1).isHighSurrogate())
    ++start;
  return std::min(start, FStore.LineLength(line));
}

int TTextLayout::SegmentLength(int line, int seg) const {
  const int end = seg + 1 < SegmentsOf(line) ? SegmentStart(line, seg + 1) : FStore.LineLength(line);
  return end - SegmentStart(line, seg);
}

QTextLayout *TTextLayout::LayoutOf(int line, int seg) const {
  const quint64 key = TLayoutCache::Key(line, seg);
  const auto it = FCache->FLayouts.find(key);
  if (it != FCache->FLayouts.end())
    return it->second.get();
  const int segStart = SegmentStart(line, seg);
  const int start = FStore.LineStart(line) + segStart;
  const int len = SegmentLength(line, seg);
  auto layout = std::make_unique<QTextLayout>(FStore.Text(start, len), FFont, FDevice);
  QTextOption option;
  option.setWrapMode(FWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  option.setTabStopDistance(TabStop);
  layout->setTextOption(option);
  layout->setCacheEnabled(true);
  if (FPreeditPos >= start && FPreeditPos <= start + len && FStore.LineOf(FPreeditPos) == line)
    layout->setPreeditArea(FPreeditPos - start, FPreedit);
  const int rowHeight = RowHeight();
  const qreal width = FWrap ? FWrapWidth : qreal(1 << 24);
  layout->beginLayout();
  for (int row = 0;; ++row) {
    QTextLine tl = layout->createLine();
    if (!tl.isValid())
      break;
    tl.setLineWidth(width);
    tl.setPosition(QPointF(0, row * rowHeight));
  }
  layout->endLayout();
  if (!FWrap) {
    const qreal right = SegmentX(line, seg) + layout->lineAt(0).naturalTextWidth();
    if (right > FMaxWidth) {
      FMaxWidth = right;
      if (FOnWidthGrown)
        FOnWidthGrown();
    }
  }
  FCache->FUnits += len;
  QTextLayout *result = layout.get();
  FCache->FLayouts.emplace(key, std::move(layout));
  return result;
}

qreal TTextLayout::SegmentX(int line, int seg) const {
  if (seg == 0 || FWrap)
    return 0;
  // Where each segment of a long line starts, from the advances of its characters, worked
  // out only as far as asked: shaping the line would cost what the line costs, not what
  // the screen shows.
  TSegmentOffsets &o = FCache->FOffsets[line];
  if (o.FX.empty()) {
    o.FX.assign(SegmentsOf(line), 0);
    o.FKnown = 1;
  }
  seg = std::min(seg, int(o.FX.size()) - 1);
  if (seg < o.FKnown)
    return o.FX[seg];
  std::vector<float> &adv = FCache->FAdvance;
  if (adv.empty())
    adv.assign(0x10000, -1.0f);
  const QFontMetricsF fm(FFont);
  const int lineStart = FStore.LineStart(line);
  qreal x = o.FX[o.FKnown - 1];
  for (int s = o.FKnown - 1; s < seg; ++s) {
    FStore.Read(lineStart + SegmentStart(line, s), SegmentLength(line, s), [&](QStringView piece) {
      for (QChar c : piece) {
        const char16_t u = c.unicode();
        float &a = adv[u];
        if (a < 0) {
          // Beyond the alphabets most text is in, advances are estimated: asking the
          // fonts costs about 10 us per character, and a line of random bytes holds
          // tens of thousands of different ones.
          a = c.isLowSurrogate() ? 0.0f
              : u < 0x0530       ? float(fm.horizontalAdvance(c))
                                 : float((u >= 0x1100 ? 2 : 1) * fm.averageCharWidth());
        }
        x = u == '\t' ? (std::floor(x / TabStop) + 1) * TabStop : x + a;
      }
      return true;
    });
    o.FX[s + 1] = x;
  }
  o.FKnown = seg + 1;
  return x;
}

int TTextLayout::SegmentAtX(int line, qreal x) const {
  const int segments = SegmentsOf(line);
  if (segments == 1)
    return 0;
  // Offsets are worked out from the line's start on; only as far as x needs.
  SegmentX(line, 1);
  TSegmentOffsets &o = FCache->FOffsets[line];
  while (o.FKnown < segments && o.FX[o.FKnown - 1] <= x)
    SegmentX(line, std::min(segments - 1, o.FKnown + 63));
  int lo = 0, hi = o.FKnown - 1;
  while (lo < hi) {
    const int mid = (lo + hi + 1) / 2;
    if (o.FX[mid] <= x)
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

int TTextLayout::RowsOf(int line, int seg) const {
  if (!FWrap)
    return 1;
  return std::max(1, LayoutOf(line, seg)->lineCount());
}

qreal TTextLayout::EstimatedWidth() const {
  // Long lines are not measured ahead: their width is estimated until they are.
  qreal width = FMaxWidth;
  for (const TLongLine &l : FLongLines)
    width = std::max(width, qreal(l.FSegments) * SegmentChars() * QFontMetricsF(FFont).averageCharWidth());
  return width;
}

void TTextLayout::ScanLongLines(int pos, int len, std::vector<TLongLine> &out) const {
  // A line is long when no break follows its start within a segment's length:
  // one look back from there finds the last break of the stretch, so dense
  // short lines are passed a segment at a time, and a long line's end comes
  // from the store's line index.
  const int seg = SegmentChars();
  const int end = pos + len;
  for (int p = pos; p < end;) {
    int lastBreak = -1, offset = p;
    FStore.Read(p, std::min(end, p + seg + 1) - p, [&](QStringView piece) {
      if (const qsizetype i = piece.lastIndexOf(u'\n'); i >= 0)
        lastBreak = offset + int(i);
      offset += int(piece.size());
      return true;
    });
    if (lastBreak >= 0) {
      p = lastBreak + 1;
      continue;
    }
    const int line = FStore.LineOf(p);
    const int length = FStore.LineLength(line);
    if (length > seg)
      out.push_back({line, SegmentCount(length)});
    p += length + 1;
  }
}

bool TTextLayout::CheckCaches() const {
  // The rule: every line longer than a segment, found line by line.
  std::vector<TLongLine> rule;
  for (int line = 0; line < FStore.LineCount(); ++line)
    if (const int len = FStore.LineLength(line); len > SegmentChars())
      rule.push_back({line, SegmentCount(len)});
  if (rule.size() != FLongLines.size())
    return false;
  for (std::size_t i = 0; i < rule.size(); ++i)
    if (rule[i].FLine != FLongLines[i].FLine || rule[i].FSegments != FLongLines[i].FSegments)
      return false;
  for (const auto &[key, layout] : FCache->FLayouts) {
    const int line = int(key >> 32), seg = int(key & 0xffffffffu);
    if (line >= FStore.LineCount() || seg >= SegmentsOf(line))
      return false;
    if (layout->text() != FStore.Text(FStore.LineStart(line) + SegmentStart(line, seg), SegmentLength(line, seg)))
      return false;
  }
  return true;
}

int TTextLayout::UnitOf(int line, int seg) const {
  if (!FWrap)
    return line;
  int extra = 0;
  for (const TLongLine &l : FLongLines) {
    if (l.FLine >= line)
      break;
    extra += l.FSegments - 1;
  }
  return line + extra + seg;
}

void TTextLayout::UnitToLine(int unit, int &line, int &seg) const {
  seg = 0;
  if (!FWrap) {
    line = std::clamp(unit, 0, FStore.LineCount() - 1);
    return;
  }
  int extra = 0;
  for (const TLongLine &l : FLongLines) {
    const int first = l.FLine + extra;
    if (unit < first)
      break;
    if (unit < first + l.FSegments) {
      line = l.FLine;
      seg = unit - first;
      return;
    }
    extra += l.FSegments - 1;
  }
  line = std::clamp(unit - extra, 0, FStore.LineCount() - 1);
}

int TTextLayout::UnitCount() const {
  const int last = FStore.LineCount() - 1;
  return FWrap ? UnitOf(last, 0) + SegmentsOf(last) : FStore.LineCount();
}

std::vector<TTextLayout::TRow> TTextLayout::Rows(int topUnit, int topRow, int top, int height) const {
  std::vector<TRow> rows;
  const int rowHeight = RowHeight();
  int y = top;
  if (!FWrap) {
    for (int line = topUnit; line < FStore.LineCount() && y < height; ++line, y += rowHeight)
      rows.push_back({line, -1, 0, y});
    return rows;
  }
  int line = 0, seg = 0;
  UnitToLine(topUnit, line, seg);
  int row = topRow;
  while (y < height && line < FStore.LineCount()) {
    const int n = RowsOf(line, seg);
    for (; row < n && y < height; ++row, y += rowHeight)
      rows.push_back({line, seg, row, y});
    row = 0;
    if (++seg >= SegmentsOf(line)) {
      seg = 0;
      ++line;
    }
  }
  return rows;
}

TTextLayout::TPlace TTextLayout::PlaceOf(int pos) const {
  TPlace p;
  p.FLine = FStore.LineOf(pos);
  const int offset = pos - FStore.LineStart(p.FLine);
  const int segments = SegmentsOf(p.FLine);
  int seg = std::min(segments - 1, offset / SegmentChars());
  while (seg > 0 && SegmentStart(p.FLine, seg) > offset)
    --seg;
  p.FSeg = seg;
  QTextLayout *layout = LayoutOf(p.FLine, seg);
  int inSeg = offset - SegmentStart(p.FLine, seg);
  if (!FPreedit.isEmpty() && pos == FPreeditPos)
    inSeg += FPreeditCursor;
  const QTextLine tl = layout->lineForTextPosition(inSeg);
  p.FRow = tl.isValid() ? tl.lineNumber() : 0;
  p.FX = (tl.isValid() ? tl.cursorToX(inSeg) : 0) + SegmentX(p.FLine, seg);
  return p;
}

bool TTextLayout::StepRow(TPlace &p, int rows) const {
  if (!FWrap) {
    const int line = std::clamp(p.FLine + rows, 0, FStore.LineCount() - 1);
    const bool moved = line != p.FLine;
    p.FLine = line;
    p.FSeg = 0;
    p.FRow = 0;
    return moved;
  }
  bool moved = false;
  for (; rows > 0; --rows) {
    if (p.FRow + 1 < RowsOf(p.FLine, p.FSeg)) {
      ++p.FRow;
    } else if (p.FSeg + 1 < SegmentsOf(p.FLine)) {
      ++p.FSeg;
      p.FRow = 0;
    } else if (p.FLine + 1 < FStore.LineCount()) {
      ++p.FLine;
      p.FSeg = 0;
      p.FRow = 0;
    } else {
      return moved;
    }
    moved = true;
  }
  for (; rows < 0; ++rows) {
    if (p.FRow > 0) {
      --p.FRow;
    } else if (p.FSeg > 0) {
      --p.FSeg;
      p.FRow = RowsOf(p.FLine, p.FSeg) - 1;
    } else if (p.FLine > 0) {
      --p.FLine;
      p.FSeg = SegmentsOf(p.FLine) - 1;
      p.FRow = RowsOf(p.FLine, p.FSeg) - 1;
    } else {
      return moved;
    }
    moved = true;
  }
  return moved;
}

int TTextLayout::PositionInRow(const TPlace &p, qreal x) const {
  int seg = p.FSeg;
  int row = p.FRow;
  if (!FWrap) {
    seg = SegmentAtX(p.FLine, x + 1); // a caret drawn at a segment's start is found there
    row = 0;
  }
  QTextLayout *layout = LayoutOf(p.FLine, seg);
  const QTextLine tl = layout->lineAt(std::clamp(row, 0, layout->lineCount() - 1));
  int inSeg = tl.xToCursor(x - SegmentX(p.FLine, seg));
  // A wrapped row's end is the next row's start; the caret stays on the row it was put on.
  if (FWrap && row + 1 < layout->lineCount() && inSeg >= tl.textStart() + tl.textLength() && tl.textLength() > 0)
    inSeg = tl.textStart() + tl.textLength() - 1;
  return FStore.LineStart(p.FLine) + SegmentStart(p.FLine, seg) + inSeg;
}

int TTextLayout::RowStart(const TPlace &p) const {
  const int lineStart = FStore.LineStart(p.FLine);
  if (!FWrap)
    return lineStart;
  return lineStart + SegmentStart(p.FLine, p.FSeg) + LayoutOf(p.FLine, p.FSeg)->lineAt(p.FRow).textStart();
}

int TTextLayout::RowEnd(const TPlace &p) const {
  const int lineStart = FStore.LineStart(p.FLine);
  if (!FWrap)
    return lineStart + FStore.LineLength(p.FLine);
  QTextLayout *layout = LayoutOf(p.FLine, p.FSeg);
  const QTextLine tl = layout->lineAt(p.FRow);
  const int base = lineStart + SegmentStart(p.FLine, p.FSeg);
  int end = base + tl.textStart() + tl.textLength();
  if (p.FRow + 1 < layout->lineCount() && end > base + tl.textStart())
    --end; // before the space the row wrapped at
  return end;
}

int TTextLayout::NextCursorPos(int pos) const {
  if (pos >= FStore.Length())
    return pos;
  if (FStore.At(pos) == QLatin1Char('\n'))
    return pos + 1;
  const TPlace p = PlaceOf(pos);
  QTextLayout *layout = LayoutOf(p.FLine, p.FSeg);
  const int base = FStore.LineStart(p.FLine) + SegmentStart(p.FLine, p.FSeg);
  const int next = layout->nextCursorPosition(pos - base);
  return next > pos - base ? base + next : pos + 1;
}

int TTextLayout::PrevCursorPos(int pos) const {
  if (pos <= 0)
    return 0;
  if (FStore.At(pos - 1) == QLatin1Char('\n'))
    return pos - 1;
  const TPlace p = PlaceOf(pos);
  QTextLayout *layout = LayoutOf(p.FLine, p.FSeg);
  const int base = FStore.LineStart(p.FLine) + SegmentStart(p.FLine, p.FSeg);
  if (pos == base)
    return pos - 1 - (pos >= 2 && IsLow(FStore.At(pos - 1)) && FStore.At(pos - 2).isHighSurrogate() ? 1 : 0);
  return base + layout->previousCursorPosition(pos - base);
}
