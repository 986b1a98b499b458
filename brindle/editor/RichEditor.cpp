#include "RichEditor.h"

#include <QDateTime>
#include <QEvent>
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
#include "FileText.h"
#include "Font.h"
#include "GlobalObject.h"
#include "InterActive.h"
#include "MultiLan.h"
#include "ProgressRunner.h"
#include "Recovery.h"
#include "TextView.h"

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

// A text longer than the control makes into one string (TTextView::MaxStringUnits):
// what would need it whole is refused, saying why.
std::string TooLongMessage(const char *what, TTextPos length) {
  return QStringLiteral("%1 is %L2 characters long; this editor takes at most %L3 characters as one piece "
                        "of text. Nothing was done.")
      .arg(QLatin1String(what))
      .arg(length)
      .arg(TTextView::MaxStringUnits)
      .toStdString();
}

} // namespace

TynxRichEditor::TynxRichEditor(QWidget *parent) {
  FRichEdit = new TTextView();
  FCounts = std::make_unique<TCharCountCache>(FRichEdit->Store());
  QObject::connect(FRichEdit, &TTextView::contentsChange, FRichEdit,
                   [this](TTextPos from, TTextPos removed, TTextPos added, TTextPos linesBefore) {
                     ++FRevision;
                     FCounts->Changed(from, removed, added, linesBefore);
                   });
  FRichEdit->FOnSelectionTooLong = [this] {
    if (GInterActive)
      GInterActive->ShowMsg(TooLongMessage("The selection", FRichEdit->selectionEnd() - FRichEdit->selectionStart()),
                            GetAppTitle(), 16);
  };
  if (GRecovery)
    GRecovery->Attach(FRichEdit);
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
  FRichEdit->setWordWrap(false);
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

TTextView *TynxRichEditor::Control() const { return FRichEdit.data(); }

bool TynxRichEditor::IsSaved() { return !FRichEdit->isModified(); }

AnsiString TynxRichEditor::GetSelText() {
  if (!FRichEdit->SelectionFitsString())
    throw ETextTooLong(TooLongMessage("The selection", FRichEdit->selectionEnd() - FRichEdit->selectionStart()));
  QString sel = FRichEdit->selectedText();
  sel.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  return QStringToAnsiLossy(sel, ProcessCodePage());
}

void TynxRichEditor::SetFont(const TFont &font) {
  FRichEdit->setFont(font.ToQFont());
  QPalette pal = FRichEdit->palette();
  pal.setColor(QPalette::Text, font.ToQColor());
  FRichEdit->setPalette(pal);
}

// One level of undo: an undo right after an undo takes the first one back, so
// Undo and Redo both toggle the last change.
void TynxRichEditor::Undo() {
  FRichEdit->undo();
  FRichEdit->ensureCursorVisible();
}

bool TynxRichEditor::CanUndo() { return FRichEdit->isUndoAvailable(); }

void TynxRichEditor::Redo() { Undo(); }

bool TynxRichEditor::CanRedo() { return CanUndo(); }

void TynxRichEditor::Cut() { FRichEdit->cut(); }

bool TynxRichEditor::CanCut() { return FRichEdit->hasSelection(); }

void TynxRichEditor::Copy() { FRichEdit->copy(); }

bool TynxRichEditor::CanCopy() { return FRichEdit->hasSelection(); }

void TynxRichEditor::Paste() { FRichEdit->paste(); }

bool TynxRichEditor::CanPaste() { return true; }

void TynxRichEditor::DeleteSelection() { FRichEdit->removeSelectedText(); }

bool TynxRichEditor::CanDeleteSelection() { return FRichEdit->hasSelection(); }

void TynxRichEditor::DeleteLine() {
  const TTextStore &store = FRichEdit->Store();
  const TTextPos line = store.LineOf(FRichEdit->selectionEnd());
  const TTextPos start = store.LineStart(line);
  // The line and its break; the last line has none, so the selection stops at
  // the end.
  FRichEdit->setSelection(start, std::min(start + store.LineLength(line) + 1, store.Length()));
  FRichEdit->removeSelectedText();
}

void TynxRichEditor::SelectAll() { FRichEdit->selectAll(); }

void TynxRichEditor::WaitWholeText() {
  if (TFileTextFeed *feed = TFileTextFeed::Of(FRichEdit))
    feed->WaitComplete();
}

bool TynxRichEditor::Find(const AnsiString &findText, uint16_t options) {
  if (findText.empty())
    return false;
  WaitWholeText();
  const QString needle = ToDocumentText(findText, ProcessCodePage());
  const TTextPos start = FindInDocument(FRichEdit->Store(), needle, (options & frMatchCase) != 0, FRichEdit->selectionEnd());
  if (start < 0)
    return false;
  FRichEdit->setFocus();
  FRichEdit->setSelection(start, start + needle.size());
  FRichEdit->ensureCursorVisible();
  return true;
}

int TynxRichEditor::Replace(const AnsiString &findText, const AnsiString &replaceText, uint16_t options) {
  const TCodePage cp = ProcessCodePage();
  const bool matchCase = options & frMatchCase;
  // A selection too long to be made into one string is no find text.
  const AnsiString sel = FRichEdit->SelectionFitsString() ? GetSelText() : AnsiString();
  const bool selIsFind = FRichEdit->SelectionFitsString() &&
                         (matchCase ? sel == findText : AsciiUpper(sel) == AsciiUpper(findText));
  if (!selIsFind && !(options & frReplaceAll))
    return 0;
  const QString replacement = ToDocumentText(replaceText, cp);
  if (options & frReplaceAll)
    WaitWholeText();
  if (!(options & frReplaceAll)) {
    FRichEdit->replace(FRichEdit->selectionStart(), FRichEdit->selectionEnd() - FRichEdit->selectionStart(),
                       replacement.isEmpty() ? TTextPieces{} : TTextPieces{replacement});
    return 1;
  }
  // Every occurrence is found first, in long runs, and the new text of the span
  // they cover is built beside the old one: the result is the loop's, made in
  // one pass, put in as one change, and nothing changes until it is complete.
  TReplaceAllJob job(FRichEdit->Store(), ToDocumentText(findText, cp), replacement, matchCase,
                     FRichEdit->selectionStart(), FRichEdit->selectionEnd(), selIsFind);
  const bool wasReadOnly = FRichEdit->isReadOnly();
  FRichEdit->setReadOnly(true);
  const std::shared_ptr<void> restore(nullptr, [this, wasReadOnly](void *) {
    if (FRichEdit)
      FRichEdit->setReadOnly(wasReadOnly);
  });
  std::atomic<bool> finished{false};
  std::exception_ptr stepError;
  const QString name = DisplayName(GetFileName());
  // Most replacements end within one slice; only longer ones need the progress
  // dialog.
  TProgress first;
  if (job.Step(QuickWorkMs(40), first))
    finished = true;
  else
    RunWithProgress(
        FRichEdit->window(), name.isEmpty() ? QObject::tr("Replacing") : QObject::tr("Replacing in %1").arg(name),
        [&](TProgress &progress) {
          // The work is the window's thread's: the text is read only there.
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
  if (stepError)
    std::rethrow_exception(stepError);
  if (job.Count() == 0)
    return 0;
  FRichEdit->replace(job.SpanStart(), job.SpanLength(), job.Result());
  if (job.Count() > (selIsFind ? 1 : 0)) // the loop's Find gives the control the focus
    FRichEdit->setFocus();
  FRichEdit->setCaret(job.Caret());
  FRichEdit->ensureCursorVisible();
  return job.Count();
}

bool TynxRichEditor::GetWordWrap() { return FRichEdit->wordWrap(); }

void TynxRichEditor::SetWordWrap(bool wrap) { FRichEdit->setWordWrap(wrap); }

void TynxRichEditor::RichEditKeyUp(QObject *sender) { NotifyChange(sender); }

void TynxRichEditor::RichEditMouseUp(QObject *sender) { NotifyChange(sender); }

void TynxRichEditor::LoadFromFile(const AnsiString &fileName) {
  TFileStamp stamp;
  std::vector<TCharCountCache::TRun> counts;
  TDocEncoding encoding;
  int64_t cutAt = -1;
  std::shared_ptr<TFileTextSource> inFile;
  const TTextPieces text =
      LoadDocument(FRichEdit->window(), fileName, FOpenCodePage, encoding, stamp, &counts, &cutAt, &inFile);
  if (TFileTextFeed *old = TFileTextFeed::Of(FRichEdit)) {
    FRichEdit->FBeforeTextEnd = nullptr;
    delete old;
  }
  FRichEdit->SetPieces(text);
  FCountedInFile = false;
  if (inFile) {
    auto *feed = new TFileTextFeed(FRichEdit, inFile, qint64(text.size()), fileName);
    feed->FOnFailed = [fileName](const QString &why) {
      if (GInterActive)
        GInterActive->ShowFileMsg(SFileCut,
                                  {fileName, QStringLiteral("it could not be read to its end (%1); the text shows what "
                                                            "was read before")
                                                 .arg(why)
                                                 .toStdString()},
                                  GetAppTitle(), 64);
    };
    // A log another program adds to: the new text is offered, and once it is in, the
    // file's stamp with it is the one a save compares with.
    feed->WatchGrowth(stamp, encoding.FCodePage);
    feed->FOnGrown = [this, fileName](const TFileStamp &grown) {
      if (FStampFile == fileName)
        FStamp = grown;
    };
  }
  FEncoding = encoding;
  FCounts->Counted(0, counts, CountingCodePage(encoding.FCodePage));
  FStamp = stamp;
  FStampFile = fileName;
  if (TDocJournal *journal = TDocJournal::Of(FRichEdit)) {
    const TFileTextFeed *feed = TFileTextFeed::Of(FRichEdit);
    journal->Rebase(fileName, stamp, FEncoding.FCodePage, feed ? feed->Source() : nullptr);
  }
  if (cutAt >= 0 && GInterActive) {
    const QString why = stamp.FSize > 0 ? QStringLiteral("it grew while it was read; the %L1 bytes it had when "
                                                         "opened were read")
                                        : QStringLiteral("its size is not known and it has more than %L1 bytes, "
                                                         "the most this editor reads of such a file");
    GInterActive->ShowFileMsg(SFileCut, {fileName, why.arg(cutAt).toStdString()}, GetAppTitle(), 64);
  }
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
  WaitWholeText();
  if (FRichEdit->Store().Length() > TTextView::MaxStringUnits)
    throw ETextTooLong(TooLongMessage("The text", FRichEdit->Store().Length()));
  return DocumentText(FRichEdit->Store().Take(), ProcessCodePage());
}

void TynxRichEditor::SaveToFile(const AnsiString &fileName) {
  WaitWholeText();
  const TFileStamp before = StampOf(fileName);
  ConfirmOverwrite(fileName, before);
  // The save's threads read a snapshot; the text may change meanwhile, and a text that
  // did stays modified.
  const quint64 revision = FRevision;
  try {
    FStamp = SaveDocument(FRichEdit->window(), FRichEdit->Store().Take(), fileName, FEncoding);
  } catch (...) {
    // A failed rewrite in place puts the old text back, but the file is no longer as it
    // was read: what is there now is this editor's doing, not another program's. A file
    // another program had changed stays changed, and the next save asks again.
    if (fileName == FStampFile && before == FStamp)
      FStamp = StampOf(fileName);
    throw;
  }
  FStampFile = fileName;
  // The file is now what this editor wrote: another program's additions are asked about at
  // the next save, no longer offered.
  if (TFileTextFeed *feed = TFileTextFeed::Of(FRichEdit))
    feed->StopWatching();
  if (FRevision == revision)
    FRichEdit->setModified(false);
  if (TDocJournal *journal = TDocJournal::Of(FRichEdit))
    journal->Rebase(fileName, FStamp, FEncoding.FCodePage);
}

void TynxRichEditor::WordCount(TynxWordCount &count) {
  // The same count as over GetText, kept per run of lines between counts.
  // In the document's own code page.
  const TCodePage cp = CountingCodePage(FEncoding.FCodePage);
  if (TFileTextFeed::Of(FRichEdit) && !FCountedInFile) {
    // A text that stays in its file was not counted as it was read: the first count
    // reads it all, on a worker, and edits after it recount only their lines.
    WaitWholeText();
    const TTextPieces text = FRichEdit->Store().Take();
    std::vector<TCharCountCache::TRun> runs;
    RunWithProgress(FRichEdit->window(), QObject::tr("Counting %1").arg(DisplayName(GetFileName())),
                    [&](TProgress &progress) { runs = CountRuns(text, cp, progress, GetFileName()); });
    FCounts->Counted(0, runs, cp);
    FCountedInFile = true;
  }
  FCounts->Count(count, cp);
}
