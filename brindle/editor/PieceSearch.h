#pragma once
// Find over a store a piece at a time. A piece that is a whole block of a UTF-8, GBK or
// GB18030 file is searched in the file's bytes, without decoding it, for the stretch of
// the needle whose every character has a single form in bytes; everything else is read as
// units. The rule is the one DocSearch.h states (each unit compared, folded without match
// case).
#include <QString>
#include <QStringView>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CodePage.h"
#include "TextStore.h"

// Simple case folding of each unit of the basic plane; surrogates stay as they are.
const char16_t *FoldTable();
void FoldUnits(QString &s, qsizetype from = 0);

// The longest stretch of a needle whose every character has one form in the bytes of a
// code page (without match case, an ASCII letter whose only other case is ASCII counts,
// its bytes compared lowered): wherever the needle occurs in text decoded from the code
// page, the stretch's bytes occur in the file. In GBK and GB18030 they may also occur
// where no character starts (a pair's second byte can be ASCII).
struct TByteNeedle {
  std::string FBytes;
  qsizetype FUnitsBefore = 0; // the needle's units before the stretch
  qsizetype FUnits = 0;       // the stretch's units
  bool FLowered = false;      // the file's bytes are compared with ASCII letters lowered
  bool FWhole = false;        // the stretch is the whole needle: where the bytes are, it is
  std::string FAnyCase;       // 1 for each byte of FBytes that is such a letter, else 0
};
// needle as a scanner holds it (folded without match case), in UTF-8, GBK or GB18030;
// nullopt when no character of it has one form in bytes (line breaks, lone surrogates,
// letters with other cases among the code page's characters).
std::optional<TByteNeedle> ByteNeedle(QStringView needle, bool matchCase, TCodePage cp = TCodePage::Utf8);
// Whether a code page's whole blocks are searched in their bytes.
bool SearchedInBytes(TCodePage cp);

// The first place of needle in hay, or null: memmem's answer (FindBytesReference), found by
// comparing the needle's first and last bytes at 16 or 32 places a step and only then the
// rest. Tests turn the 32-byte form off to check the narrower one; returns the setting it
// replaces.
const char *FindBytes(std::string_view hay, std::string_view needle);
const char *FindBytesReference(std::string_view hay, std::string_view needle);
bool SetFindBytesWide(bool wide);

// Looks through a store for a needle a run of pieces at a time, from a position on; the
// store must not change meanwhile.
class TDocScanner {
public:
  // needle as ToDocumentText gives it, not empty.
  TDocScanner(const TTextStore &store, const QString &needle, bool matchCase, TTextPos from);
  // Looks through the next run: appends the occurrences it finds to hits, each next one
  // starting at or after the end of the one before; with firstOnly it stops at the first.
  // With lines, appends there the line of each (LineOf's answer), counted on the way
  // without reading more. False once at the end.
  bool Next(std::vector<TTextPos> &hits, bool firstOnly, std::vector<TTextPos> *lines = nullptr);
  // How far the search has come, as a share of the document (0 to 1000).
  int Permille() const;

  // Characters read at a time (a run ends at a piece's end after about as many, at least
  // twice the needle); tests make it small so that small documents cross many run
  // boundaries. Returns the number it replaces.
  static int SetRunChars(int chars);
  // Whether whole blocks are searched in their bytes; the tests compare both ways.
  // Returns the setting it replaces.
  static bool SetByBytes(bool on);

private:
  // Where the occurrences go, and the line of the piece being searched when their lines
  // are wanted.
  struct TOut {
    std::vector<TTextPos> &FHits;
    std::vector<TTextPos> *FLines;
    bool FFirstOnly;
    TTextPos FPieceLine; // the line of the piece's start
  };
  // Occurrences in units that base is the position of, from the one at or after
  // FNextFrom; below is where the occurrences taken here must start before (crossing
  // into what follows), or -1 for any. The piece searched starts at units[at - base].
  bool SearchUnits(QStringView units, TTextPos base, TTextPos at, qsizetype below, TOut &out);
  // Occurrences that lie wholly in bytes, the block of len units at at, read in cp.
  bool SearchBytes(std::string_view bytes, TCodePage cp, TTextPos at, TTextPos len, TOut &out);
  // The needle's stretch in cp's bytes, made on first asking; null when there is none.
  const TByteNeedle *ByteNeedleIn(TCodePage cp);
  bool Hit(TTextPos pos, TTextPos line, TOut &out);

  const TTextStore &FStore;
  QString FNeedle; // folded without match case
  bool FMatchCase;
  bool FByBytes;
  // The stretch in bytes, made for one code page at a time (a store's blocks are of one
  // file); and the line breaks in the needle before it.
  std::optional<TCodePage> FByteCodePage;
  std::optional<TByteNeedle> FByteNeedle;
  std::string FFindBytes; // what is looked for: the stretch, lowered when the bytes are
  TTextPos FBreaksBefore = 0;
  TTextPos FEnd;
  TTextPos FStart;
  TTextPos FPos;      // where the next run starts
  TTextPos FNextFrom; // no occurrence may start before this
  bool FDone = false;
  QString FCarry;       // the last units before FPos (at most the needle's length less one), folded
  std::string FBytes, FLowered;
  QString FUnits, FWindow;
};
