#include "DocLoad.h"

#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <vector>

#include "CharCount.h"
#include "DocSearch.h"
#include "FileIO.h"
#include "LongLineLayout.h"
#include "ProgressRunner.h"

namespace {

bool IsBreakLike(char16_t u) { return u == 0x2029 || u == 0xFDD0 || u == 0xFDD1; }

// Taking one piece in holds the window for about 50 ms.
std::atomic<std::size_t> PieceBytes{std::size_t(1) << 20};

using TRuns = std::vector<TCharCountCache::TRun>;

// Decoded pieces of a file on their way from the worker to the window's thread. The
// strings travel back once inserted, so that their memory is filled only once.
class TPieceQueue {
public:
  // Worker: a string to decode the next piece into.
  QString Take() {
    const std::lock_guard<std::mutex> lock(FMutex);
    if (FFree.empty())
      return {};
    QString s = std::move(FFree.back());
    FFree.pop_back();
    return s;
  }
  // Worker: hands a piece over, waiting while two are already waiting.
  void Put(QString piece, TRuns runs, int64_t doneBytes, const TProgress &progress, const AnsiString &fileName) {
    std::unique_lock<std::mutex> lock(FMutex);
    while (FReady.size() >= 2) {
      if (progress.IsCancelled())
        throw ECancelled(fileName);
      FChanged.wait_for(lock, std::chrono::milliseconds(20));
    }
    FReady.push_back({std::move(piece), std::move(runs), doneBytes});
    FChanged.notify_all();
  }
  // Worker: waits until every piece is in the document.
  void WaitDrained(const TProgress &progress, const AnsiString &fileName) {
    std::unique_lock<std::mutex> lock(FMutex);
    while (!FReady.empty() || FTaken) {
      if (progress.IsCancelled())
        throw ECancelled(fileName);
      FChanged.wait_for(lock, std::chrono::milliseconds(20));
    }
  }
  // Window: the next piece, waiting at most a few milliseconds for it.
  bool Get(QString &piece, TRuns &runs, int64_t &doneBytes) {
    std::unique_lock<std::mutex> lock(FMutex);
    if (FReady.empty())
      FChanged.wait_for(lock, std::chrono::milliseconds(5));
    if (FReady.empty())
      return false;
    piece = std::move(FReady.front().FText);
    runs = std::move(FReady.front().FRuns);
    doneBytes = FReady.front().FDoneBytes;
    FReady.pop_front();
    FTaken = true;
    return true;
  }
  // Window: the piece is in the document; its string goes back.
  void Done(QString piece) {
    const std::lock_guard<std::mutex> lock(FMutex);
    piece.resize(0); // keeps the storage
    FFree.push_back(std::move(piece));
    FTaken = false;
    FChanged.notify_all();
  }

private:
  struct TPiece {
    QString FText;
    TRuns FRuns; // the counts of the piece's lines, run by run
    int64_t FDoneBytes;
  };
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::deque<TPiece> FReady;
  std::vector<QString> FFree;
  bool FTaken = false;
};

// Worker: reads the file piece by piece, decodes each piece and hands it over;
// counts the characters of its lines on the way, while each piece is at hand.
void ReadPieces(const AnsiString &fileName, TCodePage cp, TPieceQueue &queue, TProgress &progress,
                TFileStamp &stamp) {
  TFileReader reader(fileName);
  stamp = reader.Stamp();
  // Every byte is at least a character's worth of the control's positions.
  if (qint64(reader.Size()) > MaxDocumentChars)
    throw EFileError(fileName, QStringLiteral("the file is %L1 bytes long; this editor "
                                              "opens files of up to %L2 bytes")
                                   .arg(qint64(reader.Size()))
                                   .arg(MaxDocumentChars)
                                   .toStdString());
  progress.SetTotal(int64_t(reader.Size()));
  const std::size_t pieceBytes = PieceBytes.load();
  const int perRun = TCharCountCache::RunLines();
  std::string bytes, scratch; // reused from piece to piece: fresh memory is slow to fill
  bytes.reserve(pieceBytes * 2);
  int64_t done = 0;
  bool atEnd = false;
  while (!atEnd) {
    if (progress.IsCancelled())
      throw ECancelled(fileName);
    const std::size_t before = bytes.size();
    atEnd = reader.ReadInto(bytes, pieceBytes) == 0;
    // Pieces end after a LF, so a CR LF pair and every multibyte character stay
    // whole. Only the new bytes can hold one: what was left over had none.
    const std::size_t lf = std::string_view(bytes).substr(before).rfind('\n');
    const std::size_t cut = atEnd ? bytes.size() : lf == std::string::npos ? 0 : before + lf + 1;
    if (cut == 0)
      continue; // a long line: read on
    QString piece = queue.Take();
    DecodeDocumentInto(std::string_view(bytes).substr(0, cut), scratch, piece, cp);
    // An empty line after the last break is left out: the next piece begins
    // there (or it is the document's empty last line).
    TRuns runs;
    const QStringView text(piece);
    for (qsizetype start = 0, line = 0; start < text.size(); ++line) {
      qsizetype end = text.indexOf(u'\n', start);
      if (end < 0)
        end = text.size();
      if (line % perRun == 0)
        runs.push_back(TCharCountCache::TRun{0, {}, true});
      runs.back().FLines++;
      AddCount(runs.back().FCount, CountLine(text.sliced(start, end - start), cp));
      start = end + 1;
    }
    bytes.erase(0, cut);
    done += int64_t(cut);
    queue.Put(std::move(piece), std::move(runs), done, progress, fileName);
  }
  queue.WaitDrained(progress, fileName);
}

} // namespace

std::size_t SetLoadPieceBytes(std::size_t bytes) { return PieceBytes.exchange(std::max<std::size_t>(1, bytes)); }

QString DisplayName(const AnsiString &fileName) {
  return QFileInfo(FileNameToQString(fileName)).fileName();
}

void DecodeDocumentInto(std::string_view bytes, std::string &scratch, QString &out, TCodePage cp) {
  // CR never occurs inside a multibyte character in either code page, so line
  // breaks can be unified on the bytes before decoding.
  scratch.resize(bytes.size());
  std::size_t w = 0;
  const std::size_t n = bytes.size();
  for (std::size_t r = 0; r < n; ++r) {
    char c = bytes[r];
    if (c == '\r') {
      c = '\n';
      if (r + 1 < n && bytes[r + 1] == '\n')
        ++r;
    }
    scratch[w++] = c;
  }
  scratch.resize(w);
  out.resize(0); // keeps the storage
  AppendAnsiToQString(out, scratch, cp);
  qsizetype i = 0;
  const qsizetype len = out.size();
  const char16_t *u = reinterpret_cast<const char16_t *>(out.constData());
  while (i < len && !IsBreakLike(u[i]))
    ++i;
  if (i == len)
    return;
  QString kept;
  kept.reserve(len + 16);
  for (qsizetype k = 0; k < len; ++k) {
    const QChar ch = out.at(k);
    if (IsBreakLike(ch.unicode())) {
      for (char b : QStringToAnsi(QStringView(&ch, 1), cp))
        kept.append(QChar(char16_t(0xDC00 + static_cast<unsigned char>(b))));
    } else {
      kept.append(ch);
    }
  }
  out = std::move(kept);
}

QString DecodeDocument(std::string_view bytes, TCodePage cp) {
  std::string scratch;
  QString out;
  DecodeDocumentInto(bytes, scratch, out, cp);
  return out;
}

TFileStamp LoadDocument(QPlainTextEdit *control, const AnsiString &fileName, TCodePage cp) {
  TFileStamp stamp;
  QTextDocument *old = control->document();
  // The new document is shown from the start and filled on this thread piece by
  // piece while a worker reads and decodes the next pieces: the window repaints
  // between pieces, and the control never has to lay out every line at once, as
  // it does when handed a full document (for 50 MB: 0.7 s and 200 MB).
  QTextDocument *doc = TLongLineLayout::NewDocument(control);
  doc->setUndoRedoEnabled(false);
  doc->setDefaultFont(old->defaultFont());
  doc->setDefaultTextOption(old->defaultTextOption());
  // The control deletes the document it made itself when given another; keep it
  // until the new one is complete.
  old->setParent(control);
  control->setDocument(doc);
  TCharCountCache *counts = TCharCountCache::Of(doc);
  QTextCursor cursor(doc);
  TPieceQueue queue;
  bool first = true;
  std::exception_ptr stepError;
  try {
    RunWithProgress(
        control->window(), QObject::tr("Opening %1").arg(DisplayName(fileName)),
        [&](TProgress &progress) { ReadPieces(fileName, cp, queue, progress, stamp); },
        [&](TProgress &progress) {
          QString piece;
          int64_t doneBytes = 0;
          TRuns runs;
          if (!queue.Get(piece, runs, doneBytes))
            return;
          if (!stepError && !progress.IsCancelled()) {
            try {
              // Every piece but the last ends with a line break, so each starts
              // on the empty last line: its lines are the lines from there on.
              const int firstLine = cursor.block().blockNumber();
              cursor.insertText(piece);
              if (!runs.empty())
                counts->Counted(firstLine, runs, cp);
              if (first) // the caret stays at the start, not after the first piece
                control->setTextCursor(QTextCursor(doc));
              first = false;
            } catch (...) {
              stepError = std::current_exception();
              progress.Cancel();
            }
          }
          progress.SetDone(doneBytes);
          queue.Done(std::move(piece));
        });
  } catch (...) {
    control->setDocument(old);
    delete doc;
    if (stepError)
      std::rethrow_exception(stepError);
    throw;
  }
  delete old;
  doc->setUndoRedoEnabled(true); // the undo history starts empty, the text unmodified
  doc->setModified(false);
  return stamp;
}
