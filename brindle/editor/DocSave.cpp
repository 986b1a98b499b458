#include "DocSave.h"

#include <QTextBlock>
#include <QTextDocument>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "DocLoad.h"
#include "FileIO.h"
#include "ProgressRunner.h"

namespace {

std::atomic<int> SegmentLines{8192};

// Appends one line, or throws naming the line and column of its first character
// without a byte form.
void EncodeLine(const QTextBlock &b, TCodePage cp, bool lossy, AnsiString &out) {
  const QString text = b.text();
  if (lossy) {
    out.append(QStringToAnsiLossy(text, cp));
    return;
  }
  try {
    AppendQStringToAnsi(out, text, cp);
  } catch (const ECodePageError &e) {
    const QString code = QString::number(uint(e.Char()), 16).toUpper().rightJustified(4, QLatin1Char('0'));
    throw ECodePageError(QStringLiteral("The character U+%1 in line %2, column %3 cannot be "
                                        "written in the %4 code page")
                             .arg(code)
                             .arg(b.blockNumber() + 1)
                             .arg(e.Pos() + 1)
                             .arg(QLatin1String(CodePageName(cp)))
                             .toStdString(),
                         e.Char(), e.Pos());
  }
}

// Appends the lines from b up to last (or the end) to out, each but the
// document's first preceded by CR LF.
void EncodeLines(QTextBlock b, const QTextBlock &last, TCodePage cp, bool lossy, AnsiString &out) {
  const QTextBlock docStart = b.document() ? b.document()->begin() : QTextBlock();
  for (; b.isValid() && b != last; b = b.next()) {
    if (b != docStart)
      out.append("\r\n");
    EncodeLine(b, cp, lossy, out);
  }
}

} // namespace

int SetSaveSegmentLines(int lines) { return SegmentLines.exchange(std::max(1, lines)); }

AnsiString DocumentText(const QTextDocument *doc, TCodePage cp) {
  AnsiString out;
  out.reserve(std::size_t(doc->characterCount()) + std::size_t(doc->blockCount()));
  EncodeLines(doc->begin(), QTextBlock(), cp, true, out);
  return out;
}

AnsiString EncodeDocumentReference(const QTextDocument *doc, TCodePage cp) {
  AnsiString out;
  EncodeLines(doc->begin(), QTextBlock(), cp, false, out);
  return out;
}

TFileStamp SaveDocument(QWidget *window, const QTextDocument *doc, const AnsiString &fileName, TCodePage cp) {
  TFileStamp stamp;
  RunWithProgress(window, QObject::tr("Saving %1").arg(DisplayName(fileName)), [&](TProgress &progress) {
    // The window only paints meanwhile (input waits), so the document holds
    // still. The text goes to a new file beside the old one, which is
    // replaced only once all of it is written: a character without a byte
    // form or a cancel leaves the old file as it was.
    stamp = WriteFileFrom(fileName, [&](const TFileFeed &feed) {
      // Reading the lines out of the control is most of the work, so two
      // threads share it: they take turns at segments of lines, each
      // encodes its segment on its own and writes it once the segment
      // before it is written.
      const int segmentLines = SegmentLines.load();
      const int lines = doc->blockCount();
      const int segments = (lines + segmentLines - 1) / segmentLines;
      progress.SetTotal(lines);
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
            bytes.clear();
            const int end = std::min(lines, (k + 1) * segmentLines);
            EncodeLines(doc->findBlockByNumber(k * segmentLines),
                        end < lines ? doc->findBlockByNumber(end) : QTextBlock(), cp, false, bytes);
            std::unique_lock<std::mutex> lock(mutex);
            while (written != k && !stopBefore(k))
              turn.wait_for(lock, std::chrono::milliseconds(20));
            if (stopBefore(k))
              return;
            lock.unlock();
            feed(bytes);
            progress.SetDone(end); // segments are written in order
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
      // Replacing the file is all or nothing; a cancel from here on comes
      // too late.
      progress.SetCancellable(false);
    });
  });
  return stamp;
}
