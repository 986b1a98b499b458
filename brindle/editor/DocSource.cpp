#include "DocSource.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "DocLoad.h"
#include "Editor.h"
#include "FileTextSource.h"
#include "LineBreaks.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

std::size_t TDocDecoder::SafeCut(std::string_view bytes) const { return DocumentSafeCut(bytes, FCodePage); }

void TDocDecoder::Decode(std::string_view bytes, QString &out) const {
  std::string scratch; // per call: the decoder serves several threads at once
  DecodeDocumentInto(bytes, scratch, out, FCodePage);
}

bool TDocDecoder::Count(std::string_view bytes, qint64 &units, qint64 &breaks) const {
  if (FCodePage == TCodePage::Utf8) {
    CountUtf8(bytes, units, breaks);
    return true;
  }
  if (FCodePage == TCodePage::Gbk || FCodePage == TCodePage::Gb18030) {
    CountDoubleByte(bytes, FCodePage, units, breaks);
    return true;
  }
  // Two bytes a unit and no byte-wise ASCII in UTF-16: always decoded.
  return !IsUtf16(FCodePage) && CountAscii(bytes, units, breaks);
}

void CountCharsFast(std::string_view bytes, TynxWordCount &count, TCodePage cp) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
#if defined(__SSE2__)
  const char *p = bytes.data();
  qint64 letters = 0, digits = 0, none = 0, ascii = 0;
  const __m128i lowA = _mm_set1_epi8('a' - 1), lowZ = _mm_set1_epi8('z' + 1), bit = _mm_set1_epi8(0x20);
  const __m128i zero = _mm_set1_epi8('0' - 1), nine = _mm_set1_epi8('9' + 1);
  const __m128i space = _mm_set1_epi8(' '), nul = _mm_setzero_si128(), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  // Per byte lane, how many letters, digits and blanks it saw: a compare gives -1 where it
  // holds, subtracted; summed before a lane passes 255.
  __m128i lanesLetter = nul, lanesDigit = nul, lanesBlank = nul;
  const auto sum = [&nul](__m128i &lanes) {
    const __m128i pairs = _mm_sad_epu8(lanes, nul);
    lanes = nul;
    return qint64(_mm_cvtsi128_si64(pairs)) + qint64(_mm_cvtsi128_si64(_mm_unpackhi_epi64(pairs, pairs)));
  };
  while (i < n) {
    // A run of ASCII, sixteen bytes at a time; the rule a character at a time elsewhere.
    std::size_t j = i;
    int steps = 0;
    for (; j + 16 <= n; j += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + j));
      if (_mm_movemask_epi8(v) != 0)
        break;
      const __m128i low = _mm_or_si128(v, bit);
      lanesLetter = _mm_sub_epi8(lanesLetter, _mm_and_si128(_mm_cmpgt_epi8(low, lowA), _mm_cmplt_epi8(low, lowZ)));
      lanesDigit = _mm_sub_epi8(lanesDigit, _mm_and_si128(_mm_cmpgt_epi8(v, zero), _mm_cmplt_epi8(v, nine)));
      lanesBlank = _mm_sub_epi8(lanesBlank,
                                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, nul)),
                                             _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
      ascii += 16;
      if (++steps == 255) {
        letters += sum(lanesLetter);
        digits += sum(lanesDigit);
        none += sum(lanesBlank);
        steps = 0;
      }
    }
    letters += sum(lanesLetter);
    digits += sum(lanesDigit);
    none += sum(lanesBlank);
    i = j;
    if (i + 16 > n) {
      CountChars(bytes.substr(i), count, cp);
      break;
    }
    // The rule over the bytes up to the end of the run of characters above 0x7F that
    // starts in these sixteen: where it ends no character goes on (in UTF-8 an ASCII byte
    // is never a continuation; in GBK the byte after a lead is its trail, whatever it is).
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    std::size_t end = i + std::size_t(__builtin_ctz(unsigned(
                              _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i))))));
    if (cp == TCodePage::Utf8) {
      while (end < n && u[end] >= 0x80)
        ++end;
    } else if (cp == TCodePage::Gbk) {
      while (end < n && u[end] >= 0x80)
        end += 2;
      end = std::min(end, n);
    } else {
      end = std::min(n, end + CharByteLength(bytes, end, cp));
    }
    CountChars(bytes.substr(i, end - i), count, cp);
    i = end;
  }
  count.AnsiChars += int32_t(letters);
  count.NumChars += int32_t(digits);
  count.OtherChars += int32_t(ascii - letters - digits - none);
#else
  CountChars(bytes.substr(i), count, cp);
#endif
}

const TFileTextSource *WholeBlockSource(const TTextPiece &piece) {
  const auto *source = dynamic_cast<const TFileTextSource *>(piece.Source().get());
  return source && piece.Offset() == 0 && piece.size() == qsizetype(source->Block(piece.Block()).FUnits) ? source
                                                                                                          : nullptr;
}

const TFileTextSource *WholeBlockSource(const TTextPiece &piece, TCodePage cp) {
  const TFileTextSource *source = WholeBlockSource(piece);
  const auto *decoder = source ? dynamic_cast<const TDocDecoder *>(&source->Decoder()) : nullptr;
  return decoder && decoder->CodePage() == cp ? source : nullptr;
}

bool TDocDecoder::Runs(std::string_view bytes, TTextRuns &runs) const {
  if (IsUtf16(FCodePage))
    return false;
  runs = ByteRuns(bytes);
  return true;
}

bool TDocDecoder::CountRuns(std::string_view bytes, qint64 &units, qint64 &breaks, TTextRuns &runs) const {
  if (FCodePage != TCodePage::Gbk && FCodePage != TCodePage::Gb18030)
    return TTextDecoder::CountRuns(bytes, units, breaks, runs);
  // The line breaks are counted where the runs look for them: one pass less.
  TByteBreaks found;
  runs = ByteRuns(bytes, found);
  CountDoubleByte(bytes, FCodePage, found, units, breaks);
  return true;
}

bool CountAsciiReference(std::string_view bytes, qint64 &units, qint64 &breaks) {
  const std::size_t n = bytes.size();
  qint64 pairs = 0, lf = 0, cr = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = bytes[i];
    if (static_cast<unsigned char>(c) >= 0x80)
      return false;
    lf += c == '\n';
    cr += c == '\r';
    pairs += c == '\r' && i + 1 < n && bytes[i + 1] == '\n';
  }
  units = qint64(n) - pairs;
  breaks = lf + cr - pairs;
  return true;
}

#if defined(__SSE2__)
bool CountAscii(std::string_view bytes, qint64 &units, qint64 &breaks) {
  const char *p = bytes.data();
  const std::size_t n = bytes.size();
  const __m128i lfs = _mm_set1_epi8('\n'), crs = _mm_set1_epi8('\r'), zero = _mm_setzero_si128();
  qint64 pairs = 0, lf = 0, cr = 0;
  std::size_t i = 0;
  // Sixteen bytes at a time and the sixteen after each by one (for CR LF),
  // counted in byte lanes that are summed before they can overflow; a byte
  // above 0x7F ends the scan at the next sum.
  while (i + 17 <= n) {
    __m128i high = zero, lfAcc = zero, crAcc = zero, pairAcc = zero;
    for (int k = 0; k < 255 && i + 17 <= n; ++k, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 1));
      const __m128i isCr = _mm_cmpeq_epi8(v, crs);
      high = _mm_or_si128(high, v);
      lfAcc = _mm_sub_epi8(lfAcc, _mm_cmpeq_epi8(v, lfs));
      crAcc = _mm_sub_epi8(crAcc, isCr);
      pairAcc = _mm_sub_epi8(pairAcc, _mm_and_si128(isCr, _mm_cmpeq_epi8(next, lfs)));
    }
    if (_mm_movemask_epi8(high) != 0)
      return false;
    auto sum = [&](__m128i acc) {
      const __m128i s = _mm_sad_epu8(acc, zero);
      return qint64(_mm_cvtsi128_si32(s)) + qint64(_mm_cvtsi128_si32(_mm_srli_si128(s, 8)));
    };
    lf += sum(lfAcc);
    cr += sum(crAcc);
    pairs += sum(pairAcc);
  }
  qint64 tailUnits = 0, tailBreaks = 0;
  if (!CountAsciiReference(bytes.substr(i), tailUnits, tailBreaks))
    return false;
  // A CR last before the tail was paired with what follows it by the loads one byte on.
  units = qint64(i) - pairs + tailUnits;
  breaks = lf + cr - pairs + tailBreaks;
  return true;
}
#else
bool CountAscii(std::string_view bytes, qint64 &units, qint64 &breaks) {
  return CountAsciiReference(bytes, units, breaks);
}
#endif

namespace {

// How many units fewer than bytes the character that starts at p gives, as
// DecodeUtf8 reads it, within the n bytes: 0 where no well-formed character
// starts (each byte is then a unit of its own) and for the three characters
// kept as their bytes; 1 for two bytes; 2 for three bytes and for four (a
// surrogate pair).
int Utf8Saving(const unsigned char *s, std::size_t p, std::size_t n) {
  const unsigned b = s[p];
  if (b < 0xC2 || b > 0xF4)
    return 0;
  const auto cont = [&](std::size_t k) { return p + k < n && (s[p + k] & 0xC0) == 0x80; };
  if (b < 0xE0)
    return cont(1) ? 1 : 0;
  if (!cont(1) || !cont(2))
    return 0;
  const unsigned c = s[p + 1];
  if (b < 0xF0) {
    if ((b == 0xE0 && c < 0xA0) || (b == 0xED && c > 0x9F)) // overlong, or a surrogate
      return 0;
    if ((b == 0xE2 && c == 0x80 && s[p + 2] == 0xA9) || (b == 0xEF && c == 0xB7 && (s[p + 2] | 1) == 0x91))
      return 0; // U+2029, U+FDD0, U+FDD1
    return 2;
  }
  if (!cont(3) || (b == 0xF0 && c < 0x90) || (b == 0xF4 && c > 0x8F)) // overlong, or above U+10FFFF
    return 0;
  return 2;
}

// The sums CountUtf8 keeps, over the bytes that start at from and before n
// (a character or a CR LF pair that starts there is looked at whole).
struct TUtf8Sums {
  qint64 FSaved = 0, FBreaks = 0, FPairs = 0;
};

// utf8 false: the line breaks alone, for the double-byte code pages.
void AddUtf8Sums(const unsigned char *s, std::size_t from, std::size_t n, TUtf8Sums &sums, bool utf8 = true) {
  for (std::size_t p = from; p < n; ++p) {
    if (utf8)
      sums.FSaved += Utf8Saving(s, p, n);
    sums.FBreaks += s[p] == '\r' || s[p] == '\n';
    sums.FPairs += s[p] == '\r' && p + 1 < n && s[p + 1] == '\n';
  }
}

#if defined(__GNUC__) && defined(__x86_64__)
#define BRINDLE_UTF8_LANES 1
// Vectors of bytes in the compiler's own notation, so that one body serves
// SSE2 (16 lanes) and AVX2 (32 lanes); compared as signed bytes, where 0x80
// to 0xBF (continuation bytes) are the lowest values.
typedef signed char TLanes16 __attribute__((vector_size(16)));
typedef signed char TLanes32 __attribute__((vector_size(32)));

constexpr signed char Byte(unsigned b) { return static_cast<signed char>(b); }

// Vectors go by reference: a 32-byte one by value would take the AVX calling
// convention, which the narrow form's code must not.
template <typename V> void LoadLanes(V &v, const unsigned char *p) { std::memcpy(&v, p, sizeof v); }

// acc -= mask, lane by lane, wrapping: the counters pass 127 (they are read as unsigned),
// which signed lanes may not.
template <typename V> void SubtractLanes(V &acc, const V &mask) {
  typedef unsigned char TUnsigned __attribute__((vector_size(sizeof(V))));
  acc = reinterpret_cast<V>(reinterpret_cast<TUnsigned>(acc) - reinterpret_cast<TUnsigned>(mask));
}

template <typename V> qint64 SumLanes(const V &v) {
  unsigned char b[sizeof(V)];
  std::memcpy(b, &v, sizeof b);
  qint64 sum = 0;
  for (const unsigned char x : b)
    sum += x;
  return sum;
}

template <typename V> bool AnyHigh(const V &v) {
  std::uint64_t w[sizeof(V) / 8];
  std::memcpy(w, &v, sizeof w);
  std::uint64_t any = 0;
  for (const std::uint64_t x : w)
    any |= x;
  return (any & 0x8080808080808080u) != 0;
}

// AddUtf8Sums a vector at a time: each lane decides for the byte it holds
// from the three bytes after it (loads one, two and three bytes on), so a
// character across two vectors needs no carry. Stops where those loads would
// pass n and returns where; the caller counts the rest a byte at a time.
// Inlined into each caller, which gives it the instruction set. Utf8 false:
// the line breaks alone.
template <typename V, bool Utf8>
[[gnu::always_inline]] inline std::size_t AddUtf8SumsLanes(const unsigned char *s, std::size_t n, TUtf8Sums &sums) {
  constexpr std::size_t W = sizeof(V);
  std::size_t i = 0;
  while (i + W + 3 <= n) {
    // Byte lanes count to at most 2 a round: summed before 255.
    V saved{}, breaks{}, pairs{};
    for (int k = 0; k < 127 && i + W + 3 <= n; ++k, i += W) {
      V v, n1, n2, n3;
      LoadLanes(v, s + i);
      LoadLanes(n1, s + i + 1);
      const V cr = v == '\r';
      SubtractLanes(breaks, V(cr | (v == '\n')));
      SubtractLanes(pairs, V(cr & (n1 == '\n')));
      if (!Utf8 || !AnyHigh(v))
        continue; // no character starts here but ASCII ones
      LoadLanes(n2, s + i + 2);
      LoadLanes(n3, s + i + 3);
      const V c1 = n1 < Byte(0xC0), c2 = n2 < Byte(0xC0), c3 = n3 < Byte(0xC0);
      // ASCII and 0xF5 to 0xFF are above every bound: no lead.
      const V geC2 = v >= Byte(0xC2), geE0 = v >= Byte(0xE0), geF0 = v >= Byte(0xF0), geF5 = v >= Byte(0xF5);
      const V lead2 = geC2 & ~geE0, lead3 = geE0 & ~geF0, lead4 = geF0 & ~geF5;
      // Overlong forms, surrogates and code points above U+10FFFF: the
      // second byte out of its lead's range.
      const V outOfRange = ((v == Byte(0xE0)) & (n1 < Byte(0xA0))) | ((v == Byte(0xED)) & (n1 > Byte(0x9F))) |
                           ((v == Byte(0xF0)) & (n1 < Byte(0x90))) | ((v == Byte(0xF4)) & (n1 > Byte(0x8F)));
      const V keptAsBytes = ((v == Byte(0xE2)) & (n1 == Byte(0x80)) & (n2 == Byte(0xA9))) |
                            ((v == Byte(0xEF)) & (n1 == Byte(0xB7)) & ((n2 | 1) == Byte(0x91)));
      const V saves2 = (lead3 | (lead4 & c3)) & c1 & c2 & ~outOfRange & ~keptAsBytes;
      SubtractLanes(saved, V((lead2 & c1) + saves2 + saves2));
    }
    sums.FSaved += SumLanes(saved);
    sums.FBreaks += SumLanes(breaks);
    sums.FPairs += SumLanes(pairs);
  }
  return i;
}

template <bool Utf8> std::size_t AddUtf8Sums16(const unsigned char *s, std::size_t n, TUtf8Sums &sums) {
  return AddUtf8SumsLanes<TLanes16, Utf8>(s, n, sums);
}

template <bool Utf8>
__attribute__((target("avx2"))) std::size_t AddUtf8Sums32(const unsigned char *s, std::size_t n, TUtf8Sums &sums) {
  return AddUtf8SumsLanes<TLanes32, Utf8>(s, n, sums);
}
#endif

std::atomic<bool> Utf8Wide{true};

} // namespace

bool HasAvx2() {
#if defined(__GNUC__) && defined(__x86_64__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

bool SetCountUtf8Wide(bool wide) { return Utf8Wide.exchange(wide); }

namespace {

// The sums of CountUtf8 over all bytes; utf8 false: the line breaks alone.
TUtf8Sums SumUtf8(std::string_view bytes, bool utf8) {
  const auto *s = reinterpret_cast<const unsigned char *>(bytes.data());
  const std::size_t n = bytes.size();
  TUtf8Sums sums;
  std::size_t from = 0;
#if defined(BRINDLE_UTF8_LANES)
  static const bool avx2 = HasAvx2();
  if (avx2 && Utf8Wide.load(std::memory_order_relaxed))
    from = utf8 ? AddUtf8Sums32<true>(s, n, sums) : AddUtf8Sums32<false>(s, n, sums);
  else
    from = utf8 ? AddUtf8Sums16<true>(s, n, sums) : AddUtf8Sums16<false>(s, n, sums);
#endif
  AddUtf8Sums(s, from, n, sums, utf8);
  return sums;
}

// What each pair of bytes is in a double-byte code page, told once from the
// decoder itself, so that the count follows its table exactly.
enum TPairKind : unsigned char { NoPair, Pair, PairKeptAsBytes };

struct TPairTable {
  std::array<bool, 256> FSingle{}; // a byte above 0x7F that is a character alone
  std::vector<TPairKind> FPairs;   // by (lead - 0x80) * 256 + trail
  bool FFourByte = false;
};

TPairTable BuildPairTable(TCodePage cp) {
  TPairTable t;
  t.FPairs.assign(std::size_t(128) * 256, NoPair);
  t.FFourByte = cp == TCodePage::Gb18030;
  QString text;
  for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
    const char one[1] = {char(lead)};
    text.resize(0);
    AppendAnsiToQString(text, std::string_view(one, 1), cp);
    t.FSingle[lead] = text.size() == 1 && text.at(0).unicode() != 0xDC00 + lead;
    if (t.FSingle[lead])
      continue; // the decoder never looks at what follows it
    for (unsigned trail = 0; trail <= 0xFF; ++trail) {
      const char two[2] = {char(lead), char(trail)};
      text.resize(0);
      AppendAnsiToQString(text, std::string_view(two, 2), cp);
      if (text.size() == 1)
        t.FPairs[(lead - 0x80) * 256 + trail] = IsParagraphBreak(text.at(0).unicode()) ? PairKeptAsBytes : Pair;
    }
  }
  return t;
}

const TPairTable &PairTable(TCodePage cp) {
  static std::once_flag gbkOnce, gb18030Once;
  static TPairTable gbk, gb18030;
  const bool four = cp == TCodePage::Gb18030;
  std::call_once(four ? gb18030Once : gbkOnce, [&] { (four ? gb18030 : gbk) = BuildPairTable(cp); });
  return four ? gb18030 : gbk;
}

// The first byte above 0x7F at or after i; n when there is none.
std::size_t NextHigh(const unsigned char *s, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const int mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i)));
    if (mask != 0)
      return i + std::size_t(__builtin_ctz(unsigned(mask)));
  }
#endif
  while (i < n && s[i] < 0x80)
    ++i;
  return i;
}

} // namespace

void CountUtf8(std::string_view bytes, qint64 &units, qint64 &breaks) {
  const TUtf8Sums sums = SumUtf8(bytes, true);
  units = qint64(bytes.size()) - sums.FPairs - sums.FSaved;
  breaks = sums.FBreaks - sums.FPairs;
}

void CountDoubleByte(std::string_view bytes, TCodePage cp, qint64 &units, qint64 &breaks) {
  // CR and LF are never part of a character: the breaks are counted apart.
  const TUtf8Sums sums = SumUtf8(bytes, false);
  CountDoubleByte(bytes, cp, TByteBreaks{sums.FBreaks, sums.FPairs}, units, breaks);
}

namespace {

// Reads the characters of s (n bytes, GBK or GB18030) from i, where one starts, as the
// decoder reads them, from one byte above 0x7F to the next, until one starts at or after
// to; returns where that is, and adds to saved how many units fewer than bytes they give.
std::size_t ReadDoubleByte(const unsigned char *s, std::size_t i, std::size_t to, std::size_t n, TCodePage cp,
                           qint64 &saved) {
  const TPairTable &t = PairTable(cp);
  QString four;
  while (i < to) {
    if (s[i] < 0x80) {
      i = NextHigh(s, i + 1, to); // every ASCII byte is a character of its own
      continue;
    }
    const unsigned b = s[i];
    if (t.FSingle[b] || i + 1 == n) {
      ++i;
      continue;
    }
    if (const TPairKind pair = t.FPairs[(b - 0x80) * 256 + s[i + 1]]; pair != NoPair) {
      saved += pair == Pair;
      i += 2;
      continue;
    }
    // GB18030's four-byte characters (the decoder asks glibc for each): rare.
    if (t.FFourByte && i + 3 < n && s[i + 1] >= 0x30 && s[i + 1] <= 0x39 && s[i + 2] >= 0x81 && s[i + 2] <= 0xFE &&
        s[i + 3] >= 0x30 && s[i + 3] <= 0x39) {
      four.resize(0);
      AppendAnsiToQString(four, std::string_view(reinterpret_cast<const char *>(s + i), 4), cp);
      if (four.at(0).unicode() != 0xDC00 + b) {
        saved += four.size() == 1 && IsParagraphBreak(four.at(0).unicode()) ? 0 : 4 - four.size();
        i += 4;
        continue;
      }
    }
    ++i;
  }
  return i;
}

} // namespace

void CountDoubleByte(std::string_view bytes, TCodePage cp, const TByteBreaks &found, qint64 &units, qint64 &breaks) {
  const std::size_t n = bytes.size();
  qint64 saved = 0;
  ReadDoubleByte(reinterpret_cast<const unsigned char *>(bytes.data()), 0, n, n, cp, saved);
  units = qint64(n) - found.FPairs - saved;
  breaks = found.FBreakBytes - found.FPairs;
}

std::size_t WalkDoubleByte(std::string_view bytes, TCodePage cp, std::size_t from, std::size_t to, qint64 &units,
                           qint64 &breaks) {
  qint64 saved = 0;
  const std::size_t at =
      ReadDoubleByte(reinterpret_cast<const unsigned char *>(bytes.data()), from, to, bytes.size(), cp, saved);
  // CR and LF are never part of a character, and a character starts after a CR only
  // where no LF follows: the breaks are counted apart.
  const TUtf8Sums sums = SumUtf8(bytes.substr(from, at - from), false);
  units = qint64(at - from) - sums.FPairs - saved;
  breaks = sums.FBreaks - sums.FPairs;
  return at;
}

std::size_t WalkDoubleByteReference(std::string_view bytes, TCodePage cp, std::size_t from, std::size_t to,
                                    qint64 &units, qint64 &breaks) {
  const QString whole = DecodeDocument(bytes.substr(from), cp);
  std::size_t at = to;
  for (; at < bytes.size(); ++at)
    if (DecodeDocument(bytes.substr(from, at - from), cp) + DecodeDocument(bytes.substr(at), cp) == whole)
      break;
  CountDecoded(bytes.substr(from, at - from), cp, units, breaks);
  return at;
}

void CountDecoded(std::string_view bytes, TCodePage cp, qint64 &units, qint64 &breaks) {
  const QString text = DecodeDocument(bytes, cp);
  units = text.size();
  breaks = text.count(u'\n');
}
