#include "RichEditor.h"

#include <QEvent>
#include <QFileInfo>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "FileIO.h"
#include "Font.h"
#include "ProgressRunner.h"

namespace {

// Reports released keys and mouse buttons; mouse events arrive at the viewport.
class TReleaseFilter : public QObject {
public:
  TReleaseFilter(QObject *parent, TynxRichEditor *editor) : QObject(parent), FEditor(editor) {}

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::KeyRelease)
      FEditor->RichEditKeyUp(parent());
    else if (event->type() == QEvent::MouseButtonRelease)
      FEditor->RichEditMouseUp(parent());
    return QObject::eventFilter(watched, event);
  }

private:
  TynxRichEditor *FEditor;
};

bool IsBreakLike(char16_t u) { return u == 0x2029 || u == 0xFDD0 || u == 0xFDD1; }

// Text given to the control: a CR LF or lone CR would otherwise make two breaks or one.
QString ToControlText(const AnsiString &text) {
  QString s = AnsiToQString(text);
  s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return s;
}

} // namespace

void DecodeDocumentInto(std::string_view bytes, std::string &scratch, QString &out, TCodePage cp) {
  // CR never occurs inside a multibyte character in either code page, so line breaks
  // can be unified on the bytes before decoding.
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

QString DecodeDocument(std::string bytes, TCodePage cp) {
  std::string scratch;
  QString out;
  DecodeDocumentInto(bytes, scratch, out, cp);
  return out;
}

TynxRichEditor::TynxRichEditor(QWidget *parent) {
  FRichEdit = new QPlainTextEdit();
  FRichEdit->setParent(parent);
  if (parent) {
    auto *layout = parent->layout();
    if (!layout) {
      layout = new QVBoxLayout(parent);
      layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(FRichEdit);
  }
  FRichEdit->setVisible(true);
  FRichEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
  FRichEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FRichEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FEventFilter = new TReleaseFilter(FRichEdit, this);
  FRichEdit->installEventFilter(FEventFilter);
  FRichEdit->viewport()->installEventFilter(FEventFilter);
  if (FRichEdit->isVisible() && FRichEdit->isEnabled())
    FRichEdit->setFocus();
}

TynxRichEditor::~TynxRichEditor() {
  delete FRichEdit.data();
  FRichEdit = nullptr;
}

QPlainTextEdit *TynxRichEditor::Control() const { return FRichEdit.data(); }

bool TynxRichEditor::IsSaved() { return !FRichEdit->document()->isModified(); }

AnsiString TynxRichEditor::GetSelText() {
  QString sel = FRichEdit->textCursor().selectedText();
  sel.replace(QChar::ParagraphSeparator, QLatin1String("\r\n"));
  return QStringToAnsiLossy(sel, ProcessCodePage());
}

void TynxRichEditor::SetFont(const TFont &font) {
  FRichEdit->setFont(font.ToQFont());
  QPalette pal = FRichEdit->palette();
  pal.setColor(QPalette::Text, font.ToQColor());
  FRichEdit->setPalette(pal);
}

// The control keeps a history, but the editor offers one level of undo: an undo right
// after an undo takes the first one back, so Undo and Redo both toggle the last change.
void TynxRichEditor::Undo() {
  QTextDocument *doc = FRichEdit->document();
  if (doc->isRedoAvailable())
    doc->redo();
  else
    doc->undo();
  FRichEdit->ensureCursorVisible();
}

bool TynxRichEditor::CanUndo() {
  const QTextDocument *doc = FRichEdit->document();
  return doc->isUndoAvailable() || doc->isRedoAvailable();
}

void TynxRichEditor::Redo() { Undo(); }

bool TynxRichEditor::CanRedo() { return CanUndo(); }

void TynxRichEditor::Cut() { FRichEdit->cut(); }

bool TynxRichEditor::CanCut() { return FRichEdit->textCursor().hasSelection(); }

void TynxRichEditor::Copy() { FRichEdit->copy(); }

bool TynxRichEditor::CanCopy() { return FRichEdit->textCursor().hasSelection(); }

void TynxRichEditor::Paste() { FRichEdit->paste(); }

bool TynxRichEditor::CanPaste() { return true; }

void TynxRichEditor::DeleteSelection() {
  QTextCursor c = FRichEdit->textCursor();
  c.removeSelectedText();
  FRichEdit->setTextCursor(c);
}

bool TynxRichEditor::CanDeleteSelection() { return FRichEdit->textCursor().hasSelection(); }

void TynxRichEditor::DeleteLine() {
  QTextCursor c = FRichEdit->textCursor();
  const QTextBlock block = FRichEdit->document()->findBlock(c.selectionEnd());
  const int start = block.position();
  const int lastPos = FRichEdit->document()->characterCount() - 1;
  c.setPosition(start);
  // The line and its break; the last line has none, so the selection stops at the end.
  c.setPosition(std::min(start + block.length(), lastPos), QTextCursor::KeepAnchor);
  c.removeSelectedText();
  FRichEdit->setTextCursor(c);
}

void TynxRichEditor::SelectAll() { FRichEdit->selectAll(); }

bool TynxRichEditor::Find(const AnsiString &findText, uint16_t options) {
  if (findText.empty())
    return false;
  const QString needle = AnsiToQString(findText);
  const int start = FindFrom(needle, FRichEdit->textCursor().selectionEnd(), (options & frMatchCase) != 0);
  if (start < 0)
    return false;
  FRichEdit->setFocus();
  QTextCursor c = FRichEdit->textCursor();
  c.setPosition(start);
  c.setPosition(start + int(needle.size()), QTextCursor::KeepAnchor);
  FRichEdit->setTextCursor(c);
  return true;
}

int TynxRichEditor::FindFrom(const QString &needle, int from, bool matchCase) {
  QTextDocument *doc = FRichEdit->document();
  const Qt::CaseSensitivity cs = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
  // The control searches line by line and within a line only. A text without a line
  // break in it can be looked for in long runs of lines at once, which is several times
  // faster; the runs overlap by the text's length so that nothing is missed between them.
  for (QChar ch : needle)
    if (ch == QChar::ParagraphSeparator || ch == u'\n' || ch == u'\r' || ch.unicode() == 0xFDD0 ||
        ch.unicode() == 0xFDD1) {
      const QTextCursor found = doc->find(needle, from, matchCase ? QTextDocument::FindCaseSensitively
                                                                  : QTextDocument::FindFlags());
      return found.isNull() ? -1 : found.selectionStart();
    }
  const int end = doc->characterCount() - 1; // the last position holds the closing line break
  const int overlap = int(needle.size()) - 1;
  const int runChars = std::max(FindRunChars, 2 * int(needle.size()));
  QTextCursor run(doc);
  for (int pos = std::max(0, from); pos + overlap < end; pos += runChars - overlap) {
    run.setPosition(pos);
    run.setPosition(std::min(end, pos + runChars), QTextCursor::KeepAnchor);
    QString text = run.selectedText(); // lines joined by U+2029
    text.replace(QChar::Nbsp, u' ');   // as the control's own search does
    const qsizetype at = text.indexOf(needle, 0, cs);
    if (at >= 0)
      return pos + int(at);
    if (pos + runChars >= end)
      break;
  }
  return -1;
}

int TynxRichEditor::Replace(const AnsiString &findText, const AnsiString &replaceText, uint16_t options) {
  const bool matchCase = options & frMatchCase;
  const AnsiString sel = GetSelText();
  const bool selIsFind = matchCase ? sel == findText : AsciiUpper(sel) == AsciiUpper(findText);
  const bool all = options & frReplaceAll;
  if (!selIsFind && !all)
    return 0;
  const QString replacement = ToControlText(replaceText);
  QTextCursor c = FRichEdit->textCursor();
  int count = 0;
  // Where the searches of replace-all begin, as if the selection had been replaced first.
  int from = selIsFind ? c.selectionStart() + int(replacement.size()) : c.selectionEnd();
  std::vector<int> hits;
  const QString needle = AnsiToQString(findText);
  if (all && !needle.isEmpty()) {
    // One pass over the text after the selection, block by block as the control's own
    // search goes (an occurrence never spans a line break); occurrences do not overlap.
    const Qt::CaseSensitivity cs = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const int searchStart = c.selectionEnd();
    for (QTextBlock b = FRichEdit->document()->findBlock(searchStart); b.isValid(); b = b.next()) {
      const QString text = b.text();
      qsizetype i = std::max<qsizetype>(0, searchStart - b.position());
      while ((i = text.indexOf(needle, i, cs)) >= 0) {
        hits.push_back(b.position() + int(i));
        i += needle.size();
      }
    }
  }
  if (!selIsFind && hits.empty())
    return 0;
  c.beginEditBlock();
  // From the last occurrence back, so that earlier positions stay valid.
  const int shift = int(replacement.size()) - int(needle.size());
  for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
    c.setPosition(*it);
    c.setPosition(*it + int(needle.size()), QTextCursor::KeepAnchor);
    c.insertText(replacement);
  }
  int selStart = 0, selEnd = 0;
  if (selIsFind) {
    const QTextCursor cur = FRichEdit->textCursor();
    selStart = cur.selectionStart();
    selEnd = cur.selectionEnd();
    c.setPosition(selStart);
    c.setPosition(selEnd, QTextCursor::KeepAnchor);
    c.insertText(replacement);
    count = 1;
  }
  c.endEditBlock();
  count += int(hits.size());
  if (!hits.empty()) {
    // The caret ends after the last inserted text, where the loop's last Find left it.
    const int selShift = selIsFind ? int(replacement.size()) - (selEnd - selStart) : 0;
    const int last = hits.back() + selShift + int(hits.size() - 1) * shift + int(replacement.size());
    c.setPosition(last);
    FRichEdit->setFocus();
  } else {
    c.setPosition(from);
  }
  FRichEdit->setTextCursor(c);
  FRichEdit->ensureCursorVisible();
  return count;
}

bool TynxRichEditor::GetWordWrap() { return FRichEdit->lineWrapMode() != QPlainTextEdit::NoWrap; }

void TynxRichEditor::SetWordWrap(bool wrap) {
  if (wrap) {
    // Wrapping one line costs time that grows with the square of its length (100,000
    // characters: about a second); a document with a longer line stays unwrapped.
    const QTextDocument *doc = FRichEdit->document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
      if (b.length() > MaxWrapLineLength)
        return;
  }
  FRichEdit->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TynxRichEditor::RichEditKeyUp(QObject *sender) { NotifyChange(sender); }

void TynxRichEditor::RichEditMouseUp(QObject *sender) { NotifyChange(sender); }

namespace {

// Bytes read, decoded and given to the document at a time: taking one piece in holds the
// window for about 50 ms.
constexpr std::size_t LoadPieceBytes = 1u << 20;

QString DisplayName(const AnsiString &fileName) { return QFileInfo(AnsiToQString(fileName)).fileName(); }

// Character counts are kept, so that a count does not read every line out of the
// control (about 45 ms for 10 MB): the whole document's on the document until its text
// changes, and the counts of runs of lines on the first line of each run until a line of
// the run changes. Lines without a count of their own belong to the run before them.
constexpr char CountProperty[] = "orvelCharCount";
constexpr char CountWatchedProperty[] = "orvelCharCountWatched";
// Lines per run: a count on every line would cost more to make at load than it saves.
constexpr int CountRunLines = 64;

class TRunCount : public QTextBlockUserData {
public:
  TynxWordCount FCount{};
  TCodePage FCodePage = TCodePage::Utf8;
  bool FValid = false;
};

TRunCount *RunCountOf(const QTextBlock &b) { return dynamic_cast<TRunCount *>(b.userData()); }

TRunCount *StartRun(QTextBlock &b, TCodePage cp) {
  TRunCount *run = RunCountOf(b);
  if (!run) {
    run = new TRunCount;
    b.setUserData(run);
  }
  run->FCount = {};
  run->FCodePage = cp;
  run->FValid = true;
  return run;
}

void Add(TynxWordCount &to, const TynxWordCount &c) {
  to.AnsiChars += c.AnsiChars;
  to.MultiByteChars += c.MultiByteChars;
  to.NumChars += c.NumChars;
  to.OtherChars += c.OtherChars;
}

// The count of one line, as the rule gives it over the line's exported bytes.
TynxWordCount CountLine(QStringView text, TCodePage cp) {
  TynxWordCount c{};
  if (CountLineChars(text, c, cp))
    return c;
  AnsiString bytes;
  try {
    AppendQStringToAnsi(bytes, text, cp);
  } catch (const ECodePageError &) {
    bytes = QStringToAnsiLossy(text, cp);
  }
  CountChars(bytes, c, cp);
  return c;
}

// From now on a change to the text drops the document's count and the counts of the runs
// it touched: the run holding the change and every run starting inside the new text.
void WatchCounts(QTextDocument *doc) {
  if (doc->property(CountWatchedProperty).toBool())
    return;
  QObject::connect(doc, &QTextDocument::contentsChange, doc, [doc](int from, int removed, int added) {
    if (removed == 0 && added == 0)
      return;
    doc->setProperty(CountProperty, QVariant());
    const QTextBlock first = doc->findBlock(from);
    for (QTextBlock b = first; b.isValid(); b = b.previous())
      if (TRunCount *run = RunCountOf(b)) {
        run->FValid = false;
        break;
      }
    const QTextBlock last = doc->findBlock(from + added);
    for (QTextBlock b = first; b.isValid() && b != last; b = b.next())
      if (TRunCount *run = RunCountOf(b.next()))
        run->FValid = false;
  });
  doc->setProperty(CountWatchedProperty, true);
}

void KeepCount(QTextDocument *doc, const TynxWordCount &c, TCodePage cp) {
  WatchCounts(doc);
  const QList<int> kept{int(cp), c.AnsiChars, c.MultiByteChars, c.NumChars, c.OtherChars};
  doc->setProperty(CountProperty, QVariant::fromValue(kept));
}

bool AddKeptCount(const QTextDocument *doc, TynxWordCount &count, TCodePage cp) {
  const QList<int> kept = doc->property(CountProperty).value<QList<int>>();
  if (kept.size() != 5 || kept[0] != int(cp))
    return false;
  Add(count, {kept[1], kept[2], kept[3], kept[4]});
  return true;
}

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
  void Put(QString piece, std::vector<TynxWordCount> runCounts, int64_t doneBytes, const TProgress &progress,
           const AnsiString &fileName) {
    std::unique_lock<std::mutex> lock(FMutex);
    while (FReady.size() >= 2) {
      if (progress.IsCancelled())
        throw ECancelled(fileName);
      FChanged.wait_for(lock, std::chrono::milliseconds(20));
    }
    FReady.push_back({std::move(piece), std::move(runCounts), doneBytes});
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
  bool Get(QString &piece, std::vector<TynxWordCount> &runCounts, int64_t &doneBytes) {
    std::unique_lock<std::mutex> lock(FMutex);
    if (FReady.empty())
      FChanged.wait_for(lock, std::chrono::milliseconds(5));
    if (FReady.empty())
      return false;
    piece = std::move(FReady.front().FText);
    runCounts = std::move(FReady.front().FRunCounts);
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
    std::vector<TynxWordCount> FRunCounts; // of each run of lines of the text
    int64_t FDoneBytes;
  };
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::deque<TPiece> FReady;
  std::vector<QString> FFree;
  bool FTaken = false;
};

// Worker: reads the file piece by piece, decodes each piece and hands it over; counts
// the characters on the way, while each piece is at hand.
void ReadPieces(const AnsiString &fileName, TCodePage cp, TPieceQueue &queue, TProgress &progress,
                TynxWordCount &count) {
  TFileReader reader(fileName);
  progress.SetTotal(int64_t(reader.Size()));
  std::string bytes, scratch; // reused from piece to piece: fresh memory is slow to fill
  bytes.reserve(LoadPieceBytes * 2);
  int64_t done = 0;
  bool atEnd = false;
  while (!atEnd) {
    if (progress.IsCancelled())
      throw ECancelled(fileName);
    const std::size_t before = bytes.size();
    atEnd = reader.ReadInto(bytes, LoadPieceBytes) == 0;
    // Pieces end after a LF, so a CR LF pair and every multibyte character stay whole.
    // Only the new bytes can hold one: what was left over had none.
    const std::size_t lf = std::string_view(bytes).substr(before).rfind('\n');
    const std::size_t cut = atEnd ? bytes.size() : lf == std::string::npos ? 0 : before + lf + 1;
    if (cut == 0)
      continue; // a long line: read on
    QString piece = queue.Take();
    DecodeDocumentInto(std::string_view(bytes).substr(0, cut), scratch, piece, cp);
    // One count per run of lines of the piece; line breaks count in no class. An empty
    // line after the last break is left out: the next piece begins there (or it is the
    // empty last line, which belongs to the run before it).
    std::vector<TynxWordCount> runCounts;
    const QStringView text(piece);
    int lines = 0;
    for (qsizetype start = 0; start < text.size(); ++lines) {
      qsizetype lf = text.indexOf(u'\n', start);
      if (lf < 0)
        lf = text.size();
      if (lines % CountRunLines == 0)
        runCounts.emplace_back();
      const TynxWordCount line = CountLine(text.sliced(start, lf - start), cp);
      Add(runCounts.back(), line);
      Add(count, line);
      start = lf + 1;
    }
    bytes.erase(0, cut);
    done += int64_t(cut);
    queue.Put(std::move(piece), std::move(runCounts), done, progress, fileName);
  }
  queue.WaitDrained(progress, fileName);
}

} // namespace

void TynxRichEditor::LoadFromFile(const AnsiString &fileName) {
  const TCodePage cp = ProcessCodePage();
  QTextDocument *old = FRichEdit->document();
  // The new document is shown from the start and filled on this thread piece by piece
  // while a worker reads and decodes the next pieces: the window repaints between pieces,
  // and the control never has to lay out every line at once, as it does when handed a
  // full document (for 50 MB: 0.7 s and 200 MB).
  auto *doc = new QTextDocument(FRichEdit);
  doc->setUndoRedoEnabled(false);
  doc->setDocumentLayout(new QPlainTextDocumentLayout(doc));
  doc->setDefaultFont(old->defaultFont());
  doc->setDefaultTextOption(old->defaultTextOption());
  // The control deletes the document it made itself when given another; keep it until
  // the new one is complete.
  old->setParent(FRichEdit);
  FRichEdit->setDocument(doc);
  QTextCursor cursor(doc);
  TPieceQueue queue;
  TynxWordCount count{};
  bool first = true;
  WatchCounts(doc);
  std::exception_ptr stepError;
  try {
    RunWithProgress(
        FRichEdit->window(), QObject::tr("Opening %1").arg(DisplayName(fileName)),
        [&](TProgress &progress) { ReadPieces(fileName, cp, queue, progress, count); },
        [&](TProgress &progress) {
          QString piece;
          int64_t doneBytes = 0;
          std::vector<TynxWordCount> runCounts;
          if (!queue.Get(piece, runCounts, doneBytes))
            return;
          if (!stepError && !progress.IsCancelled()) {
            try {
              // Every piece but the last ends with a line break, so each starts on an
              // empty line: its lines are the lines from here on.
              QTextBlock line = cursor.block();
              cursor.insertText(piece);
              for (const TynxWordCount &c : runCounts) {
                StartRun(line, cp)->FCount = c;
                for (int i = 0; i < CountRunLines && line.isValid(); ++i)
                  line = line.next();
              }
              if (first) // the caret stays at the start, not after the first piece
                FRichEdit->setTextCursor(QTextCursor(doc));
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
    FRichEdit->setDocument(old);
    delete doc;
    if (stepError)
      std::rethrow_exception(stepError);
    throw;
  }
  delete old;
  doc->setUndoRedoEnabled(true); // the undo history starts empty, the text unmodified
  doc->setModified(false);
  KeepCount(doc, count, cp);
}

namespace {

// Appends the lines from b up to last (or the end) to out, each but the document's first
// preceded by CR LF. Throws when a character has no byte form, unless lossy.
void EncodeLines(QTextBlock b, const QTextBlock &last, TCodePage cp, bool lossy, AnsiString &out) {
  const QTextBlock docStart = b.document() ? b.document()->begin() : QTextBlock();
  for (; b.isValid() && b != last; b = b.next()) {
    if (b != docStart)
      out.append("\r\n");
    const QString text = b.text();
    if (lossy)
      out.append(QStringToAnsiLossy(text, cp));
    else
      AppendQStringToAnsi(out, text, cp);
  }
}

} // namespace

AnsiString TynxRichEditor::GetText() {
  const QTextDocument *doc = FRichEdit->document();
  AnsiString out;
  out.reserve(std::size_t(doc->characterCount()) + std::size_t(doc->blockCount()));
  EncodeLines(doc->begin(), QTextBlock(), ProcessCodePage(), true, out);
  return out;
}

void TynxRichEditor::SaveToFile(const AnsiString &fileName) {
  const TCodePage cp = ProcessCodePage();
  const QTextDocument *doc = FRichEdit->document();
  RunWithProgress(FRichEdit->window(), QObject::tr("Saving %1").arg(DisplayName(fileName)), [&](TProgress &progress) {
    // The window only paints meanwhile (input waits), so the document holds still. The
    // text goes to a new file beside the old one, which is replaced only once all of it
    // is written: a character without a byte form or a cancel leaves the old file as it was.
    WriteFileFrom(fileName, [&](const TFileFeed &feed) {
      // Reading the lines out of the control is most of the work, so two threads share
      // it: they take turns at segments of lines, each encodes its segment on its own and
      // writes it once the segment before it is written.
      constexpr int SegmentLines = 8192;
      const int lines = doc->blockCount();
      const int segments = (lines + SegmentLines - 1) / SegmentLines;
      progress.SetTotal(lines);
      std::mutex mutex;
      std::condition_variable turn;
      int written = 0;      // segments in the file so far
      int failedAt = -1;    // the earliest segment that failed, and why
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
            const int end = std::min(lines, (k + 1) * SegmentLines);
            EncodeLines(doc->findBlockByNumber(k * SegmentLines),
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
      // Replacing the file is all or nothing; a cancel from here on comes too late.
      progress.SetCancellable(false);
    });
  });
  FRichEdit->document()->setModified(false);
}

void TynxRichEditor::WordCount(TynxWordCount &count) {
  // The same count as over GetText, line by line, without building the whole text.
  const TCodePage cp = ProcessCodePage();
  QTextDocument *doc = FRichEdit->document();
  if (AddKeptCount(doc, count, cp))
    return;
  WatchCounts(doc);
  TynxWordCount whole{};
  QTextBlock b = doc->begin();
  while (b.isValid()) {
    const TRunCount *kept = RunCountOf(b);
    if (kept && kept->FValid && kept->FCodePage == cp) {
      Add(whole, kept->FCount);
      do
        b = b.next();
      while (b.isValid() && !RunCountOf(b));
      continue;
    }
    // Count the lines up to the next run, in runs of their own.
    TRunCount *run = nullptr;
    int lines = 0;
    do {
      if (lines++ % CountRunLines == 0)
        run = StartRun(b, cp);
      const TynxWordCount line = CountLine(b.text(), cp);
      Add(run->FCount, line);
      Add(whole, line);
      b = b.next();
    } while (b.isValid() && !RunCountOf(b));
  }
  KeepCount(doc, whole, cp);
  Add(count, whole);
}
