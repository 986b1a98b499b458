#include "DocLoad.h"

#include <QFileInfo>
#include <QObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include "DocEncoding.h"
#include "DocSearch.h"
#include "DocSource.h"
#include "FileIO.h"
#include "LineBreaks.h"
#include "ProgressRunner.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool IsBreakLike(char16_t u) { return IsParagraphBreak(u); }

void UnifyBreaks(QString &text);
TTextPieces LoadPieces(QWidget *window, const AnsiString &fileName, const std::optional<TCodePage> &forced, bool exact,
                       TDocEncoding &encoding, TFileStamp &stamp, std::vector<TCharCountCache::TRun> *counts,
                       int64_t *cutAt, std::shared_ptr<TFileTextSource> *inFile);

// A piece a few times the size of a chunk: reading, decoding and counting it
// takes a few milliseconds, so that a cancel is noticed at once.
std::atomic<std::size_t> PieceBytes{std::size_t(1) << 20};
// Set by a test before a load starts, read on the load's thread.
std::function<void()> PieceRead;
std::atomic<qint64> LoadLimit{MaxLoadBytes};
// Files from this size on stay in the file: decoded whole they would cost twice
// their size in memory and seconds before the first screen.
std::atomic<qint64> InFileBytes{qint64(128) << 20};
std::atomic<bool> CountByBytes{true};
std::atomic<std::size_t> InFileBlockBytes{TFileTextSource::DefaultBlockBytes};
// What is counted before a file that stays in the file is shown: a few screens.
constexpr qint64 FirstScreenBytes = qint64(1) << 20;

using TRuns = std::vector<TCharCountCache::TRun>;

// Appends text to pieces in chunks of at most maxChars units, leaving surrogate
// pairs whole where it can. Only a line longer than a chunk comes here whole.
void SplitInto(const QString &text, int maxChars, TTextPieces &pieces) {
  for (qsizetype pos = 0; pos < text.size();) {
    qsizetype len = std::min<qsizetype>(maxChars, text.size() - pos);
    if (len > 1 && pos + len < text.size() && text.at(pos + len - 1).isHighSurrogate() &&
        text.at(pos + len).isLowSurrogate())
      --len;
    pieces.push_back(text.mid(pos, len));
    pos += len;
  }
}

// Where bytes may be cut so that decoding the two parts gives what decoding
// the whole gives, and counting them too: after the last line break, or else
// (for a long line) where a character starts, never between CR and LF. 0 when
// the last few kilobytes hold no such place. UTF-16 is cut between units (an
// even count of bytes from the start), never inside a surrogate pair or
// between CR and LF.
std::size_t SafeCut(std::string_view bytes, TCodePage cp) {
  const std::size_t n = bytes.size();
  if (IsUtf16(cp)) {
    if (n < 4)
      return 0;
    const bool be = cp == TCodePage::Utf16Be;
    auto unit = [&](std::size_t i) {
      const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
      return be ? char16_t(a << 8 | b) : char16_t(b << 8 | a);
    };
    for (std::size_t p = (n & ~std::size_t(1)) - 2; p >= 2 && p + 2 <= n && n - p < 4096; p -= 2) {
      const char16_t prev = unit(p - 2), next = unit(p);
      if (!(prev == u'\r' && next == u'\n') && !(prev >= 0xD800 && prev <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF))
        return p;
    }
    return 0;
  }
  // memrchr, not rfind: a long line is scanned whole, and rfind goes a byte at a time.
  if (const void *lf = n > 0 ? ::memrchr(bytes.data(), '\n', n) : nullptr)
    return std::size_t(static_cast<const char *>(lf) - bytes.data()) + 1;
  for (std::size_t p = n - 1; p > 0 && n - p < 4096; --p) {
    const auto prev = static_cast<unsigned char>(bytes[p - 1]);
    if (prev == '\r')
      continue;
    // UTF-8: no continuation byte starts a character. A single-byte code page:
    // every byte does. The double-byte ones: a byte below 0x40 never ends a
    // character but its own (below 0x30: GB18030's four-byte characters have
    // digits in their second and fourth byte).
    const bool starts = cp == TCodePage::Utf8        ? (static_cast<unsigned char>(bytes[p]) & 0xC0) != 0x80
                        : cp == TCodePage::Windows1252 ? true
                        : cp == TCodePage::Gb18030     ? prev < 0x30
                                                       : prev < 0x40;
    if (starts)
      return p;
  }
  return 0;
}

// Decodes bytes, which end after a line break or at the end of the file, into
// pieces of at most maxChars units. The bytes are cut after line breaks into
// stretches of at most maxChars bytes, each decoded into a piece of its own:
// no character gives more units than it has bytes, so the piece fits, and a CR
// LF pair and every multibyte character stay whole. A line longer than a chunk
// is decoded whole and then split.
void DecodePieces(std::string_view bytes, std::string &scratch, TCodePage cp, int maxChars, TTextPieces &pieces) {
  const std::size_t n = bytes.size();
  const std::size_t max = std::size_t(maxChars);
  for (std::size_t start = 0; start < n;) {
    std::size_t end = n;
    if (n - start > max) {
      const std::size_t cut = SafeCut(bytes.substr(start, max), cp);
      if (cut != 0 || IsUtf16(cp)) {
        end = cut != 0 ? start + cut : n; // UTF-16 always has a place within a few units
      } else {
        const std::size_t next = bytes.find('\n', start + max);
        end = next == std::string_view::npos ? n : next + 1;
      }
    }
    QString piece;
    DecodeDocumentInto(bytes.substr(start, end - start), scratch, piece, cp);
    if (piece.size() > maxChars) {
      SplitInto(piece, maxChars, pieces);
    } else {
      // The decoder sized the piece for its bytes; multibyte text needs a half
      // or a third of that, and the store keeps the piece as it is.
      if (piece.capacity() > piece.size() + piece.size() / 8)
        piece.squeeze();
      pieces.push_back(std::move(piece));
    }
    start = end;
  }
}

// A line begun in earlier pieces: its count so far, and a short tail that
// could not be counted yet. Counts add up over parts of a line cut where a
// character starts (in the byte rule of counting), so a long line is never
// gathered whole.
struct TCarry {
  bool FOpen = false;
  TCharCounts FCount{};
  QString FTail;
};

// The last place in text where counting may stop and start again: before a
// unit that starts a character of its own in UTF-8 (not a continuation byte
// kept as it came, not the second half of a pair), after an ASCII character in
// GBK. 0 when there is none.
qsizetype CountCut(QStringView text, TCodePage cp) {
  for (qsizetype q = text.size(); q > 0; --q) {
    if (cp == TCodePage::Utf8) {
      if (q == text.size())
        continue; // what follows is not known yet
      const char16_t u = text[q].unicode();
      if (!(u >= 0xDC80 && u <= 0xDCBF) && !text[q].isLowSurrogate())
        return q;
    } else if (text[q - 1].unicode() < 0x80) {
      return q;
    }
  }
  return 0;
}

void AddLine(TRuns &runs, const TCharCounts &count) {
  if (runs.empty() || runs.back().FLines == TCharCountCache::RunLines())
    runs.push_back(TCharCountCache::TRun{0, {}, true});
  runs.back().FLines++;
  AddCount(runs.back().FCount, count);
}

void CountPieces(const TTextPieces &pieces, std::size_t first, std::size_t last, TCodePage cp, TRuns &runs,
                 TCarry &carry) {
  for (std::size_t k = first; k < last; ++k) {
    const QString units = pieces[k].Text();
    const QStringView text(units);
    for (qsizetype start = 0;;) {
      const qsizetype nl = text.indexOf(u'\n', start);
      QStringView part = text.sliced(start, (nl < 0 ? text.size() : nl) - start);
      // A line that goes on into the next piece is counted up to where a
      // character surely ends; the rest waits for what follows it.
      const qsizetype upTo = nl < 0 ? CountCut(part, cp) : part.size();
      if (!carry.FTail.isEmpty() && (upTo > 0 || nl >= 0)) {
        carry.FTail.append(part.first(upTo));
        AddCount(carry.FCount, CountLine(carry.FTail, cp));
        carry.FTail.clear();
      } else if (upTo > 0) {
        AddCount(carry.FCount, CountLine(part.first(upTo), cp));
      }
      carry.FTail.append(part.sliced(upTo));
      carry.FOpen = carry.FOpen || !part.isEmpty();
      if (nl < 0)
        break;
      AddLine(runs, carry.FCount);
      carry = TCarry{};
      start = nl + 1;
    }
  }
}

// A whole block of a file, in the code page counted in, counted over its bytes (they are
// the text's bytes in that code page) without decoding it: its lines up to its last break
// make a run with the line begun before it; what follows joins the next. Only where
// nothing can join a character across its edges: no uncounted tail before it, and its
// last byte ASCII (or nothing after it). Not GB18030: it escapes ASCII bytes of a broken
// four-byte sequence, which the rule then counts as written back ('?'). False when the
// block must be decoded instead.
bool CountBlockBytes(const TTextPiece &piece, bool last, TCodePage cp, std::string &bytes, TRuns &runs,
                     TCarry &carry) {
  if (!CountByBytes.load() || !carry.FTail.isEmpty() || IsUtf16(cp) || cp == TCodePage::Gb18030)
    return false;
  const TFileTextSource *source = WholeBlockSource(piece, cp);
  if (!source || !source->BlockBytes(piece.Block(), bytes) || bytes.empty() ||
      (!last && static_cast<unsigned char>(bytes.back()) >= 0x80))
    return false;
  const std::size_t lastBreak = bytes.find_last_of("\r\n");
  if (lastBreak != std::string::npos) {
    TynxWordCount lines{};
    CountCharsFast(std::string_view(bytes).substr(0, lastBreak + 1), lines, cp);
    AddCount(carry.FCount, lines);
    // Every break of the block is in that part: one run of those lines.
    runs.push_back(TCharCountCache::TRun{int(piece.Lines()), carry.FCount, true});
    carry = TCarry{};
  }
  const std::string_view rest = std::string_view(bytes).substr(lastBreak == std::string::npos ? 0 : lastBreak + 1);
  TynxWordCount tail{};
  CountCharsFast(rest, tail, cp);
  AddCount(carry.FCount, tail);
  carry.FOpen = carry.FOpen || !rest.empty();
  return true;
}

// The encoding to read a file with: its head (the first bytes, at least
// DetectHeadBytes of them unless the file is shorter) and the reader, for the
// samples further in. forced: the code page asked for, whose byte-order mark
// is then recognised; exact: that code page and nothing else, a mark included.
TDocEncoding ChooseEncoding(TFileReader &reader, std::string_view head, bool atEnd,
                            const std::optional<TCodePage> &forced, bool exact) {
  if (forced) {
    const std::string_view bom = ByteOrderMark(*forced);
    return {*forced, !exact && !bom.empty() && head.substr(0, bom.size()) == bom};
  }
  std::vector<std::string> samples;
  for (const std::size_t at : DetectSampleOffsets(reader.Size())) {
    std::string sample;
    reader.ReadAt(sample, at, DetectSampleBytes);
    samples.push_back(std::move(sample));
  }
  return DetectEncoding(head, atEnd, samples, ProcessCodePage(), LocaleName());
}

// Worker: reads the file piece by piece and decodes each piece; counts the
// characters of its lines on the way, while each piece is at hand. The first
// bytes are read before anything is decoded, to choose the encoding.
void ReadPieces(const AnsiString &fileName, const std::optional<TCodePage> &forced, bool exact, TDocEncoding &used,
                TTextPieces &pieces, TRuns *runs, TProgress &progress, TFileStamp &stamp, int64_t &cutAt,
                std::shared_ptr<TFileTextSource> *inFile) {
  TFileReader reader(fileName);
  stamp = reader.Stamp();
  // Every byte is at least a character's worth of the control's positions.
  const qint64 limit = LoadLimit.load();
  if (qint64(reader.Size()) > limit)
    throw EFileError(fileName, QStringLiteral("the file is %L1 bytes long; this editor "
                                              "opens files of up to %L2 bytes")
                                   .arg(qint64(reader.Size()))
                                   .arg(limit)
                                   .toStdString());
  // A file another program appends to would be read for as long as it grows, and
  // one without a size (under /proc) may never end: neither is read past the size
  // it had when opened, or past the limit.
  const std::size_t cap = reader.Size() > 0 ? reader.Size() : std::size_t(std::min(limit, MaxUnsizedBytes));
  std::size_t taken = 0;
  cutAt = -1;
  progress.SetTotal(int64_t(cap));
  const std::size_t pieceBytes = PieceBytes.load();
  const int maxChars = TTextStore::MaxChunkChars();
  std::string bytes, scratch; // reused from piece to piece: fresh memory is slow to fill
  bytes.reserve(std::max(pieceBytes, DetectHeadBytes) * 2);
  bool atEnd = false;
  while (!atEnd && bytes.size() < DetectHeadBytes && taken < cap) {
    const std::size_t got = reader.ReadInto(bytes, std::min(DetectHeadBytes - bytes.size(), cap - taken));
    taken += got;
    atEnd = got == 0;
  }
  used = ChooseEncoding(reader, bytes, atEnd, forced, exact);
  const TCodePage cp = used.FCodePage;
  const TCodePage countCp = CountingCodePage(cp);
  int64_t done = 0;
  if (used.FBom) {
    const std::size_t bom = ByteOrderMark(cp).size();
    bytes.erase(0, bom);
    done += int64_t(bom);
  }
  if (inFile && reader.Size() > 0 && qint64(reader.Size()) >= InFileBytes.load()) {
    // The text stays in the file: what the first screens need is counted now,
    // the rest by the source's worker while the document is shown.
    auto source = std::make_shared<TFileTextSource>(reader.Fd(), done, qint64(cap), std::make_unique<TDocDecoder>(cp),
                                                    InFileBlockBytes.load());
    source->Start();
    while (!source->WaitEnded(std::chrono::milliseconds(5)) && source->IndexedBytes() < FirstScreenBytes) {
      if (progress.IsCancelled()) {
        source->Stop();
        throw ECancelled(fileName);
      }
      progress.SetDone(done + source->IndexedBytes());
    }
    const qint64 blocks = source->BlockCount();
    if (blocks == 0 && !source->Failed().isEmpty())
      throw EFileError(fileName, source->Failed().toStdString());
    for (qint64 b = 0; b < blocks; ++b)
      pieces.push_back(BlockPiece(source, b));
    *inFile = std::move(source);
    return;
  }
  std::size_t scanFrom = 0; // bytes before it hold no line break
  bool last = false;
  TCarry carry;
  while (!last) {
    if (progress.IsCancelled())
      throw ECancelled(fileName);
    if (!atEnd) {
      if (taken >= cap) {
        // Some files under /proc take only reads of whole records: a page's worth is one.
        std::string probe;
        if (reader.ReadInto(probe, 4096) > 0)
          cutAt = int64_t(cap);
        atEnd = true;
      } else {
        const std::size_t got = reader.ReadInto(bytes, std::min(pieceBytes, cap - taken));
        taken += got;
        if (PieceRead)
          PieceRead();
        atEnd = got == 0;
      }
    }
    last = atEnd;
    // Pieces end after a LF, or in a long line where a character starts, so a
    // CR LF pair and every multibyte character stay whole.
    std::size_t cut = bytes.size();
    if (!atEnd) {
      const std::size_t lf = IsUtf16(cp) ? std::string::npos : std::string_view(bytes).substr(scanFrom).rfind('\n');
      cut = lf == std::string::npos ? 0 : scanFrom + lf + 1;
      if (cut == 0 && bytes.size() >= pieceBytes)
        cut = SafeCut(bytes, cp);
    }
    scanFrom = bytes.size();
    if (cut == 0)
      continue; // no place to cut yet: read on
    const std::size_t first = pieces.size();
    DecodePieces(std::string_view(bytes).substr(0, cut), scratch, cp, maxChars, pieces);
    if (runs)
      CountPieces(pieces, first, pieces.size(), countCp, *runs, carry);
    bytes.erase(0, cut);
    scanFrom = bytes.size();
    done += int64_t(cut);
    progress.SetDone(done);
  }
  if (runs && carry.FOpen) {
    AddCount(carry.FCount, CountLine(carry.FTail, countCp));
    AddLine(*runs, carry.FCount);
  }
}

// CR LF and a lone CR become LF, in place.
void UnifyBreaks(QString &text) {
  char16_t *u = reinterpret_cast<char16_t *>(text.data());
  const qsizetype n = text.size();
  qsizetype w = 0;
  for (qsizetype r = 0; r < n; ++r) {
    char16_t c = u[r];
    if (c == u'\r') {
      c = u'\n';
      if (r + 1 < n && u[r + 1] == u'\n')
        ++r;
    }
    u[w++] = c;
  }
  text.resize(w);
}

} // namespace

std::vector<TCharCountCache::TRun> CountRuns(const TTextPieces &pieces, TCodePage cp, TProgress &progress,
                                             const std::string &fileName) {
  TRuns runs;
  TCarry carry;
  progress.SetTotal(PiecesLength(pieces));
  qint64 done = 0;
  std::string bytes;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (progress.IsCancelled())
      throw ECancelled(fileName);
    if (CountBlockBytes(pieces[k], k + 1 == pieces.size(), cp, bytes, runs, carry)) {
      done += pieces[k].size();
      progress.SetDone(done);
      continue;
    }
    CountPieces(pieces, k, k + 1, cp, runs, carry);
    done += pieces[k].size();
    progress.SetDone(done);
  }
  if (carry.FOpen) { // as the loader counts: a last line with text
    AddCount(carry.FCount, CountLine(carry.FTail, cp));
    AddLine(runs, carry.FCount);
  }
  return runs;
}

bool SetCountRunsByBytes(bool on) { return CountByBytes.exchange(on); }

std::size_t DocumentSafeCut(std::string_view bytes, TCodePage cp) { return SafeCut(bytes, cp); }

std::size_t SetLoadPieceBytes(std::size_t bytes) { return PieceBytes.exchange(std::max<std::size_t>(1, bytes)); }

std::function<void()> SetLoadPieceRead(std::function<void()> onRead) { return std::exchange(PieceRead, std::move(onRead)); }

qint64 SetLoadInFileBytes(qint64 bytes) { return InFileBytes.exchange(std::max<qint64>(1, bytes)); }

std::size_t SetLoadInFileBlockBytes(std::size_t bytes) {
  return InFileBlockBytes.exchange(std::max<std::size_t>(1, bytes));
}

qint64 SetLoadLimitBytes(qint64 bytes) { return LoadLimit.exchange(std::clamp<qint64>(bytes, 1, MaxLoadBytes)); }

QString DisplayName(const AnsiString &fileName) {
  return QFileInfo(FileNameToQString(fileName)).fileName();
}

void DecodeDocumentInto(std::string_view bytes, std::string &scratch, QString &out, TCodePage cp) {
  if (IsUtf16(cp)) {
    out.resize(0); // keeps the storage
    AppendAnsiToQString(out, bytes, cp);
    UnifyBreaks(out);
    KeepBreakLikeAsBytes(out, cp);
    return;
  }
  // CR never occurs inside a multibyte character in a byte code page, so line
  // breaks can be unified on the bytes before decoding.
  out.resize(0); // keeps the storage
  AppendAnsiToQString(out, UnifyBreakBytes(bytes, scratch), cp);
  KeepBreakLikeAsBytes(out, cp);
}

std::string_view UnifyBreakBytes(std::string_view bytes, std::string &scratch) {
  // Most files have no CR, or one a line: the stretches between are copied whole.
  const char *p = bytes.data();
  const std::size_t n = bytes.size();
  const void *cr = std::memchr(p, '\r', n);
  if (!cr)
    return bytes;
  scratch.resize(0);
  std::size_t r = 0;
  for (; cr; cr = r < n ? std::memchr(p + r, '\r', n - r) : nullptr) {
    const std::size_t at = std::size_t(static_cast<const char *>(cr) - p);
    scratch.append(p + r, at - r);
    scratch += '\n';
    r = at + 1 < n && p[at + 1] == '\n' ? at + 2 : at + 1;
  }
  scratch.append(p + r, n - r);
  return scratch;
}

std::string UnifyBreakBytesReference(std::string_view bytes) {
  std::string out;
  const std::size_t n = bytes.size();
  for (std::size_t r = 0; r < n; ++r) {
    char c = bytes[r];
    if (c == '\r') {
      c = '\n';
      if (r + 1 < n && bytes[r + 1] == '\n')
        ++r;
    }
    out += c;
  }
  return out;
}

qsizetype FirstBreakLike(QStringView text) {
  const char16_t *u = reinterpret_cast<const char16_t *>(text.data());
  const qsizetype len = text.size();
  qsizetype i = 0;
#if defined(__SSE2__)
  // Eight units a step: U+2029, and U+FDD0 and U+FDD1 as one value with the last bit off.
  const __m128i para = _mm_set1_epi16(short(0x2029)), nonchar = _mm_set1_epi16(short(0xFDD0)),
                lastBitOff = _mm_set1_epi16(short(0xFFFE));
  for (; i + 8 <= len; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(u + i));
    const __m128i hit = _mm_or_si128(_mm_cmpeq_epi16(v, para), _mm_cmpeq_epi16(_mm_and_si128(v, lastBitOff), nonchar));
    if (_mm_movemask_epi8(hit) != 0)
      break;
  }
#endif
  while (i < len && !IsBreakLike(u[i]))
    ++i;
  return i;
}

qsizetype FirstBreakLikeReference(QStringView text) {
  qsizetype i = 0;
  while (i < text.size() && !IsBreakLike(text[i].unicode()))
    ++i;
  return i;
}

void KeepBreakLikeAsBytes(QString &out, TCodePage cp) {
  const qsizetype len = out.size();
  const qsizetype first = FirstBreakLike(out);
  if (first == len)
    return;
  QString kept;
  kept.reserve(len + 16);
  kept.append(QStringView(out).first(first));
  for (qsizetype k = first; k < len; ++k) {
    const QChar ch = out.at(k);
    if (IsBreakLike(ch.unicode())) {
      for (char b : QStringToAnsi(QStringView(&ch, 1), cp))
        kept.append(QChar(char16_t(0xDC00 + static_cast<unsigned char>(b))));
    } else {
      kept.append(ch);
    }
  }
  out = std::move(kept);
}

QString DecodeDocument(std::string_view bytes, TCodePage cp) {
  std::string scratch;
  QString out;
  DecodeDocumentInto(bytes, scratch, out, cp);
  return out;
}

TTextPieces LoadDocument(QWidget *window, const AnsiString &fileName, TCodePage cp, TFileStamp &stamp,
                         std::vector<TCharCountCache::TRun> *counts, int64_t *cutAt) {
  TDocEncoding used;
  return LoadPieces(window, fileName, cp, true, used, stamp, counts, cutAt, nullptr);
}

TTextPieces LoadDocument(QWidget *window, const AnsiString &fileName, const std::optional<TCodePage> &forced,
                         TDocEncoding &encoding, TFileStamp &stamp, std::vector<TCharCountCache::TRun> *counts,
                         int64_t *cutAt, std::shared_ptr<TFileTextSource> *inFile) {
  return LoadPieces(window, fileName, forced, false, encoding, stamp, counts, cutAt, inFile);
}

namespace {

TTextPieces LoadPieces(QWidget *window, const AnsiString &fileName, const std::optional<TCodePage> &forced, bool exact,
                       TDocEncoding &encoding, TFileStamp &stamp, std::vector<TCharCountCache::TRun> *counts,
                       int64_t *cutAt, std::shared_ptr<TFileTextSource> *inFile) {
  // The worker does all of it; the control adopts the pieces afterwards at
  // the cost of one pointer each. The window only paints meanwhile.
  TTextPieces pieces;
  TRuns runs;
  TFileStamp read;
  TDocEncoding used;
  int64_t cut = -1;
  RunWithProgress(window, QObject::tr("Opening %1").arg(DisplayName(fileName)), [&](TProgress &progress) {
    ReadPieces(fileName, forced, exact, used, pieces, counts ? &runs : nullptr, progress, read, cut, inFile);
  });
  stamp = read;
  encoding = used;
  if (cutAt)
    *cutAt = cut;
  if (counts)
    *counts = std::move(runs);
  return pieces;
}

} // namespace
