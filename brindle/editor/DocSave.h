#pragma once
// Saving a text to a file.
//
// The rule: the text's lines, each encoded in the code page, joined by CR LF
// (EncodeDocumentReference); a character without a byte form stops the save,
// naming the first such character. The fast form encodes on two threads,
// segment by segment, and writes each segment once the one before it is
// written.
#include <QString>

#include "FileIO.h"
#include "IntfEditor.h"
#include "TextStore.h"

class QWidget;

// Writes text to the file, replacing it only once all of it is written. text is
// a snapshot (TTextStore::Take), so the person may go on editing meanwhile.
// Throws EFileError (a character without a byte form among the reasons) or
// ECancelled; the old file stays as it was then.
// Returns the stamp of the file as written.
TFileStamp SaveDocument(QWidget *window, const TTextPieces &text, const AnsiString &fileName, TCodePage cp);
// The same in a document's encoding: its byte-order mark first, when it has one, and line
// breaks in its code page.
TFileStamp SaveDocument(QWidget *window, const TTextPieces &text, const AnsiString &fileName,
                        const TDocEncoding &encoding);

// The whole text with CR LF line breaks, a character without a byte form as
// '?'.
AnsiString DocumentText(const TTextPieces &text, TCodePage cp);

// Units per segment, in whole pieces (at least one); tests make it small.
// Returns the number it replaces.
int SetSaveSegmentChars(int chars);
// A pause before each segment is written, so that tests can cancel a save of a
// small text midway; 0 unless a test sets it. Returns the pause it replaces.
int SetSaveSegmentPause(int ms);

// The plain rule, for the tests: throws ECodePageError naming the first
// character without a byte form.
AnsiString EncodeDocumentReference(const QString &text, TCodePage cp);
AnsiString EncodeDocumentReference(const QString &text, const TDocEncoding &encoding);
