#pragma once
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <cstdint>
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

// The one place that shows message boxes and owns the common dialogs.
// Every operation is virtual so that tests can answer what a person would click.
class TynxInterActive {
public:
  explicit TynxInterActive(QWidget *owner);
  virtual ~TynxInterActive();

  // flags: 0, 16, 35, 64; result: 1 OK, 2 cancel, 6 yes, 7 no
  virtual int ShowMsg(const AnsiString &text, const AnsiString &caption, int flags);
  // Empty when cancelled. Throws ECodePageError for a name the code page cannot hold.
  virtual AnsiString GetSaveFileName();
  // Empty when cancelled.
  virtual std::optional<TFont> ChooseFont();
  // Empty when cancelled; names in the process code page (ECodePageError as above).
  virtual std::optional<std::vector<AnsiString>> GetOpenFileNames();
  virtual void ShowFindDialog(const AnsiString &findText, TynxFindEvent onFind);
  virtual void ShowReplaceDialog(const AnsiString &findText, TynxFindEvent onFind, TynxReplaceEvent onReplace);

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
