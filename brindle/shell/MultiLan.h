#pragma once
#include <cstdint>

#include <QString>

#include "CodePage.h"

// The message texts in the process code page, from the table selected last.
extern AnsiString SNoTitle;
extern AnsiString SSaveChanges;
extern AnsiString SSaveFailed;
extern AnsiString SOpenFailed;
extern AnsiString SNotFound;
extern AnsiString SReplaced;
extern AnsiString SWordCountResult;
extern AnsiString SAnsiChars;
extern AnsiString SMultiByteChars;
extern AnsiString SNumChars;
extern AnsiString SOtherChars;
extern AnsiString SFileChanged;
extern AnsiString SBackupKept;
extern AnsiString SFileCut;
extern AnsiString SRestoreJournals;
extern AnsiString SJournalFileChanged;
extern AnsiString SJournalFileGone;

// 1 selects Chinese; any other value English.
void SetLanguage(uint8_t language);

// Fills the one %s of a message text with text taken as plain data.
AnsiString FormatMsg(const AnsiString &fmt, const AnsiString &arg);
// The same with the text shown as it is: the message text decoded from the process code
// page, the argument as given (a file name, say, which is not in that code page).
QString FormatMsgText(const AnsiString &fmt, const QString &arg);
// Fills the one %d of a message text.
AnsiString FormatMsg(const AnsiString &fmt, int value);
