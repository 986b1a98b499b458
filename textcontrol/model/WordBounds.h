#pragma once
// Where words start and end in a store, for word moves and word selection.
// Only a window of the text around a position is looked at: a line may be
// millions of characters long.
class TTextStore;

// The edge Ctrl+Right moves to from pos: past the word and the spaces after it;
// a line break is an edge of its own.
int NextWordEdge(const TTextStore &store, int pos);
// The edge Ctrl+Left moves to from pos.
int PrevWordEdge(const TTextStore &store, int pos);
// The word a double click at pos selects, as [start, end).
void WordAt(const TTextStore &store, int pos, int &start, int &end);
