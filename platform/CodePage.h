#pragma once
// The process's 8-bit ("ANSI") code page and the only crossing between its bytes and QString.
#include <QString>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using AnsiString = std::string;

// The process's code page is UTF-8 or GBK; a document may be in any of these. The
// double-byte and single-byte ones are table-driven from glibc iconv, kept only where a
// character's bytes decode to it and it encodes back to the same bytes.
enum class TCodePage { Utf8, Gbk, Gb18030, Big5, ShiftJis, EucKr, Windows1252, Utf16Le, Utf16Be };

// A document's encoding: its code page, and whether its file starts with the code page's
// byte-order mark (kept out of the text, written back on save).
struct TDocEncoding {
  TCodePage FCodePage = TCodePage::Utf8;
  bool FBom = false;
  bool operator==(const TDocEncoding &) const = default;
};

bool IsUtf16(TCodePage cp);
// The byte-order mark of a Unicode code page; empty for the others.
std::string_view ByteOrderMark(TCodePage cp);
// As shown to the person: "UTF-8", "UTF-8 with BOM", "UTF-16 LE", "GBK"...
QString EncodingName(const TDocEncoding &encoding);
// Reads a name as EncodingName gives it or a usual alias (utf8, utf-8-bom, utf-16le, cp936,
// sjis, cp1252...), regardless of case; empty for a name it does not know.
std::optional<TDocEncoding> EncodingFromName(QStringView name);
// The encodings offered for reopening and saving, in the order shown.
std::vector<TDocEncoding> KnownEncodings();
// Word counts follow the byte rules of a byte code page; a UTF-16 document is counted as
// its UTF-8 form.
TCodePage CountingCodePage(TCodePage cp);

// Thrown when a character has no byte form in the current code page.
class ECodePageError : public std::runtime_error {
public:
  ECodePageError(const std::string &what, char32_t ch, qsizetype pos)
      : std::runtime_error(what), FChar(ch), FPos(pos) {}
  char32_t Char() const { return FChar; }
  qsizetype Pos() const { return FPos; }

private:
  char32_t FChar;
  qsizetype FPos;
};

// The GBK family of locales gives GBK; everything else, the C locale included, UTF-8.
TCodePage CodePageFromLocale();
TCodePage ProcessCodePage();
void SetProcessCodePage(TCodePage cp);
const char *CodePageName(TCodePage cp);

// Lossless: a byte that is not part of a valid character becomes U+DC00 + byte.
QString AnsiToQString(std::string_view bytes);
QString AnsiToQString(std::string_view bytes, TCodePage cp);
// Appends to an existing string so that large texts are converted without extra copies.
void AppendAnsiToQString(QString &out, std::string_view bytes, TCodePage cp);
// The byte code pages decode runs of ASCII sixteen bytes a step; tests turn that off to
// compare with the plain form, a byte at a time. Returns the setting it replaces.
bool SetDecodeBytesWide(bool wide);

// Throws ECodePageError naming the first character the code page cannot represent.
AnsiString QStringToAnsi(QStringView text);
AnsiString QStringToAnsi(QStringView text, TCodePage cp);
void AppendQStringToAnsi(AnsiString &out, QStringView text, TCodePage cp);

// Whether a character outside the surrogate range has a byte form in the code page
// (all do in UTF-8). A quick test for code that works on text without encoding it.
bool IsEncodable(char16_t u, TCodePage cp);

// Bytes taken by the character that starts at pos (1 for a single byte or a stray byte).
std::size_t CharByteLength(std::string_view s, std::size_t pos);
std::size_t CharByteLength(std::string_view s, std::size_t pos, TCodePage cp);

// At most n bytes, counted as plain bytes (a double-byte character may be cut in two).
AnsiString CutBytes(std::string_view s, std::size_t n);

// Byte values of ASCII letters folded to upper case; every other byte unchanged.
AnsiString AsciiUpper(std::string_view s);

// At most n bytes, never cutting a multibyte character of the code page in two (a stray
// byte counts as a character of its own).
AnsiString CutChars(std::string_view s, std::size_t n, TCodePage cp);

// File names are the bytes the file system holds, whatever the documents' code page; Qt
// takes them as UTF-8 (QFile::encodeName and decodeName). A name chosen in a Qt dialog
// reaches open() through FileNameFromQString, and a name is shown through
// FileNameToQString. The decoding is for display only: bytes that are not UTF-8 show as
// U+FFFD and do not come back, so a name must never make the round trip.
AnsiString FileNameFromQString(const QString &name);
QString FileNameToQString(std::string_view name);
// A name that is not valid UTF-8 was most likely made in the locale's own character set
// (a GBK user's names are GBK bytes): the code page its characters are counted in, and
// the name for display only, decoded in that code page (a stray byte shows as U+FFFD).
TCodePage FileNameCodePage(std::string_view name);
QString FileNameToDisplay(std::string_view name);
QString FileNameToDisplay(std::string_view name, TCodePage cp);

// Like QStringToAnsi, but a character the code page cannot represent becomes '?'.
// Only for counting and display, never for writing a file.
AnsiString QStringToAnsiLossy(QStringView text, TCodePage cp);
