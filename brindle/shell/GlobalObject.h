#pragma once
#include "CodePage.h"

class TynxSettingMgr;
class TynxEditorEvent;
class TynxWorkSpaceEvent;
class TynxWorkSpaceMgr;
class TynxEditorCtor;
class TynxInterActive;

// Each is null before it is made and set to null right after it is freed.
extern TynxSettingMgr *GSettingMgr;
extern TynxEditorEvent *GEditorEvent;
extern TynxWorkSpaceEvent *GWorkSpaceEvent;
extern TynxWorkSpaceMgr *GWorkSpaceMgr;
extern TynxEditorCtor *GEditorCtor;
extern TynxInterActive *GInterActive;

bool CreateGlobalObjects();
// The same with the settings file's base name given, for tests.
bool CreateGlobalObjects(const AnsiString &settingsName);
void FreeGlobalObjects();

// The application title, the caption of every message box.
AnsiString GetAppTitle();

// The executable's file name without directory and extension.
AnsiString SettingsBaseName();
