#include "RichEditor.h"

#include <QDateTime>
#include <QEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <thread>

#include "CharCount.h"
#include "DocLoad.h"
#include "DocSave.h"
#include "DocSearch.h"
#include "Font.h"
#include "GlobalObject.h"
#include "InterActive.h"
#include "LazyCopy.h"
#include "LongLineLayout.h"
#include "MultiLan.h"
#include "ProgressRunner.h"
#include "TextStore.h"

namespace {

// Stand-ins until this editor runs on its own text control: the control's text
// line by line, as the store holds it.
QString PlainTextOf(const QTextDocument *doc) {
  QString text;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    if (b != doc->begin())
      text += QLatin1Char('\n');
    text += b.text();
  }
  return text;
}

void AssignTo(TTextStore &store, const QTextDocument *doc) { store.Assign(TTextPieces{PlainTextOf(doc)}); }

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

} // namespace

TynxRichEditor::TynxRichEditor(QWidget *parent) {
  // Copies hand the clipboard the selection's text only when it is asked for.
  FRichEdit = new TLazyCopyEdit();
  FRichEdit->setDocument(TLongLineLayout::NewDocument(FRichEdit));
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

// The control keeps a history, but the editor offers one level of undo: an undo
// right after an undo takes the first one back, so Undo and Redo both toggle
// the last change.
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
  // The line and its break; the last line has none, so the selection stops at
  // the end.
  c.setPosition(std::min(start + block.length(), lastPos), QTextCursor::KeepAnchor);
  c.removeSelectedText();
  FRichEdit->setTextCursor(c);
}

void TynxRichEditor::SelectAll() { FRichEdit->selectAll(); }

bool TynxRichEditor::Find(const AnsiString &findText, uint16_t options) {
  if (findText.empty())
    return false;
  const QString needle = ToDocumentText(findText, ProcessCodePage());
  TTextStore store;
  AssignTo(store, FRichEdit->document());
  const int start = FindInDocument(store, needle, (options & frMatchCase) != 0,
                                   FRichEdit->textCursor().selectionEnd());
  if (start < 0)
    return false;
  FRichEdit->setFocus();
  QTextCursor c = FRichEdit->textCursor();
  c.setPosition(start);
  c.setPosition(start + int(needle.size()), QTextCursor::KeepAnchor);
  FRichEdit->setTextCursor(c);
  return true;
}

int TynxRichEditor::Replace(const AnsiString &findText, const AnsiString &replaceText, uint16_t options) {
  const TCodePage cp = ProcessCodePage();
  const bool matchCase = options & frMatchCase;
  const AnsiString sel = GetSelText();
  const bool selIsFind = matchCase ? sel == findText : AsciiUpper(sel) == AsciiUpper(findText);
  if (!selIsFind && !(options & frReplaceAll))
    return 0;
  const QString replacement = ToDocumentText(replaceText, cp);
  QTextCursor c = FRichEdit->textCursor();
  if (!(options & frReplaceAll)) {
    if (replacement.isEmpty())
      c.removeSelectedText();
    else
      c.insertText(replacement);
    FRichEdit->setTextCursor(c);
    return 1;
  }
  // Every occurrence is found first, in long runs, and replaced from the last one back:
  // the result is the loop's, made in one pass and undone as one change.
  QTextDocument *doc = FRichEdit->document();
  TTextStore store;
  AssignTo(store, doc);
  TReplaceAllJob job(store, ToDocumentText(findText, cp), replacement, matchCase, c.selectionStart(), c.selectionEnd(),
                     selIsFind);
  std::atomic<bool> finished{false};
  std::exception_ptr stepError;
  const QString name = DisplayName(GetFileName());
  try {
    // Most replacements end within one slice; only longer ones need the
    // progress dialog.
    TProgress first;
    if (job.Step(40, first))
      finished = true;
    else
      RunWithProgress(
          FRichEdit->window(), name.isEmpty() ? QObject::tr("Replacing") : QObject::tr("Replacing in %1").arg(name),
          [&](TProgress &progress) {
            // The work is the window's thread's: the document may change only there.
            while (!finished.load()) {
              if (progress.IsCancelled())
                throw ECancelled(GetFileName());
              std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
          },
          [&](TProgress &progress) {
            if (finished.load() || stepError || progress.IsCancelled())
              return;
            try {
              if (job.Step(30, progress))
                finished = true;
            } catch (...) {
              stepError = std::current_exception();
              progress.Cancel();
            }
          });
  } catch (...) {
    FRichEdit->setTextCursor(c);
    if (stepError)
      std::rethrow_exception(stepError);
    throw;
  }
  if (job.Count() > 0) {
    QTextCursor edit(doc);
    edit.setPosition(job.SpanStart());
    edit.setPosition(job.SpanStart() + job.SpanLength(), QTextCursor::KeepAnchor);
    edit.insertText(JoinPieces(job.Result()));
  }
  if (job.Caret() >= 0) {
    if (job.Count() > (selIsFind ? 1 : 0)) // the loop's Find gives the control the focus
      FRichEdit->setFocus();
    c.setPosition(job.Caret());
    FRichEdit->setTextCursor(c);
    FRichEdit->ensureCursorVisible();
  }
  return job.Count();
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

void TynxRichEditor::LoadFromFile(const AnsiString &fileName) {
  TFileStamp stamp;
  const TTextPieces text = LoadDocument(FRichEdit->window(), fileName, ProcessCodePage(), stamp);
  FRichEdit->setPlainText(JoinPieces(text));
  FStamp = stamp;
  FStampFile = fileName;
  // An in-place save that was cut short left the file's earlier content in a copy.
  if (const auto backup = FindSaveBackup(fileName); backup && GInterActive)
    ShowSaveBackup(fileName, *backup);
}

void TynxRichEditor::ConfirmOverwrite(const AnsiString &fileName, const TFileStamp &now) {
  // A file that is gone has nothing to lose; it is written anew.
  if (fileName != FStampFile || now == FStamp || now.Empty() || !GInterActive)
    return;
  const AnsiString what =
      QStringLiteral("it is now %L1 bytes, last changed %2")
                .arg(now.FSize)
                .arg(QDateTime::fromMSecsSinceEpoch(now.FMtimeSec * 1000 + now.FMtimeNsec / 1000000)
                         .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                .toStdString();
  switch (GInterActive->ShowFileMsg(SFileChanged, {fileName, what}, GetAppTitle(), 35)) {
  case 6:
    return;
  case 7:
    throw ESkipped(fileName);
  default:
    throw ECancelled(fileName);
  }
}

AnsiString TynxRichEditor::GetText() {
  return DocumentText(TTextPieces{PlainTextOf(FRichEdit->document())}, ProcessCodePage());
}

void TynxRichEditor::SaveToFile(const AnsiString &fileName) {
  const TFileStamp before = StampOf(fileName);
  ConfirmOverwrite(fileName, before);
  // Nothing may change the text while the save's threads read it; the window still paints.
  const bool wasReadOnly = FRichEdit->isReadOnly();
  FRichEdit->setReadOnly(true);
  const std::shared_ptr<void> restore(nullptr, [this, wasReadOnly](void *) {
    if (FRichEdit)
      FRichEdit->setReadOnly(wasReadOnly);
  });
  try {
    FStamp = SaveDocument(FRichEdit->window(), TTextPieces{PlainTextOf(FRichEdit->document())}, fileName, ProcessCodePage());
  } catch (...) {
    // A failed rewrite in place puts the old text back, but the file is no longer as it
    // was read: what is there now is this editor's doing, not another program's. A file
    // another program had changed stays changed, and the next save asks again.
    if (fileName == FStampFile && before == FStamp)
      FStamp = StampOf(fileName);
    throw;
  }
  FStampFile = fileName;
  FRichEdit->document()->setModified(false);
}

void TynxRichEditor::WordCount(TynxWordCount &count) {
  // The same count as over GetText, kept per run of lines between counts.
  TTextStore store;
  AssignTo(store, FRichEdit->document());
  TCharCountCache(store).Count(count, ProcessCodePage());
}
