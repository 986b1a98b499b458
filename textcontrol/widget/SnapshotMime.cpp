#include "SnapshotMime.h"

QStringList TSnapshotMime::formats() const { return {QStringLiteral("text/plain")}; }

bool TSnapshotMime::hasFormat(const QString &mime) const { return mime == QLatin1String("text/plain"); }

QVariant TSnapshotMime::retrieveData(const QString &mime, QMetaType type) const {
  if (mime != QLatin1String("text/plain"))
    return QMimeData::retrieveData(mime, type);
  if (!FMade) {
    FText = JoinPieces(FPieces);
    FPieces.clear();
    FMade = true;
  }
  if (type.id() == QMetaType::QByteArray)
    return FText.toUtf8();
  return FText;
}
