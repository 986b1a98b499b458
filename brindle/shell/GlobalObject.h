#pragma once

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
void FreeGlobalObjects();

#include "CodePage.h"

// The application title, the caption of every message box.
AnsiString GetAppTitle();
