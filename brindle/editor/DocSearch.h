#pragma once
// Find and Replace All over a text store.
//
// The rule: an occurrence of a needle starts at position p when every UTF-16
// unit of the needle equals the document's unit at p + i, a line break being
// one '\n'. Without match case both sides are compared after folding the case
// of each unit (letters of the basic plane; everything else, the no-break space
// included, only equals itself). Replace All is the loop: replace the selection
// when it is an occurrence, then find from the end of the inserted text and
// replace each occurrence found until a find fails.
//
// The fast forms read the document a run of pieces at a time (PieceSearch.h: whole
// blocks of a UTF-8 file in their bytes); the plain forms beside them
// state the rule over a whole text and are what the tests compare the fast
// forms with.
#include <QString>
#include <QStringView>
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "IntfEditor.h"
#include "PieceSearch.h"
#include "TextStore.h"

class TProgress;

// A Replace All whose result would not fit in memory, or a text too long to be
// made into one string; nothing changed.
class ETextTooLong : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A find, replacement or pasted text as the document holds it: line breaks as
// one '\n', characters the control would take for a paragraph break kept as
// their bytes.
QString ToDocumentText(const AnsiString &text, TCodePage cp);

// Where the needle first occurs at or after from, or -1.
TTextPos FindInDocument(const TTextStore &store, const QString &needle, bool matchCase, TTextPos from);

// Replace All in slices that the window's thread runs between events. It
// changes nothing: it finds every occurrence and builds the new text of the
// span they cover, which the caller puts in place of the old span as one
// change. The result (text, count, caret) is the loop's. The store must not
// change while the job runs.
class TReplaceAllJob {
public:
  // replaceSelection: the selection [selStart, selEnd) is an occurrence and is
  // replaced first; the search starts at selEnd either way.
  TReplaceAllJob(const TTextStore &store, const QString &needle, const QString &replacement, bool matchCase,
                 TTextPos selStart, TTextPos selEnd, bool replaceSelection);
  // Works for about ms; true once finished. Throws ETextTooLong, before
  // building anything, when the result would not fit (or the occurrences found,
  // kept until the result is built, would not: more than an int counts).
  bool Step(int ms, TProgress &progress);

  // Once finished: the old text's [SpanStart(), SpanStart() + SpanLength())
  // becomes Result(). Nothing to replace: Count() is 0 and the span empty.
  TTextPos SpanStart() const { return FSpanStart; }
  TTextPos SpanLength() const { return FSpanEnd - FSpanStart; }
  const TTextPieces &Result() const { return FResult; }
  int Count() const { return FCount; }
  // Where the caret ends in the new text: after the last inserted text, or -1
  // when nothing was replaced.
  TTextPos Caret() const { return FCaret; }

private:
  void CheckSize() const;
  // Throws when the occurrences found so far are already too many to keep.
  void CheckHits() const;
  // Appends units to the result, in pieces of at most a chunk.
  void Append(QStringView units);
  // Ends the result's growing piece.
  void Flush();
  const TTextStore &FStore;
  QString FNeedle, FReplacement;
  TTextPos FSelStart, FSelEnd;
  bool FReplaceSelection;
  TDocScanner FScanner;
  std::vector<TTextPos> FHits;
  // The line of each hit: the stretches between them are taken from the store with the
  // lines at their ends, so that a part of a block kept in a file is not decoded to count.
  std::vector<TTextPos> FHitLines;
  TTextPos FNeedleBreaks = 0; // line breaks in the needle, and so in each text it replaces
  bool FSearched = false;
  bool FBuilding = false;
  std::size_t FApplied = 0; // hits replaced so far, from the first one on
  bool FSelectionDone = false;
  TTextPos FCopied = 0; // the old text is in the result up to here
  TTextPos FCopiedLine = -1; // the line of FCopied, -1 when not known
  TTextPos FSpanStart = 0, FSpanEnd = 0;
  TTextPieces FResult;
  QString FPiece; // the result's last piece, still growing
  int FCount = 0;
  TTextPos FCaret = -1;
};

// The plain forms of the rule, for the tests.

// A text and its selection, as the editor sees them.
struct TPlainDoc {
  QString FText; // line breaks as '\n'
  qsizetype FAnchor = 0;
  qsizetype FPos = 0; // the caret
  qsizetype SelStart() const { return std::min(FAnchor, FPos); }
  qsizetype SelEnd() const { return std::max(FAnchor, FPos); }
};

qsizetype FindInTextReference(QStringView text, QStringView needle, bool matchCase, qsizetype from);
// Find and Replace on the plain model, step by step as the editor's operations
// are stated.
bool FindReference(TPlainDoc &doc, const AnsiString &findText, uint16_t options, TCodePage cp);
int ReplaceReference(TPlainDoc &doc, const AnsiString &findText, const AnsiString &replaceText, uint16_t options,
                     TCodePage cp);
