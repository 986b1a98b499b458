#pragma once
// Loading a file into a text store.
//
// The rule: the file's bytes decoded whole (DecodeDocument). The fast form
// reads and decodes the file piece by piece on a worker and hands the decoded
// pieces over as they are, for the control to adopt without copying them.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CharCount.h"
#include "FileIO.h"
#include "FileTextSource.h"
#include "IntfEditor.h"
#include "TextStore.h"

class QWidget;

// The text of a file as the control holds it: CR LF, lone CR and lone LF become
// '\n'; characters the control would take for a paragraph or frame break are
// kept as the bytes they came from, so that saving writes them back unchanged.
QString DecodeDocument(std::string_view bytes, TCodePage cp);
// The same into out, reusing the storage of out and of scratch.
void DecodeDocumentInto(std::string_view bytes, std::string &scratch, QString &out, TCodePage cp);

// The file's text, read exactly in cp (a byte-order mark stays in the text), as
// pieces of at most TTextStore::MaxChunkChars() units, for
// TTextView::SetPieces. Throws EFileError when the file cannot be read (or is
// too big for the control) and ECancelled when the person cancels. stamp is
// the stamp of the file as it was read.
// counts, when given, receives the character counts of the text's lines, run
// by run from the first line, for TCharCountCache::Counted(0, ...): the worker
// counts each piece while it is at hand.
// Reading stops at the size the file had when opened (at the limit for a file
// without a size, such as those under /proc); cutAt, when given, receives the
// bytes kept when the file had more by then, and -1 when it was read whole.
TTextPieces LoadDocument(QWidget *window, const AnsiString &fileName, TCodePage cp, TFileStamp &stamp,
                         std::vector<TCharCountCache::TRun> *counts = nullptr, int64_t *cutAt = nullptr);

// The same in the file's own encoding: forced, when given, names the code page
// (a byte-order mark of it is recognised and kept out of the text); otherwise
// the encoding is told from samples of the file before anything is decoded
// (DetectEncoding). encoding receives the encoding read with.
// inFile, when given, lets a big file (SetLoadInFileBytes) stay in the file:
// it receives the source, which goes on counting the file; the pieces are then
// the blocks counted so far, and counts and cutAt are left as they were.
TTextPieces LoadDocument(QWidget *window, const AnsiString &fileName, const std::optional<TCodePage> &forced,
                         TDocEncoding &encoding, TFileStamp &stamp,
                         std::vector<TCharCountCache::TRun> *counts = nullptr, int64_t *cutAt = nullptr,
                         std::shared_ptr<TFileTextSource> *inFile = nullptr);

// Where bytes in cp may be cut so that decoding the two parts gives what
// decoding the whole gives: after the last line break, or else where a
// character starts (never between CR and LF) in the last few kilobytes; 0 when
// there is no such place there.
std::size_t DocumentSafeCut(std::string_view bytes, TCodePage cp);

// The character counts of the pieces' lines, run by run, as LoadDocument gives
// them, for TCharCountCache::Counted(0, ...). Throws ECancelled(fileName) when
// progress is cancelled.
class TProgress;
std::vector<TCharCountCache::TRun> CountRuns(const TTextPieces &pieces, TCodePage cp, TProgress &progress,
                                             const std::string &fileName);
// Whether CountRuns counts whole blocks of a file in their bytes, without decoding them;
// the tests compare both ways. Returns the setting it replaces.
bool SetCountRunsByBytes(bool on);

// Characters the control would take for a paragraph or frame break become the
// bytes they came from in cp, as escapes.
void KeepBreakLikeAsBytes(QString &text, TCodePage cp);
// Where the first of those is in text (its size when there is none), eight units a step;
// the plain form is its rule.
qsizetype FirstBreakLike(QStringView text);
qsizetype FirstBreakLikeReference(QStringView text);
// The bytes of a byte code page with CR LF and a lone CR made LF: bytes themselves when they
// hold no CR, else scratch. The plain form, a byte at a time, is its rule.
std::string_view UnifyBreakBytes(std::string_view bytes, std::string &scratch);
std::string UnifyBreakBytesReference(std::string_view bytes);

// Bytes read and decoded at a time; tests make it small so that small files
// make many pieces. Returns the size it replaces.
std::size_t SetLoadPieceBytes(std::size_t bytes);
// For the tests: called on the reading thread after each piece of a file read into memory
// (another program may write to the file there). Returns the call it replaces.
std::function<void()> SetLoadPieceRead(std::function<void()> onRead);

// Files of at least this many bytes stay in the file when the caller lets them
// (128 MiB); tests make it small. Returns the size it replaces.
qint64 SetLoadInFileBytes(qint64 bytes);
// The most bytes of a block of such a file; tests make it small.
std::size_t SetLoadInFileBlockBytes(std::size_t bytes);

// The most bytes a document may have: none but the positions' own (MaxLoadBytes);
// tests make it small. Returns the limit it replaces.
constexpr qint64 MaxLoadBytes = std::numeric_limits<qint64>::max();
qint64 SetLoadLimitBytes(qint64 bytes);
// The most bytes read of a file whose size is not known (a pipe, a file under
// /proc): it is read into memory, and may never end.
constexpr qint64 MaxUnsizedBytes = qint64(1) << 30;

// A file's name without its folder, for the progress dialog: names are the file
// system's bytes, decoded as the file dialogs decode them.
QString DisplayName(const AnsiString &fileName);
