#include "UMainForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QWindow>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTimer>
#include <exception>
#include <memory>

#include "DocSearch.h"
#include "EditorCtor.h"
#include "EditorEvent.h"
#include "FileIO.h"
#include "Font.h"
#include "GlobalObject.h"
#include "ProgressRunner.h"
#include "InterActive.h"
#include "MsgBox.h"
#include "MultiLan.h"
#include "SettingMgr.h"
#include "WorkSpace.h"
#include "WorkSpaceEvent.h"
#include "WorkSpaceMgr.h"

TMainForm *MainForm = nullptr;

static void LoadImageResources() {
  // The pictures live in a static library, whose resources register only when asked.
  Q_INIT_RESOURCE(brindle);
}

QIcon ImageListIcon(int index) {
  LoadImageResources();
  struct TImage {
    const char *FTheme;
    const char *FFile;
  };
  static constexpr TImage images[] = {
      {"document-new", "new"},   {"document-open", "open"},   {"document-save", "save"},
      {"document-save-all", "saveall"}, {"edit-undo", "undo"}, {"edit-redo", "redo"},
      {"edit-cut", "cut"},       {"edit-copy", "copy"},       {"edit-paste", "paste"},
      {"edit-delete", "delete"}, {"edit-find", "find"},       {"edit-find-replace", "replace"},
  };
  if (index < 0 || index >= int(std::size(images)))
    return {};
  const QIcon own(QStringLiteral(":/images/%1.svg").arg(QLatin1String(images[index].FFile)));
  return QIcon::fromTheme(QLatin1String(images[index].FTheme), own);
}

QIcon BrindleIcon() {
  LoadImageResources();
  return QIcon(QStringLiteral(":/images/brindle.svg"));
}

TMainForm::TMainForm(QWidget *parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QStringLiteral("Orvel Brindlepad 5"));
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(12);
  setFont(f);
  move(220, 168);
  resize(696, 480);

  CreateMenus();
  CreateToolBar();

  pnl_WorkSpace = new QWidget(this);
  pnl_WorkSpace->setObjectName(QStringLiteral("pnl_WorkSpace"));
  setCentralWidget(pnl_WorkSpace);

  auto *bar = new QStatusBar(this);
  bar->setObjectName(QStringLiteral("StatusBar"));
  bar->setSizeGripEnabled(true);
  // A label keeps its text; a status message would be cleared by menu hovering.
  StatusText = new QLabel(bar);
  StatusText->setObjectName(QStringLiteral("StatusText"));
  bar->addWidget(StatusText, 1);
  StatusEncoding = new QToolButton(bar);
  StatusEncoding->setObjectName(QStringLiteral("StatusEncoding"));
  StatusEncoding->setAutoRaise(true);
  StatusEncoding->setToolTip(tr("Encoding of the document: click to reopen or save it in another"));
  StatusEncoding->setVisible(false);
  connect(StatusEncoding, &QToolButton::clicked, this, [this] { Run([this] { StatusEncodingClick(); }); });
  bar->addPermanentWidget(StatusEncoding);
  setStatusBar(bar);

  setAcceptDrops(true);
  qApp->installEventFilter(this);
  FormCreate();
}

TMainForm::~TMainForm() {
  qApp->removeEventFilter(this);
  if (MainForm == this)
    MainForm = nullptr;
}

QAction *TMainForm::AddItem(QMenu *menu, const char *name, const QString &caption, const QKeySequence &shortcut,
                            const QString &hint, int picture, void (TMainForm::*handler)()) {
  auto *a = new QAction(caption, this);
  a->setObjectName(QLatin1String(name));
  a->setShortcut(shortcut);
  a->setToolTip(hint.isEmpty() ? QString(caption).remove(QLatin1Char('&')) : hint);
  a->setStatusTip(QString()); // hints are shown only as tool button tooltips
  if (picture >= 0)
    a->setIcon(ImageListIcon(picture));
  if (handler)
    connect(a, &QAction::triggered, this, [this, handler] { Run([this, handler] { (this->*handler)(); }); });
  menu->addAction(a);
  return a;
}

void TMainForm::CreateMenus() {
  QMenuBar *mb = menuBar();
  mb->setObjectName(QStringLiteral("MainMenu"));
  auto addMenu = [&](QMenu *parent, const char *name, const QString &caption) {
    QMenu *m = parent ? parent->addMenu(caption) : mb->addMenu(caption);
    m->setObjectName(QLatin1String(name));
    m->menuAction()->setObjectName(QLatin1String(name));
    return m;
  };
  auto separator = [](QMenu *m, const char *name) { m->addSeparator()->setObjectName(QLatin1String(name)); };
  const QKeySequence none;

  menu_file = addMenu(nullptr, "menu_file", QStringLiteral("&File"));
  menu_new = AddItem(menu_file, "menu_new", QStringLiteral("&New"), QKeySequence(Qt::CTRL | Qt::Key_N),
                     QStringLiteral("New (Ctrl+N)"), 0, &TMainForm::menu_newClick);
  menu_open = AddItem(menu_file, "menu_open", QStringLiteral("&Open"), QKeySequence(Qt::CTRL | Qt::Key_O),
                      QStringLiteral("Open (Ctrl+O)"), 1, &TMainForm::menu_openClick);
  separator(menu_file, "menu_line0");
  menu_save = AddItem(menu_file, "menu_save", QStringLiteral("&Save"), QKeySequence(Qt::CTRL | Qt::Key_S),
                      QStringLiteral("Save (Ctrl+S)"), 2, &TMainForm::menu_saveClick);
  menu_saveas = AddItem(menu_file, "menu_saveas", QStringLiteral("Save &As..."), none, QStringLiteral("Save As"),
                        -1, &TMainForm::menu_saveasClick);
  menu_saveall = AddItem(menu_file, "menu_saveall", QStringLiteral("Save A&ll"),
                         QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_S), QStringLiteral("Save All"), 3,
                         &TMainForm::menu_saveallClick);
  separator(menu_file, "menu_line1");
  menu_close = AddItem(menu_file, "menu_close", QStringLiteral("&Close"), none, {}, -1, &TMainForm::menu_closeClick);
  menu_closeall = AddItem(menu_file, "menu_closeall", QStringLiteral("Clos&e All"), none, {}, -1,
                          &TMainForm::menu_closeallClick);
  separator(menu_file, "menu_line2");
  menu_exit = AddItem(menu_file, "menu_exit", QStringLiteral("E&xit"), none, {}, -1, &TMainForm::menu_exitClick);

  menu_edit = addMenu(nullptr, "menu_edit", QStringLiteral("&Edit"));
  menu_undo = AddItem(menu_edit, "menu_undo", QStringLiteral("&Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z),
                      QStringLiteral("Undo"), 4, &TMainForm::menu_undoClick);
  menu_redo = AddItem(menu_edit, "menu_redo", QStringLiteral("&Redo"), QKeySequence(Qt::CTRL | Qt::Key_Y), {}, 5,
                      &TMainForm::menu_redoClick);
  separator(menu_edit, "menu_line3");
  menu_cut = AddItem(menu_edit, "menu_cut", QStringLiteral("Cu&t"), none, QStringLiteral("Cut (Ctrl+X)"), 6,
                     &TMainForm::menu_cutClick);
  menu_copy = AddItem(menu_edit, "menu_copy", QStringLiteral("&Copy"), none, QStringLiteral("Copy (Ctrl+C)"), 7,
                      &TMainForm::menu_copyClick);
  menu_paste = AddItem(menu_edit, "menu_paste", QStringLiteral("&Paste"), none, QStringLiteral("Paste (Ctrl+V)"), 8,
                       &TMainForm::menu_pasteClick);
  menu_del = addMenu(menu_edit, "menu_del", QStringLiteral("Delete"));
  menu_DeleteSelection = AddItem(menu_del, "menu_DeleteSelection", QStringLiteral("Delete Selection"), none,
                                 QStringLiteral("Delete"), 9, &TMainForm::menu_DeleteSelectionClick);
  menu_DeleteLine = AddItem(menu_del, "menu_DeleteLine", QStringLiteral("Delete Line"),
                            QKeySequence(Qt::CTRL | Qt::Key_Delete), {}, -1, nullptr);
  // An item of a disabled submenu does nothing, also through its shortcut.
  connect(menu_DeleteLine, &QAction::triggered, this, [this] {
    if (menu_del->menuAction()->isEnabled())
      Run([this] { menu_DeleteLineClick(); });
  });
  separator(menu_edit, "menu_line4");
  menu_selectall = AddItem(menu_edit, "menu_selectall", QStringLiteral("Se&lect All"),
                           QKeySequence(Qt::CTRL | Qt::Key_A), {}, -1, &TMainForm::menu_selectallClick);

  menu_search = addMenu(nullptr, "menu_search", QStringLiteral("&Search"));
  menu_find = AddItem(menu_search, "menu_find", QStringLiteral("&Find..."), QKeySequence(Qt::CTRL | Qt::Key_F),
                      QStringLiteral("Find (Ctrl+F3)"), 10, &TMainForm::menu_findClick);
  // The hint names Ctrl+F3, so that key finds too; the menu shows Ctrl+F.
  menu_find->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_F), QKeySequence(Qt::CTRL | Qt::Key_F3)});
  menu_findnext = AddItem(menu_search, "menu_findnext", QStringLiteral("Find &Next"), QKeySequence(Qt::Key_F3), {},
                          -1, &TMainForm::menu_findnextClick);
  separator(menu_search, "menu_line5");
  menu_replace = AddItem(menu_search, "menu_replace", QStringLiteral("&Replace..."),
                         QKeySequence(Qt::CTRL | Qt::Key_H), {}, 11, &TMainForm::menu_replaceClick);

  menu_tools = addMenu(nullptr, "menu_tools", QStringLiteral("&Tools"));
  menu_wordcount = AddItem(menu_tools, "menu_wordcount", QStringLiteral("Word &Count"), none, {}, -1,
                           &TMainForm::menu_wordcountClick);
  separator(menu_tools, "menu_line7");
  menu_wrap = AddItem(menu_tools, "menu_wrap", QStringLiteral("Word &Wrap"), none, {}, -1, nullptr);
  menu_wrap->setCheckable(true); // flips before the handler runs
  connect(menu_wrap, &QAction::triggered, this, [this] { Run([this] { menu_wrapClick(); }); });
  separator(menu_tools, "menu_line6");
  menu_setting = AddItem(menu_tools, "menu_setting", QStringLiteral("Font Setting..."), none, {}, -1,
                         &TMainForm::menu_settingClick);

  menu_WorkSpace = addMenu(nullptr, "menu_WorkSpace", QStringLiteral("&WorkSpace"));
  menu_nextworkspace = AddItem(menu_WorkSpace, "menu_nextworkspace", QStringLiteral("&Next"),
                               QKeySequence(Qt::Key_F6), {}, -1, &TMainForm::menu_nextworkspaceClick);

  menu_Help = addMenu(nullptr, "menu_Help", QStringLiteral("&Help"));
  menu_about = AddItem(menu_Help, "menu_about", QStringLiteral("&About"), none, {}, -1, &TMainForm::menu_aboutClick);
}

QAction *TMainForm::AddButton(const char *name, QAction *item, const QString &hint, int picture,
                              void (TMainForm::*handler)()) {
  auto *a = new QAction(ImageListIcon(picture), QString(item->text()).remove(QLatin1Char('&')), this);
  a->setObjectName(QLatin1String(name));
  a->setToolTip(hint);
  connect(a, &QAction::triggered, this, [this, handler] { Run([this, handler] { (this->*handler)(); }); });
  ToolBar->addAction(a);
  ToolBar->widgetForAction(a)->setObjectName(QLatin1String(name));
  return a;
}

void TMainForm::CreateToolBar() {
  ToolBar = new QToolBar(this);
  ToolBar->setObjectName(QStringLiteral("ToolBar"));
  ToolBar->setMovable(false);
  ToolBar->setFloatable(false);
  ToolBar->setIconSize(QSize(16, 16));
  ToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  ToolBar->toggleViewAction()->setVisible(false);
  addToolBar(Qt::TopToolBarArea, ToolBar);
  setContextMenuPolicy(Qt::NoContextMenu); // no tool bar hiding menu on the window

  tb_new = AddButton("tb_new", menu_new, QStringLiteral("New (Ctrl+N)"), 0, &TMainForm::menu_newClick);
  tb_open = AddButton("tb_open", menu_open, QStringLiteral("Open (Ctrl+O)"), 1, &TMainForm::menu_openClick);
  tb_save = AddButton("tb_save", menu_save, QStringLiteral("Save (Ctrl+S)"), 2, &TMainForm::menu_saveClick);
  tb_saveall = AddButton("tb_saveall", menu_saveall, QStringLiteral("Save All"), 3, &TMainForm::menu_saveallClick);
  ToolBar->addSeparator()->setObjectName(QStringLiteral("tb_line1"));
  tb_cut = AddButton("tb_cut", menu_cut, QStringLiteral("Cut (Ctrl+X)"), 6, &TMainForm::menu_cutClick);
  tb_copy = AddButton("tb_copy", menu_copy, QStringLiteral("Copy (Ctrl+C)"), 7, &TMainForm::menu_copyClick);
  tb_paste = AddButton("tb_paste", menu_paste, QStringLiteral("Paste (Ctrl+V)"), 8, &TMainForm::menu_pasteClick);
  tb_del = AddButton("tb_del", menu_DeleteSelection, QStringLiteral("Delete"), 9,
                     &TMainForm::menu_DeleteSelectionClick);
  ToolBar->addSeparator()->setObjectName(QStringLiteral("tb_line2"));
  tb_find = AddButton("tb_find", menu_find, QStringLiteral("Find (Ctrl+F3)"), 10, &TMainForm::menu_findClick);
  // The bar's overflow button, shown when the window is too narrow for every button, has no
  // text of its own for assistive technology to read.
  if (auto *more = ToolBar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button")))
    more->setAccessibleName(QStringLiteral("More Tools"));
}

void TMainForm::FormCreate() {
  GEditorEvent->SetOnChange([this](QObject *sender) { EditorChanged(sender); });
  GWorkSpaceEvent->SetOnChange([this](QObject *sender) { WorkSpacesChanged(sender); });
  GWorkSpaceEvent->SetOnActiveChange([this](QObject *sender) { ActiveWorkSpaceChanged(sender); });
}

void TMainForm::Run(const std::function<void()> &command) {
  // Only a timer or a queued signal can ask for a command while a long open, save or
  // replace runs (input waits); the document it works on must hold still.
  if (IsLongWorkRunning())
    return;
  ++FCommandDepth;
  const std::shared_ptr<void> leave(nullptr, [this](void *) { --FCommandDepth; });
  try {
    command();
  } catch (const ECancelled &) {
    // The person stopped a long command; it changed nothing and there is nothing to report.
  } catch (const std::exception &e) {
    // What a command does not handle itself is reported, and the program goes on.
    ShowMessageBox(this, QString::fromLocal8Bit(e.what()), QApplication::applicationDisplayName(), MB_ICONERROR);
  }
  // Any command may have opened, closed, brought forward or re-encoded a document.
  UpdateStatusEncoding();
}

void TMainForm::UpdateStatusEncoding() {
  TynxWorkSpace *ws = GWorkSpaceMgr ? GWorkSpaceMgr->GetActiveWorkSpace() : nullptr;
  StatusEncoding->setVisible(ws != nullptr);
  if (ws)
    StatusEncoding->setText(EncodingName(ws->GetEncoding()));
}

void TMainForm::StatusEncodingClick() {
  TynxWorkSpace *ws = GWorkSpaceMgr->GetActiveWorkSpace();
  if (!ws)
    return;
  const auto choice = GInterActive->ChooseEncoding(StatusEncoding, ws->GetEncoding(), ws->CanReopen());
  if (!choice)
    return;
  try {
    if (choice->FAction == TynxEncodingChoice::TAction::Reopen)
      ws->ReopenWithEncoding(choice->FEncoding.FCodePage);
    else
      ws->SaveWithEncoding(choice->FEncoding);
  } catch (const ECancelled &) {
  } catch (const std::exception &e) {
    ShowFailure(choice->FAction == TynxEncodingChoice::TAction::Reopen ? SOpenFailed : SSaveFailed, e,
                ws->GetFileName());
  }
}

void TMainForm::ShowInfo(const AnsiString &text, int flags) { GInterActive->ShowMsg(text, GetAppTitle(), flags); }

void TMainForm::ShowFailure(const AnsiString &text, const std::exception &e, const AnsiString &fileName) {
  GInterActive->ShowFileMsg(text, FileFailureOf(e, fileName), GetAppTitle(), 16);
}

void TMainForm::UpdateFileCommands() {
  const bool any = GWorkSpaceMgr->GetCount() > 0;
  for (QAction *a : {menu_save, tb_save, menu_saveas, menu_saveall, tb_saveall, menu_close, menu_closeall, menu_undo,
                     menu_redo, menu_cut, tb_cut, menu_copy, tb_copy, menu_paste, tb_paste, menu_del->menuAction(),
                     tb_del, menu_selectall, menu_find, tb_find, menu_findnext, menu_replace, menu_wordcount,
                     menu_wrap})
    a->setEnabled(any);
  menu_nextworkspace->setEnabled(GWorkSpaceMgr->GetCount() > 1);
  UpdateStatusEncoding();
}

void TMainForm::UpdateEditCommands() {
  TynxWorkSpace *ws = GWorkSpaceMgr->GetActiveWorkSpace();
  if (!ws)
    return;
  menu_undo->setEnabled(ws->CanUndo());
  menu_redo->setEnabled(ws->CanRedo());
  menu_cut->setEnabled(ws->CanCut());
  tb_cut->setEnabled(menu_cut->isEnabled());
  menu_copy->setEnabled(ws->CanCopy());
  tb_copy->setEnabled(menu_copy->isEnabled());
  menu_paste->setEnabled(ws->CanPaste());
  tb_paste->setEnabled(menu_paste->isEnabled());
  menu_DeleteSelection->setEnabled(ws->CanDeleteSelection());
  tb_del->setEnabled(menu_DeleteSelection->isEnabled());
}

void TMainForm::UpdateCommands() {
  UpdateFileCommands();
  UpdateEditCommands();
}

void TMainForm::EditorChanged(QObject *) { UpdateEditCommands(); }

void TMainForm::WorkSpacesChanged(QObject *) { UpdateFileCommands(); }

void TMainForm::ActiveWorkSpaceChanged(QObject *) {
  TynxWorkSpace *ws = GWorkSpaceMgr->GetActiveWorkSpace();
  if (!ws)
    return;
  menu_wrap->setChecked(ws->GetWordWrap());
  StatusText->setText(FileNameToDisplay(ws->GetFileName()));
  UpdateStatusEncoding();
}

void TMainForm::menu_newClick() {
  GWorkSpaceMgr->NewWorkSpace("");
  UpdateFileCommands();
  UpdateEditCommands();
}

void TMainForm::menu_openClick() {
  const auto names = GInterActive->GetOpenFileNames();
  if (!names)
    return;
  OpenFiles(*names);
}

void TMainForm::OpenFiles(const std::vector<AnsiString> &names, const std::optional<TCodePage> &codePage) {
  const std::optional<TCodePage> before = GEditorCtor->GetOpenCodePage();
  GEditorCtor->SetOpenCodePage(codePage);
  const std::shared_ptr<void> restore(nullptr, [before](void *) { GEditorCtor->SetOpenCodePage(before); });
  for (const AnsiString &name : names) {
    try {
      GWorkSpaceMgr->NewWorkSpace(name);
    } catch (const ECancelled &) {
      // The person stopped this file's loading; nothing to report, go on with the next.
    } catch (const std::exception &e) {
      // The text names the file exactly as listed, whatever path the failure carries.
      GInterActive->ShowFileMsg(SOpenFailed, {name, FileFailureOf(e, name).FReason}, GetAppTitle(), 16);
    }
  }
  UpdateFileCommands();
}

void TMainForm::ReportSaveBackups() {
  for (const TSaveBackup &b : ListSaveBackups())
    ShowSaveBackup(b.FTarget, b.FBackup);
}

void TMainForm::OpenFilesLater(const std::vector<AnsiString> &names, const std::optional<TCodePage> &codePage) {
  // Files that arrive while a long open, save or replace runs wait until it has ended.
  QTimer::singleShot(IsLongWorkRunning() ? 50 : 0, this, [this, names, codePage] {
    if (IsLongWorkRunning())
      OpenFilesLater(names, codePage);
    else
      Run([this, &names, &codePage] { OpenFiles(names, codePage); });
  });
}

void TMainForm::menu_saveClick() {
  TynxWorkSpace *ws = GWorkSpaceMgr->GetActiveWorkSpace();
  if (!ws)
    return;
  try {
    ws->Save();
  } catch (const ECancelled &) {
    return;
  } catch (const std::exception &e) {
    // A failure that names no file was met writing the document's own name (or, untitled,
    // the name chosen, which it then does not know).
    ShowFailure(SSaveFailed, e, ws->GetFileName());
    menu_saveasClick();
  }
}

void TMainForm::menu_saveasClick() {
  TynxWorkSpace *ws = GWorkSpaceMgr->GetActiveWorkSpace();
  if (!ws)
    return;
  try {
    ws->SaveAs();
  } catch (const ECancelled &) {
    return;
  } catch (const std::exception &e) {
    // The document keeps its old name when the new one fails: only a failure that names
    // its file can say which.
    ShowFailure(SSaveFailed, e, AnsiString());
  }
}

void TMainForm::menu_saveallClick() {
  try {
    GWorkSpaceMgr->SaveAll();
  } catch (const ECancelled &) {
  } catch (const std::exception &e) {
    ShowFailure(SSaveFailed, e, AnsiString());
  }
}

void TMainForm::menu_closeClick() {
  if (TynxWorkSpace *ws = GWorkSpaceMgr->GetActiveWorkSpace())
    GWorkSpaceMgr->CloseWorkSpace(ws->GetIndex());
}

void TMainForm::menu_closeallClick() { GWorkSpaceMgr->CloseAll(); }

void TMainForm::menu_exitClick() {
  FClosingByCommand = true;
  close();
  FClosingByCommand = false;
}

bool TMainForm::FormClose() { return GWorkSpaceMgr->CloseAll(); }

void TMainForm::closeEvent(QCloseEvent *event) {
  // A close asked for by the desktop (the window manager, the session) while a command or
  // a long open, save or replace runs would free documents under it: it waits until the
  // work has ended, then asks about each modified document as usual.
  if (IsLongWorkRunning() || (FCommandDepth > 0 && !FClosingByCommand)) {
    event->ignore();
    HoldClose();
    return;
  }
  // A close asked for again while the questions show is answered by them.
  if (FAsking) {
    event->ignore();
    return;
  }
  bool mayClose = false;
  FAsking = true;
  Run([this, &mayClose] { mayClose = FormClose(); });
  FAsking = false;
  if (mayClose)
    event->accept();
  else
    event->ignore();
}

namespace {
template <typename Op> void OnActive(TMainForm *form, Op op) {
  TynxWorkSpace *ws = GWorkSpaceMgr->GetActiveWorkSpace();
  if (!ws)
    return;
  op(ws);
  form->UpdateEditCommands();
}

// What the find and replace dialogs start with: the selection, unless it is too long
// to be taken as one text (the dialogs then start empty).
AnsiString FindSeed(TynxWorkSpace *ws) {
  try {
    return ws->GetSelText();
  } catch (const ETextTooLong &) {
    return {};
  }
}
} // namespace

void TMainForm::menu_undoClick() { OnActive(this, [](TynxWorkSpace *ws) { ws->Undo(); }); }
void TMainForm::menu_redoClick() { OnActive(this, [](TynxWorkSpace *ws) { ws->Redo(); }); }
void TMainForm::menu_cutClick() { OnActive(this, [](TynxWorkSpace *ws) { ws->Cut(); }); }
void TMainForm::menu_copyClick() { OnActive(this, [](TynxWorkSpace *ws) { ws->Copy(); }); }
void TMainForm::menu_pasteClick() { OnActive(this, [](TynxWorkSpace *ws) { ws->Paste(); }); }
void TMainForm::menu_DeleteSelectionClick() { OnActive(this, [](TynxWorkSpace *ws) { ws->DeleteSelection(); }); }
void TMainForm::menu_DeleteLineClick() { OnActive(this, [](TynxWorkSpace *ws) { ws->DeleteLine(); }); }
void TMainForm::menu_selectallClick() { OnActive(this, [](TynxWorkSpace *ws) { ws->SelectAll(); }); }

void TMainForm::menu_findClick() {
  OnActive(this, [this](TynxWorkSpace *ws) {
    GInterActive->ShowFindDialog(FindSeed(ws), [this](const AnsiString &text, uint16_t options) {
      Run([&] { HandleFind(text, options); });
    });
  });
}

void TMainForm::HandleFind(const AnsiString &findText, uint16_t options) {
  OnActive(this, [&](TynxWorkSpace *ws) {
    FLastFindText = findText;
    FLastFindOptions = options;
    if (!ws->Find(findText, options))
      ShowInfo(FormatMsg(SNotFound, findText), 64);
  });
}

void TMainForm::menu_findnextClick() {
  OnActive(this, [this](TynxWorkSpace *ws) {
    if (!ws->Find(FLastFindText, FLastFindOptions))
      ShowInfo(FormatMsg(SNotFound, FLastFindText), 64);
  });
}

void TMainForm::menu_replaceClick() {
  OnActive(this, [this](TynxWorkSpace *ws) {
    GInterActive->ShowReplaceDialog(
        FindSeed(ws),
        [this](const AnsiString &text, uint16_t options) { Run([&] { HandleFind(text, options); }); },
        [this](const AnsiString &text, const AnsiString &replacement, uint16_t options) {
          Run([&] { HandleReplace(text, replacement, options); });
        });
  });
}

void TMainForm::HandleReplace(const AnsiString &findText, const AnsiString &replaceText, uint16_t options) {
  OnActive(this, [&](TynxWorkSpace *ws) {
    const int count = ws->Replace(findText, replaceText, options);
    if (options & 0x400)
      ShowInfo(FormatMsg(SReplaced, count), 64);
    else if (!ws->Find(findText, options))
      ShowInfo(FormatMsg(SNotFound, findText), 64);
  });
}

void TMainForm::menu_wordcountClick() {
  OnActive(this, [this](TynxWorkSpace *ws) {
    TynxWordCount count;
    ws->WordCount(count);
    const AnsiString text = SWordCountResult + "\r\n" + "\r\n" + SAnsiChars + std::to_string(count.AnsiChars) +
                            "\r\n" + SMultiByteChars + std::to_string(count.MultiByteChars) + "\r\n" + SNumChars +
                            std::to_string(count.NumChars) + "\r\n" + SOtherChars +
                            std::to_string(count.OtherChars);
    ShowInfo(text, 64);
  });
}

void TMainForm::menu_wrapClick() {
  OnActive(this, [this](TynxWorkSpace *ws) {
    ws->SetWordWrap(menu_wrap->isChecked());
    menu_wrap->setChecked(ws->GetWordWrap()); // a document with a huge line stays unwrapped
  });
}

void TMainForm::menu_settingClick() {
  const auto font = GInterActive->ChooseFont();
  if (font)
    GSettingMgr->SetFont(*font);
}

void TMainForm::menu_nextworkspaceClick() { GWorkSpaceMgr->NextWorkSpace(); }

void TMainForm::menu_aboutClick() {
  QMessageBox box(this);
  box.setTextFormat(Qt::PlainText);
  box.setWindowTitle(QApplication::applicationDisplayName());
  box.setIconPixmap(BrindleIcon().pixmap(64, 64));
  box.setText(QStringLiteral("Orvel Brindlepad 5\n\nA tabbed plain-text note editor."));
  box.exec();
}

namespace {

// The file system's bytes of a dropped local file: taken from the URL's own percent
// encoding, since a name that is not UTF-8 does not survive QUrl::toLocalFile.
AnsiString DroppedFileName(const QUrl &url) {
  if (!url.isLocalFile())
    return {};
  const QByteArray encoded = url.path(QUrl::FullyEncoded).toLatin1();
  return QByteArray::fromPercentEncoding(encoded).toStdString();
}

std::vector<AnsiString> DroppedFileNames(const QMimeData *data) {
  std::vector<AnsiString> names;
  if (!data || !data->hasUrls())
    return names;
  for (const QUrl &url : data->urls()) {
    AnsiString name = DroppedFileName(url);
    if (!name.empty())
      names.push_back(std::move(name));
  }
  return names;
}

} // namespace

bool TMainForm::HandleFileDrop(QEvent *event) {
  auto *drop = static_cast<QDropEvent *>(event); // QDragEnterEvent and QDragMoveEvent are drops too
  const std::vector<AnsiString> names = DroppedFileNames(drop->mimeData());
  if (names.empty())
    return false; // text and other drops go where they went before
  drop->setDropAction(Qt::CopyAction);
  drop->accept();
  if (event->type() == QEvent::Drop)
    // Opening may ask questions; the drag source is not kept waiting for them.
    OpenFilesLater(names);
  return true;
}

void TMainForm::HoldClose() {
  if (FCloseHeld)
    return;
  auto *retry = new QTimer(this);
  FCloseHeld = retry;
  connect(retry, &QTimer::timeout, this, [this, retry] {
    if (IsLongWorkRunning() || FCommandDepth > 0)
      return;
    retry->deleteLater();
    FCloseHeld = nullptr;
    close();
  });
  retry->start(50);
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event) {
  // While the questions of a close show, Qt takes another close of the window for
  // granted (the window is already closing) and would end the program without
  // asking: it must not reach the window at all.
  if (event->type() == QEvent::Close && FAsking && watched == static_cast<QObject *>(windowHandle())) {
    event->ignore();
    return true;
  }
  // A request to quit (the session ending, say) closes the window first, so that every
  // modified document is asked about; it is refused when the window stays open.
  if (event->type() == QEvent::Quit && watched == qApp && isVisible()) {
    close();
    return isVisible();
  }
  if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove || event->type() == QEvent::Drop) {
    if (watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == this && HandleFileDrop(event))
      return true;
  }
  // The text control claims Ctrl+Z, Ctrl+Y, Ctrl+A and Ctrl+Del for itself; the menu's
  // shortcuts win, and a key whose item is disabled does nothing at all.
  if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
    auto *ke = static_cast<QKeyEvent *>(event);
    if (watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == this) {
      const QKeySequence key(ke->keyCombination());
      for (QAction *a : {menu_undo, menu_redo, menu_selectall, menu_DeleteLine}) {
        if (a->shortcut() == key) {
          if (event->type() == QEvent::ShortcutOverride)
            return true; // not accepted by the control: the shortcut goes to the menu
          return true;   // a press that reached here found its item disabled
        }
      }
    }
  }
  return QMainWindow::eventFilter(watched, event);
}
