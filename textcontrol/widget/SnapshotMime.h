#pragma once
// The clipboard's copy of a selection: a snapshot of the store's shared chunks.
// A big copy is encoded into UTF-8 (what another program's paste asks for), and
// then joined into one text, on a worker thread started by the copy, so that a
// paste finds it made (or waits only for what is left) instead of the window
// freezing while it is made. Small copies are made when first asked for.
#include <QByteArray>
#include <QMimeData>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "TextStore.h"

class TSnapshotMime : public QMimeData {
public:
  explicit TSnapshotMime(TTextPieces pieces);
  // Stops the worker (it looks between pieces) and waits for it.
  ~TSnapshotMime() override;
  TSnapshotMime(const TSnapshotMime &) = delete;
  TSnapshotMime &operator=(const TSnapshotMime &) = delete;

  QStringList formats() const override;
  bool hasFormat(const QString &mime) const override;

  // What was copied, for a paste into the control itself: no join needed.
  const TTextPieces &Pieces() const { return FPieces; }

  // Copies at least this long are prepared on a worker; returns the size it replaces.
  static int SetPrepareAhead(int units);
  // For the tests: the text and its UTF-8 are both made.
  bool IsPrepared() const;

protected:
  QVariant retrieveData(const QString &mime, QMetaType type) const override;

private:
  enum TForm { Text, Utf8 };
  // Makes the UTF-8 and then the text unless told to stop; runs on the worker.
  void Prepare();
  // Waits until the worker has made form, or makes it here when there is no worker.
  void Reach(TForm form) const;

  const TTextPieces FPieces; // read by the worker, or here when there is none
  mutable QString FText;
  QString FJoined; // room for the text, taken before the worker starts; the worker's then
  mutable QByteArray FUtf8;
  mutable bool FHasText = false, FHasUtf8 = false;
  mutable std::mutex FLock;
  mutable std::condition_variable FMade;
  std::atomic<bool> FStop{false};
  std::thread FWorker;
};

// The pieces' UTF-8, made a block at a time (a pair cut by a piece's edge stays
// whole); false when stop was seen between two blocks.
bool EncodePieces(const TTextPieces &pieces, QByteArray &out, const std::atomic<bool> &stop);
// The text as markup: a paragraph a line, white space kept, every character escaped.
QString SnapshotHtml(const QString &text);
// The rule, for the tests: the pieces joined and encoded at once.
QByteArray SnapshotUtf8Reference(const TTextPieces &pieces);
