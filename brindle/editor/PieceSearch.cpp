#include "PieceSearch.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "DocSource.h"
#include "FileTextSource.h"
#include "LineBreaks.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define BRINDLE_FIND_AVX2
#endif

namespace {

std::atomic<int> RunChars{1 << 19};
std::atomic<bool> ByBytes{true};
std::atomic<bool> FindWide{true};

#if defined(__SSE2__)
// One step of the search in each width: bit k set where at[k] is the needle's first byte and
// at[k + m - 1] its last.
struct TFindStep16 {
  static constexpr std::size_t W = 16;
  unsigned operator()(const char *at, std::size_t m, char first, char last) const {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + m - 1));
    return unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8(first)),
                                                    _mm_cmpeq_epi8(b, _mm_set1_epi8(last)))));
  }
};
#endif
#if defined(BRINDLE_FIND_AVX2)
struct TFindStep32 {
  static constexpr std::size_t W = 32;
  __attribute__((target("avx2"))) unsigned operator()(const char *at, std::size_t m, char first, char last) const {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + m - 1));
    return unsigned(_mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, _mm256_set1_epi8(first)),
                                                          _mm256_cmpeq_epi8(b, _mm256_set1_epi8(last)))));
  }
};
#endif

// From hay on, the steps whose last bytes lie in hay: the places a step marks are compared
// whole (the bytes between, for m > 2). Returns the first found, or null with where it
// stopped in from. Inlined into each caller, which gives the step its instruction set.
template <typename TStep>
[[gnu::always_inline]] inline const char *FindBytesBy(const char *hay, std::size_t n, const char *needle,
                                                      std::size_t m, std::size_t &from) {
  std::size_t i = 0;
  for (; i + m - 1 + TStep::W <= n; i += TStep::W)
    for (unsigned mask = TStep()(hay + i, m, needle[0], needle[m - 1]); mask != 0; mask &= mask - 1) {
      const std::size_t at = i + std::size_t(__builtin_ctz(mask));
      if (std::memcmp(hay + at + 1, needle + 1, m - 2) == 0)
        return hay + at;
    }
  from = i;
  return nullptr;
}

#if defined(__SSE2__)
const char *FindBytes16(const char *hay, std::size_t n, const char *needle, std::size_t m, std::size_t &from) {
  return FindBytesBy<TFindStep16>(hay, n, needle, m, from);
}
#endif
#if defined(BRINDLE_FIND_AVX2)
__attribute__((target("avx2"))) const char *FindBytes32(const char *hay, std::size_t n, const char *needle,
                                                        std::size_t m, std::size_t &from) {
  return FindBytesBy<TFindStep32>(hay, n, needle, m, from);
}
#endif

bool IsDoubleByte(TCodePage cp) { return cp == TCodePage::Gbk || cp == TCodePage::Gb18030; }

// The bytes of one character (a unit, or a surrogate pair) in cp, as the decoder reads them
// back to it; nullopt when cp has no form for it.
std::optional<std::string> BytesOf(QStringView ch, TCodePage cp) {
  if (cp == TCodePage::Utf8)
    return ch.toUtf8().toStdString();
  if (ch.size() == 1 && !IsEncodable(ch[0].unicode(), cp))
    return std::nullopt;
  try {
    return QStringToAnsi(ch, cp);
  } catch (const ECodePageError &) {
    return std::nullopt;
  }
}

// Every unit of the basic plane (surrogates aside) that folds to f.
std::vector<char16_t> FoldsTo(char16_t f) {
  const char16_t *table = FoldTable();
  std::vector<char16_t> out;
  for (char32_t u = 0; u < 0x10000; ++u)
    if (table[u] == f && !QChar::isSurrogate(u))
      out.push_back(char16_t(u));
  return out;
}

// Bytes with ASCII letters lowered into out, sixteen at a time.
void LowerAscii(std::string_view bytes, std::string &out) {
  out.resize(bytes.size());
  const char *in = bytes.data();
  char *o = out.data();
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i before = _mm_set1_epi8('A' - 1), after = _mm_set1_epi8('Z' + 1), bit = _mm_set1_epi8(0x20);
  for (; i + 16 <= bytes.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
    // Signed compares: bytes above 0x7F are negative, below 'A', and stay.
    const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(v, before), _mm_cmplt_epi8(v, after));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o + i), _mm_or_si128(v, _mm_and_si128(upper, bit)));
  }
#endif
  for (; i < bytes.size(); ++i)
    o[i] = in[i] >= 'A' && in[i] <= 'Z' ? char(in[i] | 0x20) : in[i];
}

// The first k units of bytes read in cp (decoded from their start), or the last k, decoded
// from a window that starts far enough before them that a character cut at its start does
// not reach them. In UTF-8 a unit takes at most three bytes and a cut character only
// turns into escapes; in GBK and GB18030 at most four, and a pair cut in two can shift how
// all that follows pairs up, so the window starts after a byte below 0x30, which is always
// a character of its own.
QString EdgeUnits(const TTextDecoder &decoder, TCodePage cp, std::string_view bytes, qsizetype k, bool last,
                  QString &scratch) {
  std::size_t window = std::min(bytes.size(), std::size_t(IsDoubleByte(cp) ? 4 * k + 4 : 3 * k + 6));
  if (last && IsDoubleByte(cp)) {
    std::size_t start = bytes.size() - window;
    while (start > 0 && static_cast<unsigned char>(bytes[start - 1]) >= 0x30)
      --start;
    window = bytes.size() - start;
  }
  decoder.Decode(last ? bytes.substr(bytes.size() - window) : bytes.substr(0, window), scratch);
  return last ? scratch.right(k) : scratch.left(k);
}

// Whether bytes are the stretch's where they differ from it only in the case of the
// letters compared in any case (the lowered bytes are known to match).
bool SameBeyondCase(std::string_view bytes, const TByteNeedle &b) {
  for (std::size_t k = 0; k < b.FBytes.size(); ++k)
    if (b.FAnyCase[k] == 0 && bytes[k] != b.FBytes[k])
      return false;
  return true;
}

} // namespace

const char *FindBytesReference(std::string_view hay, std::string_view needle) {
  return static_cast<const char *>(::memmem(hay.data(), hay.size(), needle.data(), needle.size()));
}

bool SetFindBytesWide(bool wide) { return FindWide.exchange(wide); }

const char *FindBytes(std::string_view hay, std::string_view needle) {
  const std::size_t m = needle.size();
  if (m < 2 || hay.size() < m)
    return FindBytesReference(hay, needle);
  std::size_t from = 0;
  const char *found = nullptr;
#if defined(BRINDLE_FIND_AVX2)
  static const bool avx2 = HasAvx2();
  if (avx2 && FindWide.load(std::memory_order_relaxed))
    found = FindBytes32(hay.data(), hay.size(), needle.data(), m, from);
  else
#endif
#if defined(__SSE2__)
    found = FindBytes16(hay.data(), hay.size(), needle.data(), m, from);
#endif
  // The last places, fewer than a step.
  return found ? found : FindBytesReference(hay.substr(from), needle);
}

const char16_t *FoldTable() {
  static const std::vector<char16_t> table = [] {
    std::vector<char16_t> t(0x10000);
    for (char32_t u = 0; u < 0x10000; ++u) {
      const char32_t f = QChar::toCaseFolded(u);
      t[u] = f <= 0xFFFF ? char16_t(f) : char16_t(u);
    }
    return t;
  }();
  return table.data();
}

void FoldUnits(QString &s, qsizetype from) {
  const char16_t *table = FoldTable();
  char16_t *p = reinterpret_cast<char16_t *>(s.data());
  for (qsizetype i = from, n = s.size(); i < n; ++i)
    p[i] = table[p[i]];
}

bool SearchedInBytes(TCodePage cp) { return cp == TCodePage::Utf8 || IsDoubleByte(cp); }

std::optional<TByteNeedle> ByteNeedle(QStringView needle, bool matchCase, TCodePage cp) {
  if (!SearchedInBytes(cp))
    return std::nullopt;
  // Each character: its bytes, or none when it has more than one form (or none) in the
  // bytes of a file in cp. Every character a byte code page decodes is read from one form
  // only, the one it encodes to: the decoder keeps as escapes what does not encode back.
  struct TChar {
    qsizetype FUnit, FUnits;
    std::optional<std::string> FBytes;
    bool FLowered = false;
  };
  std::vector<TChar> chars;
  for (qsizetype i = 0; i < needle.size();) {
    const char16_t u = needle[i].unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < needle.size() && QChar::isLowSurrogate(needle[i + 1].unicode())) {
      // Above the basic plane a unit is never folded: a pair has its four bytes only.
      chars.push_back({i, 2, BytesOf(needle.sliced(i, 2), cp)});
      i += 2;
      continue;
    }
    TChar c{i, 1, std::nullopt};
    // A line break may be CR, LF or both; a lone surrogate is a byte no character has
    // (or half of a pair an edit made); the breaks the control would take are kept as
    // their bytes, never the character.
    const bool single = u != u'\n' && u != u'\r' && !QChar::isSurrogate(u) && !IsParagraphBreak(u);
    if (single && matchCase) {
      c.FBytes = BytesOf(needle.sliced(i, 1), cp);
    } else if (single) {
      // The units that fold to it and that a file in cp can hold.
      std::vector<char16_t> forms = FoldsTo(u);
      if (cp != TCodePage::Utf8)
        std::erase_if(forms, [cp](char16_t f) { return !IsEncodable(f, cp); });
      const bool asciiLetter = u >= u'a' && u <= u'z';
      if (forms.size() == 1 && forms[0] == u && !asciiLetter)
        c.FBytes = BytesOf(needle.sliced(i, 1), cp);
      else if (asciiLetter && forms == std::vector<char16_t>{char16_t(u - 0x20), u}) {
        c.FBytes = std::string(1, char(u));
        c.FLowered = true;
      }
    }
    chars.push_back(std::move(c));
    ++i;
  }
  // The stretch of the most bytes; they select best.
  std::optional<TByteNeedle> best;
  for (std::size_t a = 0; a < chars.size();) {
    if (!chars[a].FBytes) {
      ++a;
      continue;
    }
    TByteNeedle s;
    s.FUnitsBefore = chars[a].FUnit;
    std::size_t b = a;
    for (; b < chars.size() && chars[b].FBytes; ++b) {
      s.FBytes += *chars[b].FBytes;
      s.FAnyCase.append(chars[b].FBytes->size(), chars[b].FLowered ? 1 : 0);
      s.FUnits += chars[b].FUnits;
      s.FLowered = s.FLowered || chars[b].FLowered;
    }
    if (!best || s.FBytes.size() > best->FBytes.size())
      best = std::move(s);
    a = b;
  }
  if (best)
    best->FWhole = best->FUnits == needle.size();
  return best;
}

int TDocScanner::SetRunChars(int chars) { return RunChars.exchange(std::max(1, chars)); }

bool TDocScanner::SetByBytes(bool on) { return ByBytes.exchange(on); }

TDocScanner::TDocScanner(const TTextStore &store, const QString &needle, bool matchCase, TTextPos from)
    : FStore(store), FNeedle(needle), FMatchCase(matchCase), FByBytes(ByBytes.load()), FEnd(store.Length()),
      FStart(std::clamp<TTextPos>(from, 0, FEnd)), FPos(FStart), FNextFrom(FStart) {
  if (!FMatchCase)
    FoldUnits(FNeedle);
  if (FNeedle.isEmpty() || FNextFrom + FNeedle.size() > FEnd)
    FDone = true;
}

const TByteNeedle *TDocScanner::ByteNeedleIn(TCodePage cp) {
  if (!FByBytes || !SearchedInBytes(cp))
    return nullptr;
  if (FByteCodePage != cp) {
    FByteCodePage = cp;
    FByteNeedle = ByteNeedle(FNeedle, FMatchCase, cp);
    FFindBytes.clear();
    FBreaksBefore = 0;
    if (FByteNeedle) {
      // A GBK pair may end in an ASCII capital: the needle's bytes are lowered as the file's are.
      if (FByteNeedle->FLowered)
        LowerAscii(FByteNeedle->FBytes, FFindBytes);
      else
        FFindBytes = FByteNeedle->FBytes;
      FBreaksBefore = CountLineBreaks(QStringView(FNeedle).first(FByteNeedle->FUnitsBefore));
    }
  }
  return FByteNeedle ? &*FByteNeedle : nullptr;
}

int TDocScanner::Permille() const {
  if (FDone || FEnd <= FStart)
    return 1000;
  return int((FPos - FStart) * 1000 / (FEnd - FStart));
}

bool TDocScanner::Hit(TTextPos pos, TTextPos line, TOut &out) {
  out.FHits.push_back(pos);
  if (out.FLines)
    out.FLines->push_back(line);
  FNextFrom = pos + FNeedle.size();
  if (out.FFirstOnly)
    FDone = true;
  return out.FFirstOnly;
}

bool TDocScanner::SearchUnits(QStringView units, TTextPos base, TTextPos at, qsizetype below, TOut &out) {
  // The line of units[counted], moved from hit to hit (back into the carry before the piece).
  qsizetype counted = qsizetype(at - base);
  TTextPos line = out.FPieceLine;
  for (qsizetype i = qsizetype(std::max<TTextPos>(0, FNextFrom - base));
       (i = units.indexOf(QStringView(FNeedle), i)) >= 0 && (below < 0 || i < below); i = qsizetype(FNextFrom - base)) {
    if (out.FLines) {
      line += i >= counted ? CountLineBreaks(units.sliced(counted, i - counted))
                           : -CountLineBreaks(units.sliced(i, counted - i));
      counted = i;
    }
    if (Hit(base + i, line, out))
      return true;
  }
  return false;
}

bool TDocScanner::SearchBytes(std::string_view bytes, TCodePage cp, TTextPos at, TTextPos len, TOut &out) {
  const TByteNeedle &b = *FByteNeedle;
  const bool doubleByte = IsDoubleByte(cp);
  std::string_view hay = bytes;
  if (b.FLowered) {
    LowerAscii(bytes, FLowered);
    hay = FLowered;
  }
  const TTextPos n = FNeedle.size();
  // The bytes whose units are in units and whose breaks in line; a character starts there.
  std::size_t counted = 0;
  TTextPos units = 0, line = out.FPieceLine;
  for (std::size_t from = 0; from + FFindBytes.size() <= hay.size();) {
    const void *found = FindBytes(hay.substr(from), FFindBytes);
    if (!found)
      break;
    const std::size_t f = std::size_t(static_cast<const char *>(found) - hay.data());
    from = f + 1;
    qint64 u = 0, breaks = 0;
    if (doubleByte) {
      // The bytes may be a pair's second and what follows: only where a character starts
      // is the stretch its characters. Before counted lies inside the character found last.
      if (f < counted)
        continue;
      const std::size_t start = WalkDoubleByte(bytes, cp, counted, f, u, breaks);
      units += u;
      line += breaks;
      counted = start;
      if (start != f || (b.FLowered && !SameBeyondCase(bytes.substr(f), b)))
        continue;
    } else {
      CountUtf8(bytes.substr(counted, f - counted), u, breaks);
      units += u;
      line += breaks;
      counted = f;
    }
    const TTextPos pos = at + units - b.FUnitsBefore;
    // An occurrence that reaches beyond the block is found where the pieces meet.
    const bool inside = pos >= at && pos + n <= at + len && pos >= FNextFrom;
    if (inside && (b.FWhole || [&] {
          FWindow = FStore.Text(pos, n);
          if (!FMatchCase)
            FoldUnits(FWindow);
          return FWindow == FNeedle;
        }())) {
      if (Hit(pos, line - FBreaksBefore, out))
        return true;
      from = f + FFindBytes.size();
    }
  }
  return false;
}

bool TDocScanner::Next(std::vector<TTextPos> &hits, bool firstOnly, std::vector<TTextPos> *lines) {
  if (FDone)
    return false;
  TOut out{hits, lines, firstOnly, 0};
  const TTextPos n = FNeedle.size();
  const TTextPos want = std::min(FEnd - FPos, std::max<TTextPos>(RunChars.load(), 2 * n));
  TTextPieces pieces = FStore.Take(FPos, want);
  // A run ends where a piece ends, so that the next one starts with a whole block.
  if (pieces.size() > 1 && FPos + want < FEnd)
    pieces.pop_back();
  TTextPos at = FPos;
  for (const TTextPiece &piece : pieces) {
    const TTextPos len = piece.size();
    // Every piece but a search's first starts at a chunk's edge, whose line the store knows.
    if (lines)
      out.FPieceLine = FStore.LineOf(at);
    const TFileTextSource *source = FByBytes && len >= n ? WholeBlockSource(piece) : nullptr;
    const auto *docDecoder = source ? dynamic_cast<const TDocDecoder *>(&source->Decoder()) : nullptr;
    const TCodePage cp = docDecoder ? docDecoder->CodePage() : TCodePage::Utf8;
    if (docDecoder && ByteNeedleIn(cp) && source->BlockBytes(piece.Block(), FBytes)) {
      // Occurrences that start before the block and end in it, then those in it.
      if (!FCarry.isEmpty()) {
        FWindow = FCarry;
        FWindow += EdgeUnits(*docDecoder, cp, FBytes, n - 1, false, FUnits);
        if (!FMatchCase)
          FoldUnits(FWindow, FCarry.size());
        if (SearchUnits(FWindow, at - FCarry.size(), at, FCarry.size(), out))
          return false;
      }
      if (SearchBytes(FBytes, cp, at, len, out))
        return false;
      FCarry = EdgeUnits(*docDecoder, cp, FBytes, n - 1, true, FUnits);
      if (!FMatchCase)
        FoldUnits(FCarry);
    } else {
      FUnits = FCarry;
      FUnits += piece.Text();
      if (!FMatchCase)
        FoldUnits(FUnits, FCarry.size());
      if (SearchUnits(FUnits, at - FCarry.size(), at, -1, out))
        return false;
      FCarry = FUnits.right(n - 1);
    }
    at += len;
  }
  FPos = at;
  if (FPos >= FEnd || FNextFrom + n > FEnd) {
    FDone = true;
    return false;
  }
  return true;
}
