#include "DocEncoding.h"

#include <QString>
#include <algorithm>
#include <cctype>
#include <clocale>
#include <memory>
#include <uchardet/uchardet.h>

namespace {

// The part of bytes that surely starts and ends where characters do: from after its first
// line break (unless it is the file's start) to after its last (unless it is the file's
// end). Empty when it holds no line break.
std::string_view WholeLines(std::string_view bytes, bool atStart, bool atEnd) {
  std::size_t from = 0;
  if (!atStart) {
    const std::size_t lf = bytes.find('\n');
    if (lf == std::string_view::npos)
      return {};
    from = lf + 1;
  }
  std::size_t to = bytes.size();
  if (!atEnd) {
    const std::size_t lf = bytes.rfind('\n');
    if (lf == std::string_view::npos || lf + 1 <= from)
      return {};
    to = lf + 1;
  }
  return bytes.substr(from, to - from);
}

// Whether bytes decode without a single escaped byte.
bool IsValidIn(std::string_view bytes, TCodePage cp) {
  const QString text = AnsiToQString(bytes, cp);
  return std::none_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF; });
}

// The code page the locale's language prefers, if it has one.
bool LocalePreference(std::string_view locale, TCodePage &cp) {
  std::string lang(locale.substr(0, locale.find_first_of(".@")));
  for (char &c : lang)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  if (lang.rfind("zh", 0) == 0) {
    const bool traditional = lang.find("_tw") != std::string::npos || lang.find("_hk") != std::string::npos ||
                             lang.find("_mo") != std::string::npos;
    cp = traditional ? TCodePage::Big5 : TCodePage::Gb18030;
    return true;
  }
  if (lang.rfind("ja", 0) == 0) {
    cp = TCodePage::ShiftJis;
    return true;
  }
  if (lang.rfind("ko", 0) == 0) {
    cp = TCodePage::EucKr;
    return true;
  }
  return false;
}

} // namespace

std::vector<std::size_t> DetectSampleOffsets(std::size_t size) {
  std::vector<std::size_t> offsets;
  if (size <= DetectHeadBytes)
    return offsets;
  // Spread over what follows the head, the last one ending at the file's end.
  const std::size_t rest = size - DetectHeadBytes;
  for (int k = 1; k <= DetectSampleCount; ++k) {
    const std::size_t at = DetectHeadBytes + rest / std::size_t(DetectSampleCount) * std::size_t(k);
    offsets.push_back(std::max(DetectHeadBytes, std::min(at, size) - std::min(size, DetectSampleBytes)));
  }
  return offsets;
}

std::string LocaleName() {
  const char *name = std::setlocale(LC_CTYPE, nullptr);
  return name ? name : "";
}

TCodePage CodePageFromDetector(std::string_view charset, bool &ok) {
  std::string name(charset);
  for (char &c : name)
    c = char(std::toupper(static_cast<unsigned char>(c)));
  struct TName {
    const char *FName;
    TCodePage FCodePage;
  };
  static const TName names[] = {{"UTF-8", TCodePage::Utf8},
                                {"GB18030", TCodePage::Gb18030},
                                {"GB2312", TCodePage::Gb18030},
                                {"GBK", TCodePage::Gb18030},
                                {"BIG5", TCodePage::Big5},
                                {"SHIFT_JIS", TCodePage::ShiftJis},
                                {"EUC-KR", TCodePage::EucKr},
                                {"UHC", TCodePage::EucKr},
                                {"WINDOWS-1252", TCodePage::Windows1252},
                                {"ISO-8859-1", TCodePage::Windows1252},
                                {"ISO-8859-15", TCodePage::Windows1252},
                                {"UTF-16LE", TCodePage::Utf16Le},
                                {"UTF-16BE", TCodePage::Utf16Be}};
  for (const TName &n : names)
    if (name == n.FName) {
      ok = true;
      return n.FCodePage;
    }
  ok = false;
  return TCodePage::Utf8;
}

TDocEncoding DetectEncoding(std::string_view head, bool whole, const std::vector<std::string> &samples,
                            TCodePage process, std::string_view locale) {
  for (const TCodePage cp : {TCodePage::Utf8, TCodePage::Utf16Le, TCodePage::Utf16Be})
    if (head.substr(0, ByteOrderMark(cp).size()) == ByteOrderMark(cp))
      return {cp, true};

  std::vector<std::string_view> parts{WholeLines(head, true, whole)};
  for (const std::string &s : samples)
    parts.push_back(WholeLines(s, false, false));
  if (std::all_of(parts.begin(), parts.end(), [process](std::string_view p) { return IsValidIn(p, process); }))
    return {process, false};

  const std::unique_ptr<struct uchardet, void (*)(uchardet_t)> detector(uchardet_new(), uchardet_delete);
  for (std::string_view p : parts)
    uchardet_handle_data(detector.get(), p.data(), p.size());
  uchardet_data_end(detector.get());
  bool named = false;
  const TCodePage detected = CodePageFromDetector(uchardet_get_charset(detector.get()), named);
  auto validIn = [&parts](TCodePage cp) {
    return std::all_of(parts.begin(), parts.end(), [cp](std::string_view p) { return IsValidIn(p, cp); });
  };
  TCodePage preferred = process;
  const bool hasPreference = LocalePreference(locale, preferred);
  // The detector's answer stands when it reads the samples cleanly, unless it is a
  // single-byte code page (which reads nearly anything) and the locale's own family reads
  // them cleanly too: short texts in a double-byte code page are often taken for one.
  if (named && validIn(detected) &&
      !(detected == TCodePage::Windows1252 && hasPreference && validIn(preferred)))
    return {detected, false};
  if (hasPreference && validIn(preferred))
    return {preferred, false};
  if (named)
    return {detected, false};
  return {hasPreference ? preferred : process, false};
}
