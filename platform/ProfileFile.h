#pragma once
// A profile (INI) file held in memory: sections in square brackets, key=value lines.
// Section and key names are compared without regard to ASCII case; writing a key touches
// only that key's line (or adds one), so every other line of the file stays as it was.
#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "CodePage.h"

class TProfileFile {
public:
  // A file larger than this is not read, and not written either, so that it survives.
  static constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

  // Reads the file's bytes; a missing or unreadable file reads as empty.
  explicit TProfileFile(const QString &path);

  const QString &Path() const { return FPath; }

  // The value with surrounding blanks removed; def when the section or key is missing.
  AnsiString ReadString(std::string_view section, std::string_view key, const AnsiString &def) const;
  // Decimal, or hexadecimal after 0x or $ (an optional sign first); def when the value is
  // missing, is no such number or does not fit in 32 bits.
  int ReadInteger(std::string_view section, std::string_view key, int def) const;

  // Change the text in memory; UpdateFile writes it. A value holding a line break is refused.
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);

  // Replaces the file on disk with the text in memory; false when it could not be written
  // (the file too large to have been read, read-only, or any write error).
  bool UpdateFile();

  // The file's text as it would be written.
  AnsiString Text() const;

  // The parse rule for integers, on its own.
  static bool ParseInteger(std::string_view text, int &value);

private:
  struct TLine {
    std::string FText; // without its line break
    std::string FBreak; // "\n", "\r\n" or empty for the last line
  };
  // Index of the line holding the key, or -1; sectionEnd gets the line after the last
  // key line of the first section of that name (or -1 when there is no such section).
  long FindKey(std::string_view section, std::string_view key, long *sectionEnd) const;

  QString FPath;
  bool FTooLarge = false;
  std::vector<TLine> FLines;
  std::string FNewLine = "\n";
};
