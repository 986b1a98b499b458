#pragma once
// A document's file as a text that stays on disk: how its bytes in a code page
// become the control's text, the same way a file is read whole (DocLoad).
#include <QString>
#include <cstddef>
#include <string_view>

#include "CodePage.h"
#include "TextSource.h"

class TFileTextSource;
class TTextPiece;

class TDocDecoder : public TTextDecoder {
public:
  explicit TDocDecoder(TCodePage cp) : FCodePage(cp) {}
  TCodePage CodePage() const { return FCodePage; }
  std::size_t SafeCut(std::string_view bytes) const override;
  void Decode(std::string_view bytes, QString &out) const override;
  // UTF-8, GBK and GB18030, any bytes, and plain ASCII in the other byte code
  // pages, told by a scan; anything else is decoded.
  bool Count(std::string_view bytes, qint64 &units, qint64 &breaks) const override;
  // Every byte code page here: a '\n' byte is always a line break (no second
  // byte of a pair is one) and a unit never takes less than a byte.
  bool Runs(std::string_view bytes, TTextRuns &runs) const override;
  // GBK and GB18030 count their line breaks in the pass that finds the runs.
  bool CountRuns(std::string_view bytes, qint64 &units, qint64 &breaks, TTextRuns &runs) const override;

private:
  TCodePage FCodePage;
};

// CountChars (Editor.h), sixteen bytes at a time where they are all ASCII.
void CountCharsFast(std::string_view bytes, struct TynxWordCount &count, TCodePage cp);

// The source of piece when piece is a whole block of a file's; null otherwise.
const TFileTextSource *WholeBlockSource(const TTextPiece &piece);
// The same when that file was read in cp, so that the block's bytes (BlockBytes) are its
// text in cp; null otherwise.
const TFileTextSource *WholeBlockSource(const TTextPiece &piece, TCodePage cp);

// The units and line breaks of bytes of plain ASCII, as DecodeDocument gives
// them in any byte code page (CR LF and a lone CR make one '\n'); false when a
// byte is not ASCII. A CR at the end counts as a lone one: a safe cut never
// falls between CR and LF.
bool CountAscii(std::string_view bytes, qint64 &units, qint64 &breaks);
// The same a byte at a time: the rule the fast form keeps.
bool CountAsciiReference(std::string_view bytes, qint64 &units, qint64 &breaks);

// The units and line breaks of any bytes (valid or not) decoded as UTF-8 by
// DecodeDocument, told without decoding them: every byte is a unit but the
// continuation bytes of a well-formed character, and a character above U+FFFF
// is two; the paragraph break and the two noncharacters the control would take
// for breaks stay three units, their bytes. CR LF and a lone CR are one break.
// Vectorised; what a character is follows the decoder byte for byte (a byte
// that starts no well-formed character is one unit of its own).
void CountUtf8(std::string_view bytes, qint64 &units, qint64 &breaks);
// The same for GBK and GB18030, following the decoder's table of pairs (built
// once from the decoder); scanned a byte above 0x7F at a time.
void CountDoubleByte(std::string_view bytes, TCodePage cp, qint64 &units, qint64 &breaks);
// The same with the bytes' line breaks already counted.
void CountDoubleByte(std::string_view bytes, TCodePage cp, const TByteBreaks &found, qint64 &units, qint64 &breaks);
// Where the first character at or after to starts in bytes of GBK or GB18030, read from
// from, where one starts; with the units and line breaks of the bytes between, as
// CountDoubleByte gives them. to is no later than the bytes' end, and no LF.
std::size_t WalkDoubleByte(std::string_view bytes, TCodePage cp, std::size_t from, std::size_t to, qint64 &units,
                           qint64 &breaks);
// The rule: the first place at or after to where the bytes can be cut without changing
// their text (decoded apart, the two halves join to the whole), counted decoded.
std::size_t WalkDoubleByteReference(std::string_view bytes, TCodePage cp, std::size_t from, std::size_t to,
                                    qint64 &units, qint64 &breaks);
// The rule of both: the bytes decoded (DecodeDocument) and counted.
void CountDecoded(std::string_view bytes, TCodePage cp, qint64 &units, qint64 &breaks);
// Whether the processor has 32-byte vectors (AVX2), for the scans that choose their width.
bool HasAvx2();
// The widest vectors the machine has serve CountUtf8; tests turn them off to
// check the narrower form too. Returns the setting it replaces.
bool SetCountUtf8Wide(bool wide);
