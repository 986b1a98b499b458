#include "TextStore.h"

#include "TextSource.h"

#include <bit>
#include <climits>
#include <cstdint>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Chunks may end inside a surrogate pair: a chunk edge is a storage detail, so whoever reads
// pieces (Read, Take) and needs whole characters joins the edges itself.

namespace {

int GMaxChunkChars = 65536;

// A chunk at most this long is merged into a neighbour, so that the chunks of a text stay
// more than a quarter full whatever the edits were.
int SmallChunk() { return GMaxChunkChars / 4; }

#if defined(__SSE2__)
// One bit a unit: bit k is set where p[k] is '\n'.
unsigned BreakMask16(const QChar *p) {
  const __m128i nl = _mm_set1_epi16('\n');
  const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), nl);
  const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8)), nl);
  return unsigned(_mm_movemask_epi8(_mm_packs_epi16(a, b)));
}
#endif

// '\n' in [p, p + n). Counting is what every line look-up and every adopted piece costs, so it
// compares sixteen units a step where the processor allows.
int CountBreaks(const QChar *p, qsizetype n) {
  qsizetype i = 0;
  qint64 count = 0;
#if defined(__SSE2__)
  const __m128i nl = _mm_set1_epi16('\n');
  const __m128i zero = _mm_setzero_si128();
  __m128i total = zero;
  while (i + 16 <= n) {
    // Byte counters: each gains at most one a step, so they are summed before 255 steps.
    __m128i acc = zero;
    for (int steps = 0; steps < 255 && i + 16 <= n; ++steps, i += 16) {
      const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i)), nl);
      const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 8)), nl);
      acc = _mm_sub_epi8(acc, _mm_packs_epi16(a, b));
    }
    total = _mm_add_epi64(total, _mm_sad_epu8(acc, zero));
  }
  alignas(16) std::uint64_t halves[2];
  _mm_store_si128(reinterpret_cast<__m128i *>(halves), total);
  count = qint64(halves[0] + halves[1]);
#endif
  for (; i < n; ++i)
    count += p[i] == u'\n';
  return int(count);
}

int CountBreaks(QStringView s) { return CountBreaks(s.data(), s.size()); }

#if defined(__SSE2__)
constexpr qsizetype KBlock = 512;
#endif

// Index of the k-th '\n' (from 1) in [p, p + n), counted from the start; the caller knows
// there are at least k.
qsizetype NthBreak(const QChar *p, qsizetype n, int k) {
  qsizetype i = 0;
#if defined(__SSE2__)
  // Whole blocks are counted, which is cheaper than looking at each break.
  for (int found; i + KBlock <= n && (found = CountBreaks(p + i, KBlock)) < k; i += KBlock)
    k -= found;
  for (; i + 16 <= n; i += 16) {
    unsigned mask = BreakMask16(p + i);
    if (!mask)
      continue;
    const int found = std::popcount(mask);
    if (found < k) {
      k -= found;
      continue;
    }
    while (--k > 0)
      mask &= mask - 1;
    return i + std::countr_zero(mask);
  }
#endif
  for (; i < n; ++i)
    if (p[i] == u'\n' && --k == 0)
      return i;
  return n;
}

// Index of the k-th '\n' (from 1) in [p, p + n), counted back from the end.
qsizetype NthBreakFromEnd(const QChar *p, qsizetype n, int k) {
  qsizetype j = n;
#if defined(__SSE2__)
  for (int found; j >= KBlock && (found = CountBreaks(p + j - KBlock, KBlock)) < k; j -= KBlock)
    k -= found;
  for (; j >= 16; j -= 16) {
    unsigned mask = BreakMask16(p + j - 16);
    if (!mask)
      continue;
    const int found = std::popcount(mask);
    if (found < k) {
      k -= found;
      continue;
    }
    while (--k > 0)
      mask &= ~(1u << (31 - std::countl_zero(mask)));
    return j - 16 + (31 - std::countl_zero(mask));
  }
#endif
  while (j > 0)
    if (p[--j] == u'\n' && --k == 0)
      return j;
  return 0;
}

} // namespace

QString TTextPiece::Text() const {
  if (!FSource)
    return FText;
  const QString block = FSource->BlockText(FBlock);
  return FOffset == 0 && FSize == block.size() ? block : block.mid(FOffset, FSize);
}

int TTextPiece::Lines() const {
  if (FLines < 0)
    FLines = CountBreaks(Text());
  return FLines;
}

qsizetype PiecesLength(const TTextPieces &pieces) {
  qsizetype n = 0;
  for (const TTextPiece &p : pieces)
    n += p.size();
  return n;
}

QString JoinPieces(const TTextPieces &pieces) {
  if (pieces.size() == 1)
    return pieces.front().Text();
  QString s;
  s.reserve(PiecesLength(pieces));
  for (const TTextPiece &p : pieces)
    s.append(p.Text());
  return s;
}

TTextStore::TChunk TTextStore::TChunk::InFile(const TTextPiece &piece) {
  TChunk c;
  c.FLines = piece.Lines();
  c.FSource = piece.Source();
  c.FBlock = piece.Block();
  c.FOffset = piece.Offset();
  c.FSize = int(piece.size());
  return c;
}

QString TTextStore::TChunk::Units() const {
  if (!FSource)
    return FText;
  return TTextPiece(FSource, FBlock, FOffset, FSize, FLines).Text();
}

void TTextStore::Own(int i) {
  TChunk &c = FChunks[size_t(i)];
  if (!c.FSource)
    return;
  c.FText = c.Units();
  // Room to type in, as a chunk cut from a loaded text has.
  c.FText.reserve(c.FText.size() + std::min<qsizetype>(GMaxChunkChars - c.FText.size(), GMaxChunkChars / 8));
  c.FSource.reset();
  c.FSize = 0;
}

qint64 TTextStore::UnitsInMemory() const {
  qint64 n = 0;
  for (const TChunk &c : FChunks)
    n += c.FSource ? 0 : c.FText.size();
  return n;
}

int TTextStore::SetMaxChunkChars(int chars) {
  const int old = GMaxChunkChars;
  GMaxChunkChars = std::max(chars, 1);
  return old;
}

int TTextStore::MaxChunkChars() { return GMaxChunkChars; }

namespace {

// Room an eighth of the maximum: a chunk that is cut leaves it free and keeps it reserved, so
// that typing into a freshly loaded text edits the chunk in place instead of moving it to a
// new block (on this machine each first touch of a new block's pages costs more than the copy).
int Slack() { return GMaxChunkChars / 8; }

// Cuts the joined segments into as few chunks as hold them with their slack, all of nearly the
// same length, so that none is small unless the whole is.
template <class TChunk> std::vector<TChunk> Cut(std::initializer_list<QStringView> segments) {
  qint64 total = 0;
  for (QStringView s : segments)
    total += s.size();
  std::vector<TChunk> out;
  if (total == 0)
    return out;
  const qint64 fill = GMaxChunkChars - Slack();
  const qint64 count = (total + fill - 1) / fill;
  out.reserve(size_t(count));
  auto seg = segments.begin();
  qsizetype used = 0; // of *seg
  for (qint64 j = 0; j < count; ++j) {
    qsizetype want = qsizetype(total * (j + 1) / count - total * j / count);
    TChunk c;
    c.FText.reserve(want + std::min<qsizetype>(GMaxChunkChars - want, Slack()));
    while (want > 0) {
      const qsizetype n = std::min(want, seg->size() - used);
      c.FText.append(seg->mid(used, n));
      used += n;
      want -= n;
      if (used == seg->size()) {
        ++seg;
        used = 0;
      }
    }
    c.FLines = CountBreaks(c.FText);
    out.push_back(std::move(c));
  }
  return out;
}

} // namespace

void TTextStore::Refresh() const {
  const int n = int(FChunks.size());
  FValidSums = std::min(FValidSums, n + 1);
  if (FValidSums == n + 1 && int(FCharsBefore.size()) == n + 1)
    return;
  FCharsBefore.resize(size_t(n) + 1);
  FLinesBefore.resize(size_t(n) + 1);
  if (FValidSums == 0) {
    FCharsBefore[0] = 0;
    FLinesBefore[0] = 0;
    FValidSums = 1;
  }
  for (int k = FValidSums; k <= n; ++k) {
    FCharsBefore[k] = FCharsBefore[k - 1] + FChunks[k - 1].Size();
    FLinesBefore[k] = FLinesBefore[k - 1] + FChunks[k - 1].FLines;
  }
  FValidSums = n + 1;
}

int TTextStore::ChunkOf(TTextPos pos, int &offset) const {
  Refresh();
  const int n = int(FChunks.size());
  if (n == 0) {
    offset = 0;
    return -1;
  }
  // The first chunk whose end is at or after pos.
  const auto ends = FCharsBefore.begin() + 1;
  const int i = std::min(int(std::lower_bound(ends, ends + n, pos) - ends), n - 1);
  offset = int(std::clamp<TTextPos>(pos - FCharsBefore[i], 0, FChunks[i].Size()));
  return i;
}

TTextPos TTextStore::LineStart(TTextPos line) const {
  if (line <= 0 || FChunks.empty())
    return 0;
  line = std::min(line, FLines);
  std::pair<TTextPos, TTextPos> &known = FStarts[std::size_t(line) % FStarts.size()];
  if (known.first == line)
    return known.second;
  Refresh();
  // The chunk that holds the line-th break.
  const int n = int(FChunks.size());
  const auto ends = FLinesBefore.begin() + 1;
  const int i = int(std::lower_bound(ends, ends + n, line) - ends);
  const TChunk &c = FChunks[i];
  const int k = int(line - FLinesBefore[i]);
  const QString units = c.Units();
  const QChar *p = units.constData();
  const qsizetype at = k <= c.FLines / 2 ? NthBreak(p, units.size(), k)
                                         : NthBreakFromEnd(p, units.size(), c.FLines - k + 1);
  known = {line, FCharsBefore[i] + at + 1};
  return known.second;
}

TTextPos TTextStore::LineLength(TTextPos line) const {
  const TTextPos start = LineStart(line);
  const TTextPos end = line >= FLines ? FLength : LineStart(line + 1) - 1;
  return end - start;
}

TTextPos TTextStore::LineOf(TTextPos pos) const {
  if (pos <= 0 || FChunks.empty())
    return 0;
  if (pos >= FLength)
    return FLines;
  int offset = 0;
  const int i = ChunkOf(pos, offset);
  const TChunk &c = FChunks[i];
  // A chunk without a break (a long line, a file of one line) is not read, nor one whose
  // end is asked for (where text joins the end).
  if (c.FLines == 0 || offset == 0)
    return FLinesBefore[i];
  if (offset == c.Size())
    return FLinesBefore[i] + c.FLines;
  const QString units = c.Units();
  const QChar *p = units.constData();
  const qsizetype size = units.size();
  // Counting from the nearer end of the chunk halves the average scan.
  if (offset <= size / 2)
    return FLinesBefore[i] + CountBreaks(p, offset);
  return FLinesBefore[i] + c.FLines - CountBreaks(p + offset, size - offset);
}

QChar TTextStore::At(TTextPos pos) const {
  if (pos < 0 || pos >= FLength)
    return {};
  Refresh();
  const int n = int(FChunks.size());
  const int i = int(std::upper_bound(FCharsBefore.begin(), FCharsBefore.begin() + n, pos) - FCharsBefore.begin()) - 1;
  const TChunk &c = FChunks[i];
  return c.FSource ? c.Units().at(pos - FCharsBefore[i]) : c.FText.at(pos - FCharsBefore[i]);
}

void TTextStore::Read(TTextPos pos, TTextPos len, const std::function<bool(QStringView)> &f) const {
  if (len <= 0 || !f)
    return;
  int offset = 0;
  int i = ChunkOf(pos, offset);
  for (; len > 0 && i < int(FChunks.size()); ++i, offset = 0) {
    const TChunk &c = FChunks[i];
    const int n = int(std::min<TTextPos>(c.Size() - offset, len));
    if (n <= 0)
      continue;
    len -= n;
    const QString units = c.Units();
    if (!f(QStringView(units).mid(offset, n)))
      return;
  }
}

TTextPos TTextStore::NextLongLine(TTextPos pos, TTextPos end, TTextPos n, qint64 &run) const {
  // run: at most this many units since the start of the line we are in.
  end = std::min(end, FLength);
  if (pos >= end || FChunks.empty())
    return std::max(pos, end);
  if (run > n)
    return pos;
  int offset = 0;
  int i = ChunkOf(pos, offset);
  if (offset == FChunks[i].Size() && i + 1 < int(FChunks.size())) {
    ++i;
    offset = 0;
  }
  for (TTextPos at = pos - offset; i < int(FChunks.size()) && at < end; at += FChunks[i].Size(), ++i, offset = 0) {
    const TChunk &c = FChunks[i];
    const int size = c.Size();
    const int stop = int(std::min<TTextPos>(size, end - at));
    if (c.FLines == 0 && offset == 0 && stop == size) {
      run += size;
      if (run > n)
        return at;
      continue;
    }
    // A whole chunk of a source that knows its runs is passed without reading it
    // unless a line in it may be long. A chunk that is part of a block has the
    // block's runs between two breaks; its head is part of the block's head or
    // of one of those, its tail part of one of those or of the block's tail.
    TTextRuns r;
    if (offset == 0 && stop == size && c.FSource && c.FSource->BlockRuns(c.FBlock, r)) {
      const qint64 head = std::min<qint64>(size, c.FOffset == 0 ? r.FHead : std::max(r.FHead, r.FInner));
      if (run + head > n)
        return at;
      if (r.FInner <= n) {
        run = std::min<qint64>(size, std::max(r.FInner, r.FTail));
        continue;
      }
    }
    // Read: past the first break a segment at a time, from one look back for the
    // last break of each stretch.
    const QString units = c.Units();
    const QStringView v = QStringView(units).mid(offset, stop - offset);
    const qsizetype first = v.indexOf(u'\n');
    if (first < 0) {
      run += v.size();
      if (run > n)
        return at + offset;
      continue;
    }
    if (run + first > n)
      return at + offset;
    qsizetype s = first + 1;
    for (;;) {
      if (v.size() - s <= n) {
        const qsizetype last = v.lastIndexOf(u'\n');
        run = v.size() - last - 1;
        break;
      }
      const qsizetype j = v.mid(s, n + 1).lastIndexOf(u'\n');
      if (j < 0)
        return at + offset + s;
      s += j + 1;
    }
  }
  // The line that ends at end may be long too (its last unit is the place).
  return run > n ? std::max(pos, end - 1) : end;
}

QString TTextStore::Text(TTextPos pos, TTextPos len) const {
  if (len <= 0 || FChunks.empty())
    return {};
  int offset = 0;
  int i = ChunkOf(pos, offset);
  if (offset == FChunks[i].Size() && i + 1 < int(FChunks.size())) {
    ++i;
    offset = 0;
  }
  if (offset == 0 && len == FChunks[i].Size())
    return FChunks[i].Units();
  QString s;
  s.reserve(len);
  Read(pos, len, [&s](QStringView v) {
    s.append(v);
    return true;
  });
  return s;
}

TTextPieces TTextStore::Take(TTextPos pos, TTextPos len, TTextPos line, TTextPos endLine) const {
  TTextPieces pieces;
  if (len <= 0)
    return pieces;
  int offset = 0;
  int i = ChunkOf(pos, offset);
  for (; len > 0 && i < int(FChunks.size()); ++i, offset = 0) {
    const TChunk &c = FChunks[i];
    const int n = int(std::min<TTextPos>(c.Size() - offset, len));
    if (n <= 0)
      continue;
    len -= n;
    const bool toEnd = offset + n == c.Size();
    if (c.FSource) {
      // A part's breaks from the lines at its ends: the chunk's own edges, or pos and pos + len.
      const TTextPos from = offset == 0 ? FLinesBefore[i] : line;
      const TTextPos to = toEnd ? FLinesBefore[i + 1] : endLine;
      pieces.emplace_back(c.FSource, c.FBlock, c.FOffset + offset, n, from >= 0 && to >= 0 ? int(to - from) : -1);
    } else if (offset == 0 && toEnd) {
      pieces.emplace_back(c.FText);
    } else {
      pieces.emplace_back(c.FText.mid(offset, n));
    }
  }
  return pieces;
}

qsizetype CountLineBreaks(QStringView text) { return CountBreaks(text); }

TTextPieces TTextStore::FilePieceParts(const TTextPiece &piece) {
  if (piece.size() <= GMaxChunkChars)
    return {piece};
  // A block with no place to cut within a chunk's size (a long run of bytes its decoder
  // will not cut): chunks of it, all in the file.
  TTextPieces parts;
  const QString units = piece.Text();
  for (int at = 0; at < units.size(); at += GMaxChunkChars) {
    const int n = std::min(GMaxChunkChars, int(units.size()) - at);
    parts.emplace_back(piece.Source(), piece.Block(), piece.Offset() + at, n, CountBreaks(QStringView(units).mid(at, n)));
  }
  return parts;
}

void TTextStore::Insert(TTextPos pos, QStringView text) {
  if (text.isEmpty())
    return;
  const int lines = CountBreaks(text);
  int offset = 0;
  int i = ChunkOf(pos, offset);
  int added = 0; // chunks after i that the text made
  if (i < 0) {
    FChunks = Cut<TChunk>({text});
    i = 0;
  } else {
    // At the end of a full chunk the next one may have room.
    if (offset == FChunks[i].Size() && i + 1 < int(FChunks.size()) &&
        FChunks[i].Size() + text.size() > GMaxChunkChars && FChunks[i + 1].Size() + text.size() <= GMaxChunkChars) {
      ++i;
      offset = 0;
    }
    Own(i);
    TChunk &c = FChunks[i];
    if (c.FText.size() + text.size() <= GMaxChunkChars) {
      c.FText.insert(offset, text);
      c.FLines += lines;
    } else {
      const QStringView old(c.FText);
      std::vector<TChunk> parts = Cut<TChunk>({old.left(offset), text, old.mid(offset)});
      FChunks[i] = std::move(parts.front());
      FChunks.insert(FChunks.begin() + i + 1, std::make_move_iterator(parts.begin() + 1),
                     std::make_move_iterator(parts.end()));
      added = int(parts.size()) - 1;
    }
  }
  FLength += text.size();
  FLines += lines;
  Invalidate(i);
  Settle(i, i + added);
}

int TTextStore::SplitAt(TTextPos pos) {
  int offset = 0;
  const int i = ChunkOf(pos, offset);
  if (i < 0)
    return 0;
  TChunk &c = FChunks[i];
  if (offset == 0)
    return i;
  if (offset == c.Size())
    return i + 1;
  if (c.FSource) {
    // Both sides stay in the file.
    TChunk right = c;
    right.FOffset += offset;
    right.FSize -= offset;
    right.FLines = CountBreaks(QStringView(c.Units()).mid(offset));
    c.FSize = offset;
    c.FLines -= right.FLines;
    FChunks.insert(FChunks.begin() + i + 1, std::move(right));
    Invalidate(i);
    return i + 1;
  }
  TChunk right;
  right.FText = c.FText.mid(offset);
  right.FLines = CountBreaks(right.FText);
  c.FText.truncate(offset);
  c.FLines -= right.FLines;
  FChunks.insert(FChunks.begin() + i + 1, std::move(right));
  Invalidate(i);
  return i + 1;
}

void TTextStore::Insert(TTextPos pos, const TTextPieces &pieces) {
  const qsizetype total = PiecesLength(pieces);
  if (total == 0)
    return;
  // A small insert goes into the chunk as text: splitting it to adopt pieces would cost more.
  int offset = 0;
  const int at = ChunkOf(pos, offset);
  const bool inFile = std::any_of(pieces.begin(), pieces.end(), [](const TTextPiece &p) { return p.Source() != nullptr; });
  if (total <= SmallChunk() || (!inFile && at >= 0 && FChunks[at].Size() + total <= GMaxChunkChars)) {
    Insert(pos, JoinPieces(pieces));
    return;
  }
  const int i = SplitAt(pos);
  std::vector<TChunk> adopted;
  adopted.reserve(pieces.size());
  TTextPos lines = 0;
  for (const TTextPiece &p : pieces) {
    if (p.isEmpty())
      continue;
    if (p.Source()) {
      // A file's units stay in the file.
      for (const TTextPiece &part : FilePieceParts(p)) {
        adopted.push_back(TChunk::InFile(part));
        lines += adopted.back().FLines;
      }
      continue;
    }
    const QString text = p.Text();
    if (text.size() <= GMaxChunkChars) {
      TChunk c;
      c.FText = text;
      c.FLines = CountBreaks(text);
      lines += c.FLines;
      adopted.push_back(std::move(c));
      continue;
    }
    for (TChunk &c : Cut<TChunk>({QStringView(text)})) {
      lines += c.FLines;
      adopted.push_back(std::move(c));
    }
  }
  const int count = int(adopted.size());
  FChunks.insert(FChunks.begin() + i, std::make_move_iterator(adopted.begin()),
                 std::make_move_iterator(adopted.end()));
  FLength += total;
  FLines += lines;
  Invalidate(i);
  Settle(i, i + count - 1);
}

void TTextStore::Remove(TTextPos pos, TTextPos len) {
  if (len <= 0 || FChunks.empty())
    return;
  int offset = 0;
  int i = ChunkOf(pos, offset);
  if (offset == FChunks[i].Size()) {
    ++i;
    offset = 0;
  }
  // Only the first and the last chunk of the range can keep units, so the emptied ones are
  // one run.
  int eraseFrom = -1, eraseTo = -1;
  TTextPos removedLines = 0, removed = 0;
  for (int k = i; removed < len && k < int(FChunks.size()); ++k, offset = 0) {
    const int cut = int(std::min<TTextPos>(FChunks[k].Size() - offset, len - removed));
    removed += cut;
    if (cut == FChunks[k].Size()) {
      if (eraseFrom < 0)
        eraseFrom = k;
      eraseTo = k + 1;
      removedLines += FChunks[k].FLines;
      continue;
    }
    Own(k);
    TChunk &c = FChunks[k];
    const int lines = CountBreaks(c.FText.constData() + offset, cut);
    c.FText.remove(offset, cut);
    c.FLines -= lines;
    removedLines += lines;
  }
  if (eraseFrom >= 0)
    FChunks.erase(FChunks.begin() + eraseFrom, FChunks.begin() + eraseTo);
  FLength -= removed;
  FLines -= removedLines;
  Invalidate(i);
  Settle(i, i + 1);
}

void TTextStore::Assign(const TTextPieces &pieces) {
  FChunks.clear();
  FLength = 0;
  FLines = 0;
  FValidSums = 0;
  FStarts.fill({-1, 0});
  Insert(0, pieces);
}

void TTextStore::Append(const TTextPiece &piece) {
  if (piece.isEmpty())
    return;
  if (!piece.Source()) {
    Insert(FLength, piece.Text());
    return;
  }
  if (piece.size() > GMaxChunkChars) {
    for (const TTextPiece &part : FilePieceParts(piece))
      Append(part);
    return;
  }
  FChunks.push_back(TChunk::InFile(piece));
  FLength += piece.size();
  FLines += FChunks.back().FLines;
  const int i = int(FChunks.size()) - 1;
  Invalidate(i);
  if (FChunks.back().Size() <= SmallChunk() || (i > 0 && FChunks[size_t(i) - 1].Size() <= SmallChunk()))
    Settle(i, i);
}

void TTextStore::Join(int i) {
  Own(i);
  Own(i + 1);
  TChunk &a = FChunks[i];
  TChunk &b = FChunks[i + 1];
  const qsizetype total = a.FText.size() + b.FText.size();
  if (total <= GMaxChunkChars) {
    a.FText.append(b.FText);
    a.FLines += b.FLines;
    FChunks.erase(FChunks.begin() + i + 1);
  } else if (const qsizetype half = total / 2; a.FText.size() > half) {
    const QString moved = a.FText.mid(half);
    const int lines = CountBreaks(moved);
    b.FText.prepend(moved);
    b.FLines += lines;
    a.FText.truncate(half);
    a.FLines -= lines;
  } else {
    const qsizetype n = half - a.FText.size();
    const int lines = CountBreaks(b.FText.constData(), n);
    a.FText.append(QStringView(b.FText).left(n));
    a.FLines += lines;
    b.FText.remove(0, n);
    b.FLines -= lines;
  }
  Invalidate(i);
}

bool TTextStore::MayStaySmall(int i) const {
  // Joining a small chunk with a neighbour brings both into memory: Replace All in a big file
  // would so read in a few KB of it at every hit. A small chunk stays as it is in two cases,
  // so that at most three small chunks lie between two big ones and their number stays bound
  // by the text's length:
  // - a small stretch of a file beside a big chunk of a file (what is left of it either side
  //   of an edit);
  // - a small chunk of memory whose neighbours are of a file: big ones, or small ones that
  //   stay beside a big one (the replacement between the two halves of a cut chunk).
  const int n = int(FChunks.size());
  auto bigInFile = [&](int k) { return k < 0 || k >= n || (FChunks[k].FSource && FChunks[k].Size() > SmallChunk()); };
  if (FChunks[i].FSource)
    return bigInFile(i - 1) || bigInFile(i + 1);
  auto fileBeside = [&](int k, int beyond) {
    return bigInFile(k) || (FChunks[k].FSource && bigInFile(beyond));
  };
  return fileBeside(i - 1, i - 2) && fileBeside(i + 1, i + 2);
}

void TTextStore::Settle(int first, int last) {
  const int small = SmallChunk();
  // The neighbours of the chunks changed, and theirs: a small chunk may stay only while
  // its own neighbours are what they were.
  int i = std::max(first - 2, 0);
  int end = last + 2;
  while (FChunks.size() > 1 && i <= std::min(end, int(FChunks.size()) - 1)) {
    if (FChunks[i].Size() > small || MayStaySmall(i)) {
      ++i;
      continue;
    }
    // Into the smaller neighbour: it is the likelier to take it whole.
    const int n = int(FChunks.size());
    int left = i;
    if (i + 1 >= n || (i > 0 && FChunks[i - 1].Size() <= FChunks[i + 1].Size()))
      left = i - 1;
    const int before = n;
    Join(left);
    if (int(FChunks.size()) < before)
      --end;
    // A joined chunk may still be small; shared units leave both above half the maximum.
    // A chunk that came into memory may end the right of a small one up to two away to stay.
    end = std::max(end, left + 3);
    i = std::max(left - 2, 0);
  }
}

bool TTextStore::CheckChunks(TTextPos from) const {
  TTextPos length = 0, lines = 0;
  int smallInARow = 0;
  for (int k = 0; k < int(FChunks.size()); ++k) {
    const TChunk &c = FChunks[k];
    if (c.Size() <= 0 || c.Size() > GMaxChunkChars || (FChunks.size() > 1 && c.Size() <= SmallChunk() && !MayStaySmall(k)))
      return false;
    // What bounds the number of chunks by the length.
    smallInARow = c.Size() <= SmallChunk() ? smallInARow + 1 : 0;
    if (smallInARow > 3)
      return false;
    if (length + c.Size() > from) {
      const QString units = c.Units();
      if (units.size() != c.Size() || c.FLines != CountBreaks(units))
        return false;
    }
    length += c.Size();
    lines += c.FLines;
  }
  if (length != FLength || lines != FLines)
    return false;
  Refresh();
  for (size_t k = 0; k < FChunks.size(); ++k)
    if (FCharsBefore[k + 1] - FCharsBefore[k] != FChunks[k].Size() ||
        FLinesBefore[k + 1] - FLinesBefore[k] != FChunks[k].FLines)
      return false;
  return FCharsBefore.back() == FLength && FLinesBefore.back() == FLines;
}

TTextPos TTextStoreReference::LineStart(TTextPos line) const {
  TTextPos pos = 0;
  for (TTextPos k = 0; k < line; ++k)
    pos = FText.indexOf(QLatin1Char('\n'), pos) + 1;
  return pos;
}

TTextPos TTextStoreReference::LineLength(TTextPos line) const {
  const TTextPos start = LineStart(line);
  const qsizetype end = FText.indexOf(QLatin1Char('\n'), start);
  return (end < 0 ? FText.size() : end) - start;
}

TTextPos TTextStoreReference::LineOf(TTextPos pos) const {
  return QStringView(FText).left(pos).count(QLatin1Char('\n'));
}
