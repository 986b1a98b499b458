#pragma once
// Character counts of a text by class, kept per run of lines so that a count
// after an edit recounts only the lines the edit touched. The plain rule is
// TynxEditor::WordCount over the whole text; CountDocumentReference states it
// over a store for the tests.
#include <QStringView>
#include <vector>

#include "IntfEditor.h"
#include "TextStore.h"

// Counts of a text of any size, kept so: the record's fields are 32-bit, and a 10 GB text
// has more letters than they hold.
struct TCharCounts {
  qint64 AnsiChars = 0;
  qint64 MultiByteChars = 0;
  qint64 NumChars = 0;
  qint64 OtherChars = 0;
};

class TCharCountCache {
public:
  // The cache of store, which must outlive it. Its owner calls Changed after
  // every change of the store.
  explicit TCharCountCache(const TTextStore &store);

  // Adds the counts of the whole text to count.
  void Count(TynxWordCount &count, TCodePage cp);
  // The store's [from, from + removed) became [from, from + added); linesBefore
  // is its line count before (as TTextView::contentsChange tells).
  void Changed(TTextPos from, TTextPos removed, TTextPos added, TTextPos linesBefore);
  // Forgets every count.
  void Reset();

  // The lines from firstLine on were just inserted and counted: one count per
  // run of the given number of lines.
  struct TRun {
    TTextPos FLines = 0;
    TCharCounts FCount{};
    bool FValid = false;
  };
  void Counted(TTextPos firstLine, const std::vector<TRun> &runs, TCodePage cp);

  // Lines per run: a count on every line would cost more to keep than it saves.
  // Tests make it small. Returns the number it replaces.
  static int SetRunLines(int lines);
  static int RunLines();

private:
  // Replaces old lines [first, first + oldLines) by newRuns.
  void Splice(TTextPos first, TTextPos oldLines, const std::vector<TRun> &newRuns);
  const TTextStore &FStore;
  std::vector<TRun> FRuns; // cover the store's lines in order
  TTextPos FLines = 0;     // the store's line count when last seen
  TCodePage FCodePage = TCodePage::Utf8;
  bool FWholeValid = false;
  TCharCounts FWhole{};
};

// The count of one line, as the rule gives it over the line's bytes.
TynxWordCount CountLine(QStringView text, TCodePage cp);
void AddCount(TynxWordCount &to, const TynxWordCount &c);
void AddCount(TCharCounts &to, const TynxWordCount &c);
void AddCount(TCharCounts &to, const TCharCounts &c);
// Adds c to the record, each field held at the most it can take (2,147,483,647).
void AddCount(TynxWordCount &to, const TCharCounts &c);

// The rule over the store's whole text, for the tests.
TynxWordCount CountDocumentReference(const TTextStore &store, TCodePage cp);
