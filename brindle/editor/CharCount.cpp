#include "CharCount.h"

#include <QString>
#include <algorithm>
#include <atomic>
#include <numeric>

#include "Editor.h"

namespace {

std::atomic<int> LinesPerRun{64};

TTextPos Lines(const std::vector<TCharCountCache::TRun> &runs) {
  return std::accumulate(runs.begin(), runs.end(), TTextPos(0),
                         [](TTextPos n, const TCharCountCache::TRun &r) { return n + r.FLines; });
}

// Calls f with each of the store's lines [first, first + count), without its
// break; a line is copied only where it crosses a chunk edge.
template <typename F> void ForEachLine(const TTextStore &store, TTextPos first, TTextPos count, F &&f) {
  if (count <= 0)
    return;
  const TTextPos last = first + count - 1;
  const TTextPos start = store.LineStart(first);
  const TTextPos end = store.LineStart(last) + store.LineLength(last);
  QString carry; // a line that began in an earlier chunk
  store.Read(start, end - start, [&](QStringView units) {
    for (qsizetype pos = 0;;) {
      const qsizetype nl = units.indexOf(u'\n', pos);
      if (nl < 0) {
        carry.append(units.sliced(pos));
        return true;
      }
      if (carry.isEmpty()) {
        f(units.sliced(pos, nl - pos));
      } else {
        carry.append(units.sliced(pos, nl - pos));
        f(QStringView(carry));
        carry.resize(0);
      }
      pos = nl + 1;
    }
  });
  f(QStringView(carry));
}

} // namespace

template <typename T, typename C> void AddCounts(T &to, const C &c) {
  to.AnsiChars += c.AnsiChars;
  to.MultiByteChars += c.MultiByteChars;
  to.NumChars += c.NumChars;
  to.OtherChars += c.OtherChars;
}

void AddCount(TCharCounts &to, const TynxWordCount &c) { AddCounts(to, c); }

void AddCount(TCharCounts &to, const TCharCounts &c) { AddCounts(to, c); }

void AddCount(TynxWordCount &to, const TCharCounts &c) {
  const auto held = [](int32_t &field, qint64 more) {
    field = int32_t(std::clamp<qint64>(qint64(field) + more, INT32_MIN, INT32_MAX));
  };
  held(to.AnsiChars, c.AnsiChars);
  held(to.MultiByteChars, c.MultiByteChars);
  held(to.NumChars, c.NumChars);
  held(to.OtherChars, c.OtherChars);
}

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

TCharCountCache::TCharCountCache(const TTextStore &store) : FStore(store) { Reset(); }

void TCharCountCache::Reset() {
  FLines = FStore.LineCount();
  FRuns.assign(1, TRun{FLines, {}, false});
  FWholeValid = false;
}

// A change replaced the lines from the one holding `from` to the one holding
// the end of the old text by the lines from there to the one holding from +
// added. The lines before and after are the same lines as before, only moved;
// the line count before and after tells how many old lines went. A cache that
// missed a change (its line count is not the one before this change) starts
// over.
void TCharCountCache::Changed(TTextPos from, TTextPos removed, TTextPos added, TTextPos linesBefore) {
  Q_UNUSED(removed);
  FWholeValid = false;
  const TTextPos lines = FStore.LineCount();
  if (Lines(FRuns) != FLines || linesBefore != FLines) {
    Reset();
    return;
  }
  const TTextPos length = FStore.Length();
  const TTextPos a = FStore.LineOf(std::clamp<TTextPos>(from, 0, length));
  const TTextPos newLast = FStore.LineOf(std::clamp<TTextPos>(from + std::max<TTextPos>(0, added), 0, length));
  const TTextPos oldLast = newLast - (lines - FLines);
  if (oldLast < a || oldLast >= FLines) {
    Reset();
    return;
  }
  Splice(a, oldLast - a + 1, {TRun{newLast - a + 1, {}, false}});
  FLines = lines;
}

void TCharCountCache::Splice(TTextPos first, TTextPos oldLines, const std::vector<TRun> &newRuns) {
  std::vector<TRun> out;
  out.reserve(FRuns.size() + newRuns.size() + 2);
  std::size_t i = 0;
  TTextPos line = 0; // the first line of run i
  for (; i < FRuns.size() && line + FRuns[i].FLines <= first; ++i) {
    out.push_back(FRuns[i]);
    line += FRuns[i].FLines;
  }
  // Lines of a run the change cut into lose their count with the run.
  auto addInvalid = [&out](TTextPos lines) {
    if (lines <= 0)
      return;
    if (!out.empty() && !out.back().FValid)
      out.back().FLines += lines;
    else
      out.push_back(TRun{lines, {}, false});
  };
  addInvalid(first - line);
  const TTextPos end = first + oldLines;
  for (; i < FRuns.size() && line < end; ++i)
    line += FRuns[i].FLines;
  const TTextPos tail = line - end; // lines of the last touched run after the change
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

void TCharCountCache::Counted(TTextPos firstLine, const std::vector<TRun> &runs, TCodePage cp) {
  FWholeValid = false;
  if (FLines != FStore.LineCount() || Lines(FRuns) != FLines)
    Reset();
  if (cp != FCodePage) {
    for (TRun &r : FRuns)
      r.FValid = false;
    FCodePage = cp;
  }
  const TTextPos lines = Lines(runs);
  if (firstLine < 0 || firstLine + lines > FLines)
    return; // not lines of this document: keep what is known
  Splice(firstLine, lines, runs);
}

void TCharCountCache::Count(TynxWordCount &count, TCodePage cp) {
  if (FLines != FStore.LineCount() || Lines(FRuns) != FLines)
    Reset();
  if (cp != FCodePage) {
    Reset();
    FCodePage = cp;
  }
  if (!FWholeValid) {
    const int perRun = RunLines();
    std::vector<TRun> out;
    out.reserve(FRuns.size());
    TCharCounts whole{};
    TTextPos line = 0;
    for (const TRun &run : FRuns) {
      if (run.FValid) {
        out.push_back(run);
        AddCount(whole, run.FCount);
      } else {
        TTextPos done = 0;
        ForEachLine(FStore, line, run.FLines, [&](QStringView text) {
          if (done++ % perRun == 0)
            out.push_back(TRun{0, {}, true});
          out.back().FLines++;
          const TynxWordCount c = CountLine(text, cp);
          AddCount(out.back().FCount, c);
          AddCount(whole, c);
        });
      }
      line += run.FLines;
    }
    FRuns = std::move(out);
    FWhole = whole;
    FWholeValid = true;
  }
  AddCount(count, FWhole);
}

TynxWordCount CountDocumentReference(const TTextStore &store, TCodePage cp) {
  AnsiString text;
  for (TTextPos line = 0; line < store.LineCount(); ++line) {
    if (line > 0)
      text += "\r\n";
    text += QStringToAnsiLossy(store.LineText(line), cp);
  }
  TynxWordCount c{};
  CountChars(text, c, cp);
  return c;
}
