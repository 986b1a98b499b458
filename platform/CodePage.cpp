#include "CodePage.h"

#include <QFile>

#include <array>
#include <cctype>
#include <clocale>
#include <cstdio>
#include <iconv.h>
#include <langinfo.h>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

bool IsEscapeUnit(char16_t u) { return u >= 0xDC80 && u <= 0xDCFF; }

struct TCodePageState {
  bool FSet = false;
  TCodePage FPage = TCodePage::Utf8;
};

TCodePageState &State() {
  static TCodePageState state;
  return state;
}

// GBK lead bytes 0x81..0xFE, trail bytes 0x40..0xFE; 0 marks a pair with no character.
struct TGbkTables {
  std::vector<char16_t> FDecode;   // (lead - 0x81) * 191 + (trail - 0x40)
  std::vector<uint16_t> FEncode;   // by UTF-16 unit, 0 when absent
};

constexpr int kTrailCount = 0xFF - 0x40;

const TGbkTables &GbkTables() {
  static const std::unique_ptr<TGbkTables> tables = [] {
    auto t = std::make_unique<TGbkTables>();
    t->FDecode.assign(std::size_t(0xFE - 0x81 + 1) * kTrailCount, 0);
    t->FEncode.assign(0x10000, 0);
    iconv_t cd = iconv_open("UTF-16LE", "GBK");
    if (cd == iconv_t(-1))
      throw std::runtime_error("GBK conversion is not available on this system");
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
      for (int trail = 0x40; trail <= 0xFE; ++trail) {
        char in[2] = {char(lead), char(trail)};
        char out[8];
        char *ip = in, *op = out;
        size_t il = 2, ol = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1) || il != 0 || sizeof out - ol != 2)
          continue;
        char16_t u = char16_t(uint8_t(out[0]) | (uint8_t(out[1]) << 8));
        if (u < 0x80 || (u >= 0xD800 && u <= 0xDFFF))
          continue;
        t->FDecode[std::size_t(lead - 0x81) * kTrailCount + std::size_t(trail - 0x40)] = u;
        if (t->FEncode[u] == 0)
          t->FEncode[u] = uint16_t(lead << 8 | trail);
      }
    }
    iconv_close(cd);
    return t;
  }();
  return *tables;
}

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
    bool ok = len != 0 && i + len <= n;
    for (std::size_t k = 1; ok && k < len; ++k) {
      unsigned char c = s[i + k];
      if ((c & 0xC0) != 0x80)
        ok = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (ok) {
      if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
          (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        ok = false;
    }
    if (!ok) {
      *d++ = char16_t(kEscapeBase + b);
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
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

void DecodeGbk(QString &out, std::string_view in) {
  const TGbkTables &t = GbkTables();
  const auto *s = reinterpret_cast<const unsigned char *>(in.data());
  const std::size_t n = in.size();
  const qsizetype base = out.size();
  out.resize(base + qsizetype(n));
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
    if (b >= 0x81 && b <= 0xFE && i + 1 < n) {
      unsigned char c = s[i + 1];
      if (c >= 0x40 && c <= 0xFE) {
        char16_t u = t.FDecode[std::size_t(b - 0x81) * kTrailCount + std::size_t(c - 0x40)];
        if (u != 0) {
          *d++ = u;
          i += 2;
          continue;
        }
      }
    }
    // The trail byte is looked at again on its own: it may be ASCII.
    *d++ = char16_t(kEscapeBase + b);
    ++i;
  }
  out.resize(base + (d - start));
}

void EncodeUtf8(AnsiString &out, QStringView in) {
  const char16_t *s = reinterpret_cast<const char16_t *>(in.data());
  const qsizetype n = in.size();
  const std::size_t base = out.size();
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
      char32_t cp = 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
      *d++ = char(0xF0 | (cp >> 18));
      *d++ = char(0x80 | ((cp >> 12) & 0x3F));
      *d++ = char(0x80 | ((cp >> 6) & 0x3F));
      *d++ = char(0x80 | (cp & 0x3F));
    } else if (IsEscapeUnit(char16_t(u))) {
      *d++ = char(u - kEscapeBase);
    } else if (u >= 0xD800 && u <= 0xDFFF) {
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

void EncodeGbk(AnsiString &out, QStringView in) {
  const TGbkTables &t = GbkTables();
  const char16_t *s = reinterpret_cast<const char16_t *>(in.data());
  const qsizetype n = in.size();
  const std::size_t base = out.size();
  out.resize(base + std::size_t(n) * 2);
  char *d = out.data() + base;
  char *const start = d;
  for (qsizetype i = 0; i < n; ++i) {
    char16_t u = s[i];
    if (u < 0x80) {
      *d++ = char(u);
    } else if (IsEscapeUnit(u)) {
      *d++ = char(u - kEscapeBase);
    } else if (uint16_t g = t.FEncode[u]; g != 0) {
      *d++ = char(g >> 8);
      *d++ = char(g & 0xFF);
    } else {
      char32_t ch = u;
      if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
        ch = 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      out.resize(base);
      ThrowUnrepresentable(ch, i, TCodePage::Gbk);
    }
  }
  out.resize(base + std::size_t(d - start));
}

} // namespace

TCodePage CodePageFromLocale() {
  std::setlocale(LC_CTYPE, "");
  std::string cs = nl_langinfo(CODESET);
  for (char &c : cs)
    c = char(std::toupper(static_cast<unsigned char>(c)));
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

void SetProcessCodePage(TCodePage cp) {
  State().FPage = cp;
  State().FSet = true;
}

const char *CodePageName(TCodePage cp) { return cp == TCodePage::Gbk ? "GBK" : "UTF-8"; }

QString AnsiToQString(std::string_view bytes) { return AnsiToQString(bytes, ProcessCodePage()); }

QString AnsiToQString(std::string_view bytes, TCodePage cp) {
  QString out;
  AppendAnsiToQString(out, bytes, cp);
  return out;
}

void AppendAnsiToQString(QString &out, std::string_view bytes, TCodePage cp) {
  if (cp == TCodePage::Gbk)
    DecodeGbk(out, bytes);
  else
    DecodeUtf8(out, bytes);
}

AnsiString QStringToAnsi(QStringView text) { return QStringToAnsi(text, ProcessCodePage()); }

AnsiString QStringToAnsi(QStringView text, TCodePage cp) {
  AnsiString out;
  AppendQStringToAnsi(out, text, cp);
  return out;
}

void AppendQStringToAnsi(AnsiString &out, QStringView text, TCodePage cp) {
  if (cp == TCodePage::Gbk)
    EncodeGbk(out, text);
  else
    EncodeUtf8(out, text);
}

bool IsEncodable(char16_t u, TCodePage cp) {
  return u < 0x80 || cp == TCodePage::Utf8 || GbkTables().FEncode[u] != 0;
}

std::size_t CharByteLength(std::string_view s, std::size_t pos) {
  return CharByteLength(s, pos, ProcessCodePage());
}

std::size_t CharByteLength(std::string_view s, std::size_t pos, TCodePage cp) {
  if (pos >= s.size())
    return 0;
  auto b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80)
    return 1;
  if (cp == TCodePage::Gbk)
    return pos + 1 < s.size() ? 2 : 1;
  std::size_t want = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  std::size_t len = 1;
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

AnsiString AsciiUpper(std::string_view s) {
  AnsiString out(s);
  for (char &c : out)
    if (c >= 'a' && c <= 'z')
      c = char(c - 'a' + 'A');
  return out;
}

AnsiString QStringToAnsiLossy(QStringView text, TCodePage cp) {
  AnsiString out;
  while (!text.isEmpty()) {
    try {
      AppendQStringToAnsi(out, text, cp);
      break;
    } catch (const ECodePageError &e) {
      AppendQStringToAnsi(out, text.first(e.Pos()), cp);
      out.push_back('?');
      text = text.sliced(e.Pos() + (e.Char() > 0xFFFF ? 2 : 1));
    }
  }
  return out;
}
