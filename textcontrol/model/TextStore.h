#pragma once
// The text of a document, held in chunks.
//
// A line break is one '\n'; positions count UTF-16 units from 0. The text lives
// in chunks of at most MaxChunkChars units, each knowing how many line breaks
// it holds, so that an edit touches one or two chunks, a line is found by a
// binary search over the chunks, and a copy of any range (for undo, the
// clipboard or a save) shares the chunks instead of copying their text.
//
// The rule it must keep is that of one plain QString: TTextStoreReference below
// states it, and the tests compare the two after every step.
#include <QString>
#include <QStringView>
#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class TTextSource;
struct TTextRuns;

// A position, length or line number in a text: a file's text may pass 2^31
// units, and a file of empty lines 2^31 lines.
using TTextPos = qint64;

// A piece of text that does not change: units in memory, shared with the store
// they came from, or a range of a block of a text that stays in a file. Copying
// it copies no text.
class TTextPiece {
public:
  TTextPiece() = default;
  // Text is a piece: implicit, so that a QString goes wherever pieces go.
  TTextPiece(QString text) : FText(std::move(text)) {}
  // Units [offset, offset + size) of block, which holds lines line breaks there.
  TTextPiece(std::shared_ptr<const TTextSource> source, qint64 block, int offset, int size, int lines)
      : FSource(std::move(source)), FBlock(block), FOffset(offset), FSize(size), FLines(lines) {}

  qsizetype size() const { return FSource ? FSize : FText.size(); }
  bool isEmpty() const { return size() == 0; }
  // The units; a piece of a file is decoded from it (through the source's cache).
  QString Text() const;
  // Line breaks in it.
  int Lines() const;
  // The source the piece reads from, or null for one in memory.
  const std::shared_ptr<const TTextSource> &Source() const { return FSource; }
  qint64 Block() const { return FBlock; }
  int Offset() const { return FOffset; }

private:
  QString FText;
  std::shared_ptr<const TTextSource> FSource;
  qint64 FBlock = 0;
  int FOffset = 0;
  int FSize = 0;
  mutable int FLines = -1; // not counted yet
};

using TTextPieces = std::vector<TTextPiece>;

// '\n' in text, sixteen units a step.
qsizetype CountLineBreaks(QStringView text);

// The number of units in pieces.
qsizetype PiecesLength(const TTextPieces &pieces);
// The pieces joined.
QString JoinPieces(const TTextPieces &pieces);

class TTextStore {
public:
  TTextStore() = default;

  // Units in the text; line breaks in it plus one.
  TTextPos Length() const { return FLength; }
  TTextPos LineCount() const { return FLines + 1; }

  // Where line (0 to LineCount()-1) starts; its length without the break.
  TTextPos LineStart(TTextPos line) const;
  TTextPos LineLength(TTextPos line) const;
  // The line that holds pos (0 to Length(); a line break belongs to the line it
  // ends).
  TTextPos LineOf(TTextPos pos) const;

  QChar At(TTextPos pos) const;
  QString Text(TTextPos pos, TTextPos len) const;
  QString Text() const { return Text(0, FLength); }
  QString LineText(TTextPos line) const { return Text(LineStart(line), LineLength(line)); }
  // Calls f with the units of [pos, pos + len) in order, piece by piece, without
  // copying them; stops early when f returns false.
  void Read(TTextPos pos, TTextPos len, const std::function<bool(QStringView)> &f) const;

  // Looking for the lines longer than n units without reading more than it
  // must: from pos, the start of a line, the first place before end where such
  // a line may be. Every line that starts at or after pos and ends before the
  // place returned is n units or shorter; the line through it may be longer
  // (the caller measures it). end when there is none. Chunks that stay in a
  // file whose source knows the runs of its blocks are not read unless a long
  // line may be in them.
  TTextPos NextLongLine(TTextPos pos, TTextPos end, TTextPos n) const {
    qint64 run = 0;
    return NextLongLine(pos, end, n, run);
  }
  // The same from any pos: run gives at most how many units of pos's line come before it
  // (0 at a line's start), and, when end is returned, takes at most how many units of the
  // line through end come before end. Text added at the end so goes on from a bound on its
  // last line without looking for where that line starts.
  TTextPos NextLongLine(TTextPos pos, TTextPos end, TTextPos n, qint64 &run) const;

  // The range as pieces, sharing the chunks: O(number of chunks). A piece that is part of a
  // chunk kept in a file counts its line breaks by decoding the block, unless the caller
  // gives the line of pos (line) and of pos + len (endLine), LineOf's answers, which it
  // may know already (a search counts them on its way); -1 for one it does not know.
  TTextPieces Take(TTextPos pos, TTextPos len, TTextPos line = -1, TTextPos endLine = -1) const;
  TTextPieces Take() const { return Take(0, FLength); }

  void Insert(TTextPos pos, QStringView text);
  // Adopts the pieces' text: O(number of pieces), the text itself is not copied
  // unless a piece is small.
  void Insert(TTextPos pos, const TTextPieces &pieces);
  void Remove(TTextPos pos, TTextPos len);
  // The whole text replaced by pieces.
  void Assign(const TTextPieces &pieces);
  // A piece added at the end as a chunk of its own (a block of a file being
  // read): O(1) apart from joining a small one to its neighbour.
  void Append(const TTextPiece &piece);
  // Chunks that hold their units in memory, and their units: what the text
  // costs beyond what stays in a file.
  qint64 UnitsInMemory() const;

  // The most units of one chunk; tests make it small so that small texts cross
  // many chunk edges. Returns the size it replaces.
  static int SetMaxChunkChars(int chars);
  static int MaxChunkChars();

  // For the tests: chunks are within their size, none empty, their counts right. The
  // units of chunks that end at or before from are not read (their sizes and sums are
  // checked), so that a text too big to read whole is checked where it was edited.
  bool CheckChunks(TTextPos from = 0) const;

private:
  // A chunk holds its units (FText), or refers to units of a source's block
  // until an edit touches it (Own).
  struct TChunk {
    QString FText;
    int FLines = 0; // '\n' in its units
    std::shared_ptr<const TTextSource> FSource;
    qint64 FBlock = 0;
    int FOffset = 0;
    int FSize = 0;
    int Size() const { return FSource ? FSize : int(FText.size()); }
    // The units, decoded when they stay in a file.
    QString Units() const;
    // A chunk that refers to a piece of a file, at most a chunk long.
    static TChunk InFile(const TTextPiece &piece);
  };
  // A piece of a file in parts of at most a chunk each (itself when it fits).
  static TTextPieces FilePieceParts(const TTextPiece &piece);
  // Chunk i holds its units from now on.
  void Own(int i);
  // The chunk that holds pos, and pos's offset in it; a pos at a chunk's end
  // belongs to that chunk, except 0 which belongs to the first.
  int ChunkOf(TTextPos pos, int &offset) const;
  // Splits the chunk at offset so that a chunk starts at pos; returns its index.
  int SplitAt(TTextPos pos);
  // Merges small neighbours around chunks [first, last] and refreshes the sums.
  void Settle(int first, int last);
  // Chunk i may be small: it is in memory and its neighbours stay in a file.
  bool MayStaySmall(int i) const;
  // Joins chunk i with chunk i + 1, or shares their units evenly when both do not fit in one.
  void Join(int i);
  // Chunk i changed, or chunks from i on were added or removed: the sums after it no longer hold.
  void Invalidate(int i) {
    FValidSums = std::min(FValidSums, i + 1);
    FStarts.fill({-1, 0});
  }
  // Makes every sum hold again: O(chunks after the first one changed since the last time).
  void Refresh() const;

  std::vector<TChunk> FChunks;
  // Units and line breaks before each chunk, one entry more than chunks (the totals); the
  // entries below FValidSums hold. Kept lazily, without a lock: the store lives on the
  // window's thread only, other threads get TTextPieces.
  mutable std::vector<TTextPos> FCharsBefore, FLinesBefore;
  mutable int FValidSums = 0;
  // Line starts found since the last change, by line modulo their number: a paint asks for
  // the start of each line it shows many times over, and inside a chunk of memory each
  // answer counts breaks from its start.
  mutable std::array<std::pair<TTextPos, TTextPos>, 16> FStarts{};
  TTextPos FLength = 0;
  TTextPos FLines = 0;
};

// The rule, for the tests: one QString.
class TTextStoreReference {
public:
  TTextPos Length() const { return FText.size(); }
  TTextPos LineCount() const { return FText.count(QLatin1Char('\n')) + 1; }
  TTextPos LineStart(TTextPos line) const;
  TTextPos LineLength(TTextPos line) const;
  TTextPos LineOf(TTextPos pos) const;
  QChar At(TTextPos pos) const { return FText.at(pos); }
  QString Text(TTextPos pos, TTextPos len) const { return FText.mid(pos, len); }
  QString Text() const { return FText; }
  void Insert(TTextPos pos, QStringView text) { FText.insert(pos, text); }
  void Remove(TTextPos pos, TTextPos len) { FText.remove(pos, len); }
  void Assign(const TTextPieces &pieces) { FText = JoinPieces(pieces); }

private:
  QString FText;
};
