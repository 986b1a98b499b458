#pragma once
// Where words start and end, for word moves and word selection.
//
// A word is a run of characters that are neither white space nor word
// separators (the ASCII punctuation below); a run of separators is a word of its
// own. Ideographs, kana, emoji and letters therefore make one word together up
// to the next space or separator, which is how the toolkit's own text controls
// move and select.
//
// The rule is stated once, over one line's text (the ...InLine functions); the
// store functions give the same answers by reading the store a block at a time,
// so a line of millions of characters is never copied whole.
#include <QString>

#include "TextStore.h"

bool IsWordSeparator(QChar c);
bool IsWordSpace(QChar c);

// Within one line's text (no line breaks), 0 <= pos <= line.size().
int NextWordEdgeInLine(const QString &line, int pos);
int PrevWordEdgeInLine(const QString &line, int pos);
void WordAtInLine(const QString &line, int pos, int &start, int &end);

// The edge Ctrl+Right moves to from pos: past the word or the separators and
// the spaces after them; a line's end goes to the next line's start.
TTextPos NextWordEdge(const TTextStore &store, TTextPos pos);
// The edge Ctrl+Left moves to from pos: back over spaces, then over a word or
// separators; a line's start goes to the previous line's end.
TTextPos PrevWordEdge(const TTextStore &store, TTextPos pos);
// The word a double click at pos selects, as [start, end): the word that holds
// pos or starts there, else the one that ends there; empty when pos is in the
// spaces at a line's start or after the last word.
void WordAt(const TTextStore &store, TTextPos pos, TTextPos &start, TTextPos &end);
