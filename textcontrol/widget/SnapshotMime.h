#pragma once
// The clipboard's copy of a selection: a snapshot of the store's shared
// chunks, joined into one text only when another program asks for it.
#include <QMimeData>

#include "TextStore.h"

class TSnapshotMime : public QMimeData {
public:
  explicit TSnapshotMime(TTextPieces pieces) : FPieces(std::move(pieces)) {}
  QStringList formats() const override;
  bool hasFormat(const QString &mime) const override;

protected:
  QVariant retrieveData(const QString &mime, QMetaType type) const override;

private:
  mutable TTextPieces FPieces;
  mutable QString FText;
  mutable bool FMade = false;
};
