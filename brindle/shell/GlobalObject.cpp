#include "GlobalObject.h"

TynxSettingMgr *GSettingMgr = nullptr;
TynxEditorEvent *GEditorEvent = nullptr;
TynxWorkSpaceEvent *GWorkSpaceEvent = nullptr;
TynxWorkSpaceMgr *GWorkSpaceMgr = nullptr;
TynxEditorCtor *GEditorCtor = nullptr;
TynxInterActive *GInterActive = nullptr;

#include <QGuiApplication>

AnsiString GetAppTitle() { return QStringToAnsiLossy(QGuiApplication::applicationDisplayName(), ProcessCodePage()); }
