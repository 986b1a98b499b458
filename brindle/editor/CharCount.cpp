#include "CharCount.h"

#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <atomic>
#include <numeric>

#include "Editor.h"

namespace {

std::atomic<int> LinesPerRun{64};

int Lines(const std::vector<TCharCountCache::TRun> &runs) {
  return std::accumulate(runs.begin(), runs.end(), 0,
                         [](int n, const TCharCountCache::TRun &r) { return n + r.FLines; });
}

} // namespace

void AddCount(TynxWordCount &to, const TynxWordCount &c) {
  to.AnsiChars += c.AnsiChars;
  to.MultiByteChars += c.MultiByteChars;
  to.NumChars += c.NumChars;
  to.OtherChars += c.OtherChars;
}

TynxWordCount CountLine(QStringView text, TCodePage cp) {
  TynxWordCount c{};
  if (CountLineChars(text, c, cp))
    return c;
  AnsiString bytes;
  try {
    AppendQStringToAnsi(bytes, text, cp);
  } catch (const ECodePageError &) {
    bytes = QStringToAnsiLossy(text, cp);
  }
  CountChars(bytes, c, cp);
  return c;
}

int TCharCountCache::SetRunLines(int lines) { return LinesPerRun.exchange(std::max(1, lines)); }
int TCharCountCache::RunLines() { return LinesPerRun.load(); }

TCharCountCache *TCharCountCache::Of(QTextDocument *doc) {
  if (auto *cache = doc->findChild<TCharCountCache *>(QString(), Qt::FindDirectChildrenOnly))
    return cache;
  return new TCharCountCache(doc);
}

TCharCountCache::TCharCountCache(QTextDocument *doc) : QObject(doc), FDoc(doc) {
  Reset();
  connect(doc, &QTextDocument::contentsChange, this, &TCharCountCache::Changed);
}

void TCharCountCache::Reset() {
  FLines = FDoc->blockCount();
  FRuns.assign(1, TRun{FLines, {}, false});
  FWholeValid = false;
}

// A change replaced the lines from the one holding `from` to the one holding
// the end of the old text by the lines from there to the one holding from +
// added. The lines before and after are the same lines as before, only moved;
// the document's line count before and after tells how many old lines went.
void TCharCountCache::Changed(int from, int removed, int added) {
  Q_UNUSED(removed);
  FWholeValid = false;
  const int lines = FDoc->blockCount();
  if (Lines(FRuns) != FLines) {
    Reset();
    return;
  }
  const int last = std::max(0, FDoc->characterCount() - 1);
  const QTextBlock first = FDoc->findBlock(std::clamp(from, 0, last));
  const QTextBlock end = FDoc->findBlock(std::clamp(from + std::max(0, added), 0, last));
  if (!first.isValid() || !end.isValid()) {
    Reset();
    return;
  }
  const int a = first.blockNumber();
  const int newLast = end.blockNumber();
  const int oldLast = newLast - (lines - FLines);
  if (oldLast < a || oldLast >= FLines) {
    Reset();
    return;
  }
  Splice(a, oldLast - a + 1, {TRun{newLast - a + 1, {}, false}});
  FLines = lines;
}

void TCharCountCache::Splice(int first, int oldLines, const std::vector<TRun> &newRuns) {
  std::vector<TRun> out;
  out.reserve(FRuns.size() + newRuns.size() + 2);
  std::size_t i = 0;
  int line = 0; // the first line of run i
  for (; i < FRuns.size() && line + FRuns[i].FLines <= first; ++i) {
    out.push_back(FRuns[i]);
    line += FRuns[i].FLines;
  }
  // Lines of a run the change cut into lose their count with the run.
  auto addInvalid = [&out](int lines) {
    if (lines <= 0)
      return;
    if (!out.empty() && !out.back().FValid)
      out.back().FLines += lines;
    else
      out.push_back(TRun{lines, {}, false});
  };
  addInvalid(first - line);
  const int end = first + oldLines;
  for (; i < FRuns.size() && line < end; ++i)
    line += FRuns[i].FLines;
  const int tail = line - end; // lines of the last touched run after the change
  for (const TRun &r : newRuns)
    if (r.FValid)
      out.push_back(r);
    else
      addInvalid(r.FLines);
  addInvalid(tail);
  for (; i < FRuns.size(); ++i)
    if (FRuns[i].FValid)
      out.push_back(FRuns[i]);
    else
      addInvalid(FRuns[i].FLines);
  FRuns = std::move(out);
}

void TCharCountCache::Counted(int firstLine, const std::vector<TRun> &runs, TCodePage cp) {
  FWholeValid = false;
  if (FLines != FDoc->blockCount() || Lines(FRuns) != FLines)
    Reset();
  if (cp != FCodePage) {
    for (TRun &r : FRuns)
      r.FValid = false;
    FCodePage = cp;
  }
  const int lines = Lines(runs);
  if (firstLine < 0 || firstLine + lines > FLines)
    return; // not lines of this document: keep what is known
  Splice(firstLine, lines, runs);
}

void TCharCountCache::Count(TynxWordCount &count, TCodePage cp) {
  if (FLines != FDoc->blockCount() || Lines(FRuns) != FLines)
    Reset();
  if (cp != FCodePage) {
    Reset();
    FCodePage = cp;
  }
  if (!FWholeValid) {
    const int perRun = RunLines();
    std::vector<TRun> out;
    out.reserve(FRuns.size());
    TynxWordCount whole{};
    int line = 0;
    for (const TRun &run : FRuns) {
      if (run.FValid) {
        out.push_back(run);
        AddCount(whole, run.FCount);
      } else {
        QTextBlock b = FDoc->findBlockByNumber(line);
        for (int done = 0; done < run.FLines; ++done, b = b.next()) {
          if (done % perRun == 0)
            out.push_back(TRun{0, {}, true});
          out.back().FLines++;
          const TynxWordCount c = CountLine(b.text(), cp);
          AddCount(out.back().FCount, c);
          AddCount(whole, c);
        }
      }
      line += run.FLines;
    }
    FRuns = std::move(out);
    FWhole = whole;
    FWholeValid = true;
  }
  AddCount(count, FWhole);
}

TynxWordCount CountDocumentReference(const QTextDocument *doc, TCodePage cp) {
  AnsiString text;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    if (b != doc->begin())
      text += "\r\n";
    text += QStringToAnsiLossy(b.text(), cp);
  }
  TynxWordCount c{};
  CountChars(text, c, cp);
  return c;
}
