/*
 * Keeps an edited text together with one reversible change. Edit first saves the text about to go
 * in FUndo, as a new change or joined to the last, then Apply alters the store and signals before
 * and after. Undo exchanges the change's two sides and goes through Apply too. Assign and Append
 * alter the store themselves: the first drops the undo, the second leaves it in place.
 */
#include "TextDocument.h"

#include <algorithm>

// Serves both directions: [FPos, FPos + FNewLen) is what the store holds now, and FOld is what the
// next Undo puts back there.
struct TTextDocument::TChange {
  TTextPos FPos = 0;
  TTextPos FNewLen = 0;            // units the change put at FPos
  TTextPieces FOld;            // what they replaced
  bool FOtherModified = false; // the modified state on the other side of the change
};

TTextDocument::TTextDocument(QObject *parent) : QObject(parent) {}

TTextDocument::~TTextDocument() = default;

void TTextDocument::Assign(const TTextPieces &pieces) {
  const TTextPos oldLength = FStore.Length();
  const TTextPos linesBefore = FStore.LineCount();
  emit contentsAboutToChange(0, oldLength);
  FStore.Assign(pieces);
  FUndo.reset();
  FLastMerge = TMerge::None;
  emit contentsChange(0, oldLength, FStore.Length(), linesBefore);
  emit undoAvailable(false);
  SetModifiedState(false);
}

bool TTextDocument::Edit(TTextPos pos, TTextPos len, const TTextPieces &pieces, TMerge merge) {
  pos = std::clamp<TTextPos>(pos, 0, FStore.Length());
  // Bounded by what is left after pos, so a huge len cannot overflow a sum pos + len.
  len = std::clamp<TTextPos>(len, 0, FStore.Length() - pos);
  const TTextPos added = PiecesLength(pieces);
  if (len == 0 && added == 0)
    return false;
  TChange *last = FUndo.get();
  bool merged = false;
  if (last && merge != TMerge::None && merge == FLastMerge) {
    // After one unit typed at 5, FPos is 5 and FNewLen 1, so the next joins only at 6.
    if (merge == TMerge::Typing && pos == last->FPos + last->FNewLen) {
      // Typing in overwrite mode also replaces what follows the run.
      const TTextPieces more = FStore.Take(pos, len);
      last->FOld.insert(last->FOld.end(), more.begin(), more.end());
      last->FNewLen += added;
      merged = true;
    } else if (merge == TMerge::Backspace && added == 0 && last->FNewLen == 0 && pos + len == last->FPos) {
      // Backspace moves left, so the newly removed text goes before the old: in "abc", removing
      // "c" at 2 and then "b" at 1 leaves FPos 1 and FOld "bc".
      TTextPieces old = FStore.Take(pos, len);
      old.insert(old.end(), last->FOld.begin(), last->FOld.end());
      last->FOld = std::move(old);
      last->FPos = pos;
      merged = true;
    } else if (merge == TMerge::Delete && added == 0 && last->FNewLen == 0 && pos == last->FPos) {
      const TTextPieces more = FStore.Take(pos, len);
      last->FOld.insert(last->FOld.end(), more.begin(), more.end());
      merged = true;
    }
  }
  if (!merged) {
    auto change = std::make_unique<TChange>();
    change->FPos = pos;
    change->FNewLen = added;
    // Has to come before Apply, which removes this range from the store.
    change->FOld = FStore.Take(pos, len);
    change->FOtherModified = FModified;
    FUndo = std::move(change);
  }
  FLastMerge = merge;
  Apply(pos, len, pieces, true);
  // A change that replaces an older one leaves undo as available as it was, so nothing is
  // signalled then.
  if (!merged && !last)
    emit undoAvailable(true);
  return true;
}

void TTextDocument::Append(const TTextPieces &pieces) {
  const qsizetype added = PiecesLength(pieces);
  if (added == 0)
    return;
  const TTextPos from = FStore.Length();
  const TTextPos linesBefore = FStore.LineCount();
  emit contentsAboutToChange(from, 0);
  for (const TTextPiece &p : pieces)
    FStore.Append(p);
  // Typing at the end goes on as a change of its own, after what came in.
  FLastMerge = TMerge::None;
  FGrowing = true;
  emit contentsChange(from, 0, added, linesBefore);
  FGrowing = false;
}

bool TTextDocument::Undo(TTextPos *pos, TTextPos *len) {
  if (!FUndo || FReadOnly)
    return false;
  // The change's two sides swap: what it put in becomes what undo takes back.
  TChange &change = *FUndo;
  const TTextPos at = change.FPos, removed = change.FNewLen;
  const TTextPieces back = std::move(change.FOld);
  // Taken while the store still holds it; FUndo stays set, so another Undo swaps the text in
  // again.
  change.FOld = FStore.Take(at, removed);
  change.FNewLen = PiecesLength(back);
  const bool modified = change.FOtherModified;
  change.FOtherModified = FModified;
  // Keeps the next keystroke from joining the change just swapped.
  FLastMerge = TMerge::None;
  if (pos)
    *pos = at;
  if (len)
    *len = change.FNewLen;
  Apply(at, removed, back, modified);
  return true;
}

void TTextDocument::Apply(TTextPos pos, TTextPos len, const TTextPieces &pieces, bool modified) {
  const TTextPos linesBefore = FStore.LineCount();
  emit contentsAboutToChange(pos, len);
  if (len)
    FStore.Remove(pos, len);
  FStore.Insert(pos, pieces);
  emit contentsChange(pos, len, PiecesLength(pieces), linesBefore);
  SetModifiedState(modified);
}

void TTextDocument::SetModifiedState(bool modified) {
  if (modified == FModified)
    return;
  FModified = modified;
  emit modificationChanged(modified);
}

void TTextDocument::SetModified(bool modified) {
  // After a save the other side of the last change is no longer what the file holds.
  if (!modified && FUndo)
    FUndo->FOtherModified = true;
  SetModifiedState(modified);
}
