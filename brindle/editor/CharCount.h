#pragma once
// Character counts of a document by class, kept per run of lines so that a
// count after an edit recounts only the lines the edit touched. The plain rule
// is TynxEditor::WordCount over the whole text; CountDocumentReference states
// it over a document for the tests.
#include <QObject>
#include <vector>

#include "IntfEditor.h"

class QTextDocument;

class TCharCountCache : public QObject {
  Q_OBJECT

public:
  // The document's cache, made on first use and owned by the document.
  static TCharCountCache *Of(QTextDocument *doc);
  // Adds the counts of the whole document to count.
  void Count(TynxWordCount &count, TCodePage cp);
  // The lines from firstLine on were just inserted and counted: one count per
  // run of the given number of lines.
  struct TRun {
    int FLines = 0;
    TynxWordCount FCount{};
    bool FValid = false;
  };
  void Counted(int firstLine, const std::vector<TRun> &runs, TCodePage cp);

  // Lines per run: a count on every line would cost more to keep than it saves.
  // Tests make it small. Returns the number it replaces.
  static int SetRunLines(int lines);
  static int RunLines();

private:
  explicit TCharCountCache(QTextDocument *doc);
  void Changed(int from, int removed, int added);
  void Reset();
  // Replaces old lines [first, first + oldLines) by newRuns.
  void Splice(int first, int oldLines, const std::vector<TRun> &newRuns);
  QTextDocument *FDoc;
  std::vector<TRun> FRuns; // cover the document's lines in order
  int FLines = 0;          // the document's line count when last seen
  TCodePage FCodePage = TCodePage::Utf8;
  bool FWholeValid = false;
  TynxWordCount FWhole{};
};

// The count of one line, as the rule gives it over the line's bytes.
TynxWordCount CountLine(QStringView text, TCodePage cp);
void AddCount(TynxWordCount &to, const TynxWordCount &c);

// The rule over the document's whole text, for the tests.
TynxWordCount CountDocumentReference(const QTextDocument *doc, TCodePage cp);
