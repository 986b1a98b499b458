#include "DocSource.h"

#include <string>

#include "DocLoad.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

std::size_t TDocDecoder::SafeCut(std::string_view bytes) const { return DocumentSafeCut(bytes, FCodePage); }

void TDocDecoder::Decode(std::string_view bytes, QString &out) const {
  std::string scratch; // per call: the decoder serves several threads at once
  DecodeDocumentInto(bytes, scratch, out, FCodePage);
}

bool TDocDecoder::Count(std::string_view bytes, qint64 &units, qint64 &breaks) const {
  // Two bytes a unit and no byte-wise ASCII in UTF-16: always decoded.
  return !IsUtf16(FCodePage) && CountAscii(bytes, units, breaks);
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
