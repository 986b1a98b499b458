// The WordCount rule over the bytes gives the same counts as counting the decoded characters,
// wherever both are defined (bytes that decode without an invalid byte).
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CodePage.h"
#include "Editor.h"

namespace FuzzWordCount {

TynxWordCount CountText(const QString &text) {
  TynxWordCount c{};
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t u = text.at(i).unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      u = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
      ++i;
    }
    if (u > 0x7F)
      ++c.MultiByteChars;
    else if (u >= '0' && u <= '9')
      ++c.NumChars;
    else if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'))
      ++c.AnsiChars;
    else if (u != ' ' && u != 0 && u != '\r' && u != '\n')
      ++c.OtherChars;
  }
  return c;
}

bool HasEscapes(const QString &s) {
  for (QChar c : s)
    if (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF)
      return true;
  return false;
}

bool Same(const TynxWordCount &a, const TynxWordCount &b) {
  return a.AnsiChars == b.AnsiChars && a.MultiByteChars == b.MultiByteChars && a.NumChars == b.NumChars &&
         a.OtherChars == b.OtherChars;
}


// The quick count straight over a line's characters gives what the byte rule gives over
// the line's exported bytes, or declines.
void CheckLineCount(const QString &text, TCodePage cp) {
  TynxWordCount direct{}, overExport{};
  if (!CountLineChars(text, direct, cp))
    return;
  CountChars(QStringToAnsiLossy(text, cp), overExport, cp);
  if (!Same(direct, overExport)) {
    std::fprintf(stderr, "FINDING (%s): the count over characters differs from the byte rule\n", CodePageName(cp));
    std::abort();
  }
}

int Check(const uint8_t *data, size_t size) {
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  // The same bytes taken as UTF-16 reach characters no decoder gives (lone surrogates,
  // characters GBK cannot hold).
  std::u16string raw(size / 2, u'\0');
  std::memcpy(raw.data(), data, raw.size() * 2);
  const QString units(reinterpret_cast<const QChar *>(raw.data()), qsizetype(raw.size()));
  for (TCodePage cp : {TCodePage::Utf8, TCodePage::Gbk}) {
    CheckLineCount(units, cp);
    TynxWordCount overBytes{};
    CountChars(bytes, overBytes, cp);
    const QString text = AnsiToQString(bytes, cp);
    CheckLineCount(text, cp);
    if (HasEscapes(text))
      continue; // an invalid byte has no character to count: only the byte rule applies
    if (!Same(overBytes, CountText(text))) {
      std::fprintf(stderr, "FINDING (%s): counts over bytes differ from counts over characters\n",
                   CodePageName(cp));
      std::abort();
    }
    // The command counts the document's text as the lossy export gives it: the same here.
    TynxWordCount overExport{};
    CountChars(QStringToAnsiLossy(text, cp), overExport, cp);
    if (!Same(overBytes, overExport)) {
      std::fprintf(stderr, "FINDING (%s): counts over the exported text differ\n", CodePageName(cp));
      std::abort();
    }
  }
  return 0;
}

} // namespace FuzzWordCount

#ifndef FUZZ_NO_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return FuzzWordCount::Check(data, size); }
#endif
