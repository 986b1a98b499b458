/*
 * Creates the program's shared objects in dependency order and frees them again, setting each
 * pointer it frees to null. The event objects come before the main window, whose constructor hooks
 * its handlers onto them. The workspace manager comes after the window because it is built on the
 * window's panel.
 */
#include "GlobalObject.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <memory>

#include "EditorCtor.h"
#include "EditorEvent.h"
#include "InterActive.h"
#include "SettingMgr.h"
#include "UMainForm.h"
#include "WorkSpaceEvent.h"
#include "WorkSpaceMgr.h"
#include "WorkSpaceMgrCtor.h"

TynxSettingMgr *GSettingMgr = nullptr;
TynxEditorEvent *GEditorEvent = nullptr;
TynxWorkSpaceEvent *GWorkSpaceEvent = nullptr;
TynxWorkSpaceMgr *GWorkSpaceMgr = nullptr;
TynxEditorCtor *GEditorCtor = nullptr;
TynxInterActive *GInterActive = nullptr;

AnsiString GetAppTitle() { return QStringToAnsiLossy(QGuiApplication::applicationDisplayName(), ProcessCodePage()); }

AnsiString SettingsBaseName() {
  // Only the last suffix is dropped: an executable named pad.test.bin gives pad.test.
  return FileNameFromQString(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
}

bool CreateGlobalObjects() { return CreateGlobalObjects(SettingsBaseName()); }

bool CreateGlobalObjects(const AnsiString &settingsName) {
  GSettingMgr = new TynxSettingMgr(settingsName, true);
  GEditorEvent = new TynxEditorEvent;
  GWorkSpaceEvent = new TynxWorkSpaceEvent;
  MainForm = new TMainForm;
  {
    const auto mgrCtor = std::make_unique<TynxTabWorkSpaceMgrCtor>();
    GEditorCtor = new TynxRichEditorCtor;
    std::unique_ptr<TynxWorkSpaceMgr> mgr;
    mgrCtor->CreateMgr(mgr, MainForm->pnl_WorkSpace);
    GWorkSpaceMgr = mgr.release();
  }
  GInterActive = new TynxInterActive(MainForm);
  // Which commands are enabled depends on the manager's workspace count, so this must wait until
  // GWorkSpaceMgr is set.
  MainForm->UpdateCommands();
  return true;
}

namespace {
// Deleting null does nothing, so a second FreeGlobalObjects has no effect.
template <typename T> void FreeAndNil(T *&p) {
  delete p;
  p = nullptr;
}
} // namespace

void FreeGlobalObjects() {
  FreeAndNil(GInterActive);
  FreeAndNil(GEditorCtor);
  FreeAndNil(GWorkSpaceMgr);
  FreeAndNil(GWorkSpaceEvent);
  FreeAndNil(GEditorEvent);
  FreeAndNil(GSettingMgr);
}
