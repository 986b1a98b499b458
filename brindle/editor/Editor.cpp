#include "Editor.h"

#include <array>

#include "GlobalObject.h"
#include "InterActive.h"
#include "EditorEvent.h"

AnsiString TynxEditor::GetFileName() { return FFileName; }

bool TynxEditor::Save() {
  if (FFileName.empty())
    return SaveAs();
  SaveToFile(FFileName);
  return true;
}

bool TynxEditor::SaveAs() {
  const AnsiString name = GInterActive->GetSaveFileName();
  if (name.empty())
    return false;
  SaveToFile(name);
  FFileName = name; // only once written, so a failed write keeps the old name
  return true;
}

void TynxEditor::WordCount(TynxWordCount &count) { CountChars(GetText(), count, ProcessCodePage()); }

void TynxEditor::Reopen(TCodePage cp) {
  FOpenCodePage = cp;
  LoadFromFile(FFileName);
}

void TynxEditor::OpenFile(const AnsiString &fileName) {
  FFileName = fileName;
  if (!fileName.empty())
    LoadFromFile(fileName);
}

void TynxEditor::NotifyChange(QObject *sender) { GEditorEvent->DoChange(sender); }

void CountChars(std::string_view bytes, TynxWordCount &count, TCodePage cp) {
  int32_t ansi = 0, multi = 0, num = 0, other = 0;
  const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char b = p[i];
    if (b > 0x7F) {
      ++multi;
      if (cp == TCodePage::Gbk) {
        ++i; // the trail byte, whatever its value, is not counted
      } else if (cp != TCodePage::Utf8) {
        // The other byte code pages: the character that starts here, a stray byte alone.
        i += CharByteLength(bytes, i, cp) - 1;
      } else if (b >= 0xC0) {
        // A UTF-8 lead byte takes its continuation bytes with it.
        std::size_t want = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
        while (want-- > 0 && i + 1 < n && (p[i + 1] & 0xC0) == 0x80)
          ++i;
      } else {
        // A stray continuation byte is a multibyte character of its own.
      }
    } else if (b >= '0' && b <= '9') {
      ++num;
    } else if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
      ++ansi;
    } else if (b != ' ' && b != 0 && b != '\r' && b != '\n') {
      ++other;
    }
  }
  count.AnsiChars += ansi;
  count.MultiByteChars += multi;
  count.NumChars += num;
  count.OtherChars += other;
}

namespace {

// Class of each ASCII byte: 0 none (space, NUL, CR, LF), 1 letter, 2 digit, 3 other.
constexpr std::array<uint8_t, 128> AsciiClasses = [] {
  std::array<uint8_t, 128> t{};
  for (int b = 0; b < 128; ++b)
    t[b] = (b >= '0' && b <= '9') ? 2
           : ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) ? 1
           : (b == ' ' || b == 0 || b == '\r' || b == '\n') ? 0
                                                               : 3;
  return t;
}();

} // namespace

bool CountLineChars(QStringView line, TynxWordCount &count, TCodePage cp) {
  // Every character outside the surrogates encodes as one ASCII byte or as one whole
  // multibyte sequence (a GBK pair, or a UTF-8 lead with its continuation bytes), so it
  // counts once; only its class needs finding.
  int32_t classes[4] = {0, 0, 0, 0};
  int32_t multi = 0;
  const char16_t *p = reinterpret_cast<const char16_t *>(line.data());
  const qsizetype n = line.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t u = p[i];
    if (u < 0x80) {
      ++classes[AsciiClasses[u]];
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      return false; // escaped bytes or a character beyond 16 bits
    } else if (IsEncodable(u, cp)) {
      ++multi;
    } else {
      ++classes[3]; // written as '?'
    }
  }
  count.AnsiChars += classes[1];
  count.MultiByteChars += multi;
  count.NumChars += classes[2];
  count.OtherChars += classes[3];
  return true;
}
