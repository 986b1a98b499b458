#pragma once
// Loading a file into a document.
//
// The rule: the file's bytes decoded whole (DecodeDocument). The fast form
// reads, decodes and counts the file piece by piece on a worker while the
// window's thread inserts the pieces, so the text shows at once and the window
// keeps repainting.
#include <QString>
#include <cstddef>
#include <string>
#include <string_view>

#include "FileIO.h"
#include "IntfEditor.h"

class QPlainTextEdit;

// The text of a file as the control holds it: CR LF, lone CR and lone LF become
// '\n'; characters the control would take for a paragraph or frame break are
// kept as the bytes they came from, so that saving writes them back unchanged.
QString DecodeDocument(std::string_view bytes, TCodePage cp);
// The same into out, reusing the storage of out and of scratch.
void DecodeDocumentInto(std::string_view bytes, std::string &scratch, QString &out, TCodePage cp);

// Gives control a new document holding the file's text, its undo history empty
// and its text unmodified. Throws EFileError when the file cannot be read (or
// is too big for the control) and ECancelled when the person cancels; control
// keeps its old document then.
// Returns the stamp of the file as it was read.
TFileStamp LoadDocument(QPlainTextEdit *control, const AnsiString &fileName, TCodePage cp);

// Bytes read and inserted at a time; tests make it small so that small files
// make many pieces. Returns the size it replaces.
std::size_t SetLoadPieceBytes(std::size_t bytes);

// A file's name without its folder, for the progress dialog: names are the file
// system's bytes, decoded as the file dialogs decode them.
QString DisplayName(const AnsiString &fileName);
