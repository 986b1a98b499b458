#pragma once
#include <QMainWindow>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include "CodePage.h"

class QAction;
class QLabel;
class QMenu;
class QToolBar;
class QToolButton;
class QWidget;
class QEvent;
class QCloseEvent;
class QMimeData;

// The editor's window: menus, tool bar, status bar and the workspace area. It holds no
// document data; every command goes to the global objects.
class TMainForm : public QMainWindow {
  Q_OBJECT
public:
  explicit TMainForm(QWidget *parent = nullptr);
  ~TMainForm() override;

  void UpdateFileCommands();
  void UpdateEditCommands();
  void UpdateCommands();
  void EditorChanged(QObject *sender);
  void WorkSpacesChanged(QObject *sender);
  void ActiveWorkSpaceChanged(QObject *sender);
  void HandleFind(const AnsiString &findText, uint16_t options);
  void HandleReplace(const AnsiString &findText, const AnsiString &replaceText, uint16_t options);

  // Opens each file in a workspace of its own, as File > Open does with the names chosen:
  // a file that cannot be read is reported and the next one follows.
  // codePage: the code page to read them in; empty: each file's own, told from its bytes.
  void OpenFiles(const std::vector<AnsiString> &names, const std::optional<TCodePage> &codePage = std::nullopt);
  // The same once the event loop is running, with the window shown: for the names given on
  // the command line and dropped on the window.
  void OpenFilesLater(const std::vector<AnsiString> &names, const std::optional<TCodePage> &codePage = std::nullopt);
  // The encoding menu of the status bar: reopen or save the active document in another
  // encoding.
  void StatusEncodingClick();
  // Tells where the earlier content of files is kept whose last save was cut short.
  void ReportSaveBackups();

  void menu_newClick();
  void menu_openClick();
  void menu_saveClick();
  void menu_saveasClick();
  void menu_saveallClick();
  void menu_closeClick();
  void menu_closeallClick();
  void menu_exitClick();
  void menu_undoClick();
  void menu_redoClick();
  void menu_cutClick();
  void menu_copyClick();
  void menu_pasteClick();
  void menu_DeleteSelectionClick();
  void menu_DeleteLineClick();
  void menu_selectallClick();
  void menu_findClick();
  void menu_findnextClick();
  void menu_replaceClick();
  void menu_wordcountClick();
  void menu_wrapClick();
  void menu_settingClick();
  void menu_nextworkspaceClick();
  void menu_aboutClick();

  QWidget *pnl_WorkSpace = nullptr;
  QToolBar *ToolBar = nullptr;
  QLabel *StatusText = nullptr; // the status bar's one text
  QToolButton *StatusEncoding = nullptr; // the active document's encoding, on the right

  QMenu *menu_file = nullptr;
  QMenu *menu_edit = nullptr;
  QMenu *menu_del = nullptr;
  QMenu *menu_search = nullptr;
  QMenu *menu_tools = nullptr;
  QMenu *menu_WorkSpace = nullptr;
  QMenu *menu_Help = nullptr;

  QAction *menu_new = nullptr, *menu_open = nullptr, *menu_save = nullptr, *menu_saveas = nullptr,
          *menu_saveall = nullptr, *menu_close = nullptr, *menu_closeall = nullptr, *menu_exit = nullptr;
  QAction *menu_undo = nullptr, *menu_redo = nullptr, *menu_cut = nullptr, *menu_copy = nullptr,
          *menu_paste = nullptr, *menu_DeleteSelection = nullptr, *menu_DeleteLine = nullptr,
          *menu_selectall = nullptr;
  QAction *menu_find = nullptr, *menu_findnext = nullptr, *menu_replace = nullptr;
  QAction *menu_wordcount = nullptr, *menu_wrap = nullptr, *menu_setting = nullptr;
  QAction *menu_nextworkspace = nullptr, *menu_about = nullptr;

  QAction *tb_new = nullptr, *tb_open = nullptr, *tb_save = nullptr, *tb_saveall = nullptr,
          *tb_cut = nullptr, *tb_copy = nullptr, *tb_paste = nullptr, *tb_del = nullptr,
          *tb_find = nullptr;

  AnsiString FLastFindText;
  uint16_t FLastFindOptions = 0;

protected:
  void closeEvent(QCloseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void FormCreate();
  bool FormClose();
  void CreateMenus();
  void CreateToolBar();
  // Runs a command; a failure it does not handle itself is reported, as the toolkit would.
  void Run(const std::function<void()> &command);
  QAction *AddItem(QMenu *menu, const char *name, const QString &caption, const QKeySequence &shortcut,
                   const QString &hint, int picture, void (TMainForm::*handler)());
  QAction *AddButton(const char *name, QAction *item, const QString &hint, int picture,
                     void (TMainForm::*handler)());
  void ShowInfo(const AnsiString &text, int flags);
  void ShowFailure(const AnsiString &text, const std::exception &e, const AnsiString &fileName);
  // Files dropped on any part of the window are opened, also over the text control, which
  // would otherwise insert their names as text.
  bool HandleFileDrop(QEvent *event);
  // Carries out a close held back while work ran, once it has ended.
  void HoldClose();
  void UpdateStatusEncoding();

  int FCommandDepth = 0;          // commands running, nested ones included
  bool FClosingByCommand = false; // the close comes from File > Exit
  bool FAsking = false;           // a close asks about the modified documents now
  QObject *FCloseHeld = nullptr;  // the timer that retries a held close
};

extern TMainForm *MainForm;

// One of the twelve pictures shared by the menu and the tool bar.
QIcon ImageListIcon(int index);
// The program's own picture, for its windows.
QIcon BrindleIcon();
