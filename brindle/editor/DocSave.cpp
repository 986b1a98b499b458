#include "DocSave.h"

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "DocLoad.h"
#include "DocSource.h"
#include "FileIO.h"
#include "FileTextSource.h"
#include "ProgressRunner.h"
#include "TextSource.h"

namespace {

std::atomic<int> SegmentChars{1 << 19};
std::atomic<int> SegmentPauseMs{0};

[[noreturn]] void ThrowUnwritable(char32_t ch, int line, qsizetype column, TCodePage cp) {
  const QString code = QString::number(uint(ch), 16).toUpper().rightJustified(4, QLatin1Char('0'));
  throw ECodePageError(QStringLiteral("The character U+%1 in line %2, column %3 cannot be "
                                      "written in the %4 code page")
                           .arg(code)
                           .arg(line + 1)
                           .arg(column + 1)
                           .arg(QLatin1String(CodePageName(cp)))
                           .toStdString(),
                       ch, column);
}

// The line (from 0) and column (in units) of offset in pieces[piece].
void LineAndColumn(const TTextPieces &pieces, std::size_t piece, qsizetype offset, int &line, qsizetype &column) {
  line = 0;
  column = 0;
  for (std::size_t k = 0; k <= piece; ++k) {
    const QString units = pieces[k].Text();
    const QStringView text = QStringView(units).first(k < piece ? units.size() : offset);
    const qsizetype breaks = text.count(u'\n');
    if (breaks == 0) {
      column += text.size();
    } else {
      line += int(breaks);
      column = text.size() - text.lastIndexOf(u'\n') - 1;
    }
  }
}

bool EndsInHighSurrogate(const QString &s) { return !s.isEmpty() && s.back().isHighSurrogate(); }
bool StartsWithLowSurrogate(const QString &s) { return !s.isEmpty() && s.front().isLowSurrogate(); }

// Appends the bytes of pieces[k] when it is a whole block of a file whose bytes
// are what encoding its text in cp gives, but for line breaks: read in cp, a byte
// code page, and no CR among them, so that each LF becomes CR LF. Decoding keeps
// the bytes: a character is decoded only when it encodes back to the same bytes,
// any other byte becomes an escape that encodes back to it, and what is kept as
// bytes is escaped. An unedited big file is so saved at the speed of a copy,
// without decoding it.
// False when the piece must be decoded and encoded instead, also when its bytes
// changed in the file (decoding it then tells the save to stop).
bool AppendBlockBytes(const TTextPieces &pieces, std::size_t k, TCodePage cp, std::string &scratch, AnsiString &out) {
  const TTextPiece &piece = pieces[k];
  const TFileTextSource *source = WholeBlockSource(piece, cp);
  if (!source || IsUtf16(cp))
    return false;
  // A high surrogate just before would make one character with an escape the
  // block starts with. A whole block never ends in one; any other piece may.
  if (k > 0 && !WholeBlockSource(pieces[k - 1]) && EndsInHighSurrogate(pieces[k - 1].Text()))
    return false;
  if (!source->BlockBytes(piece.Block(), scratch) || scratch.find('\r') != std::string::npos)
    return false;
  const char *p = scratch.data();
  const char *const end = p + scratch.size();
  while (p < end) {
    const char *lf = static_cast<const char *>(std::memchr(p, '\n', std::size_t(end - p)));
    if (!lf) {
      out.append(p, end);
      break;
    }
    out.append(p, lf).append("\r\n", 2);
    p = lf + 1;
  }
  return true;
}

// Appends pieces [first, last) to out, each '\n' as CR LF, or throws naming
// the line and column of the first character without a byte form. A surrogate
// pair that a piece edge splits belongs to the piece with its high half, so
// that each of two threads can encode a range of pieces on its own.
void EncodePieces(const TTextPieces &pieces, std::size_t first, std::size_t last, TCodePage cp, bool lossy,
                  AnsiString &out) {
  const AnsiString crlf = QStringToAnsi(u"\r\n", cp);
  std::string scratch;
  for (std::size_t k = first; k < last; ++k) {
    if (AppendBlockBytes(pieces, k, cp, scratch, out))
      continue;
    const QString units = pieces[k].Text();
    const QStringView text(units);
    auto encode = [&](QStringView part, qsizetype offset) {
      if (lossy) {
        out.append(QStringToAnsiLossy(part, cp));
        return;
      }
      try {
        AppendQStringToAnsi(out, part, cp);
      } catch (const ECodePageError &e) {
        int line = 0;
        qsizetype column = 0;
        LineAndColumn(pieces, k, offset + e.Pos(), line, column);
        ThrowUnwritable(e.Char(), line, column, cp);
      }
    };
    qsizetype begin = k > 0 && StartsWithLowSurrogate(units) && EndsInHighSurrogate(pieces[k - 1].Text()) ? 1 : 0;
    qsizetype end = text.size();
    const QString next = end > begin && EndsInHighSurrogate(units) && k + 1 < pieces.size() ? pieces[k + 1].Text() : QString();
    const bool pair = StartsWithLowSurrogate(next);
    if (pair)
      --end;
    while (begin < end) {
      qsizetype nl = text.indexOf(u'\n', begin);
      if (nl < 0 || nl >= end)
        nl = end;
      encode(text.sliced(begin, nl - begin), begin);
      if (nl < end)
        out.append(crlf);
      begin = nl + 1;
    }
    if (pair) {
      const QChar both[2] = {text.back(), next.front()};
      encode(QStringView(both, 2), end);
    }
  }
}

} // namespace

int SetSaveSegmentPause(int ms) { return SegmentPauseMs.exchange(std::max(0, ms)); }

int SetSaveSegmentChars(int chars) { return SegmentChars.exchange(std::max(1, chars)); }

AnsiString DocumentText(const TTextPieces &text, TCodePage cp) {
  AnsiString out;
  out.reserve(std::size_t(PiecesLength(text)) + text.size() + 16);
  EncodePieces(text, 0, text.size(), cp, true, out);
  return out;
}

AnsiString EncodeDocumentReference(const QString &text, TCodePage cp) {
  return EncodeDocumentReference(text, TDocEncoding{cp, false});
}

AnsiString EncodeDocumentReference(const QString &text, const TDocEncoding &encoding) {
  const TCodePage cp = encoding.FCodePage;
  AnsiString out(encoding.FBom ? ByteOrderMark(cp) : std::string_view());
  int line = 0;
  for (const QStringView l : QStringView(text).tokenize(u'\n')) {
    if (line > 0)
      AppendQStringToAnsi(out, u"\r\n", cp);
    try {
      AppendQStringToAnsi(out, l, cp);
    } catch (const ECodePageError &e) {
      ThrowUnwritable(e.Char(), line, e.Pos(), cp);
    }
    ++line;
  }
  return out;
}

TFileStamp SaveDocument(QWidget *window, const TTextPieces &text, const AnsiString &fileName, TCodePage cp) {
  return SaveDocument(window, text, fileName, TDocEncoding{cp, false});
}

TFileStamp SaveDocument(QWidget *window, const TTextPieces &text, const AnsiString &fileName,
                        const TDocEncoding &encoding) {
  const TCodePage cp = encoding.FCodePage;
  const std::string_view bom = encoding.FBom ? ByteOrderMark(cp) : std::string_view();
  TFileStamp stamp;
  RunWithProgress(window, QObject::tr("Saving %1").arg(DisplayName(fileName)), [&](TProgress &progress) {
    // The text is a snapshot: edits made meanwhile go to chunks of their own.
    // It goes to a new file beside the old one, which is replaced only once
    // all of it is written: a character without a byte form or a cancel
    // leaves the old file as it was.
    stamp = WriteFileFrom(fileName, [&](const TFileFeed &feed) {
      // Encoding is most of the work, so two threads share it: they take
      // turns at segments of whole pieces, each encodes its segment on its
      // own and writes it once the segment before it is written.
      const qint64 segmentChars = SegmentChars.load();
      std::vector<std::size_t> starts; // each segment's first piece, then the end
      std::vector<qint64> ends;        // units up to each segment's end
      qint64 units = 0, inSegment = 0;
      for (std::size_t k = 0; k < text.size(); ++k) {
        if (inSegment == 0)
          starts.push_back(k);
        units += text[k].size();
        inSegment += text[k].size();
        if (inSegment >= segmentChars || k + 1 == text.size()) {
          ends.push_back(units);
          inSegment = 0;
        }
      }
      starts.push_back(text.size());
      const int segments = int(ends.size());
      progress.SetTotal(units);
      std::mutex mutex;
      std::condition_variable turn;
      int written = 0;   // segments in the file so far
      int failedAt = -1; // the earliest segment that failed, and why
      std::exception_ptr failure;
      auto stopBefore = [&](int segment) { // with the mutex held
        return progress.IsCancelled() || (failedAt >= 0 && failedAt < segment);
      };
      auto work = [&](int first) {
        AnsiString bytes;
        for (int k = first; k < segments; k += 2) {
          try {
            {
              const std::lock_guard<std::mutex> lock(mutex);
              if (stopBefore(k))
                return;
            }
            bytes.assign(k == 0 ? bom : std::string_view());
            EncodePieces(text, starts[k], starts[k + 1], cp, false, bytes);
            std::unique_lock<std::mutex> lock(mutex);
            while (written != k && !stopBefore(k))
              turn.wait_for(lock, std::chrono::milliseconds(20));
            if (stopBefore(k))
              return;
            lock.unlock();
            if (const int pause = SegmentPauseMs.load())
              std::this_thread::sleep_for(std::chrono::milliseconds(pause));
            feed(bytes);
            progress.SetDone(ends[k]); // segments are written in order
            lock.lock();
            written = k + 1;
            turn.notify_all();
          } catch (...) {
            const std::lock_guard<std::mutex> lock(mutex);
            if (failedAt < 0 || k < failedAt) {
              failedAt = k;
              failure = std::current_exception();
            }
            turn.notify_all();
            return;
          }
        }
      };
      if (segments == 0)
        feed(AnsiString(bom)); // an empty text keeps its mark
      std::thread second(work, 1);
      work(0);
      second.join();
      if (failure) {
        try {
          std::rethrow_exception(failure);
        } catch (const ECodePageError &e) {
          throw EFileError(fileName, e.what());
        }
      }
      if (written != segments) // stopped by a cancel
        throw ECancelled(fileName);
      // Text that stays in a file which was cut or changed under us reads as
      // U+FFFD: written, it would replace the file's content with them.
      const TTextSource *checked = nullptr;
      for (const TTextPiece &piece : text) {
        if (!piece.Source() || piece.Source().get() == checked)
          continue;
        checked = piece.Source().get();
        if (!checked->Failed().isEmpty())
          throw EFileError(fileName, QStringLiteral("the text could no longer be read from the file it was opened "
                                                    "from (%1); nothing was written")
                                         .arg(checked->Failed())
                                         .toStdString());
      }
      // Replacing the file is all or nothing; a cancel from here on comes
      // too late.
      progress.SetCancellable(false);
    });
  });
  return stamp;
}
