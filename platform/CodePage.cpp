/*
 * Converts text between UTF-16 and the bytes of a chosen code page, and answers questions about
 * lengths, names and file names in those bytes. AppendAnsiToQString and AppendQStringToAnsi pick
 * one of three paths: UTF-8 and UTF-16 are computed directly, while the other pages use tables
 * built once from iconv. A byte that forms no character travels through the text as a lone low
 * surrogate, and the encoders turn it back into that byte. The overloads without a code page use
 * the process-wide one, which is read from the locale on first use unless it was set before.
 */
#include "CodePage.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// DecodeBytes reads this once per call, so a change takes effect from the next call and not in the
// middle of a text.
std::atomic<bool> DecodeBytesWide{true};

// Byte b is held as 0xDC00 + b, so 0xFF becomes U+DCFF. A low surrogate with no high one before it
// is not a character, which keeps these units apart from real text.
constexpr char16_t kEscapeBase = 0xDC00;

bool IsEscapeUnit(char16_t u) { return u >= 0xDC80 && u <= 0xDCFF; }
// What a byte code page writes back as the byte it stands for: an escape, or a byte of a
// character a document keeps as its bytes, which in GB18030 may be an ASCII digit. UTF-8
// never reads a byte below 0x80 as an escape and refuses such a unit.
bool IsKeptByteUnit(char16_t u) { return u >= kEscapeBase && u <= 0xDCFF; }

struct TCodePageState {
  // Tells "not asked yet" from a page that really is UTF-8, since FPage starts as Utf8 either way.
  bool FSet = false;
  TCodePage FPage = TCodePage::Utf8;
};

TCodePageState &State() {
  static TCodePageState state;
  return state;
}

const char *IconvName(TCodePage cp) {
  switch (cp) {
  case TCodePage::Gbk: return "GBK";
  case TCodePage::Gb18030: return "GB18030";
  case TCodePage::Big5: return "BIG5";
  // Not SHIFT_JIS: glibc's reads 0x5C as a yen sign, so ASCII text would not stay ASCII.
  case TCodePage::ShiftJis: return "CP932";
  case TCodePage::EucKr: return "EUC-KR";
  case TCodePage::Windows1252: return "CP1252";
  case TCodePage::Utf16Le: return "UTF-16LE";
  case TCodePage::Utf16Be: return "UTF-16BE";
  case TCodePage::Utf8: break;
  }
  return "UTF-8";
}

// Sizes the per-page arrays in ByteTables, so Utf16Be has to stay the last enumerator; a page
// added after it would index past their end.
constexpr int kCodePages = int(TCodePage::Utf16Be) + 1;

// Owns one iconv descriptor. Copying is deleted because two owners would close it twice. The
// descriptor carries conversion state, so one object must not be used by two threads at once.
class TIconv {
public:
  TIconv(const char *to, const char *from) : FCd(iconv_open(to, from)) {
    // iconv_open reports failure as -1, not null. Throwing from the constructor means the
    // destructor does not run, so the bad descriptor is not passed to iconv_close.
    if (FCd == iconv_t(-1))
      throw std::runtime_error(std::string("The conversion from ") + from + " to " + to +
                               " is not available on this system");
  }
  ~TIconv() { iconv_close(FCd); }
  TIconv(const TIconv &) = delete;
  TIconv &operator=(const TIconv &) = delete;
  // The whole of in converted, or nothing when any of it does not convert.
  std::optional<std::string> Convert(std::string_view in) {
    // Enough for the single characters converted here. Output that did not fit would make iconv
    // fail, and the caller would get nothing, not a cut result.
    char buf[32];
    // iconv takes a non-const pointer for its input although it only reads from it.
    char *ip = const_cast<char *>(in.data()), *op = buf;
    size_t il = in.size(), ol = sizeof buf;
    // Puts the descriptor back in its initial state, because an earlier call may have stopped
    // halfway through a character.
    iconv(FCd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(FCd, &ip, &il, &op, &ol) == size_t(-1) || il != 0)
      return std::nullopt;
    // A null input makes iconv write out whatever it still holds back; without this call a
    // converter that delays its output could lose the end.
    if (iconv(FCd, nullptr, nullptr, &op, &ol) == size_t(-1))
      return std::nullopt;
    // ol counts the free bytes left in buf, so the difference is what was written.
    return std::string(buf, sizeof buf - ol);
  }

private:
  iconv_t FCd;
};

// A byte code page whose characters take one or two bytes (GB18030 also four, whose
// characters glibc converts one at a time: they are rare in real text). Index of a pair:
// (lead - 0x80) * 256 + trail. 0 marks "no character".
struct TByteTables {
  std::array<char16_t, 256> FSingle{};
  std::vector<char16_t> FDouble; // 128 * 256
  // Zero means the page has no form for the unit. The two kinds of value cannot be confused: a
  // lead byte is at least 0x80, so a pair is 0x8000 or more.
  std::vector<uint16_t> FEncode; // by UTF-16 unit: a byte (< 0x100) or lead << 8 | trail
  bool FFourByte = false;
};

// Four bytes, meaning a surrogate pair or two characters, give 0 like an empty result, so only
// single-unit characters enter the tables.
char16_t UnitOf(const std::string &utf16le) {
  return utf16le.size() == 2 ? char16_t(uint8_t(utf16le[0]) | (uint8_t(utf16le[1]) << 8)) : 0;
}

// The character of bytes when they are exactly one BMP character outside ASCII and the
// surrogates that encodes back to the same bytes; 0 otherwise.
char16_t RoundTrip(TIconv &decode, TIconv &encode, std::string_view bytes) {
  const auto units = decode.Convert(bytes);
  if (!units)
    return 0;
  const char16_t u = UnitOf(*units);
  if (u < 0x80 || (u >= 0xD800 && u <= 0xDFFF))
    return 0;
  // Several byte sequences may decode to one character while encoding picks just one of them. The
  // others are turned down here and later kept as escapes, so saving does not change their bytes.
  const auto back = encode.Convert(*units);
  return back && *back == bytes ? u : 0;
}

// Tries each byte from 0x80 up alone and then, if it is no character by itself, with all 256
// possible second bytes. Accepted results fill both directions together, so decoding and encoding
// agree.
std::unique_ptr<TByteTables> BuildByteTables(TCodePage cp) {
  auto t = std::make_unique<TByteTables>();
  t->FDouble.assign(std::size_t(128) * 256, 0);
  // One entry for each possible UTF-16 unit, so a unit can index the table without a range check.
  t->FEncode.assign(0x10000, 0);
  t->FFourByte = cp == TCodePage::Gb18030;
  TIconv decode("UTF-16LE", IconvName(cp)), encode(IconvName(cp), "UTF-16LE");
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    const char one[1] = {char(lead)};
    // In GBK a byte above 0x7F always starts a pair (glibc would read 0x80 alone as €).
    const char16_t single = cp == TCodePage::Gbk ? 0 : RoundTrip(decode, encode, std::string_view(one, 1));
    if (const char16_t u = single) {
      t->FSingle[std::size_t(lead)] = u;
      if (t->FEncode[u] == 0)
        t->FEncode[u] = uint16_t(lead);
      // A byte that is a character alone is not tried as a lead; DecodeBytes looks in FSingle
      // first for the same reason.
      continue;
    }
    // This page has no pairs. A byte it does not assign stays 0 in FSingle and is decoded as an
    // escape.
    if (cp == TCodePage::Windows1252)
      continue;
    for (int trail = 0x00; trail <= 0xFF; ++trail) {
      const char two[2] = {char(lead), char(trail)};
      if (const char16_t u = RoundTrip(decode, encode, std::string_view(two, 2))) {
        // Bytes 0x81 0x40 land at 1 * 256 + 64 = 320, and the reverse entry for their character is
        // 0x8140.
        t->FDouble[std::size_t(lead - 0x80) * 256 + std::size_t(trail)] = u;
        if (t->FEncode[u] == 0)
          t->FEncode[u] = uint16_t(lead << 8 | trail);
      }
    }
  }
  return t;
}

// Builds a page's tables on first use, and threads that arrive meanwhile wait for them. If
// building throws, the flag stays unset and the next call tries again. The tables are not replaced
// afterwards, so the reference can be kept. Callers send UTF-8 and UTF-16 elsewhere first.
const TByteTables &ByteTables(TCodePage cp) {
  static std::array<std::once_flag, kCodePages> once;
  static std::array<std::unique_ptr<TByteTables>, kCodePages> tables;
  const auto k = std::size_t(cp);
  std::call_once(once[k], [k, cp] { tables[k] = BuildByteTables(cp); });
  return *tables[k];
}

// GB18030's four-byte characters, converted by glibc one at a time on each thread.
struct TFourByteIconv {
  TIconv FDecode{"UTF-16LE", "GB18030"};
  TIconv FEncode{"GB18030", "UTF-16LE"};
};

// One pair of converters per thread, because an iconv descriptor has state. Keeping them avoids
// opening a new descriptor for every character.
TFourByteIconv &FourByteIconv() {
  thread_local TFourByteIconv conv;
  return conv;
}

// Checks only the shape of the four bytes and that they lie inside the input; DecodeFourByte
// decides whether they are a character.
bool IsFourByteStart(const unsigned char *s, std::size_t i, std::size_t n) {
  return i + 3 < n && s[i] >= 0x81 && s[i] <= 0xFE && s[i + 1] >= 0x30 && s[i + 1] <= 0x39 && s[i + 2] >= 0x81 &&
         s[i + 2] <= 0xFE && s[i + 3] >= 0x30 && s[i + 3] <= 0x39;
}

// The UTF-16 units of a four-byte GB18030 character, when they encode back to the same
// bytes; empty otherwise.
std::string DecodeFourByte(const unsigned char *s) {
  TFourByteIconv &conv = FourByteIconv();
  const std::string_view bytes(reinterpret_cast<const char *>(s), 4);
  const auto units = conv.FDecode.Convert(bytes);
  if (!units || units->empty())
    return {};
  const auto back = conv.FEncode.Convert(*units);
  return back && *back == bytes ? *units : std::string();
}

// pos is an index in UTF-16 units into the text the encoder was given. QStringToAnsiLossy cuts its
// text there, so it must be the first unit of the refused character.
[[noreturn]] void ThrowUnrepresentable(char32_t ch, qsizetype pos, TCodePage cp) {
  char buf[160];
  std::snprintf(buf, sizeof buf,
                "The character U+%04X at position %lld cannot be written in the %s code page",
                unsigned(ch), static_cast<long long>(pos), CodePageName(cp));
  throw ECodePageError(buf, ch, pos);
}

void DecodeUtf8(QString &out, std::string_view in) {
  const auto *s = reinterpret_cast<const unsigned char *>(in.data());
  const std::size_t n = in.size();
  const qsizetype base = out.size();
  out.resize(base + qsizetype(n)); // UTF-16 never needs more units than UTF-8 has bytes
  // Taken after the resize, which may move the string's storage.
  char16_t *d = reinterpret_cast<char16_t *>(out.data()) + base;
  char16_t *const start = d;
  std::size_t i = 0;
  while (i < n) {
    unsigned char b = s[i];
    if (b < 0x80) {
      *d++ = b;
      ++i;
      continue;
    }
    char32_t cp = 0;
    std::size_t len = 0;
    // 0xC0 and 0xC1 could only start overlong forms. They match no branch, leave len at 0 and are
    // escaped.
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      cp = b & 0x07;
    }
    // A sequence cut off by the end of the input fails here, before the loop could read past it.
    bool ok = len != 0 && i + len <= n;
    for (std::size_t k = 1; ok && k < len; ++k) {
      unsigned char c = s[i + k];
      if ((c & 0xC0) != 0x80)
        ok = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (ok) {
      // Refuses overlong forms, surrogates and values above U+10FFFF. Bytes ED B2 80 would
      // otherwise give U+DC80, which is the escape for the single byte 0x80, and would be written
      // back as one byte instead of three.
      if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
          (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        ok = false;
    }
    if (!ok) {
      *d++ = char16_t(kEscapeBase + b);
      // Moves on by one byte even when more were examined, so a good character after a broken one
      // is not lost: E4 B8 41 gives U+DCE4, U+DCB8 and then "A".
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // For U+1F600 this leaves 0xF600; its upper ten bits are 0x3D and its lower ten 0x200,
      // giving D83D DE00.
      cp -= 0x10000;
      *d++ = char16_t(0xD800 + (cp >> 10));
      *d++ = char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      *d++ = char16_t(cp);
    }
    i += len;
  }
  out.resize(base + (d - start));
}

void DecodeBytes(QString &out, std::string_view in, TCodePage cp) {
  const TByteTables &t = ByteTables(cp);
  const auto *s = reinterpret_cast<const unsigned char *>(in.data());
  const std::size_t n = in.size();
  const qsizetype base = out.size();
  out.resize(base + qsizetype(n)); // no character gives more units than it has bytes
  char16_t *d = reinterpret_cast<char16_t *>(out.data()) + base;
  char16_t *const start = d;
  std::size_t i = 0;
#if defined(__SSE2__)
  const bool wide = DecodeBytesWide.load(std::memory_order_relaxed);
  const __m128i zero = _mm_setzero_si128();
#endif
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
#if defined(__SSE2__)
      // The load reads sixteen bytes whatever they hold, so a shorter tail goes through the
      // byte-at-a-time path below.
      if (wide && i + 16 <= n) {
        // ASCII sixteen bytes a step: all sixteen widened (a unit is never ahead of its
        // byte, so there is room), those before the first byte above 0x7F kept.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 8), _mm_unpackhi_epi8(v, zero));
        const unsigned high = unsigned(_mm_movemask_epi8(v));
        // The lowest set bit is the first byte above 0x7F: with three ASCII bytes before it, k is
        // 3. The zero mask needs its own case because __builtin_ctz(0) is undefined. The current
        // byte is ASCII, so k is at least 1 and the loop moves on.
        const std::size_t k = high != 0 ? std::size_t(__builtin_ctz(high)) : 16;
        d += k;
        i += k;
        continue;
      }
#endif
      *d++ = b;
      ++i;
      continue;
    }
    if (const char16_t u = t.FSingle[b]; u != 0) {
      *d++ = u;
      ++i;
      continue;
    }
    if (i + 1 < n) {
      if (const char16_t u = t.FDouble[std::size_t(b - 0x80) * 256 + s[i + 1]]; u != 0) {
        *d++ = u;
        i += 2;
        continue;
      }
      // Tried after the pair table, and safely so: the second byte of a four-byte character is a
      // digit, which does not end a two-byte one.
      if (t.FFourByte && IsFourByteStart(s, i, n)) {
        const std::string units = DecodeFourByte(s + i);
        if (!units.empty()) {
          for (std::size_t k = 0; k + 1 < units.size(); k += 2)
            *d++ = char16_t(uint8_t(units[k]) | (uint8_t(units[k + 1]) << 8));
          i += 4;
          continue;
        }
      }
    }
    // The next byte is looked at again on its own: it may be ASCII.
    *d++ = char16_t(kEscapeBase + b);
    ++i;
  }
  out.resize(base + (d - start));
}

// Every byte of a unit that is not a character (a lone surrogate, a last odd byte) is
// escaped on its own, so that the text is written back as the same bytes.
void DecodeUtf16(QString &out, std::string_view in, bool bigEndian) {
  const auto *s = reinterpret_cast<const unsigned char *>(in.data());
  const std::size_t n = in.size();
  const qsizetype base = out.size();
  // Ordinary text needs half of this, but input made only of lone surrogates gives one escape per
  // byte.
  out.resize(base + qsizetype(n));
  char16_t *d = reinterpret_cast<char16_t *>(out.data()) + base;
  char16_t *const start = d;
  // Reads s[i + 1] too, so each use needs i + 1 < n checked first.
  auto unit = [&](std::size_t i) {
    return bigEndian ? char16_t(s[i] << 8 | s[i + 1]) : char16_t(s[i] | s[i + 1] << 8);
  };
  std::size_t i = 0;
  while (i + 1 < n) {
    const char16_t u = unit(i);
    if (u < 0xD800 || u > 0xDFFF) {
      *d++ = u;
      i += 2;
    } else if (u <= 0xDBFF && i + 3 < n && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
      *d++ = u;
      *d++ = unit(i + 2);
      i += 4;
    } else {
      *d++ = char16_t(kEscapeBase + s[i]);
      *d++ = char16_t(kEscapeBase + s[i + 1]);
      // Only the lone unit is passed over; the next is examined afresh. Little-endian 3D D8 41 00
      // gives U+DC3D, U+DCD8 and then "A".
      i += 2;
    }
  }
  if (i < n)
    *d++ = char16_t(kEscapeBase + s[i]);
  out.resize(base + (d - start));
}

void EncodeUtf8(AnsiString &out, QStringView in) {
  const char16_t *s = reinterpret_cast<const char16_t *>(in.data());
  const qsizetype n = in.size();
  const std::size_t base = out.size();
  // Three bytes is the most one unit gives; a surrogate pair gives four for its two units.
  out.resize(base + std::size_t(n) * 3);
  char *d = out.data() + base;
  char *const start = d;
  for (qsizetype i = 0; i < n; ++i) {
    char32_t u = s[i];
    if (u < 0x80) {
      *d++ = char(u);
    } else if (u < 0x800) {
      *d++ = char(0xC0 | (u >> 6));
      *d++ = char(0x80 | (u & 0x3F));
    } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      char32_t cp = 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
      *d++ = char(0xF0 | (cp >> 18));
      *d++ = char(0x80 | ((cp >> 12) & 0x3F));
      *d++ = char(0x80 | ((cp >> 6) & 0x3F));
      *d++ = char(0x80 | (cp & 0x3F));
    } else if (IsEscapeUnit(char16_t(u))) {
      *d++ = char(u - kEscapeBase);
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // Drops the partial output, so a caller that catches the error finds out as it was before
      // the call. QStringToAnsiLossy depends on this in all three encoders.
      out.resize(base);
      ThrowUnrepresentable(u, i, TCodePage::Utf8);
    } else {
      *d++ = char(0xE0 | (u >> 12));
      *d++ = char(0x80 | ((u >> 6) & 0x3F));
      *d++ = char(0x80 | (u & 0x3F));
    }
  }
  out.resize(base + std::size_t(d - start));
}

void EncodeBytes(AnsiString &out, QStringView in, TCodePage cp) {
  const TByteTables &t = ByteTables(cp);
  const char16_t *s = reinterpret_cast<const char16_t *>(in.data());
  const qsizetype n = in.size();
  const std::size_t base = out.size();
  // A unit gives at most two bytes; in GB18030 a unit may give four.
  out.resize(base + std::size_t(n) * (t.FFourByte ? 4 : 2));
  char *d = out.data() + base;
  char *const start = d;
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t u = s[i];
    if (u < 0x80) {
      *d++ = char(u);
      continue;
    }
    if (IsKeptByteUnit(u)) {
      *d++ = char(u - kEscapeBase);
      continue;
    }
    if (const uint16_t g = t.FEncode[u]; g != 0) {
      if (g >= 0x100)
        *d++ = char(g >> 8);
      *d++ = char(g & 0xFF);
      continue;
    }
    const bool pair = u >= 0xD800 && u <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF;
    if (t.FFourByte && (pair || u < 0xD800 || u > 0xDFFF)) {
      // Built byte by byte in little-endian order, to match the converter's "UTF-16LE" whatever
      // the machine's own order.
      std::string le{char(u & 0xFF), char(u >> 8)};
      if (pair)
        le += std::string{char(s[i + 1] & 0xFF), char(s[i + 1] >> 8)};
      // Only four-byte results are taken here. Shorter forms belong to the table, and a character
      // it does not list is refused.
      if (const auto bytes = FourByteIconv().FEncode.Convert(le); bytes && bytes->size() == 4) {
        std::memcpy(d, bytes->data(), 4);
        d += 4;
        i += pair ? 1 : 0;
        continue;
      }
    }
    const char32_t ch = pair ? 0x10000 + ((char32_t(u) - 0xD800) << 10) + (s[i + 1] - 0xDC00) : char32_t(u);
    out.resize(base);
    ThrowUnrepresentable(ch, i, cp);
  }
  out.resize(base + std::size_t(d - start));
}

void EncodeUtf16(AnsiString &out, QStringView in, TCodePage cp) {
  const bool bigEndian = cp == TCodePage::Utf16Be;
  const char16_t *s = reinterpret_cast<const char16_t *>(in.data());
  const qsizetype n = in.size();
  const std::size_t base = out.size();
  out.resize(base + std::size_t(n) * 2);
  char *d = out.data() + base;
  auto put = [&](char16_t u) {
    *d++ = char(bigEndian ? u >> 8 : u & 0xFF);
    *d++ = char(bigEndian ? u & 0xFF : u >> 8);
  };
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t u = s[i];
    if (u < 0xD800 || u > 0xDFFF) {
      put(u);
    } else if (u <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      put(u);
      put(s[++i]);
    } else if (u >= 0xDC00 && u <= 0xDCFF) {
      *d++ = char(u - kEscapeBase); // a byte kept as it came
    } else {
      out.resize(base);
      ThrowUnrepresentable(u, i, cp);
    }
  }
  // d already lies past the earlier contents, so this length includes base.
  out.resize(std::size_t(d - out.data()));
}

} // namespace

TCodePage CodePageFromLocale() {
  // nl_langinfo reports on the current locale, which is "C" until the program adopts the one from
  // the environment. This changes LC_CTYPE for the whole process.
  std::setlocale(LC_CTYPE, "");
  std::string cs = nl_langinfo(CODESET);
  for (char &c : cs)
    c = char(std::toupper(static_cast<unsigned char>(c)));
  // GB18030 locales also give GBK, as the process page is only ever chosen here between GBK and
  // UTF-8.
  if (cs == "GBK" || cs == "GB2312" || cs == "GB18030" || cs == "CP936" || cs == "EUC-CN")
    return TCodePage::Gbk;
  return TCodePage::Utf8;
}

TCodePage ProcessCodePage() {
  TCodePageState &st = State();
  if (!st.FSet) {
    st.FPage = CodePageFromLocale();
    st.FSet = true;
  }
  return st.FPage;
}

// Setting FSet as well keeps a later ProcessCodePage from replacing the choice with the locale's.
void SetProcessCodePage(TCodePage cp) {
  State().FPage = cp;
  State().FSet = true;
}

// Names for people, unlike those of IconvName. EncodingFromName also matches against them, so
// changing one changes which names are understood.
const char *CodePageName(TCodePage cp) {
  switch (cp) {
  case TCodePage::Gbk: return "GBK";
  case TCodePage::Gb18030: return "GB18030";
  case TCodePage::Big5: return "Big5";
  case TCodePage::ShiftJis: return "Shift_JIS";
  case TCodePage::EucKr: return "EUC-KR";
  case TCodePage::Windows1252: return "Windows-1252";
  case TCodePage::Utf16Le: return "UTF-16 LE";
  case TCodePage::Utf16Be: return "UTF-16 BE";
  case TCodePage::Utf8: break;
  }
  return "UTF-8";
}

bool IsUtf16(TCodePage cp) { return cp == TCodePage::Utf16Le || cp == TCodePage::Utf16Be; }

std::string_view ByteOrderMark(TCodePage cp) {
  switch (cp) {
  case TCodePage::Utf8: return "\xEF\xBB\xBF";
  case TCodePage::Utf16Le: return "\xFF\xFE";
  case TCodePage::Utf16Be: return "\xFE\xFF";
  default: return {};
  }
}

// Only the less usual form is spelled out: UTF-8 mentions a mark when present, UTF-16 when absent.
// Pages without a mark ignore FBom.
QString EncodingName(const TDocEncoding &encoding) {
  const QString name = QLatin1String(CodePageName(encoding.FCodePage));
  if (ByteOrderMark(encoding.FCodePage).empty())
    return name;
  if (IsUtf16(encoding.FCodePage))
    return encoding.FBom ? name : name + QLatin1String(" without BOM");
  return encoding.FBom ? name + QLatin1String(" with BOM") : name;
}

std::vector<TDocEncoding> KnownEncodings() {
  return {{TCodePage::Utf8, false},       {TCodePage::Utf8, true},        {TCodePage::Utf16Le, true},
          {TCodePage::Utf16Be, true},     {TCodePage::Gbk, false},        {TCodePage::Gb18030, false},
          {TCodePage::Big5, false},       {TCodePage::ShiftJis, false},   {TCodePage::EucKr, false},
          {TCodePage::Windows1252, false}};
}

std::optional<TDocEncoding> EncodingFromName(QStringView name) {
  // Compared without case, spaces, '-' and '_': "UTF-16 LE", "utf16le", "Shift_JIS", "sjis".
  QString key;
  for (const QChar c : name)
    if (c != QLatin1Char(' ') && c != QLatin1Char('-') && c != QLatin1Char('_'))
      key.append(c.toLower());
  for (const TDocEncoding &e : KnownEncodings()) {
    QString known = EncodingName(e).toLower();
    // Must fold exactly as the key above does: "UTF-8 with BOM" becomes "utf8withbom" on both
    // sides.
    known.remove(QLatin1Char(' ')).remove(QLatin1Char('-')).remove(QLatin1Char('_'));
    if (key == known)
      return e;
  }
  struct TAlias {
    const char *FName;
    TDocEncoding FEncoding;
  };
  static const TAlias aliases[] = {
      {"utf8bom", {TCodePage::Utf8, true}},       {"utf8sig", {TCodePage::Utf8, true}},
      {"utf16", {TCodePage::Utf16Le, true}},       {"cp936", {TCodePage::Gbk, false}},
      {"gb2312", {TCodePage::Gbk, false}},         {"euccn", {TCodePage::Gbk, false}},
      {"big5", {TCodePage::Big5, false}},          {"cp950", {TCodePage::Big5, false}},
      {"sjis", {TCodePage::ShiftJis, false}},      {"cp932", {TCodePage::ShiftJis, false}},
      {"windows31j", {TCodePage::ShiftJis, false}}, {"cp949", {TCodePage::EucKr, false}},
      {"cp1252", {TCodePage::Windows1252, false}}, {"latin1", {TCodePage::Windows1252, false}},
      {"iso88591", {TCodePage::Windows1252, false}}};
  // Aliases are compared with the folded key, so they must be written in lower case without
  // separators; "ISO-8859-1" arrives as "iso88591".
  for (const TAlias &a : aliases)
    if (key == QLatin1String(a.FName))
      return a.FEncoding;
  return std::nullopt;
}

TCodePage CountingCodePage(TCodePage cp) { return IsUtf16(cp) ? TCodePage::Utf8 : cp; }

QString AnsiToQString(std::string_view bytes) { return AnsiToQString(bytes, ProcessCodePage()); }

QString AnsiToQString(std::string_view bytes, TCodePage cp) {
  QString out;
  AppendAnsiToQString(out, bytes, cp);
  return out;
}

bool SetDecodeBytesWide(bool wide) { return DecodeBytesWide.exchange(wide); }

void AppendAnsiToQString(QString &out, std::string_view bytes, TCodePage cp) {
  if (cp == TCodePage::Utf8)
    DecodeUtf8(out, bytes);
  else if (IsUtf16(cp))
    DecodeUtf16(out, bytes, cp == TCodePage::Utf16Be);
  else
    DecodeBytes(out, bytes, cp);
}

AnsiString QStringToAnsi(QStringView text) { return QStringToAnsi(text, ProcessCodePage()); }

AnsiString QStringToAnsi(QStringView text, TCodePage cp) {
  AnsiString out;
  AppendQStringToAnsi(out, text, cp);
  return out;
}

void AppendQStringToAnsi(AnsiString &out, QStringView text, TCodePage cp) {
  if (cp == TCodePage::Utf8)
    EncodeUtf8(out, text);
  else if (IsUtf16(cp))
    EncodeUtf16(out, text, cp);
  else
    EncodeBytes(out, text, cp);
}

bool IsEncodable(char16_t u, TCodePage cp) {
  if (u < 0x80 || cp == TCodePage::Utf8 || IsUtf16(cp))
    return true;
  // Answers from the table without running a conversion. For GB18030, a unit outside the
  // surrogates that the table lacks is taken to have a four-byte form.
  const TByteTables &t = ByteTables(cp);
  return t.FEncode[u] != 0 || (t.FFourByte && (u < 0xD800 || u > 0xDFFF));
}

std::size_t CharByteLength(std::string_view s, std::size_t pos) {
  return CharByteLength(s, pos, ProcessCodePage());
}

std::size_t CharByteLength(std::string_view s, std::size_t pos, TCodePage cp) {
  if (pos >= s.size())
    return 0;
  auto b = static_cast<unsigned char>(s[pos]);
  if (IsUtf16(cp)) {
    // The byte holding the upper half of the unit comes second in little-endian order. Values 0xD8
    // to 0xDB there mark a high surrogate, hence a four-byte character.
    const std::size_t high = cp == TCodePage::Utf16Le ? pos + 1 : pos;
    const bool lead = high < s.size() && (static_cast<unsigned char>(s[high]) & 0xFC) == 0xD8;
    return std::min<std::size_t>(s.size() - pos, lead ? 4 : 2);
  }
  if (b < 0x80)
    return 1;
  // GBK goes by the lead byte alone: anything above 0x7F takes the next byte with it, with no
  // table lookup, and counts as one byte only at the end.
  if (cp == TCodePage::Gbk)
    return pos + 1 < s.size() ? 2 : 1;
  if (cp != TCodePage::Utf8) {
    // The character's own length where the bytes make one, a stray byte alone.
    const TByteTables &t = ByteTables(cp);
    const auto *u = reinterpret_cast<const unsigned char *>(s.data());
    // Single byte, pair, then four bytes: the same order as DecodeBytes, so the lengths match what
    // it consumes.
    if (t.FSingle[b] != 0 || pos + 1 >= s.size())
      return 1;
    if (t.FDouble[std::size_t(b - 0x80) * 256 + u[pos + 1]] != 0)
      return 2;
    if (t.FFourByte && IsFourByteStart(u, pos, s.size()) && !DecodeFourByte(u + pos).empty())
      return 4;
    return 1;
  }
  std::size_t want = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  std::size_t len = 1;
  // Stops at the first byte that does not continue the character, so E4 B8 41 has length 2 and the
  // "A" is counted separately.
  while (len < want && pos + len < s.size() &&
         (static_cast<unsigned char>(s[pos + len]) & 0xC0) == 0x80)
    ++len;
  return len;
}

AnsiString CutBytes(std::string_view s, std::size_t n) { return AnsiString(s.substr(0, n)); }

AnsiString CutChars(std::string_view s, std::size_t n, TCodePage cp) {
  std::size_t end = 0;
  while (end < s.size()) {
    const std::size_t len = CharByteLength(s, end, cp);
    // With "a" followed by a three-byte character and n = 3, the second step would reach 4, so
    // only "a" is kept.
    if (end + len > n)
      break;
    end += len;
  }
  return AnsiString(s.substr(0, end));
}

AnsiString FileNameFromQString(const QString &name) { return QFile::encodeName(name).toStdString(); }

QString FileNameToQString(std::string_view name) {
  return QFile::decodeName(QByteArray(name.data(), qsizetype(name.size())));
}

// An empty or purely ASCII name counts as UTF-8, whatever the process code page.
TCodePage FileNameCodePage(std::string_view name) {
  const QString utf8 = AnsiToQString(name, TCodePage::Utf8);
  const bool valid =
      std::none_of(utf8.begin(), utf8.end(), [](QChar c) { return IsEscapeUnit(c.unicode()); });
  return valid ? TCodePage::Utf8 : ProcessCodePage();
}

QString FileNameToDisplay(std::string_view name) { return FileNameToDisplay(name, FileNameCodePage(name)); }

QString FileNameToDisplay(std::string_view name, TCodePage cp) {
  if (cp == TCodePage::Utf8)
    return FileNameToQString(name);
  QString text = AnsiToQString(name, cp);
  // Each replacement is one unit for one unit, so the text keeps its length.
  for (QChar &c : text)
    if (IsEscapeUnit(c.unicode()))
      c = QChar::ReplacementCharacter;
  return text;
}

AnsiString AsciiUpper(std::string_view s) {
  AnsiString out(s);
  for (char &c : out)
    if (c >= 'a' && c <= 'z')
      c = char(c - 'a' + 'A');
  return out;
}

// Encodes as much as it can, writes "?" for the refused character and goes on after it. Each
// failure uses up at least one unit, so the loop ends.
AnsiString QStringToAnsiLossy(QStringView text, TCodePage cp) {
  AnsiString out;
  while (!text.isEmpty()) {
    try {
      AppendQStringToAnsi(out, text, cp);
      break;
    } catch (const ECodePageError &e) {
      // The failed call left nothing in out, so the part before the refused character is encoded
      // again; it has just been shown to convert.
      AppendQStringToAnsi(out, text.first(e.Pos()), cp);
      out.push_back('?');
      // A character above U+FFFF takes two units. For "a", U+1F600, "b" in GBK, Pos is 1, the text
      // continues at index 3, and the result is "a?b".
      text = text.sliced(e.Pos() + (e.Char() > 0xFFFF ? 2 : 1));
    }
  }
  return out;
}
