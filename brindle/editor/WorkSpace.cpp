/*
 * Carries out document commands by passing them to an editor that the workspace owns, and adds the
 * steps that take more than one call: refreshing the caption after a save, putting the encoding
 * back when a save fails, and asking before a close. Init has to run before the other calls, since
 * they use FEditor without a check. Once TryClose has returned true the editor is gone and the
 * workspace can only be destroyed. The tabbed kind puts the editor on a page of a QTabWidget and
 * takes that page away with itself.
 */
#include "WorkSpace.h"

#include <QSignalBlocker>
#include <QTabWidget>

#include "Editor.h"
#include "EditorCtor.h"
#include "GlobalObject.h"
#include "InterActive.h"
#include "MultiLan.h"
#include "ProgressRunner.h"

TynxWorkSpace::~TynxWorkSpace() = default;

void TynxWorkSpace::Init(QWidget *parent, int index, const AnsiString &fileName) {
  GEditorCtor->NewEditor(FEditor, parent);
  // An empty name leaves the new editor with no file opened.
  if (!fileName.empty())
    FEditor->OpenFile(fileName);
  FIndex = index;
}

AnsiString TynxWorkSpace::GetFileName() { return FEditor->GetFileName(); }
bool TynxWorkSpace::IsSaved() { return FEditor->IsSaved(); }

bool TynxWorkSpace::Save() {
  const bool done = FEditor->Save();
  UpdateCaption();
  return done;
}

bool TynxWorkSpace::SaveAs() {
  const bool done = FEditor->SaveAs();
  UpdateCaption();
  return done;
}

AnsiString TynxWorkSpace::GetSelText() { return FEditor->GetSelText(); }
void TynxWorkSpace::SetFont(const TFont &font) { FEditor->SetFont(font); }
void TynxWorkSpace::Undo() { FEditor->Undo(); }
bool TynxWorkSpace::CanUndo() { return FEditor->CanUndo(); }
void TynxWorkSpace::Redo() { FEditor->Redo(); }
bool TynxWorkSpace::CanRedo() { return FEditor->CanRedo(); }
void TynxWorkSpace::Cut() { FEditor->Cut(); }
bool TynxWorkSpace::CanCut() { return FEditor->CanCut(); }
void TynxWorkSpace::Copy() { FEditor->Copy(); }
bool TynxWorkSpace::CanCopy() { return FEditor->CanCopy(); }
void TynxWorkSpace::Paste() { FEditor->Paste(); }
bool TynxWorkSpace::CanPaste() { return FEditor->CanPaste(); }
void TynxWorkSpace::DeleteSelection() { FEditor->DeleteSelection(); }
bool TynxWorkSpace::CanDeleteSelection() { return FEditor->CanDeleteSelection(); }
void TynxWorkSpace::DeleteLine() { FEditor->DeleteLine(); }
void TynxWorkSpace::SelectAll() { FEditor->SelectAll(); }
bool TynxWorkSpace::Find(const AnsiString &findText, uint16_t options) { return FEditor->Find(findText, options); }
int TynxWorkSpace::Replace(const AnsiString &findText, const AnsiString &replaceText, uint16_t options) {
  return FEditor->Replace(findText, replaceText, options);
}
void TynxWorkSpace::WordCount(TynxWordCount &count) { FEditor->WordCount(count); }

TDocEncoding TynxWorkSpace::GetEncoding() { return FEditor->GetEncoding(); }

bool TynxWorkSpace::CanReopen() { return !FEditor->GetFileName().empty() && FEditor->IsSaved(); }

void TynxWorkSpace::ReopenWithEncoding(TCodePage cp) {
  if (CanReopen())
    FEditor->Reopen(cp);
}

bool TynxWorkSpace::SaveWithEncoding(const TDocEncoding &encoding) {
  const TDocEncoding old = FEditor->GetEncoding();
  // Save takes no encoding, so the new one has to be in the editor before the call. Failure comes
  // back either as false or as an exception, and both paths put the old encoding back.
  FEditor->SetEncoding(encoding);
  bool done = false;
  try {
    done = Save();
  } catch (...) {
    FEditor->SetEncoding(old);
    throw;
  }
  if (!done)
    FEditor->SetEncoding(old);
  return done;
}
bool TynxWorkSpace::GetWordWrap() { return FEditor->GetWordWrap(); }
void TynxWorkSpace::SetWordWrap(bool wrap) { FEditor->SetWordWrap(wrap); }

bool TynxWorkSpace::TryClose() {
  if (!FEditor->IsSaved()) {
    // Answer 6 saves and then closes, 7 closes without saving, and any other answer keeps the
    // document open.
    switch (GInterActive->ShowMsg(SSaveChanges, GetAppTitle(), 35)) {
    case 6:
      try {
        if (!FEditor->Save())
          return false;
      } catch (const ECancelled &) {
        // A cancelled save keeps the document open without the failure message that other
        // exceptions get.
        return false;
      } catch (const std::exception &e) {
        // A failure that names no file was met writing the document's own name.
        GInterActive->ShowFileMsg(SSaveFailed, FileFailureOf(e, FEditor->GetFileName()), GetAppTitle(), 16);
        return false;
      }
      break;
    case 7:
      break;
    default:
      return false;
    }
  }
  // From here on the forwarding methods have no editor to call, so a caller that gets true must
  // drop the workspace, as CloseWorkSpace does.
  FEditor.reset();
  return true;
}

namespace {

AnsiString BaseNameOf(const AnsiString &fileName) {
  const auto slash = fileName.rfind('/');
  return slash == AnsiString::npos ? fileName : fileName.substr(slash + 1);
}

} // namespace

AnsiString TabCaptionOf(const AnsiString &fileName) {
  if (fileName.empty())
    return SNoTitle;
  // A character cut in two would show as a replacement mark: the cut counts characters in
  // the code page the name is shown in.
  const AnsiString name = BaseNameOf(fileName);
  return CutChars(name, 10, FileNameCodePage(name));
}

TynxTabWorkSpace::TynxTabWorkSpace(QTabWidget *pageControl, int index, const AnsiString &fileName)
    : FPageControl(pageControl), FTabSheet(new TynxTabSheet) {
  FTabSheet->FTag = index;
  // Adding a page to an empty QTabWidget emits currentChanged, so the tag is set before this call
  // for handlers that read it.
  FPageControl->addTab(FTabSheet, QString());
  SetTabCaption(fileName);
  // The destructor does not run for an object whose constructor throws, so the handler does the
  // same clean-up itself: editor first, then the page.
  try {
    Init(FTabSheet, index, fileName);
  } catch (...) {
    // The half-made workspace goes again, its tab with it.
    FEditor.reset();
    const QSignalBlocker quiet(FPageControl);
    delete FTabSheet;
    throw;
  }
}

TynxTabWorkSpace::~TynxTabWorkSpace() {
  // After a successful TryClose the editor is already gone and this does nothing.
  FEditor.reset(); // the editor's control lives on the page
  // Removing a page is the program's doing, never the user picking a tab.
  const QSignalBlocker quiet(FPageControl);
  delete FTabSheet;
}

void TynxTabWorkSpace::UpdateCaption() { SetTabCaption(FEditor->GetFileName()); }

// The code page comes from the whole base name, as in TabCaptionOf, not from the shortened
// caption, so that the text is cut and decoded by the same rule.
void TynxTabWorkSpace::SetTabCaption(const AnsiString &fileName) {
  // The untitled text is a message text; a name is shown as the file dialogs show names.
  const QString caption =
      fileName.empty() ? AnsiToQString(TabCaptionOf(fileName))
                       : FileNameToDisplay(TabCaptionOf(fileName), FileNameCodePage(BaseNameOf(fileName)));
  const int i = GetPageIndex();
  FPageControl->setTabText(i, caption);
  FPageControl->setTabToolTip(i, FileNameToDisplay(fileName));
}

// Looked up on each call, because a page's position shifts when a tab before it goes, while the
// slot number in FTag stays.
int TynxTabWorkSpace::GetPageIndex() const { return FPageControl->indexOf(FTabSheet); }
