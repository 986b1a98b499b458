#include "ProfileFile.h"

#include "FileIO.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back()))
    s.remove_suffix(1);
  return s;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i]))
      return false;
  return true;
}

// The name of a section header line, or false when the line is no header.
bool SectionName(std::string_view line, std::string_view &name) {
  line = Trim(line);
  if (line.empty() || line.front() != '[')
    return false;
  line.remove_prefix(1);
  const std::size_t close = line.find(']');
  name = Trim(close == std::string_view::npos ? line : line.substr(0, close));
  return true;
}

// Key and value of a key=value line; comment lines (';') are none.
bool KeyValue(std::string_view line, std::string_view &key, std::string_view &value) {
  const std::string_view t = Trim(line);
  if (t.empty() || t.front() == ';')
    return false;
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos)
    return false;
  key = Trim(line.substr(0, eq));
  value = Trim(line.substr(eq + 1));
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

} // namespace

TProfileFile::TProfileFile(const QString &path) : FPath(path) {
  // Read as documents are: only a regular file, opened without waiting, so that a FIFO
  // or a device in its place cannot hang the program. Such a file is not replaced either.
  std::string bytes;
  try {
    TFileReader file(QFile::encodeName(path).toStdString());
    if (file.Size() > std::size_t(kMaxFileSize)) {
      FTooLarge = true;
      return;
    }
    const std::size_t limit = std::size_t(kMaxFileSize) + 1; // one more byte shows a file that grew
    // Read in pieces about the file's size: a read makes room for all it may get, and
    // filling room for the whole limit would cost more than the file itself.
    const std::size_t piece = std::max<std::size_t>(file.Size() + 1, 64 * 1024);
    while (bytes.size() < limit && file.ReadInto(bytes, std::min(piece, limit - bytes.size())) > 0) {
    }
  } catch (const EFileError &) {
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode))
      FTooLarge = true;
    return;
  }
  if (bytes.size() > std::size_t(kMaxFileSize)) { // grew while it was read
    FTooLarge = true;
    return;
  }
  const std::string_view all(bytes);
  std::size_t pos = 0;
  while (pos < all.size()) {
    const std::size_t nl = all.find('\n', pos);
    TLine line;
    if (nl == std::string_view::npos) {
      line.FText.assign(all.substr(pos));
      pos = all.size();
    } else {
      std::size_t end = nl;
      if (end > pos && all[end - 1] == '\r') {
        --end;
        line.FBreak = "\r\n";
      } else {
        line.FBreak = "\n";
      }
      line.FText.assign(all.substr(pos, end - pos));
      pos = nl + 1;
    }
    FLines.push_back(std::move(line));
  }
  if (!FLines.empty() && !FLines.front().FBreak.empty())
    FNewLine = FLines.front().FBreak;
}

long TProfileFile::FindKey(std::string_view section, std::string_view key, long *sectionEnd) const {
  bool inSection = false;
  bool firstDone = false; // the first section of that name has ended
  long end = -1;
  for (std::size_t i = 0; i < FLines.size(); ++i) {
    const std::string_view text = FLines[i].FText;
    std::string_view name;
    if (SectionName(text, name)) {
      if (inSection)
        firstDone = true;
      inSection = SameName(name, section);
      if (inSection && !firstDone)
        end = long(i) + 1;
      continue;
    }
    if (!inSection)
      continue;
    if (!firstDone && !Trim(text).empty())
      end = long(i) + 1;
    std::string_view k, v;
    if (KeyValue(text, k, v) && SameName(k, key)) {
      if (sectionEnd)
        *sectionEnd = end;
      return long(i);
    }
  }
  if (sectionEnd)
    *sectionEnd = end;
  return -1;
}

AnsiString TProfileFile::ReadString(std::string_view section, std::string_view key,
                                    const AnsiString &def) const {
  const long i = FindKey(section, key, nullptr);
  if (i < 0)
    return def;
  std::string_view k, v;
  KeyValue(FLines[std::size_t(i)].FText, k, v);
  return AnsiString(v);
}

bool TProfileFile::ParseInteger(std::string_view text, int &value) {
  text = Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int64_t v = 0;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  } else if (text.size() > 1 && text[0] == '$') {
    text.remove_prefix(1);
  } else {
    if (text.empty())
      return false;
    for (char c : text) {
      if (c < '0' || c > '9')
        return false;
      v = v * 10 + (c - '0');
      if (v > int64_t(std::numeric_limits<int32_t>::max()) + 1)
        return false;
    }
    v = negative ? -v : v;
    if (v > std::numeric_limits<int32_t>::max())
      return false;
    value = int(v);
    return true;
  }
  // Hexadecimal: 32 bits, the top one being the sign, as colour values are written.
  uint64_t u = 0;
  for (char c : text) {
    const int d = HexDigit(c);
    if (d < 0)
      return false;
    u = u * 16 + uint64_t(d);
    if (u > 0xFFFFFFFFu)
      return false;
  }
  v = int64_t(int32_t(uint32_t(u)));
  v = negative ? -v : v;
  if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min())
    return false;
  value = int(v);
  return true;
}

int TProfileFile::ReadInteger(std::string_view section, std::string_view key, int def) const {
  const long i = FindKey(section, key, nullptr);
  if (i < 0)
    return def;
  std::string_view k, v;
  KeyValue(FLines[std::size_t(i)].FText, k, v);
  int value = def;
  return ParseInteger(v, value) ? value : def;
}

bool TProfileFile::WriteString(std::string_view section, std::string_view key,
                               std::string_view value) {
  if (value.find_first_of("\r\n") != std::string_view::npos)
    return false;
  long sectionEnd = -1;
  const long i = FindKey(section, key, &sectionEnd);
  if (i >= 0) {
    // Keep the line's own spelling of the key and its blanks around '='.
    std::string &text = FLines[std::size_t(i)].FText;
    std::size_t start = text.find('=') + 1;
    while (start < text.size() && IsBlank(text[start]))
      ++start;
    text.replace(start, std::string::npos, value);
    return true;
  }
  std::string line;
  line.append(key).append("=").append(value);
  auto insertAt = [this](std::size_t at, std::string text) {
    if (at > 0 && FLines[at - 1].FBreak.empty())
      FLines[at - 1].FBreak = FNewLine;
    FLines.insert(FLines.begin() + long(at), TLine{std::move(text), FNewLine});
  };
  if (sectionEnd >= 0) {
    insertAt(std::size_t(sectionEnd), std::move(line));
    return true;
  }
  if (!FLines.empty() && !Trim(FLines.back().FText).empty())
    insertAt(FLines.size(), std::string());
  std::string header = "[";
  header.append(section).append("]");
  insertAt(FLines.size(), std::move(header));
  insertAt(FLines.size(), std::move(line));
  return true;
}

void TProfileFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

AnsiString TProfileFile::Text() const {
  AnsiString out;
  for (const TLine &l : FLines)
    out.append(l.FText).append(l.FBreak);
  return out;
}

bool TProfileFile::UpdateFile() {
  if (FTooLarge)
    return false;
  // Running as root the write would succeed; a file without its owner's write bit is
  // read-only for this program whoever runs it.
  const QFileInfo info(FPath);
  if (info.exists() && !(info.permissions() & QFileDevice::WriteOwner))
    return false;
  const AnsiString text = Text();
  QSaveFile file(FPath);
  if (!file.open(QIODevice::WriteOnly))
    return false;
  // QSaveFile can report success after a short write; check each step.
  if (file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.flush()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}
