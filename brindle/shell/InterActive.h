#pragma once
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "CodePage.h"
#include "Font.h"

class TSaveDialog;
class TFontDialog;
class TOpenDialog;
class TFindDialog;
class TReplaceDialog;

// Bound callbacks of the modeless find and replace dialogs; empty means unset.
using TynxFindEvent = std::function<void(const AnsiString &findText, uint16_t options)>;
using TynxReplaceEvent =
    std::function<void(const AnsiString &findText, const AnsiString &replaceText, uint16_t options)>;

// What a failed read or write names: the file (its bytes as the file system holds them;
// empty when the failure does not say) and the system's reason (in the process code page).
struct TynxFileFailure {
  AnsiString FFileName;
  AnsiString FReason;
};

// The file and reason of a failure caught while reading or writing a file; a failure that
// names no file of its own takes fileName.
TynxFileFailure FileFailureOf(const std::exception &e, const AnsiString &fileName);

// Tells the person where the earlier content of target is kept, in backup, after a save
// of it was cut short.
void ShowSaveBackup(const AnsiString &target, const AnsiString &backup);

// What the person picked in the encoding menu of the status bar.
struct TynxEncodingChoice {
  enum class TAction { Reopen, Save };
  TAction FAction = TAction::Save;
  TDocEncoding FEncoding;
};

// The one place that shows message boxes and owns the common dialogs.
// Every operation is virtual so that tests can answer what a person would click.
class TynxInterActive {
public:
  explicit TynxInterActive(QWidget *owner);
  virtual ~TynxInterActive();

  // flags: 0, 16, 35, 64; result: 1 OK, 2 cancel, 6 yes, 7 no
  virtual int ShowMsg(const AnsiString &text, const AnsiString &caption, int flags);
  // A failure with a file: the message text (its %s, if it has one, takes the file name),
  // and on a line of its own below it the file's name and the system's reason. The text is
  // in the process code page; the name is shown as the file dialogs show names.
  virtual int ShowFileMsg(const AnsiString &text, const TynxFileFailure &failure, const AnsiString &caption,
                          int flags);
  // Empty when cancelled; the file system's bytes of the name chosen.
  virtual AnsiString GetSaveFileName();
  // Empty when cancelled.
  virtual std::optional<TFont> ChooseFont();
  // Empty when cancelled; the file system's bytes of each name chosen.
  virtual std::optional<std::vector<AnsiString>> GetOpenFileNames();
  virtual void ShowFindDialog(const AnsiString &findText, TynxFindEvent onFind);
  virtual void ShowReplaceDialog(const AnsiString &findText, TynxFindEvent onFind, TynxReplaceEvent onReplace);
  // The encoding menu, popped up over anchor: "Reopen with encoding" (offered when
  // canReopen) and "Save with encoding", each with the encodings known; current is
  // checked. Empty when the person picked nothing.
  virtual std::optional<TynxEncodingChoice> ChooseEncoding(QWidget *anchor, const TDocEncoding &current,
                                                           bool canReopen);

  void FindDialogFind();
  void ReplaceDialogFind();
  void ReplaceDialogReplace();

private:
  QPointer<QWidget> FOwner; // the main window may go first; a box then has no owner
  std::unique_ptr<TSaveDialog> FSaveDialog;
  std::unique_ptr<TFontDialog> FFontDialog;
  std::unique_ptr<TOpenDialog> FOpenDialog;
  std::unique_ptr<TFindDialog> FFindDialog;
  std::unique_ptr<TReplaceDialog> FReplaceDialog;
  TynxFindEvent FOnFind;
  TynxReplaceEvent FOnReplace;
};
