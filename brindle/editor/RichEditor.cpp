#include "RichEditor.h"

#include <QEvent>
#include <QFileInfo>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QVBoxLayout>
#include <memory>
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
  QTextDocument::FindFlags flags;
  if (options & frMatchCase)
    flags |= QTextDocument::FindCaseSensitively;
  const QTextCursor found = FRichEdit->document()->find(needle, FRichEdit->textCursor().selectionEnd(), flags);
  if (found.isNull())
    return false;
  FRichEdit->setFocus();
  QTextCursor c = FRichEdit->textCursor();
  c.setPosition(found.selectionStart());
  c.setPosition(found.selectionStart() + int(needle.size()), QTextCursor::KeepAnchor);
  FRichEdit->setTextCursor(c);
  return true;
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

// Bytes decoded and given to the document at a time: small enough to show progress and
// to keep only one piece of the decoded text in memory beside the document.
constexpr std::size_t LoadPieceBytes = 4u << 20;

QString DisplayName(const AnsiString &fileName) { return QFileInfo(AnsiToQString(fileName)).fileName(); }

// The document's character count, kept on the document until its text changes: counting
// means reading every line out of the control, about 55 ms for 10 MB.
constexpr char CountProperty[] = "orvelCharCount";
constexpr char CountWatchedProperty[] = "orvelCharCountWatched";

void KeepCount(QTextDocument *doc, const TynxWordCount &c, TCodePage cp) {
  if (!doc->property(CountWatchedProperty).toBool()) {
    QObject::connect(doc, &QTextDocument::contentsChange, doc, [doc](int, int removed, int added) {
      if (removed != 0 || added != 0)
        doc->setProperty(CountProperty, QVariant());
    });
    doc->setProperty(CountWatchedProperty, true);
  }
  const QList<int> kept{int(cp), c.AnsiChars, c.MultiByteChars, c.NumChars, c.OtherChars};
  doc->setProperty(CountProperty, QVariant::fromValue(kept));
}

bool AddKeptCount(const QTextDocument *doc, TynxWordCount &count, TCodePage cp) {
  const QList<int> kept = doc->property(CountProperty).value<QList<int>>();
  if (kept.size() != 5 || kept[0] != int(cp))
    return false;
  count.AnsiChars += kept[1];
  count.MultiByteChars += kept[2];
  count.NumChars += kept[3];
  count.OtherChars += kept[4];
  return true;
}

// The document is built away from the window and only handed to the control at the end,
// so that a big file neither freezes the window nor leaves a half-loaded document.
std::unique_ptr<QTextDocument> BuildDocument(const AnsiString &fileName, TCodePage cp, const QFont &font,
                                             const QTextOption &option, TProgress &progress) {
  const std::string bytes = ReadWholeFile(fileName);
  auto doc = std::make_unique<QTextDocument>();
  doc->setUndoRedoEnabled(false);
  doc->setDocumentLayout(new QPlainTextDocumentLayout(doc.get()));
  doc->setDefaultFont(font);
  doc->setDefaultTextOption(option);
  QTextCursor cursor(doc.get());
  progress.SetTotal(int64_t(bytes.size()));
  std::string scratch; // both reused from piece to piece: fresh memory is slow to fill
  QString piece;
  TynxWordCount count{}; // counted on the way, while each piece is at hand
  bool counted = true;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (progress.IsCancelled())
      throw ECancelled(fileName);
    // Pieces end after a LF, so a CR LF pair and every multibyte character stay whole.
    std::size_t end = pos + LoadPieceBytes;
    if (end >= bytes.size()) {
      end = bytes.size();
    } else {
      const std::size_t lf = bytes.find('\n', end);
      end = lf == std::string::npos ? bytes.size() : lf + 1;
    }
    DecodeDocumentInto(std::string_view(bytes).substr(pos, end - pos), scratch, piece, cp);
    cursor.insertText(piece);
    // Line breaks count in no class, so a piece counts as its lines do.
    counted = counted && CountLineChars(piece, count, cp);
    pos = end;
    progress.SetDone(int64_t(pos));
  }
  doc->setUndoRedoEnabled(true);
  doc->setModified(false);
  if (counted)
    KeepCount(doc.get(), count, cp);
  return doc;
}

} // namespace

void TynxRichEditor::LoadFromFile(const AnsiString &fileName) {
  const TCodePage cp = ProcessCodePage();
  QTextDocument *old = FRichEdit->document();
  const QFont font = old->defaultFont();
  const QTextOption option = old->defaultTextOption();
  QThread *guiThread = QThread::currentThread();
  std::unique_ptr<QTextDocument> doc;
  RunWithProgress(FRichEdit->window(), QObject::tr("Opening %1").arg(DisplayName(fileName)),
                  [&](TProgress &progress) {
                    doc = BuildDocument(fileName, cp, font, option, progress);
                    doc->moveToThread(guiThread);
                  });
  // The control deletes a document only when it owns it; ours are children of FRichEdit.
  const bool ownsOld = old->parent() == FRichEdit.data();
  doc->setParent(FRichEdit);
  FRichEdit->setDocument(doc.release()); // the undo history starts empty, the text unmodified
  if (ownsOld)
    delete old;
}

AnsiString TynxRichEditor::EncodeText(bool lossy, TProgress *progress) {
  const TCodePage cp = ProcessCodePage();
  AnsiString out;
  const QTextDocument *doc = FRichEdit->document();
  // Room for mostly double-byte text at once: growing a big buffer costs more than the encoding.
  out.reserve(std::size_t(doc->characterCount()) * (cp == TCodePage::Gbk ? 2 : 3) / 2 + std::size_t(doc->blockCount()));
  if (progress)
    progress->SetTotal(doc->blockCount());
  int line = 0;
  // Block by block: the control's plain-text export would alter some characters.
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    if (b != doc->begin())
      out.append("\r\n");
    if (progress && (++line & 0x3FFF) == 0) {
      if (progress->IsCancelled())
        return {};
      progress->SetDone(line);
    }
    const QString text = b.text();
    if (lossy)
      out.append(QStringToAnsiLossy(text, cp));
    else
      AppendQStringToAnsi(out, text, cp);
  }
  return out;
}

AnsiString TynxRichEditor::GetText() { return EncodeText(true); }

void TynxRichEditor::SaveToFile(const AnsiString &fileName) {
  RunWithProgress(FRichEdit->window(), QObject::tr("Saving %1").arg(DisplayName(fileName)), [&](TProgress &progress) {
    // The window only paints meanwhile (input waits), so the document holds still.
    AnsiString data;
    try {
      data = EncodeText(false, &progress); // before the file is touched
    } catch (const ECodePageError &e) {
      throw EFileError(fileName, e.what());
    }
    if (progress.IsCancelled())
      throw ECancelled(fileName);
    // Replacing the file is all or nothing; a cancel from here on comes too late.
    progress.SetCancellable(false);
    WriteWholeFile(fileName, data);
  });
  FRichEdit->document()->setModified(false);
}

void TynxRichEditor::WordCount(TynxWordCount &count) {
  // The same count as over GetText, line by line, without building the whole text.
  const TCodePage cp = ProcessCodePage();
  QTextDocument *doc = FRichEdit->document();
  if (AddKeptCount(doc, count, cp))
    return;
  TynxWordCount whole{};
  AnsiString line;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    const QString text = b.text();
    // A line break counts in no class, so lines can be counted one by one.
    if (CountLineChars(text, whole, cp))
      continue;
    line.clear();
    try {
      AppendQStringToAnsi(line, text, cp);
    } catch (const ECodePageError &) {
      line = QStringToAnsiLossy(text, cp);
    }
    CountChars(line, whole, cp);
  }
  KeepCount(doc, whole, cp);
  count.AnsiChars += whole.AnsiChars;
  count.MultiByteChars += whole.MultiByteChars;
  count.NumChars += whole.NumChars;
  count.OtherChars += whole.OtherChars;
}
