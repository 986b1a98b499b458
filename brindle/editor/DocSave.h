#pragma once
// Saving a document to a file.
//
// The rule: the document's lines, each encoded in the code page, joined by CR
// LF (EncodeDocumentReference); a character without a byte form stops the save,
// naming the first such character. The fast form encodes on two threads,
// segment by segment, and writes each segment once the one before it is
// written.
#include "FileIO.h"
#include "IntfEditor.h"

class QTextDocument;
class QWidget;

// Writes the document's text to the file, replacing it only once all of it is
// written. Throws EFileError (a character without a byte form among the
// reasons) or ECancelled; the old file stays as it was then.
// Returns the stamp of the file as written.
TFileStamp SaveDocument(QWidget *window, const QTextDocument *doc, const AnsiString &fileName, TCodePage cp);

// The whole text with CR LF line breaks, a character without a byte form as
// '?'.
AnsiString DocumentText(const QTextDocument *doc, TCodePage cp);

// Lines per segment; tests make it small. Returns the number it replaces.
int SetSaveSegmentLines(int lines);

// The plain rule, for the tests: throws ECodePageError naming the first
// character without a byte form.
AnsiString EncodeDocumentReference(const QTextDocument *doc, TCodePage cp);
