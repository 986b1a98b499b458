#pragma once
// The system's modal message box: flags choose the buttons (low four bits), the icon (next
// four bits) and the default button (0x100 second, 0x200 third); the result names the
// button pressed.
#include <QString>

class QWidget;

enum : int {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_ABORTRETRYIGNORE = 0x2,
  MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4,
  MB_RETRYCANCEL = 0x5,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40,
  MB_DEFBUTTON2 = 0x100,
  MB_DEFBUTTON3 = 0x200,
};

enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

// Shows the box owned by owner (may be null) and waits. Esc or the close button gives
// IDCANCEL where there is a cancel button, IDOK for an OK-only box, and the last button
// otherwise (no for yes/no, ignore for abort/retry/ignore). The text is plain text, never markup.
int ShowMessageBox(QWidget *owner, const QString &text, const QString &caption, int flags);
