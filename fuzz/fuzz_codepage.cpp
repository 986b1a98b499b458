// Decoding is lossless: for any bytes, encoding the decoded text gives the same bytes, in every
// code page. And any text either fails to encode with an error, or encodes to bytes that
// decode to the same text (when it holds no escaped bytes, which may join their neighbours:
// a byte code page writes every unit U+DC00..U+DCFF back as its byte, ASCII ones included,
// since a kept GB18030 character may hold ASCII digits; UTF-8 refuses those below U+DC80).
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CodePage.h"

namespace FuzzCodePage {

[[noreturn]] void Finding(const char *what, TCodePage cp) {
  std::fprintf(stderr, "FINDING (%s): %s\n", CodePageName(cp), what);
  std::abort();
}

bool HasEscapes(const QString &s) {
  for (QChar c : s)
    if (c.unicode() >= 0xDC00 && c.unicode() <= 0xDCFF)
      return true;
  return false;
}


int Check(const uint8_t *data, size_t size) {
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  QString asUtf16;
  for (size_t i = 0; i + 1 < size; i += 2)
    asUtf16.append(QChar(char16_t(data[i] | (data[i + 1] << 8))));
  // Every code page a document may be in, each once (UTF-8 is offered with a mark and without).
  std::vector<TCodePage> seen;
  for (const TDocEncoding &encoding : KnownEncodings()) {
    const TCodePage cp = encoding.FCodePage;
    if (std::find(seen.begin(), seen.end(), cp) != seen.end())
      continue;
    seen.push_back(cp);
    const QString text = AnsiToQString(bytes, cp);
    AnsiString back;
    try {
      back = QStringToAnsi(text, cp);
    } catch (const ECodePageError &) {
      Finding("a decoded text cannot be encoded again", cp);
    }
    if (back != bytes)
      Finding("encode(decode(bytes)) differs from the bytes", cp);
    // Decoding is left to right: split after any decoded character, the two pieces decode
    // to the two parts of the text. UTF-16 reads its bytes in pairs, so there a place after
    // an escaped odd byte is no boundary.
    if (!IsUtf16(cp)) {
      qsizetype k = text.size() / 2;
      if (k > 0 && text.at(k - 1).isHighSurrogate())
        --k;
      const size_t at = QStringToAnsi(QStringView(text).left(k), cp).size();
      QString pieces;
      AppendAnsiToQString(pieces, std::string_view(bytes).substr(0, at), cp);
      AppendAnsiToQString(pieces, std::string_view(bytes).substr(at), cp);
      if (pieces != text)
        Finding("decoding in two pieces at a character boundary differs", cp);
    }

    AnsiString encoded;
    try {
      encoded = QStringToAnsi(asUtf16, cp);
    } catch (const ECodePageError &) {
      continue; // an unrepresentable character is refused, never replaced
    }
    if (!HasEscapes(asUtf16) && AnsiToQString(encoded, cp) != asUtf16)
      Finding("decode(encode(text)) differs from the text", cp);
  }
  return 0;
}

} // namespace FuzzCodePage

#ifndef FUZZ_NO_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return FuzzCodePage::Check(data, size); }
#endif
