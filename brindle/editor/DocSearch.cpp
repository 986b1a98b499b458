#include "DocSearch.h"

#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <climits>
#include <unistd.h>

#include "DocLoad.h"
#include "ProgressRunner.h"

namespace {

bool UnitsEqual(char16_t a, char16_t b, bool matchCase) {
  if (matchCase)
    return a == b;
  const char16_t *table = FoldTable();
  return table[a] == table[b];
}

} // namespace

QString ToDocumentText(const AnsiString &text, TCodePage cp) { return DecodeDocument(text, cp); }

TTextPos FindInDocument(const TTextStore &store, const QString &needle, bool matchCase, TTextPos from) {
  if (needle.isEmpty())
    return -1;
  TDocScanner scanner(store, needle, matchCase, from);
  std::vector<TTextPos> hits;
  while (hits.empty() && scanner.Next(hits, true)) {
  }
  return hits.empty() ? -1 : hits.front();
}

TReplaceAllJob::TReplaceAllJob(const TTextStore &store, const QString &needle, const QString &replacement,
                               bool matchCase, TTextPos selStart, TTextPos selEnd, bool replaceSelection)
    : FStore(store), FNeedle(needle), FReplacement(replacement), FSelStart(selStart), FSelEnd(selEnd),
      FReplaceSelection(replaceSelection), FScanner(store, needle, matchCase, selEnd),
      FNeedleBreaks(CountLineBreaks(needle)) {}

namespace {
qint64 PhysicalMemory() { return qint64(sysconf(_SC_PHYS_PAGES)) * qint64(sysconf(_SC_PAGESIZE)); }
} // namespace

void TReplaceAllJob::CheckHits() const {
  // The occurrences are kept until the result is built: a text of billions of them
  // would hold more memory than the edit is worth, and the count is an int.
  const qint64 found = qint64(FHits.size()) + (FReplaceSelection ? 1 : 0);
  const qint64 physical = PhysicalMemory();
  if (found < INT_MAX && (physical <= 0 || found * qint64(2 * sizeof(TTextPos)) <= physical / 8))
    return;
  throw ETextTooLong(QStringLiteral("Replace All found more than %L1 occurrences, more than this editor "
                                    "can replace at once. Nothing was changed.")
                         .arg(found - 1)
                         .toStdString());
}

void TReplaceAllJob::CheckSize() const {
  const qint64 replaced = qint64(FHits.size()) + (FReplaceSelection ? 1 : 0);
  const qint64 inserted = qint64(FReplacement.size()) * replaced;
  const qint64 removed = qint64(FNeedle.size()) * qint64(FHits.size()) + (FReplaceSelection ? FSelEnd - FSelStart : 0);
  const qint64 chars = FStore.Length();
  const qint64 result = chars - removed + inserted;
  // Undo keeps the old text beside the new, which holds everything inserted;
  // each replacement also costs a few small records.
  const qint64 memory = 2 * inserted + 256 * replaced;
  const qint64 physical = PhysicalMemory();
  // What stays in a file costs no memory: only what the replacements add counts.
  if (physical > 0 && memory > physical / 2)
    throw ETextTooLong(QStringLiteral("Replace All would make the text %L1 "
                                      "characters long by %L2 replacements, "
                                      "more than this editor can hold (%L3 "
                                      "characters). Nothing was changed.")
                           .arg(result)
                           .arg(replaced)
                           .arg(physical / 4)
                           .toStdString());
}

void TReplaceAllJob::Append(QStringView units) {
  const qsizetype max = TTextStore::MaxChunkChars();
  while (!units.isEmpty()) {
    if (FPiece.size() >= max) {
      FResult.push_back(std::move(FPiece));
      FPiece = QString();
    }
    if (FPiece.isEmpty())
      FPiece.reserve(max);
    const qsizetype take = std::min(units.size(), max - FPiece.size());
    FPiece.append(units.first(take));
    units = units.sliced(take);
  }
}

void TReplaceAllJob::Flush() {
  if (FPiece.isEmpty())
    return;
  FPiece.squeeze();
  FResult.push_back(std::move(FPiece));
  FPiece = QString();
}

bool TReplaceAllJob::Step(int ms, TProgress &progress) {
  QElapsedTimer t;
  t.start();
  progress.SetTotal(2000); // a half for the search, a half for building the result
  const qsizetype n = FNeedle.size();
  if (!FSearched) {
    // Every occurrence is found before anything is built: the result's size
    // decides whether to change anything at all.
    while (!FSearched && t.elapsed() < ms) {
      FSearched = !FScanner.Next(FHits, false, &FHitLines);
      CheckHits();
    }
    progress.SetDone(FScanner.Permille());
    if (!FSearched)
      return false;
    CheckSize();
    if (FHits.empty() && !FReplaceSelection)
      return true;
    FSpanStart = FReplaceSelection ? FSelStart : FHits.front();
    FSpanEnd = FHits.empty() ? FSelEnd : FHits.back() + n;
    FCopied = FSpanStart;
    FCopiedLine = FReplaceSelection ? FStore.LineOf(FSelStart) : FHitLines.front();
    FBuilding = true;
  }
  if (!FBuilding)
    return true;
  // The span's new text: the old text between occurrences, read a stretch at
  // a time so that a slice ends in time even between far-apart occurrences,
  // and the replacement in place of each occurrence.
  constexpr TTextPos StretchChars = 1 << 20;
  int k = 0;
  for (;;) {
    TTextPos start = 0, end = 0, startLine = -1;
    if (FReplaceSelection && !FSelectionDone) {
      start = FSelStart;
      end = FSelEnd;
    } else if (FApplied < FHits.size()) {
      start = FHits[FApplied];
      startLine = FHitLines[FApplied];
      end = start + n;
    } else {
      break;
    }
    if (FCopied < start) {
      TTextPos len = std::min(start - FCopied, StretchChars);
      if (len >= TTextStore::MaxChunkChars() / 4) {
        // A long stretch is taken as the store's own pieces: shared, and read nowhere
        // when it stays in a file, so the span of a big file's hits costs no memory.
        // Cut short of the hit, it ends at a chunk's edge, where the lines are known.
        const bool toHit = FCopied + len == start;
        TTextPieces pieces = FStore.Take(FCopied, len, FCopiedLine, toHit ? startLine : -1);
        if (!toHit && pieces.size() > 1) {
          len -= pieces.back().size();
          pieces.pop_back();
        }
        Flush();
        for (TTextPiece &piece : pieces) {
          if (FCopiedLine >= 0)
            FCopiedLine += piece.Lines();
          FResult.push_back(std::move(piece));
        }
      } else {
        FStore.Read(FCopied, len, [this](QStringView units) {
          if (FCopiedLine >= 0)
            FCopiedLine += CountLineBreaks(units);
          Append(units);
          return true;
        });
      }
      FCopied += len;
      if (t.elapsed() >= ms)
        break;
      continue;
    }
    Append(FReplacement);
    FCopied = end;
    // The text replaced is the needle, in some case.
    if (FCopiedLine >= 0)
      FCopiedLine += FNeedleBreaks;
    if (FReplaceSelection && !FSelectionDone)
      FSelectionDone = true;
    else
      ++FApplied;
    if ((++k & 255) == 0 && t.elapsed() >= ms)
      break;
  }
  progress.SetDone(1000 + qint64(FApplied) * 1000 / qint64(std::max<std::size_t>(1, FHits.size())));
  if (FApplied < FHits.size() || (FReplaceSelection && !FSelectionDone))
    return false;
  Flush();
  FBuilding = false;
  FCount = int(FHits.size()) + (FReplaceSelection ? 1 : 0);
  FCaret = FSpanStart + PiecesLength(FResult);
  return true;
}

qsizetype FindInTextReference(QStringView text, QStringView needle, bool matchCase, qsizetype from) {
  if (needle.isEmpty())
    return -1;
  for (qsizetype p = std::max<qsizetype>(0, from); p + needle.size() <= text.size(); ++p) {
    qsizetype i = 0;
    while (i < needle.size() && UnitsEqual(text[p + i].unicode(), needle[i].unicode(), matchCase))
      ++i;
    if (i == needle.size())
      return p;
  }
  return -1;
}

bool FindReference(TPlainDoc &doc, const AnsiString &findText, uint16_t options, TCodePage cp) {
  if (findText.empty())
    return false;
  const QString needle = ToDocumentText(findText, cp);
  const qsizetype at = FindInTextReference(doc.FText, needle, (options & frMatchCase) != 0, doc.SelEnd());
  if (at < 0)
    return false;
  doc.FAnchor = at;
  doc.FPos = at + needle.size();
  return true;
}

int ReplaceReference(TPlainDoc &doc, const AnsiString &findText, const AnsiString &replaceText, uint16_t options,
                     TCodePage cp) {
  const QString replacement = ToDocumentText(replaceText, cp);
  auto replaceSelection = [&] {
    const qsizetype start = doc.SelStart();
    doc.FText.replace(start, doc.SelEnd() - start, replacement);
    doc.FPos = doc.FAnchor = start + replacement.size();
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
