#pragma once
// The process's 8-bit ("ANSI") code page and the only crossing between its bytes and QString.
#include <QString>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

using AnsiString = std::string;

enum class TCodePage { Utf8, Gbk };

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

// Like QStringToAnsi, but a character the code page cannot represent becomes '?'.
// Only for counting and display, never for writing a file.
AnsiString QStringToAnsiLossy(QStringView text, TCodePage cp);
