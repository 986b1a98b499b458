#include "TextLayout.h"

#include <QFontMetricsF>
#include <QMetaObject>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <climits>
#include <cmath>
#include <deque>
#include <unordered_map>

#include "TextStore.h"

namespace {

int GSegmentChars = 4096;

constexpr qsizetype MaxCachedUnits = qsizetype(1) << 21;
constexpr qreal TabStop = 80;
// With wrap, how many segments before the one asked the rows are chained from.
constexpr int WrapLookBack = 4;
// Units read on either side of where a cut is looked for.
constexpr int CutContext = 8;
// How much of a long line is measured at most to place a segment far along it; before that,
// the segments are placed by the average advance. Many screens wide, and few enough cuts
// to look for when the caret jumps on along a line still growing (a segment's cut is
// looked for over the text around it: 4M units of a line without spaces held the window
// 0.2 s at each Page Down).
constexpr TTextPos MeasuredUnits = TTextPos(1) << 18;
// How far from a cut a strong letter is looked for, and how far from its place a
// cut is looked for first.
constexpr int StrongReach = 64;
constexpr int NearCut = 64;

bool IsLow(QChar c) { return c.isLowSurrogate(); }

// Direction of a strong character: 1 left to right, -1 right to left, 0 neither.
int Strong(QChar c) {
  switch (c.direction()) {
  case QChar::DirL:
  case QChar::DirLRE:
  case QChar::DirLRO:
  case QChar::DirLRI:
    return 1;
  case QChar::DirR:
  case QChar::DirAL:
  case QChar::DirRLE:
  case QChar::DirRLO:
  case QChar::DirRLI:
    return -1;
  default:
    return 0;
  }
}

// A row is as high as the font's line spacing, or as its glyphs when they need more.
int HeightOf(const QTextLine &tl, int rowHeight) { return std::max(rowHeight, int(std::ceil(tl.height()))); }

// A tab of a row of left-to-right text ends off a tab stop counted from the
// row's start; true too when the row holds text read right to left, where
// the x a tab is measured from is not its x on screen.
bool TabMissesStop(const QTextLine &tl, QStringView units) {
  for (const QChar c : units)
    if (Strong(c) < 0 || c.direction() == QChar::DirAN || c.direction() == QChar::DirFSI)
      return true;
  for (qsizetype i = units.indexOf(u'\t'); i >= 0; i = units.indexOf(u'\t', i + 1)) {
    const qreal x = tl.cursorToX(tl.textStart() + int(i) + 1) - tl.x();
    if (std::abs(x - std::round(x / TabStop) * TabStop) > 0.05)
      return true;
  }
  return false;
}

} // namespace

// Values per segment of a long line. Paged, not one array: a line of billions of units has
// millions of segments, and an array that grows with it (a file of one line being counted)
// would be copied whole each time it outgrew its room, with both copies held meanwhile.
template <typename T> using TPerSegment = std::deque<T>;

// Where the segments of a long line start without wrap, in reading order from
// the line's start (FX[SegmentsOf] is the line's width): FX[0, FKnown) known.
struct TSegmentOffsets {
  TPerSegment<qreal> FX;
  TTextPos FKnown = 0;
};

// A shaped piece: [FStart, FEnd) of its line, segments [first, FLast], drawn from FX.
struct TPieceEntry {
  std::unique_ptr<QTextLayout> FLayout;
  TTextPos FStart = 0, FEnd = 0, FLast = 0;
  qreal FX = 0;
  qreal FLeft = 0, FRight = 0; // without wrap, where its text lies in the line
};

// A piece's key: its line and first segment.
struct TPieceKey {
  TTextPos FLine, FSeg;
  bool operator==(const TPieceKey &) const = default;
};
struct TPieceKeyHash {
  std::size_t operator()(const TPieceKey &k) const { return std::hash<quint64>()(quint64(k.FLine) * 1000003u + quint64(k.FSeg)); }
};

// Pieces shaped lately, and what is worked out for long lines.
struct TLayoutCache {
  std::unordered_map<TPieceKey, TPieceEntry, TPieceKeyHash> FLayouts;
  qsizetype FUnits = 0;
  std::vector<float> FAdvance; // per unit of the basic plane; < 0 not yet measured
  std::unordered_map<TTextPos, TSegmentOffsets> FOffsets; // of long lines
  std::unordered_map<TTextPos, TPerSegment<TTextPos>> FCuts;   // of long lines, by segment; < 0 not yet found
  std::unordered_map<TTextPos, TPerSegment<TTextPos>> FStarts; // with wrap, of long lines: where segments start; < 0 not yet known
  std::unordered_map<TTextPos, bool> FRightToLeft;
  void Clear() {
    FLayouts.clear();
    FUnits = 0;
    FOffsets.clear();
    FCuts.clear();
    FStarts.clear();
    FRightToLeft.clear();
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

TTextPos TTextLayout::SegmentCount(TTextPos length) {
  return std::max<TTextPos>(1, (length + SegmentChars() - 1) / SegmentChars());
}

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
  if (FWrap) {
    Invalidate();
  } else {
    // Right-to-left lines that fit are aligned to it: only the shaped pieces go.
    FCache->FLayouts.clear();
    FCache->FUnits = 0;
  }
}

void TTextLayout::SetPreedit(TTextPos pos, const QString &text, int cursor) {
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
  FTailRun = ScanLongLines(0, FStore.Length(), FLongLines);
  Invalidate();
}

void TTextLayout::Changed(TTextPos from, TTextPos removed, TTextPos added, TTextPos linesBefore) {
  const TTextPos firstLine = FStore.LineOf(from);
  const TTextPos newLast = FStore.LineOf(from + added);
  const TTextPos delta = FStore.LineCount() - linesBefore;
  const TTextPos oldLast = newLast - delta;
  // Long lines: those the change replaced go, the later ones move, the new ones are measured.
  std::vector<TLongLine> kept;
  kept.reserve(FLongLines.size() + 1);
  for (const TLongLine &l : FLongLines) {
    if (l.FLine < firstLine)
      kept.push_back(l);
  }
  // Added at the end (so to the last line) of a last line known to be short (so not among
  // the long ones).
  const bool last = newLast == FStore.LineCount() - 1;
  if (removed == 0 && from + added == FStore.Length() && FTailRun >= 0 && FTailRun <= SegmentChars()) {
    FTailRun = ScanLongLines(from, added, kept, FTailRun);
  } else {
    const TTextPos start = FStore.LineStart(firstLine);
    const qint64 tail = ScanLongLines(start, FStore.LineStart(newLast) + FStore.LineLength(newLast) - start, kept);
    // A change that leaves the last line alone leaves its bound as it was.
    if (last)
      FTailRun = tail;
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
    const TTextPos line = it->first.FLine;
    if (line >= firstLine && line <= newLast) {
      FCache->FUnits -= it->second.FEnd - it->second.FStart;
      it = layouts.erase(it);
    } else {
      ++it;
    }
  }
  // Only a line with something worked out for it has something to forget: a change over
  // many lines (Replace All) visits those, not every line it spans.
  std::vector<TTextPos> lines;
  const std::size_t known = FCache->FRightToLeft.size() + FCache->FCuts.size() + FCache->FStarts.size() +
                            FCache->FOffsets.size();
  if (std::size_t(newLast - firstLine) < known) {
    for (TTextPos line = firstLine; line <= newLast; ++line)
      lines.push_back(line);
  } else {
    auto collect = [&](const auto &map) {
      for (const auto &entry : map)
        if (entry.first >= firstLine && entry.first <= newLast)
          lines.push_back(entry.first);
    };
    collect(FCache->FRightToLeft);
    collect(FCache->FCuts);
    collect(FCache->FStarts);
    collect(FCache->FOffsets);
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  }
  for (const TTextPos line : lines)
    ForgetFrom(line, line == firstLine ? from - FStore.LineStart(line) : 0);
}

void TTextLayout::ForgetFrom(TTextPos line, TTextPos offset) {
  // A line whose direction the change turned is laid out again from its start.
  const auto dir = FCache->FRightToLeft.find(line);
  const int wasRightToLeft = dir == FCache->FRightToLeft.end() ? -1 : int(dir->second);
  FCache->FRightToLeft.erase(line);
  if (wasRightToLeft >= 0 && int(IsRightToLeft(line)) != wasRightToLeft)
    offset = 0;
  // What is worked out for the segments wholly before the change stays: typing in
  // a long line measures only what follows. A segment's start, and where it is
  // drawn, hold while the text its cut was looked for in (up to half a segment and
  // a few units past its place) is before the change.
  const int n = SegmentChars();
  const TTextPos keep = 1 + std::max<TTextPos>(-1, offset - CutContext - (n - 1) / 2 - 1) / n;
  const TTextPos segments = SegmentsOf(line);
  if (const auto it = FCache->FCuts.find(line); it != FCache->FCuts.end()) {
    TPerSegment<TTextPos> &cuts = it->second;
    cuts.resize(segments, -1);
    std::fill(cuts.begin() + std::min(keep, segments), cuts.end(), -1);
  }
  if (const auto it = FCache->FStarts.find(line); it != FCache->FStarts.end()) {
    TPerSegment<TTextPos> &starts = it->second;
    starts.resize(segments, -1);
    std::fill(starts.begin() + std::min(keep, segments), starts.end(), -1);
  }
  if (const auto it = FCache->FOffsets.find(line); it != FCache->FOffsets.end()) {
    TSegmentOffsets &o = it->second;
    o.FX.resize(segments + 1);
    o.FKnown = std::clamp<TTextPos>(std::min(o.FKnown, keep), 1, TTextPos(o.FX.size()));
  }
}

int TTextLayout::RowHeight() const { return std::max(1, QFontMetrics(FFont).lineSpacing()); }

TTextPos TTextLayout::SegmentsOf(TTextPos line) const { return SegmentCount(FStore.LineLength(line)); }

void TTextLayout::SetVisibleX(qreal left, qreal right) {
  FLeft = left;
  FRight = std::max(left, right);
}

bool TTextLayout::IsRightToLeft(TTextPos line) const {
  const auto it = FCache->FRightToLeft.find(line);
  if (it != FCache->FRightToLeft.end())
    return it->second;
  int dir = 0;
  FStore.Read(FStore.LineStart(line), FStore.LineLength(line), [&](QStringView piece) {
    for (QChar c : piece)
      if ((dir = Strong(c)) != 0)
        return false;
    return true;
  });
  return FCache->FRightToLeft[line] = dir < 0;
}

TTextPos TTextLayout::CutOf(TTextPos line, TTextPos seg) const {
  const TTextPos length = FStore.LineLength(line);
  if (seg <= 0)
    return 0;
  if (seg >= SegmentsOf(line))
    return length;
  TPerSegment<TTextPos> &cuts = FCache->FCuts[line];
  cuts.resize(SegmentsOf(line), -1);
  if (cuts[seg] < 0)
    cuts[seg] = FindCut(line, seg, true);
  return cuts[seg];
}

TTextPos TTextLayout::FindCut(TTextPos line, TTextPos seg, bool nearFirst) const {
  const TTextPos length = FStore.LineLength(line);
  // Looked for within half a segment of seg * SegmentChars, the nearest first, so
  // that the segments stay in order and their count follows from the length.
  const int n = SegmentChars();
  const TTextPos at = seg * n;
  const TTextPos lo = at - n / 2, hi = std::min<TTextPos>(length - 1, at + (n - 1) / 2);
  const int context = CutContext;
  // Most cuts are found a few units from their place: a short stretch is read
  // first, and the whole half segment on either side only when it has none. What
  // a candidate is judged by (its context and the strong letters within reach)
  // lies inside both, so both find the same cut.
  const TTextPos readLo = std::max<TTextPos>(0, lo - context), readHi = std::min(length, hi + context);
  TTextPos from = readLo;
  QString t;
  const auto ch = [&](TTextPos i) { return i >= from && i < from + t.size() ? t.at(i - from) : QChar(); };
  // The strong direction nearest i going by step, within reach; 0 for none.
  const auto strongFrom = [&](TTextPos i, int step) {
    for (int k = 0; k < StrongReach && i >= from && i < from + t.size(); ++k, i += step)
      if (const int d = Strong(ch(i)))
        return d;
    return 0;
  };
  // Never inside a cluster (a surrogate pair, a base with its marks, a joined
  // emoji, a space with an emoji modifier): caret stops would differ. Asked
  // only of the few places that pass the other tests, over the context around them.
  const auto boundary = [&](TTextPos p) {
    const TTextPos a = std::max(from, p - context), b = std::min(from + t.size(), p + context);
    QTextBoundaryFinder around(QTextBoundaryFinder::Grapheme, QStringView(t).mid(a - from, b - a).toString());
    around.setPosition(p - a);
    return around.isAtBoundary();
  };
  // Best after a space between text of the line's direction: shaping, kerning,
  // wrapping and the order of runs are the same on both sides as in the whole
  // line. In a right-to-left line before a letter of that direction: a caret
  // before digits there goes where the text before it ends.
  const int dir = IsRightToLeft(line) ? -1 : 1;
  const auto safe = [&](TTextPos p) {
    const QChar c = ch(p);
    return p > lo && p <= hi && ch(p - 1) == u' ' && c != u' ' && c != u'\t' && (dir > 0 || Strong(c) < 0) && strongFrom(p - 2, -1) * dir >= 0 &&
           strongFrom(p, 1) * dir >= 0 && boundary(p);
  };
  TTextPos cut = -1;
  for (const int radius : {nearFirst ? std::min(NearCut, n / 2) : n / 2, n / 2}) {
    from = std::max(readLo, at - radius - context - StrongReach);
    t = FStore.Text(FStore.LineStart(line) + from, std::min(readHi, at + radius + context + StrongReach) - from);
    for (TTextPos d = 0; d <= radius && cut < 0; ++d)
      cut = safe(at - d) ? at - d : safe(at + d) ? at + d : -1;
    if (cut >= 0 || radius >= n / 2)
      break;
  }
  // Else, in a right-to-left line, before a right-to-left letter that follows a
  // space or a letter that joins nothing (Hebrew): the runs keep their order and
  // no letter changes its form.
  for (TTextPos d = 0; dir < 0 && cut < 0 && d <= n / 2; ++d)
    for (const TTextPos p : {at - d, at + d})
      if (cut < 0 && p > lo && p <= hi && Strong(ch(p)) < 0 && (ch(p - 1) == u' ' || ch(p - 1).direction() == QChar::DirR) && boundary(p))
        cut = p;
  if (cut < 0) {
    // Else between two clusters; in a run of marks longer than half a segment,
    // where one ends, but never between the halves of a surrogate pair.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, t);
    finder.setPosition(at - from);
    if (!finder.isAtBoundary())
      finder.toPreviousBoundary();
    cut = finder.position() > lo - from ? from + finder.position() : at;
    if (ch(cut).isLowSurrogate() && ch(cut - 1).isHighSurrogate())
      ++cut;
  }
  return cut;
}

TTextPos TTextLayout::SegmentStart(TTextPos line, TTextPos seg) const {
  if (seg <= 0)
    return 0;
  if (!FWrap || SegmentsOf(line) == 1)
    return CutOf(line, seg);
  // With wrap a segment starts at the last row of the one before. The chain goes back
  // at most WrapLookBack segments: beyond, a segment's cut is taken as a row start, so
  // that a jump deep into a line of millions of units shapes a few segments, not all
  // before it. Such a start only decides where a window of rows begins (the row before
  // it may be short); from there on rows chain as in the whole line.
  TPerSegment<TTextPos> &starts = FCache->FStarts[line];
  starts.resize(SegmentsOf(line), -1);
  starts[0] = 0;
  if (starts[seg] >= 0)
    return starts[seg];
  TTextPos k = seg;
  while (k > 0 && starts[k] < 0 && seg - k < WrapLookBack)
    --k;
  if (starts[k] < 0)
    starts[k] = CutOf(line, k);
  for (++k; k <= seg; ++k) {
    const QTextLayout *before = PieceOf(line, k - 1).FLayout;
    const int count = before->lineCount();
    // A row longer than a segment is cut where the segment ends.
    starts[k] = count >= 2 ? starts[k - 1] + before->lineAt(count - 1).textStart() : CutOf(line, k);
  }
  return starts[seg];
}

// A segment is at most about one and a half SegmentChars long.
int TTextLayout::SegmentLength(TTextPos line, TTextPos seg) const {
  return int(CutOf(line, seg + 1) - SegmentStart(line, seg));
}

std::unique_ptr<QTextLayout> TTextLayout::Shape(TTextPos line, TTextPos start, TTextPos end) const {
  const TTextPos lineStart = FStore.LineStart(line);
  const QString text = FStore.Text(lineStart + start, end - start);
  const bool rightToLeft = IsRightToLeft(line);
  const int rowHeight = RowHeight();
  const qreal width = FWrap ? FWrapWidth : qreal(1 << 24);
  const auto layOut = [&](const QList<QTextLayout::FormatRange> &runs) {
    auto layout = std::make_unique<QTextLayout>(text, FFont, FDevice);
    QTextOption option;
    option.setWrapMode(FWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setTabStopDistance(TabStop);
    // A piece reads in its line's direction, whatever text it starts with; a
    // right-to-left line's rows end at the right edge of the wrap width.
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment(Qt::AlignAbsolute | (rightToLeft && FWrap ? Qt::AlignRight : Qt::AlignLeft));
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    if (!runs.isEmpty())
      layout->setFormats(runs);
    if (FPreeditPos >= lineStart + start && FPreeditPos <= lineStart + end && FStore.LineOf(FPreeditPos) == line)
      layout->setPreeditArea(int(FPreeditPos - lineStart - start), FPreedit);
    int y = 0;
    layout->beginLayout();
    for (;;) {
      QTextLine tl = layout->createLine();
      if (!tl.isValid())
        break;
      tl.setLeadingIncluded(true);
      tl.setPosition(QPointF(0, y));
      tl.setLineWidth(width);
      // Without wrap, a right-to-left line that fits the text width ends at its
      // right edge; a longer one starts at the left edge.
      if (!FWrap && rightToLeft && start == 0 && end == FStore.LineLength(line) && tl.naturalTextWidth() <= FWrapWidth)
        tl.setPosition(QPointF(FWrapWidth - tl.naturalTextWidth(), y));
      y += HeightOf(tl, rowHeight);
    }
    layout->endLayout();
    return layout;
  };
  auto layout = layOut({});
  // Qt counts a tab's column from the start of the run of text its row starts
  // inside of, by glyphs as if each were one unit: after an emoji sequence or a
  // letter with marks in that run the tab misses its stop. The run is split
  // where such a row starts, unless that moves a row (a split inside a word
  // undoes the kerning the row's end was measured with). That costs a second
  // layout, so it is done only when a tab missed its stop; where the first
  // layout cannot tell (text read right to left, an input method's text), for
  // every piece whose later rows hold a tab.
  QList<QTextLayout::FormatRange> runs;
  std::vector<int> rows{0};
  bool missed = FPlainTabRows || rightToLeft || !layout->preeditAreaText().isEmpty();
  const QString shaped = layout->text();
  for (int row = 1; row < layout->lineCount(); ++row) {
    const QTextLine tl = layout->lineAt(row);
    rows.push_back(tl.textStart());
    const QStringView units = QStringView(shaped).mid(tl.textStart(), tl.textLength());
    if (units.contains(u'\t')) {
      // Runs that do not overlap: each split costs an item, not a merge of formats.
      if (!runs.isEmpty())
        runs.back().length = tl.textStart() - runs.back().start;
      runs.append({tl.textStart(), int(shaped.size()) - tl.textStart(), QTextCharFormat()});
      missed = missed || TabMissesStop(tl, units);
    }
  }
  if (missed && !runs.isEmpty()) {
    auto split = layOut(runs);
    bool same = split->lineCount() == int(rows.size());
    for (int row = 0; same && row < split->lineCount(); ++row)
      same = split->lineAt(row).textStart() == rows[row];
    if (same)
      layout = std::move(split);
  }
  FCache->FUnits += end - start;
  return layout;
}

TTextLayout::TPiece TTextLayout::PieceOf(TTextPos line, TTextPos seg) const {
  const TTextPos segments = SegmentsOf(line);
  seg = std::clamp<TTextPos>(seg, 0, segments - 1);
  TTextPos first = seg, last = seg;
  bool shown = false;
  if (!FWrap && segments > 1) {
    // The window shown is one piece; a segment out of it is a piece of its own.
    // A right-to-left line's segments go leftward.
    const TTextPos atLeft = SegmentAtX(line, FLeft), atRight = SegmentAtX(line, FRight);
    const TTextPos shownFirst = std::min(atLeft, atRight);
    const auto it = FCache->FLayouts.find(TPieceKey{line, shownFirst});
    const TTextPos shownLast = std::max<TTextPos>(it != FCache->FLayouts.end() ? it->second.FLast : 0, std::max(atLeft, atRight));
    if (seg >= shownFirst && seg <= shownLast) {
      first = shownFirst;
      last = shownLast;
      shown = true;
    }
  }
  auto &layouts = FCache->FLayouts;
  const TPieceKey key{line, first};
  auto it = layouts.find(key);
  // A piece shaped for another window, or alone, may end before what shows now.
  const bool rightToLeft = !FWrap && IsRightToLeft(line);
  const auto endsShort = [&](const TPieceEntry &e) { return rightToLeft ? e.FLeft > FLeft : e.FRight < FRight; };
  if (it == layouts.end() || it->second.FLast < last || (shown && endsShort(it->second) && it->second.FLast + 1 < segments)) {
    if (it != layouts.end()) {
      FCache->FUnits -= it->second.FEnd - it->second.FStart;
      layouts.erase(it);
    }
    TPieceEntry e;
    e.FStart = SegmentStart(line, first);
    if (FWrap) {
      e.FEnd = CutOf(line, first + 1);
      e.FLayout = Shape(line, e.FStart, e.FEnd);
    } else {
      // The window's estimated start is put on a tab stop: tab stops, counted
      // from a layout's start, then fall where they would in the whole line. A
      // right-to-left line lies from 0 to its (estimated) width as the whole
      // line does, its start at the right: its tab stops count from there. The
      // window that holds its end is put at 0, where the whole line's end is
      // (an estimate may be far off there), and no window goes left of 0.
      const qreal start = first == 0 ? 0 : std::round(ReadingX(line, first) / TabStop) * TabStop;
      const qreal lineRight = rightToLeft ? ReadingX(line, segments) : 0;
      for (;;) {
        e.FEnd = CutOf(line, last + 1);
        e.FLayout = Shape(line, e.FStart, e.FEnd);
        const QTextLine tl = e.FLayout->lineAt(0);
        e.FX = !rightToLeft ? start : last + 1 >= segments ? 0 : std::max<qreal>(0, lineRight - start - tl.naturalTextWidth());
        e.FLeft = e.FX + tl.x();
        e.FRight = e.FLeft + tl.naturalTextWidth();
        // Estimates may fall short: the window grows until it fills what shows.
        if (!shown || !endsShort(e) || last + 1 >= segments)
          break;
        FCache->FUnits -= e.FEnd - e.FStart;
        const qreal missing = rightToLeft ? e.FLeft - FLeft : FRight - e.FRight;
        last = std::min(segments - 1, last + 1 + TTextPos(missing / std::max<qreal>(1, tl.naturalTextWidth() / qreal(last - first + 1))));
      }
      const qreal right = std::max(e.FRight, lineRight);
      if (right > FMaxWidth) {
        FMaxWidth = right;
        if (FOnWidthGrown)
          FOnWidthGrown();
      }
    }
    e.FLast = last;
    it = layouts.emplace(key, std::move(e)).first;
  }
  return {it->second.FLayout.get(), it->second.FStart, it->second.FX};
}

TTextLayout::TPiece TTextLayout::PieceAtX(TTextPos line, qreal x) const {
  return PieceOf(line, x >= FLeft && x <= FRight ? SegmentAtX(line, FLeft) : SegmentAtX(line, x));
}

qreal TTextLayout::SegmentX(TTextPos line, TTextPos seg) const {
  if (FWrap)
    return 0;
  return IsRightToLeft(line) && SegmentsOf(line) > 1 ? ReadingX(line, SegmentsOf(line)) - ReadingX(line, seg) : ReadingX(line, seg);
}

qreal TTextLayout::ReadingX(TTextPos line, TTextPos seg) const {
  if (seg == 0)
    return 0;
  // Where each segment of a long line starts, from the advances of its characters, worked
  // out only as far as asked: shaping the line would cost what the line costs, not what
  // the screen shows.
  TSegmentOffsets &o = FCache->FOffsets[line];
  if (o.FX.empty()) {
    o.FX.assign(SegmentsOf(line) + 1, 0);
    o.FKnown = 1;
  }
  seg = std::min(seg, TTextPos(o.FX.size()) - 1);
  if (seg < o.FKnown)
    return o.FX[seg];
  std::vector<float> &adv = FCache->FAdvance;
  if (adv.empty())
    adv.assign(0x10000, -1.0f);
  const QFontMetricsF fm(FFont);
  const TTextPos lineStart = FStore.LineStart(line);
  qreal x = o.FX[o.FKnown - 1];
  // Far along a line of millions of characters (End, Page Down on a file of one line), the
  // segments up to a stretch before seg are placed by the average advance: measuring them
  // would read the line up to there, gigabytes, while the window waits.
  if (const TTextPos near = seg - MeasuredUnits / SegmentChars(); near > o.FKnown - 1) {
    const qreal nominal = qreal(SegmentChars()) * fm.averageCharWidth();
    for (TTextPos s = o.FKnown - 1; s < near; ++s)
      o.FX[s + 1] = x += nominal;
    o.FKnown = near + 1;
  }
  for (TTextPos s = o.FKnown - 1; s < seg; ++s) {
    FStore.Read(lineStart + SegmentStart(line, s), SegmentLength(line, s), [&](QStringView piece) {
      for (QChar c : piece) {
        const char16_t u = c.unicode();
        float &a = adv[u];
        if (a < 0) {
          // Beyond the alphabets most text is in, advances are estimated: asking the
          // fonts costs about 10 us per character, and a line of random bytes holds
          // tens of thousands of different ones.
          a = c.isLowSurrogate() ? 0.0f
              : u < 0x0780       ? float(fm.horizontalAdvance(c))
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

TTextPos TTextLayout::SegmentAtX(TTextPos line, qreal x) const {
  const TTextPos segments = SegmentsOf(line);
  if (segments == 1)
    return 0;
  // Offsets are worked out from the line's start on; only as far as x needs. A
  // right-to-left line needs its width first: it starts at its right end.
  if (IsRightToLeft(line))
    x = ReadingX(line, segments) - x;
  ReadingX(line, 1);
  TSegmentOffsets &o = FCache->FOffsets[line];
  while (o.FKnown < segments && o.FX[o.FKnown - 1] <= x)
    ReadingX(line, std::min(segments - 1, o.FKnown + 63));
  TTextPos lo = 0, hi = std::min(segments, o.FKnown) - 1;
  while (lo < hi) {
    const TTextPos mid = (lo + hi + 1) / 2;
    if (o.FX[mid] <= x)
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

int TTextLayout::RowsOf(TTextPos line, TTextPos seg) const {
  if (!FWrap)
    return 1;
  const TPiece piece = PieceOf(line, seg);
  const int count = std::max(1, piece.FLayout->lineCount());
  // The last row of a segment is the next one's first when the next starts inside
  // this piece (it does unless it was taken at its cut, beyond the look-back).
  return seg + 1 < SegmentsOf(line) && count >= 2 && SegmentStart(line, seg + 1) < piece.FStart + piece.FLayout->text().size() ? count - 1 : count;
}

int TTextLayout::RowHeightOf(TTextPos line, TTextPos seg, int row) const {
  const QTextLayout *layout = FWrap ? PieceOf(line, seg).FLayout : PieceAtX(line, FLeft).FLayout;
  return HeightOf(layout->lineAt(std::clamp(FWrap ? row : 0, 0, layout->lineCount() - 1)), RowHeight());
}

qreal TTextLayout::EstimatedWidth() const {
  // Long lines are not measured ahead: their width is estimated until they are
  // (a right-to-left one's is measured once any of it shows).
  qreal width = FMaxWidth;
  if (FLongLines.empty())
    return width;
  // Font metrics once: a file of many long lines asks this after every block it adds.
  const qreal perSegment = SegmentChars() * QFontMetricsF(FFont).averageCharWidth();
  for (const TLongLine &l : FLongLines) {
    const auto o = FCache->FOffsets.find(l.FLine);
    const bool measured = o != FCache->FOffsets.end() && o->second.FKnown > l.FSegments && !FWrap;
    width = std::max(width, measured ? o->second.FX[l.FSegments] : qreal(l.FSegments) * perSegment);
  }
  return width;
}

qint64 TTextLayout::ScanLongLines(TTextPos pos, TTextPos len, std::vector<TLongLine> &out, qint64 run) const {
  // The store passes what cannot hold a long line (dense short lines a segment
  // at a time, blocks of a file by what their count told), and each place it
  // stops at is measured from the line index.
  const int seg = SegmentChars();
  const TTextPos end = pos + len;
  for (TTextPos p = pos; p < end;) {
    p = FStore.NextLongLine(p, end, seg, run);
    if (p >= end)
      return run;
    const TTextPos line = FStore.LineOf(p);
    const TTextPos start = FStore.LineStart(line);
    const TTextPos length = FStore.LineLength(line);
    if (length > seg)
      out.push_back({line, SegmentCount(length)});
    p = start + length + 1;
    // The next line from its start, or the one measured runs to the end.
    run = p > end ? length : 0;
  }
  return run;
}

bool TTextLayout::CheckCaches() const {
  // The rule: every line longer than a segment, found line by line.
  std::vector<TLongLine> rule;
  for (TTextPos line = 0; line < FStore.LineCount(); ++line)
    if (const TTextPos len = FStore.LineLength(line); len > SegmentChars())
      rule.push_back({line, SegmentCount(len)});
  if (rule.size() != FLongLines.size())
    return false;
  for (std::size_t i = 0; i < rule.size(); ++i)
    if (rule[i].FLine != FLongLines[i].FLine || rule[i].FSegments != FLongLines[i].FSegments)
      return false;
  // The bound on the last line holds.
  if (FTailRun >= 0 && FTailRun < FStore.LineLength(FStore.LineCount() - 1))
    return false;
  for (const auto &[key, e] : FCache->FLayouts) {
    const TTextPos line = key.FLine, seg = key.FSeg;
    if (line >= FStore.LineCount() || e.FLast >= SegmentsOf(line) || seg > e.FLast)
      return false;
    if (e.FLayout->text() != FStore.Text(FStore.LineStart(line) + e.FStart, e.FEnd - e.FStart))
      return false;
  }
  return true;
}

qsizetype TTextLayout::ShapedUnits() const { return FCache->FUnits; }

TTextPos TTextLayout::UnitOf(TTextPos line, TTextPos seg) const {
  if (!FWrap)
    return line;
  TTextPos extra = 0;
  for (const TLongLine &l : FLongLines) {
    if (l.FLine >= line)
      break;
    extra += l.FSegments - 1;
  }
  return line + extra + seg;
}

void TTextLayout::UnitToLine(TTextPos unit, TTextPos &line, TTextPos &seg) const {
  seg = 0;
  if (!FWrap) {
    line = std::clamp<TTextPos>(unit, 0, FStore.LineCount() - 1);
    return;
  }
  TTextPos extra = 0;
  for (const TLongLine &l : FLongLines) {
    const TTextPos first = l.FLine + extra;
    if (unit < first)
      break;
    if (unit < first + l.FSegments) {
      line = l.FLine;
      seg = unit - first;
      return;
    }
    extra += l.FSegments - 1;
  }
  line = std::clamp<TTextPos>(unit - extra, 0, FStore.LineCount() - 1);
}

TTextPos TTextLayout::UnitCount() const {
  const TTextPos last = FStore.LineCount() - 1;
  return FWrap ? UnitOf(last, 0) + SegmentsOf(last) : FStore.LineCount();
}

std::vector<TTextLayout::TRow> TTextLayout::Rows(TTextPos topUnit, int topRow, int top, int height) const {
  std::vector<TRow> rows;
  int y = top;
  if (!FWrap) {
    for (TTextPos line = topUnit; line < FStore.LineCount() && y < height; ++line) {
      const int h = RowHeightOf(line, 0, 0);
      rows.push_back({line, -1, 0, y, h});
      y += h;
    }
    return rows;
  }
  TTextPos line = 0, seg = 0;
  UnitToLine(topUnit, line, seg);
  int row = topRow;
  while (y < height && line < FStore.LineCount()) {
    const int n = RowsOf(line, seg);
    for (; row < n && y < height; ++row) {
      const int h = RowHeightOf(line, seg, row);
      rows.push_back({line, seg, row, y, h});
      y += h;
    }
    row = 0;
    if (++seg >= SegmentsOf(line)) {
      seg = 0;
      ++line;
    }
  }
  return rows;
}

TTextLayout::TPlace TTextLayout::PlaceOf(TTextPos pos) const {
  TPlace p;
  p.FLine = FStore.LineOf(pos);
  const TTextPos offset = pos - FStore.LineStart(p.FLine);
  const TTextPos segments = SegmentsOf(p.FLine);
  TTextPos seg = std::min(segments - 1, offset / SegmentChars() + 1);
  while (seg > 0 && SegmentStart(p.FLine, seg) > offset)
    --seg;
  if (FWrap && seg > 0 && offset == SegmentStart(p.FLine, seg)) {
    // A segment's start may end a row of the one before, as it would in the whole line.
    const TPiece before = PieceOf(p.FLine, seg - 1);
    const QTextLine tl = before.FLayout->lineForTextPosition(int(offset - before.FStart));
    if (tl.isValid() && tl.lineNumber() < RowsOf(p.FLine, seg - 1))
      --seg;
  }
  p.FSeg = seg;
  const TPiece piece = PieceOf(p.FLine, seg);
  int inPiece = int(offset - piece.FStart);
  if (!FPreedit.isEmpty() && pos == FPreeditPos)
    inPiece += FPreeditCursor;
  const QTextLine tl = piece.FLayout->lineForTextPosition(inPiece);
  p.FRow = tl.isValid() && FWrap ? tl.lineNumber() : 0;
  p.FX = (tl.isValid() ? tl.cursorToX(inPiece) : 0) + piece.FX;
  return p;
}

bool TTextLayout::StepRow(TPlace &p, int rows) const {
  if (!FWrap) {
    const TTextPos line = std::clamp<TTextPos>(p.FLine + rows, 0, FStore.LineCount() - 1);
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

TTextPos TTextLayout::PositionInRow(const TPlace &p, qreal x) const {
  const TPiece piece = FWrap ? PieceOf(p.FLine, p.FSeg) : PieceAtX(p.FLine, x);
  const int row = FWrap ? p.FRow : 0;
  const QTextLine tl = piece.FLayout->lineAt(std::clamp(row, 0, piece.FLayout->lineCount() - 1));
  int inPiece = tl.xToCursor(x - piece.FX);
  // Qt's answer may be stops away from x: next to some emoji sequences, in a
  // right-to-left row that wrapped (as if shifted by the space it broke at), and
  // where runs of both directions meet. From it, the stops of the row are followed
  // while they come nearer, each time looking a few stops on: stops next to each
  // other in the text need not be next to each other on screen.
  {
    const QTextLayout *layout = piece.FLayout;
    const auto off = [&](int c) { return std::abs(tl.cursorToX(c) + piece.FX - x); };
    const auto inRow = [&](int c) { return c >= tl.textStart() && c <= tl.textStart() + tl.textLength(); };
    constexpr int Reach = 64; // the letters of a run of the other direction
    for (bool nearer = true; nearer;) {
      nearer = false;
      int best = inPiece;
      for (const bool forward : {false, true}) {
        int c = inPiece;
        for (int k = 0; k < Reach; ++k) {
          const int next = forward ? layout->nextCursorPosition(c) : layout->previousCursorPosition(c);
          if (next == c || !inRow(next))
            break;
          c = next;
          if (off(c) < off(best) - 0.01)
            best = c;
        }
      }
      nearer = best != inPiece;
      inPiece = best;
    }
  }
  // A wrapped row's end is the next row's start; the caret stays on the row it was put on.
  if (FWrap && row + 1 < piece.FLayout->lineCount() && inPiece >= tl.textStart() + tl.textLength() && tl.textLength() > 0)
    inPiece = tl.textStart() + tl.textLength() - 1;
  return FStore.LineStart(p.FLine) + piece.FStart + inPiece;
}

TTextPos TTextLayout::RowStart(const TPlace &p) const {
  const TTextPos lineStart = FStore.LineStart(p.FLine);
  if (!FWrap)
    return lineStart;
  const TPiece piece = PieceOf(p.FLine, p.FSeg);
  return lineStart + piece.FStart + piece.FLayout->lineAt(p.FRow).textStart();
}

TTextPos TTextLayout::RowEnd(const TPlace &p) const {
  const TTextPos lineStart = FStore.LineStart(p.FLine);
  if (!FWrap)
    return lineStart + FStore.LineLength(p.FLine);
  const TPiece piece = PieceOf(p.FLine, p.FSeg);
  const QTextLine tl = piece.FLayout->lineAt(p.FRow);
  const TTextPos base = lineStart + piece.FStart;
  TTextPos end = base + tl.textStart() + tl.textLength();
  if (p.FRow + 1 < piece.FLayout->lineCount() && end > base + tl.textStart())
    --end; // before the space the row wrapped at
  return end;
}

TTextPos TTextLayout::NextCursorPos(TTextPos pos) const {
  if (pos >= FStore.Length())
    return pos;
  if (FStore.At(pos) == QLatin1Char('\n'))
    return pos + 1;
  const TPlace p = PlaceOf(pos);
  const TPiece piece = PieceOf(p.FLine, p.FSeg);
  const TTextPos base = FStore.LineStart(p.FLine) + piece.FStart;
  const int next = piece.FLayout->nextCursorPosition(int(pos - base));
  return next > pos - base ? base + next : pos + 1;
}

TTextPos TTextLayout::PrevCursorPos(TTextPos pos) const {
  if (pos <= 0)
    return 0;
  if (FStore.At(pos - 1) == QLatin1Char('\n'))
    return pos - 1;
  const TPlace p = PlaceOf(pos);
  TPiece piece = PieceOf(p.FLine, p.FSeg);
  TTextPos base = FStore.LineStart(p.FLine) + piece.FStart;
  if (pos == base && p.FSeg > 0) {
    // A piece's first position: the stop before it is in the piece before.
    piece = PieceOf(p.FLine, p.FSeg - 1);
    base = FStore.LineStart(p.FLine) + piece.FStart;
  }
  if (pos == base)
    return pos - 1 - (pos >= 2 && IsLow(FStore.At(pos - 1)) && FStore.At(pos - 2).isHighSurrogate() ? 1 : 0);
  return base + piece.FLayout->previousCursorPosition(int(pos - base));
}
