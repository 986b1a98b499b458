#pragma once
// A text past 2^32 units and 2^31 lines, without the memory for it: its blocks are made on
// demand from a pattern, so every count a store, a document or a view gives can be told from
// the pattern. Tests that use it set TTextStore::SetMaxChunkChars(KBlock), so that each block
// is one chunk appended without reading it.
#include <QString>
#include <memory>

#include "TextSource.h"
#include "TextStore.h"

constexpr TTextPos KTwo31 = TTextPos(1) << 31;
constexpr TTextPos KTwo32 = TTextPos(1) << 32;

// Units of each block: the store's default chunk size, so each block is one chunk appended
// without reading it.
constexpr int KBlock = 65536;
// Blocks: 65540 of them make 2^32 + 2^18 units. Even blocks are all line breaks (so that the
// lines pass 2^31), odd ones lines of text naming their block and line, and the last one a
// single line with no break.
constexpr qint64 KBlocks = 65540;
constexpr int KTextLine = 63; // units of a line of an odd block, without its break
constexpr int KTextLines = KBlock / (KTextLine + 1);

enum class TKind { Breaks, Lines, Run };

inline TKind KindOf(qint64 block) {
  if (block == KBlocks - 1)
    return TKind::Run;
  return block % 2 == 0 ? TKind::Breaks : TKind::Lines;
}

inline QString MakeBlock(qint64 block) {
  switch (KindOf(block)) {
  case TKind::Breaks:
    return QString(KBlock, QLatin1Char('\n'));
  case TKind::Run:
    return QString(KBlock, QLatin1Char('y'));
  case TKind::Lines:
    break;
  }
  QString text;
  text.reserve(KBlock);
  for (int j = 0; j < KTextLines; ++j)
    text += QStringLiteral("b%1 l%2 w.rd").arg(block).arg(j).leftJustified(KTextLine, QLatin1Char('x')) + QLatin1Char('\n');
  return text;
}

inline int LinesIn(qint64 block) {
  switch (KindOf(block)) {
  case TKind::Breaks:
    return KBlock;
  case TKind::Lines:
    return KTextLines;
  case TKind::Run:
    break;
  }
  return 0;
}

// Line breaks in blocks [0, block).
inline TTextPos LinesBefore(qint64 block) {
  const qint64 even = (block + 1) / 2, odd = block / 2 - (block > KBlocks - 1 ? 1 : 0);
  return even * KBlock + odd * KTextLines;
}

// The pattern as a file's text: blocks made when asked, their runs known without them.
class TPatternSource : public TTextSource {
public:
  QString BlockText(qint64 block) const override {
    ++FReads;
    return MakeBlock(block);
  }
  QString Failed() const override { return {}; }
  bool BlockRuns(qint64 block, TTextRuns &runs) const override {
    runs = Runs(block);
    return true;
  }
  static TTextRuns Runs(qint64 block) {
    switch (KindOf(block)) {
    case TKind::Breaks:
      return {0, 0, 0};
    case TKind::Lines:
      return {KTextLine, KTextLine, 0};
    case TKind::Run:
      break;
    }
    return {KBlock, 0, KBlock};
  }
  mutable int FReads = 0;
};

inline TTextPiece Block(const std::shared_ptr<TPatternSource> &source, qint64 block) {
  return TTextPiece(source, block, 0, KBlock, LinesIn(block));
}

// The rule over the pattern, block by block: plain scans of the blocks' text.
inline QString PatternText(TTextPos pos, TTextPos len) {
  QString s;
  while (len > 0) {
    const qint64 block = pos / KBlock;
    const int offset = int(pos % KBlock);
    const int n = int(std::min<TTextPos>(KBlock - offset, len));
    s += MakeBlock(block).mid(offset, n);
    pos += n;
    len -= n;
  }
  return s;
}

inline TTextPos PatternLineOf(TTextPos pos) {
  const qint64 block = pos / KBlock;
  const int offset = int(pos % KBlock);
  return LinesBefore(block) + (offset ? MakeBlock(block).left(offset).count(QLatin1Char('\n')) : 0);
}

inline TTextPos PatternLineStart(TTextPos line) {
  if (line <= 0)
    return 0;
  // The block that holds the line-th break.
  qint64 lo = 0, hi = KBlocks - 1;
  while (lo < hi) {
    const qint64 mid = (lo + hi) / 2;
    if (LinesBefore(mid + 1) >= line)
      hi = mid;
    else
      lo = mid + 1;
  }
  const QString text = MakeBlock(lo);
  qsizetype at = -1;
  for (TTextPos k = line - LinesBefore(lo); k > 0; --k)
    at = text.indexOf(QLatin1Char('\n'), at + 1);
  return lo * KBlock + at + 1;
}

inline TTextPos PatternLineLength(TTextPos line) {
  const TTextPos start = PatternLineStart(line);
  const TTextPos end = line + 1 < LinesBefore(KBlocks) + 1 ? PatternLineStart(line + 1) - 1 : KBlocks * KBlock;
  return end - start;
}
