/*
 * Puts messages, file and font choices, searches and encoding choices to the user and hands the
 * answers back in the program's own string types. File names cross between QString and the file
 * system's bytes, other text between QString and the process code page. The modal dialogs return
 * their result directly. The find and replace dialogs stay open on their own and report later
 * through the stored callbacks, which their Show methods set.
 */
#include "InterActive.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

#include "CommonDialogs.h"
#include "FileIO.h"
#include "GlobalObject.h"
#include "MsgBox.h"
#include "MultiLan.h"

TynxFileFailure FileFailureOf(const std::exception &e, const AnsiString &fileName) {
  // An EFileError carries its own path, which wins over fileName; any other exception supplies
  // just its message as the reason.
  if (const auto *file = dynamic_cast<const EFileError *>(&e))
    return {file->Path(), file->Reason()};
  return {fileName, e.what()};
}

// The backup's name travels in the reason field, so the box ends in a line of the form "target:
// backup". ShowFileMsg decodes reasons from the process code page, hence the conversion here.
void ShowSaveBackup(const AnsiString &target, const AnsiString &backup) {
  // The second line names the copy as the file dialogs would show its name.
  GInterActive->ShowFileMsg(SBackupKept, {target, QStringToAnsiLossy(FileNameToQString(backup), ProcessCodePage())},
                            GetAppTitle(), 64);
}

TynxInterActive::TynxInterActive(QWidget *owner) : FOwner(owner) {
  FSaveDialog = std::make_unique<TSaveDialog>(owner);
  FFontDialog = std::make_unique<TFontDialog>(owner);
  FOpenDialog = std::make_unique<TOpenDialog>(owner);
  FFindDialog = std::make_unique<TFindDialog>(owner);
  FFindDialog->FOnFind = [this] { FindDialogFind(); };
  FReplaceDialog = std::make_unique<TReplaceDialog>(owner);
  FReplaceDialog->FOnFind = [this] { ReplaceDialogFind(); };
  FReplaceDialog->FOnReplace = [this] { ReplaceDialogReplace(); };
}

std::optional<TynxEncodingChoice> TynxInterActive::ChooseEncoding(QWidget *anchor, const TDocEncoding &current,
                                                                  bool canReopen) {
  using TAction = TynxEncodingChoice::TAction;
  QMenu menu(anchor);
  menu.setObjectName(QStringLiteral("EncodingMenu"));
  std::optional<TynxEncodingChoice> chosen;
  // The action and encoding are captured by value because the parameter and loop variable are gone
  // when an item is triggered; chosen outlives the menu's exec and can be captured by reference.
  auto fill = [&](QMenu *sub, TAction action) {
    sub->setObjectName(action == TAction::Reopen ? QStringLiteral("menu_reopenencoding")
                                                 : QStringLiteral("menu_saveencoding"));
    for (const TDocEncoding &e : KnownEncodings()) {
      // Reading decides the mark from the file itself.
      if (action == TAction::Reopen && e.FBom && !IsUtf16(e.FCodePage))
        continue;
      QAction *item = sub->addAction(EncodingName(e));
      item->setCheckable(true);
      // Reopening compares the code page alone, since the marked variants are mostly left out
      // above. For a UTF-8 document with a mark, the plain UTF-8 item is checked under Reopen, but
      // the marked one under Save.
      item->setChecked(action == TAction::Reopen ? e.FCodePage == current.FCodePage : e == current);
      QObject::connect(item, &QAction::triggered, &menu,
                       [&chosen, action, e] { chosen = TynxEncodingChoice{action, e}; });
    }
  };
  QMenu *reopen = menu.addMenu(QObject::tr("Reopen with encoding"));
  fill(reopen, TAction::Reopen);
  reopen->setEnabled(canReopen);
  fill(menu.addMenu(QObject::tr("Save with encoding")), TAction::Save);
  const QPoint at = anchor ? anchor->mapToGlobal(QPoint(0, 0)) : QCursor::pos();
  // Moves the menu up by its own height so that it ends at the anchor's top edge: with the anchor
  // at y 460 and a menu 60 high, it opens at 400. The height is right only once both submenus have
  // been added.
  menu.exec(QPoint(at.x(), at.y() - menu.sizeHint().height()));
  return chosen;
}

// The destructor must be defined where the dialog classes are complete: the header only declares
// them, and unique_ptr needs the full type to delete its object.
TynxInterActive::~TynxInterActive() {
  FReplaceDialog.reset();
  FFindDialog.reset();
  FOpenDialog.reset();
  FFontDialog.reset();
  FSaveDialog.reset();
  FOwner = nullptr;
}

int TynxInterActive::ShowMsg(const AnsiString &text, const AnsiString &caption, int flags) {
  return ShowMessageBox(FOwner, AnsiToQString(text), AnsiToQString(caption), flags);
}

int TynxInterActive::ShowFileMsg(const AnsiString &text, const TynxFileFailure &failure, const AnsiString &caption,
                                 int flags) {
  // The text and the reason are in the process code page, the name in the file system's
  // encoding; they meet only here, as QString.
  const QString name = FileNameToQString(failure.FFileName);
  QString shown = FormatMsgText(text, name);
  const QString reason = AnsiToQString(failure.FReason);
  // With name /tmp/a.txt and reason "Access denied" the added line is "/tmp/a.txt: Access denied".
  // With just one of them it stands alone without the colon, and with neither no line is added.
  if (!name.isEmpty() && !reason.isEmpty())
    shown += QLatin1Char('\n') + name + QLatin1String(": ") + reason;
  else if (!name.isEmpty() || !reason.isEmpty())
    shown += QLatin1Char('\n') + name + reason;
  return ShowMessageBox(FOwner, shown, AnsiToQString(caption), flags);
}

AnsiString TynxInterActive::GetSaveFileName() {
  if (!FSaveDialog->Execute())
    return AnsiString();
  return FileNameFromQString(FSaveDialog->FileName());
}

std::optional<TFont> TynxInterActive::ChooseFont() {
  if (!FFontDialog->Execute())
    return std::nullopt;
  return FFontDialog->Font();
}

std::optional<std::vector<AnsiString>> TynxInterActive::GetOpenFileNames() {
  if (!FOpenDialog->Execute())
    return std::nullopt;
  std::vector<AnsiString> names;
  names.reserve(std::size_t(FOpenDialog->Files().size()));
  for (const QString &f : FOpenDialog->Files())
    names.push_back(FileNameFromQString(f));
  return names;
}

void TynxInterActive::ShowFindDialog(const AnsiString &findText, TynxFindEvent onFind) {
  // Both dialogs search through this one callback, so the latest Show call decides who gets the
  // searches of either dialog, even if it was already open.
  FOnFind = std::move(onFind);
  // An open dialog is only raised: the user may be typing in it.
  if (!FFindDialog->IsOpen())
    FFindDialog->SetFindText(AnsiToQString(findText));
  FFindDialog->Execute();
}

void TynxInterActive::ShowReplaceDialog(const AnsiString &findText, TynxFindEvent onFind,
                                        TynxReplaceEvent onReplace) {
  FOnReplace = std::move(onReplace);
  FOnFind = std::move(onFind);
  if (!FReplaceDialog->IsOpen())
    FReplaceDialog->SetFindText(AnsiToQString(findText));
  FReplaceDialog->Execute();
}

// The dialogs refuse text the code page cannot hold, so these conversions succeed.
void TynxInterActive::FindDialogFind() {
  // The dialog closes before the search runs, so a "not found" box does not appear behind it. Its
  // text and options are read afterwards and must survive the closing.
  FFindDialog->CloseDialog();
  if (FOnFind)
    FOnFind(QStringToAnsi(FFindDialog->FindText()), FFindDialog->Options());
}

// Unlike the find dialog, this one is not closed here, so the user can go on searching or
// replacing.
void TynxInterActive::ReplaceDialogFind() {
  if (FOnFind)
    FOnFind(QStringToAnsi(FReplaceDialog->FindText()), FReplaceDialog->Options());
}

void TynxInterActive::ReplaceDialogReplace() {
  if (FOnReplace)
    FOnReplace(QStringToAnsi(FReplaceDialog->FindText()), QStringToAnsi(FReplaceDialog->ReplaceText()),
               FReplaceDialog->Options());
}
