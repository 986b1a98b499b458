#include "DocSearch.h"

#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <atomic>
#include <unistd.h>

#include "DocLoad.h"
#include "ProgressRunner.h"

namespace {

std::atomic<int> RunChars{1 << 19};

// Simple case folding of each unit of the basic plane; surrogates stay as they are.
const char16_t *FoldTable() {
  static const std::vector<char16_t> table = [] {
    std::vector<char16_t> t(0x10000);
    for (char32_t u = 0; u < 0x10000; ++u) {
      const char32_t f = QChar::toCaseFolded(u);
      t[u] = f <= 0xFFFF ? char16_t(f) : char16_t(u);
    }
    return t;
  }();
  return table.data();
}

void Fold(QString &s) {
  const char16_t *table = FoldTable();
  char16_t *p = reinterpret_cast<char16_t *>(s.data());
  for (qsizetype i = 0, n = s.size(); i < n; ++i)
    p[i] = table[p[i]];
}

bool UnitsEqual(char16_t a, char16_t b, bool matchCase) {
  if (matchCase)
    return a == b;
  const char16_t *table = FoldTable();
  return table[a] == table[b];
}

} // namespace

QString ToDocumentText(const AnsiString &text, TCodePage cp) { return DecodeDocument(text, cp); }

int TDocScanner::SetRunChars(int chars) { return RunChars.exchange(chars); }

TDocScanner::TDocScanner(const QTextDocument *doc, const QString &needle, bool matchCase, int from)
    : FDoc(const_cast<QTextDocument *>(doc)), FNeedle(needle), FMatchCase(matchCase),
      FEnd(doc->characterCount() - 1), // the last position holds the closing line break
      FRunStart(std::max(0, from)), FNextFrom(std::max(0, from)) {
  // A run holds its lines joined by the control's paragraph separator.
  FNeedle.replace(QLatin1Char('\n'), QChar::ParagraphSeparator);
  if (!FMatchCase)
    Fold(FNeedle);
  if (FNeedle.isEmpty() || FNextFrom >= FEnd)
    FDone = true;
}

bool TDocScanner::Next(std::vector<int> &hits, bool firstOnly) {
  if (FDone)
    return false;
  const int n = int(FNeedle.size());
  const int runChars = std::max(RunChars.load(), 2 * n);
  const int runEnd = int(std::min<qint64>(FEnd, qint64(FRunStart) + runChars));
  if (qint64(FNextFrom) + n <= runEnd) {
    QTextCursor c(FDoc);
    c.setPosition(FRunStart);
    c.setPosition(runEnd, QTextCursor::KeepAnchor);
    FRun = c.selectedText();
    if (!FMatchCase)
      Fold(FRun);
    // Runs of a long text are searched with Qt's fast search; the overlap of n
    // - 1 between runs lets no occurrence fall between them.
    qsizetype i = std::max(0, FNextFrom - FRunStart);
    while ((i = QStringView(FRun).indexOf(QStringView(FNeedle), i)) >= 0) {
      hits.push_back(FRunStart + int(i));
      FNextFrom = FRunStart + int(i) + n;
      if (firstOnly) {
        FDone = true;
        return false;
      }
      i += n;
    }
  }
  if (runEnd >= FEnd) {
    FDone = true;
    return false;
  }
  FRunStart = std::max(FRunStart + 1, runEnd - (n - 1));
  return true;
}

int TDocScanner::Permille() const {
  if (FDone || FEnd <= 0)
    return 1000;
  return int(qint64(FRunStart) * 1000 / FEnd);
}

int FindInDocument(const QTextDocument *doc, const QString &needle, bool matchCase, int from) {
  if (needle.isEmpty())
    return -1;
  TDocScanner scanner(doc, needle, matchCase, from);
  std::vector<int> hits;
  while (hits.empty() && scanner.Next(hits, true)) {
  }
  return hits.empty() ? -1 : hits.front();
}

TReplaceAllJob::TReplaceAllJob(QTextDocument *doc, const QString &needle, const QString &replacement, bool matchCase,
                               int selStart, int selEnd, bool replaceSelection)
    : FDoc(doc), FNeedle(needle), FReplacement(replacement), FSelStart(selStart), FSelEnd(selEnd),
      FReplaceSelection(replaceSelection), FScanner(doc, needle, matchCase, selEnd) {}

void TReplaceAllJob::CheckSize() const {
  const qint64 replaced = qint64(FHits.size()) + (FReplaceSelection ? 1 : 0);
  const qint64 inserted = qint64(FReplacement.size()) * replaced;
  const qint64 removed = qint64(FNeedle.size()) * qint64(FHits.size()) + (FReplaceSelection ? FSelEnd - FSelStart : 0);
  const qint64 chars = FDoc->characterCount() - 1;
  const qint64 result = chars - removed + inserted;
  // The control keeps the replaced text for undo and appends what it inserts,
  // so its store grows by everything inserted; each replacement also costs a
  // few small records.
  const qint64 store = chars + inserted;
  const qint64 memory = 2 * inserted + 256 * replaced;
  const qint64 physical = qint64(sysconf(_SC_PHYS_PAGES)) * qint64(sysconf(_SC_PAGESIZE));
  if (store > MaxDocumentChars || (physical > 0 && memory > physical / 2))
    throw ETextTooLong(QStringLiteral("Replace All would make the text %L1 "
                                      "characters long by %L2 replacements, "
                                      "more than this editor can hold (%L3 "
                                      "characters). Nothing was changed.")
                           .arg(result)
                           .arg(replaced)
                           .arg(store > MaxDocumentChars ? MaxDocumentChars - chars : (physical / 4))
                           .toStdString());
}

bool TReplaceAllJob::Step(int ms, TProgress &progress) {
  QElapsedTimer t;
  t.start();
  progress.SetTotal(2000); // a half for the search, a half for the replacements
  if (!FSearched) {
    // Every occurrence is found before anything changes: the result's size
    // decides whether to change anything at all.
    while (!FSearched && t.elapsed() < ms)
      FSearched = !FScanner.Next(FHits, false);
    progress.SetDone(FScanner.Permille());
    if (!FSearched)
      return false;
    CheckSize();
    if (FHits.empty() && !FReplaceSelection)
      return true;
  }
  // From the last occurrence back, so that the positions found stay valid; all
  // slices join one edit block, which undo takes back as one.
  QTextCursor c(FDoc);
  if (FEdited)
    c.joinPreviousEditBlock();
  else
    c.beginEditBlock();
  FEdited = true;
  const int n = int(FNeedle.size());
  auto replaceRange = [&](int from, int to) {
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    if (FReplacement.isEmpty())
      c.removeSelectedText();
    else
      c.insertText(FReplacement);
  };
  int k = 0;
  while (FApplied < FHits.size()) {
    const int at = FHits[FHits.size() - 1 - FApplied];
    replaceRange(at, at + n);
    ++FApplied;
    if ((++k & 255) == 0 && t.elapsed() >= ms)
      break;
  }
  if (FApplied == FHits.size() && FReplaceSelection && !FSelectionDone) {
    replaceRange(FSelStart, FSelEnd);
    FSelectionDone = true;
  }
  c.endEditBlock();
  progress.SetDone(1000 + qint64(FApplied) * 1000 / qint64(std::max<std::size_t>(1, FHits.size())));
  if (FApplied < FHits.size() || (FReplaceSelection && !FSelectionDone))
    return false;
  const int r = int(FReplacement.size());
  FCount = int(FHits.size()) + (FReplaceSelection ? 1 : 0);
  const int selShift = FReplaceSelection ? r - (FSelEnd - FSelStart) : 0;
  if (!FHits.empty())
    FCaret = FHits.back() + selShift + int(FHits.size() - 1) * (r - n) + r;
  else
    FCaret = FSelStart + r;
  return true;
}

void TReplaceAllJob::Revert() {
  if (!FEdited)
    return;
  FDoc->undo();
  FDoc->clearUndoRedoStacks(QTextDocument::RedoStack);
  FEdited = false;
}

QString DocumentPlainText(const QTextDocument *doc) {
  QString text;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    if (b != doc->begin())
      text += QLatin1Char('\n');
    text += b.text();
  }
  return text;
}

int FindInTextReference(QStringView text, QStringView needle, bool matchCase, int from) {
  if (needle.isEmpty())
    return -1;
  for (qsizetype p = std::max(0, from); p + needle.size() <= text.size(); ++p) {
    qsizetype i = 0;
    while (i < needle.size() && UnitsEqual(text[p + i].unicode(), needle[i].unicode(), matchCase))
      ++i;
    if (i == needle.size())
      return int(p);
  }
  return -1;
}

bool FindReference(TPlainDoc &doc, const AnsiString &findText, uint16_t options, TCodePage cp) {
  if (findText.empty())
    return false;
  const QString needle = ToDocumentText(findText, cp);
  const int at = FindInTextReference(doc.FText, needle, (options & frMatchCase) != 0, doc.SelEnd());
  if (at < 0)
    return false;
  doc.FAnchor = at;
  doc.FPos = at + int(needle.size());
  return true;
}

int ReplaceReference(TPlainDoc &doc, const AnsiString &findText, const AnsiString &replaceText, uint16_t options,
                     TCodePage cp) {
  const QString replacement = ToDocumentText(replaceText, cp);
  auto replaceSelection = [&] {
    const int start = doc.SelStart();
    doc.FText.replace(start, doc.SelEnd() - start, replacement);
    doc.FPos = doc.FAnchor = start + int(replacement.size());
  };
  int count = 0;
  QString sel = doc.FText.mid(doc.SelStart(), doc.SelEnd() - doc.SelStart());
  sel.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  const AnsiString selText = QStringToAnsiLossy(sel, cp);
  const bool equal = (options & frMatchCase) ? selText == findText : AsciiUpper(selText) == AsciiUpper(findText);
  if (equal) {
    replaceSelection();
    count = 1;
  }
  if (options & frReplaceAll)
    while (FindReference(doc, findText, options, cp)) {
      replaceSelection();
      ++count;
    }
  return count;
}
