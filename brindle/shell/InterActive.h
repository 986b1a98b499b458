#pragma once
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "CodePage.h"
#include "Font.h"

class QWidget;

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
  // Empty when cancelled.
  virtual AnsiString GetSaveFileName();
  // Empty when cancelled.
  virtual std::optional<TFont> ChooseFont();
  // Empty when cancelled; names in the process code page.
  virtual std::optional<std::vector<AnsiString>> GetOpenFileNames();
  virtual void ShowFindDialog(const AnsiString &findText, TynxFindEvent onFind);
  virtual void ShowReplaceDialog(const AnsiString &findText, TynxFindEvent onFind, TynxReplaceEvent onReplace);

  void FindDialogFind();
  void ReplaceDialogFind();
  void ReplaceDialogReplace();

  // ... dialog members are private; the helper implementing this class adds them.
};
