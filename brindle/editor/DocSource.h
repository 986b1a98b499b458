#pragma once
// A document's file as a text that stays on disk: how its bytes in a code page
// become the control's text, the same way a file is read whole (DocLoad).
#include <QString>
#include <cstddef>
#include <string_view>

#include "CodePage.h"
#include "TextSource.h"

class TDocDecoder : public TTextDecoder {
public:
  explicit TDocDecoder(TCodePage cp) : FCodePage(cp) {}
  std::size_t SafeCut(std::string_view bytes) const override;
  void Decode(std::string_view bytes, QString &out) const override;
  // Plain ASCII in a byte code page, told by a scan; anything else is decoded.
  bool Count(std::string_view bytes, qint64 &units, qint64 &breaks) const override;

private:
  TCodePage FCodePage;
};

// The units and line breaks of bytes of plain ASCII, as DecodeDocument gives
// them in any byte code page (CR LF and a lone CR make one '\n'); false when a
// byte is not ASCII. A CR at the end counts as a lone one: a safe cut never
// falls between CR and LF.
bool CountAscii(std::string_view bytes, qint64 &units, qint64 &breaks);
// The same a byte at a time: the rule the fast form keeps.
bool CountAsciiReference(std::string_view bytes, qint64 &units, qint64 &breaks);
