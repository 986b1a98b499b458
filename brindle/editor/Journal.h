#pragma once
// The recovery journal of one document: what it takes to rebuild the unsaved text after a
// crash, without a copy of the file it was read from.
//
// A journal file is a run of records, each framed by its payload's length and CRC-32, so
// that a record cut short by a kill (a torn tail) is seen and dropped with everything after
// it. The first record is the header: the file the text was read from and that file's
// stamp then (the base), or no file for a new document. Then come edits (position, units
// removed, text inserted), each applied to the text the records before it give. A spans
// record stands for the whole text at once, as ranges of the base and text of its own; a
// journal is compacted to one header and one spans record when its edits grow beyond the
// document's size. Positions count UTF-16 units, as the text control's do.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CodePage.h"
#include "FileIO.h"
#include "TextStore.h"

struct TJournalHeader {
  AnsiString FFileName; // empty for a document that never had a file
  TFileStamp FStamp;    // the file's when it was read or saved
  qint64 FBaseLength = 0; // units of text the file gave then; -1 when not known
  int FCodePage = 0;    // the code page the base was read in (TCodePage's value)
};

// [FPos, FPos + FRemoved) replaced by FText.
struct TJournalEdit {
  qint64 FPos = 0;
  qint64 FRemoved = 0;
  QString FText;
};

// A piece of the text: FLength units of the base from FBaseOffset, or FText when
// FBaseOffset is negative.
struct TJournalSpan {
  qint64 FBaseOffset = -1;
  qint64 FLength = 0;
  QString FText;
  bool IsBase() const { return FBaseOffset >= 0; }
};
using TJournalSpans = std::vector<TJournalSpan>;

struct TJournalRecord {
  enum class TKind { Edit, Spans };
  TKind FKind = TKind::Edit;
  TJournalEdit FEdit;
  TJournalSpans FSpans;
};

// Framed records, ready to be written.
QByteArray EncodeHeader(const TJournalHeader &header);
QByteArray EncodeEdit(const TJournalEdit &edit);
QByteArray EncodeSpans(const TJournalSpans &spans);

struct TJournalContent {
  std::optional<TJournalHeader> FHeader;
  std::vector<TJournalRecord> FRecords;
  qint64 FValidBytes = 0; // the whole records; anything after them is a torn tail
};
// Reads records up to the first one that is cut short, fails its checksum or does not
// parse.
TJournalContent ReadJournal(QByteArrayView bytes);

// The text a journal describes, as spans over the base, kept up to date edit by edit:
// what a compaction writes and a restore puts together over the file's text.
class TJournalText {
public:
  // The text is the base, baseLength units, unchanged.
  void Reset(qint64 baseLength);
  void Assign(TJournalSpans spans);
  // False, changing nothing, when the edit does not fit the text.
  bool Edit(qint64 pos, qint64 removed, QStringView text);
  // The same with ranges of the base among what is put in (text moved back from the file,
  // as an undo of a big deletion puts it).
  bool Edit(qint64 pos, qint64 removed, const TJournalSpans &spans);
  // length units of the base from baseOffset on come at the end: more of a file being read.
  void Grow(qint64 baseOffset, qint64 length);
  bool Apply(const TJournalRecord &record);

  qint64 Length() const { return FLength; }
  const TJournalSpans &Spans() const { return FSpans; }
  // Whether the text differs from a base of baseLength units (-1: not known).
  bool IsChanged(qint64 baseLength) const;
  // The text over base; ranges beyond its end are cut to it (a file that changed since).
  TTextPieces Materialize(const TTextStore &base) const;

private:
  // Splits the span that holds pos so that a span starts there; returns its index.
  std::size_t SplitAt(qint64 pos);
  // Joins span i with the one before it where they continue each other.
  void JoinAround(std::size_t i);

  TJournalSpans FSpans;
  qint64 FLength = 0;
};

// The rule: a record applied to the whole text as one QString. False when it does not fit.
bool ApplyRecordReference(QString &text, const QString &base, const TJournalRecord &record);

// One journal file on disk, locked (flock) for as long as this object lives, so that
// another brindle never takes the journal of a document still open here.
class TJournalFile {
public:
  // A new journal in folder holding content, synced.
  static std::unique_ptr<TJournalFile> Create(const std::string &folder, const QByteArray &content);
  // A journal left by a brindle that is gone, or none when it is in use or not a journal.
  static std::unique_ptr<TJournalFile> Adopt(const std::string &path);
  ~TJournalFile();
  TJournalFile(const TJournalFile &) = delete;
  TJournalFile &operator=(const TJournalFile &) = delete;

  void Append(const QByteArray &records);
  void Sync();
  // The whole content replaced at once (a new file renamed over this one), synced.
  void Replace(const QByteArray &content);
  // Deletes the file; the object is then spent.
  void Remove();
  QByteArray ReadAll() const;

  qint64 Size() const { return FSize; }
  const std::string &Path() const { return FPath; }

private:
  TJournalFile(int fd, std::string path, qint64 size) : FFd(fd), FPath(std::move(path)), FSize(size) {}
  int FFd = -1;
  std::string FPath;
  qint64 FSize = 0;
};

// $XDG_STATE_HOME (or ~/.local/state) / "orvel/recovery".
std::string RecoveryFolder();
// Makes folder (and the folders above it) private to the user; throws EFileError.
void MakePrivateFolder(const std::string &folder);
// The journals in folder no running brindle holds, each locked; temporary files a killed
// compaction left are removed on the way.
std::vector<std::unique_ptr<TJournalFile>> AdoptOrphanJournals(const std::string &folder);
