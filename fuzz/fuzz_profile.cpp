// The profile file reader and writer: no crash on any input, three keys written and read
// back, and every other line of the file kept as it was, in order.
#include <QFile>
#include <QString>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "ProfileFile.h"

namespace FuzzProfile {

// Aborting is how a fuzzer learns of a failed check: it keeps the input that led to it. As this
// never returns, the code after a check may rely on it.
[[noreturn]] void Finding(const char *what) {
  std::fprintf(stderr, "FINDING: %s\n", what);
  std::abort();
}

// Text and line break are kept apart so that a changed break shows up too. FBreak is LF, CR LF, or
// empty for a last line without one.
struct TLine {
  std::string FText;
  std::string FBreak;
};

// Joining all parts again gives the input: "a\r\nb" becomes "a" with CR LF and "b" with no break.
// Empty text has no lines, and a final LF does not start another one.
std::vector<TLine> Split(const std::string &s) {
  std::vector<TLine> out;
  size_t start = 0;
  while (start < s.size()) {
    const size_t nl = s.find('\n', start);
    if (nl == std::string::npos) {
      out.push_back({s.substr(start), ""});
      break;
    }
    // Only one CR directly before the LF belongs to the break; any other CR stays in the text.
    size_t end = nl;
    if (end > start && s[end - 1] == '\r')
      --end;
    out.push_back({s.substr(start, end - start), s.substr(end, nl + 1 - end)});
    start = nl + 1;
  }
  return out;
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.erase(0, 1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.pop_back();
  return s;
}

// The cast matters, because std::tolower is undefined for negative values, which bytes above 127
// can be as plain char.
bool SameName(const std::string &a, const std::string &b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The name ends at the first equals sign, so " font = a=b" is a line of the key Font. The section
// is not looked at.
bool IsKeyLine(const std::string &line, const std::string &key) {
  const size_t eq = line.find('=');
  return eq != std::string::npos && SameName(Trim(line.substr(0, eq)), key);
}

// One write changed before into after: one key line replaced, one line inserted, or the
// section added at the end; everything else the same, breaks included (the old last line
// may gain one).
void CheckOneWrite(const std::string &beforeText, const std::string &afterText, const std::string &section,
                   const std::string &key, const std::string &value) {
  const std::vector<TLine> b = Split(beforeText), a = Split(afterText);
  // The old last line may gain a break; its bytes stay (a trailing CR then reads as CR LF).
  auto sameLine = [&](size_t i, size_t j) {
    if (i + 1 == b.size() && b[i].FBreak.empty())
      return (a[j].FText + a[j].FBreak).compare(0, b[i].FText.size(), b[i].FText) == 0 &&
             a[j].FText.size() + 1 >= b[i].FText.size();
    return b[i].FText == a[j].FText && b[i].FBreak == a[j].FBreak;
  };
  if (a.size() == b.size()) {
    size_t diffs = 0;
    for (size_t i = 0; i < b.size(); ++i)
      if (!sameLine(i, i)) {
        ++diffs;
        if (!IsKeyLine(b[i].FText, key) || !IsKeyLine(a[i].FText, key) ||
            a[i].FText.compare(a[i].FText.size() - value.size(), value.size(), value) != 0)
          Finding("a line other than the written key changed");
      }
    // No difference at all is fine: the value may have been there already.
    if (diffs > 1)
      Finding("more than one line changed by one write");
    return;
  }
  // Three is the most a write may add: an empty line, a section header and the key line.
  if (a.size() < b.size() || a.size() > b.size() + 3)
    Finding("a write removed lines or added too many");
  // p becomes the first old line that no longer matches in place, which is where the insertion
  // starts. It equals b.size() when lines were only appended.
  size_t p = 0;
  while (p < b.size() && sameLine(p, p))
    ++p;
  const size_t added = a.size() - b.size();
  for (size_t i = p; i < b.size(); ++i)
    if (!sameLine(i, i + added))
      Finding("a line after the inserted key changed");
  std::vector<std::string> inserted;
  for (size_t j = p; j < p + added; ++j)
    inserted.push_back(a[j].FText);
  // At least one line was added here, since equal and smaller counts are dealt with above, so
  // back() is valid.
  if (inserted.back() != key + "=" + value)
    Finding("the inserted line is not the key");
  if (added >= 2 && inserted[added - 2] != "[" + section + "]")
    Finding("a new section without its header");
  if (added == 3 && !inserted[0].empty())
    Finding("an unexpected line before a new section");
  if (added >= 2 && p != b.size())
    Finding("a new section not at the end");
}


int Check(const uint8_t *data, size_t size) {
  // The process id keeps fuzzers running side by side from sharing a file. The name is built once
  // and the file overwritten for every input.
  static const std::string path = "/dev/shm/brindle-fuzz-profile-" + std::to_string(::getpid()) + ".ini";
  const std::string input(reinterpret_cast<const char *>(data), size);
  {
    // The block ends before the profile is read, so that QFile has flushed and closed the file by
    // then.
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
      return 0;
    f.write(input.data(), qint64(input.size()));
  }
  TProfileFile pf(QString::fromStdString(path));
  if (pf.Text() != input)
    Finding("the file's text read differs from its bytes");
  (void)pf.ReadString("Main", "Font", "def");
  (void)pf.ReadInteger("Main", "Size", -1);
  const struct {
    std::string FSection, FKey, FValue;
  } writes[] = {{"Main", "Font", "Song Ti"}, {"Main", "Size", "12"}, {"Added Section", "Key", "v"}};
  for (const auto &w : writes) {
    // A copy is needed, as the write changes the text it is compared with.
    const std::string before = pf.Text();
    if (!pf.WriteString(w.FSection, w.FKey, w.FValue))
      Finding("a plain value was refused");
    CheckOneWrite(before, pf.Text(), w.FSection, w.FKey, w.FValue);
    // The default differs from all three values, so a failed lookup cannot pass for a good one.
    if (pf.ReadString(w.FSection, w.FKey, "missing") != w.FValue)
      Finding("a written key does not read back");
  }
  if (!pf.UpdateFile())
    Finding("the file could not be written");
  // A second object reads the file anew, so this checks the disk and not the memory of the first.
  const TProfileFile again(QString::fromStdString(path));
  if (again.Text() != pf.Text())
    Finding("the file on disk differs from the text written");
  for (const auto &w : writes)
    if (again.ReadString(w.FSection, w.FKey, "missing") != w.FValue)
      Finding("a written key does not read back from the file");
  return 0;
}

} // namespace FuzzProfile

#ifndef FUZZ_NO_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) { return FuzzProfile::Check(data, size); }
#endif
