#pragma once
// Text that stays in a file. A big file is not decoded into memory: it is cut
// into blocks, each block counted once (its units and line breaks) and decoded
// again whenever its text is needed, through a small cache. The store's chunks
// may then refer to ranges of blocks instead of holding their units.
//
// The rule a source keeps: its blocks, decoded one by one and joined, are the
// file's bytes decoded whole, and each block's counts are those of its text.
#include <QString>
#include <QStringView>
#include <cstddef>
#include <string_view>

// How long the lines of a piece of text may be, in units: the most before its
// first line break, between two of them, and after its last (a piece without
// a break is all head and tail). Bounds, not counts: enough to tell that no
// line there is longer than some length without reading the text.
struct TTextRuns {
  qint64 FHead = 0;
  qint64 FInner = 0;
  qint64 FTail = 0;
};

// The runs of text, counted exactly.
TTextRuns TextRuns(QStringView text);
// Bounds of the runs of the text of bytes, for a decoder that never makes more
// units than bytes and for which a '\n' byte is always a line break and never
// part of a character: the bytes between two '\n' bytes (where a CR is among
// them, it may break a line of its own, so the head and the tail count as
// inner runs too). Vectorised; the plain form below is its rule.
TTextRuns ByteRuns(std::string_view bytes);
TTextRuns ByteRunsReference(std::string_view bytes);

// The bytes of line breaks: those that are CR or LF, and the CRs right before an LF (a CR
// LF is one break, as a lone CR or LF is).
struct TByteBreaks {
  qint64 FBreakBytes = 0;
  qint64 FPairs = 0;
};
// ByteRuns that counts them too, in the same pass, for a decoder whose count needs them.
TTextRuns ByteRuns(std::string_view bytes, TByteBreaks &breaks);
TTextRuns ByteRunsReference(std::string_view bytes, TByteBreaks &breaks);

// How the bytes of a file become text: given by whoever knows the encoding.
// Its operations are called from several threads at once.
class TTextDecoder {
public:
  virtual ~TTextDecoder() = default;
  // Where bytes may be cut so that decoding the two parts gives what decoding
  // the whole gives (never inside a character or between CR and LF); 0 when
  // bytes hold no such place.
  virtual std::size_t SafeCut(std::string_view bytes) const = 0;
  // bytes decoded into out (its storage reused), every line break made '\n'.
  virtual void Decode(std::string_view bytes, QString &out) const = 0;
  // The units and line breaks of bytes decoded, told without decoding them,
  // for bytes that begin and end at safe places; false when this decoder
  // cannot tell them so (the caller then decodes and counts). Counting a big
  // file goes through here, so a decoder answers for the usual bytes (plain
  // ASCII) at the speed of a scan.
  virtual bool Count(std::string_view bytes, qint64 &units, qint64 &breaks) const {
    (void)bytes, (void)units, (void)breaks;
    return false;
  }
  // Bounds of the runs of the text of bytes, told without decoding them (see
  // ByteRuns); false when this decoder cannot tell them so.
  virtual bool Runs(std::string_view bytes, TTextRuns &runs) const {
    (void)bytes, (void)runs;
    return false;
  }
  // Count and Runs at once, for a decoder that tells both in fewer passes; false when it
  // cannot tell them so.
  virtual bool CountRuns(std::string_view bytes, qint64 &units, qint64 &breaks, TTextRuns &runs) const {
    return Count(bytes, units, breaks) && Runs(bytes, runs);
  }
};

// A text read a block at a time. Blocks never change once counted; a source is
// read from any thread.
class TTextSource {
public:
  virtual ~TTextSource() = default;
  // The units of block (0 to the number of blocks counted so far, less one).
  // When the block can no longer be read as it was counted (the file was cut
  // or changed under us) this gives as many units, its line breaks last and
  // U+FFFD before them, and Failed() turns true:
  // the text keeps its length and never shows another file's bytes, and
  // whoever saves must refuse.
  virtual QString BlockText(qint64 block) const = 0;
  // Why a block could not be read; empty while every read held.
  virtual QString Failed() const = 0;
  // Bounds of the runs of block's text, when the source knows them without
  // reading it; false when it does not.
  virtual bool BlockRuns(qint64 block, TTextRuns &runs) const {
    (void)block, (void)runs;
    return false;
  }
};
