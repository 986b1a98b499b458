#pragma once
// A text being edited: the store, the one-level undo, and the modified and
// read-only states. Every change, an edit or an undo, goes through one step
// that puts the text in and then tells everyone with contentsChange: views,
// caches and journals all listen to that one signal.
//
// Undo is one level deep: the last change is kept as the text it replaced, and
// undo swaps it back in; undo once more swaps the change in again. Typing and
// deleting one character at a time in a row make one change.
#include <QObject>
#include <memory>

#include "TextStore.h"

class TTextDocument : public QObject {
  Q_OBJECT

public:
  // How an edit may join the last change.
  enum class TMerge { None, Typing, Backspace, Delete };

  explicit TTextDocument(QObject *parent = nullptr);
  ~TTextDocument() override;

  const TTextStore &Store() const { return FStore; }
  TTextPos Length() const { return FStore.Length(); }
  TTextPos LineCount() const { return FStore.LineCount(); }

  // A new text: no undo, not modified.
  void Assign(const TTextPieces &pieces);
  // Replaces [pos, pos + len) by pieces as one change (joined to the last one
  // when merge says so and it follows on). pos and len are clamped to the
  // text. False when nothing changed.
  bool Edit(TTextPos pos, TTextPos len, const TTextPieces &pieces, TMerge merge = TMerge::None);
  // Pieces added at the end that are not an edit: more of a file being read.
  // Neither undo nor the modified state change; listeners see an insert at the
  // end, with IsGrowing() true while they are told.
  void Append(const TTextPieces &pieces);
  bool IsGrowing() const { return FGrowing; }
  // Swaps the last change's two sides. Sets [pos, pos + len) to what it put
  // in. False when there is nothing to undo or the text is read-only.
  bool Undo(TTextPos *pos = nullptr, TTextPos *len = nullptr);
  bool IsUndoAvailable() const { return FUndo != nullptr; }
  // The next edit starts a change of its own, or joins as merge says.
  void SetLastMerge(TMerge merge) { FLastMerge = merge; }

  bool IsModified() const { return FModified; }
  void SetModified(bool modified);
  bool IsReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }

signals:
  // Before every change of the text, while [from, from + removed) still holds
  // what goes (for whoever must say what was removed).
  void contentsAboutToChange(TTextPos from, TTextPos removed);
  // After every change of the text: from, units removed, units added, and the
  // line count before the change. Emitted before the modified state follows.
  void contentsChange(TTextPos from, TTextPos removed, TTextPos added, TTextPos linesBefore);
  void modificationChanged(bool modified);
  void undoAvailable(bool available);

private:
  struct TChange;
  // The step an edit and an undo share.
  void Apply(TTextPos pos, TTextPos len, const TTextPieces &pieces, bool modified);
  void SetModifiedState(bool modified);

  TTextStore FStore;
  std::unique_ptr<TChange> FUndo;
  TMerge FLastMerge = TMerge::None;
  bool FModified = false;
  bool FReadOnly = false;
  bool FGrowing = false;
};
