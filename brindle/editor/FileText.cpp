#include "FileText.h"

#include <QElapsedTimer>
#include <chrono>

#include "DocLoad.h"
#include "FileIO.h"
#include "ProgressRunner.h"
#include "TextView.h"

namespace {
// Units joining the text at a time, and the time a turn of the event loop may spend on them:
// the layout reads only blocks that may hold a long line, so most turns take all there is,
// but a file of long lines is read as it joins and must not hold the window.
constexpr qint64 TakeUnits = qint64(1) << 21;
constexpr qint64 TurnMs = 16;
} // namespace

TFileTextFeed::TFileTextFeed(TTextView *control, std::shared_ptr<TFileTextSource> source, qint64 first,
                             const std::string &fileName)
    : QObject(control), FControl(control), FSource(std::move(source)), FAdded(first), FFileName(fileName) {
  setObjectName(QStringLiteral("fileTextFeed"));
  // The worker tells of progress on its own thread; the text grows on the window's.
  FSource->SetOnProgress([this](const TFileTextSource::TProgress &) {
    QMetaObject::invokeMethod(this, &TFileTextFeed::Take, Qt::QueuedConnection);
  });
  control->FBeforeTextEnd = [this] {
    if (IsComplete())
      return;
    try {
      WaitComplete();
    } catch (const std::exception &) {
      // Cancelled, or the file ended early: the end is that of what was read.
    }
  };
  // Blocks counted before the callback was set are taken now.
  QMetaObject::invokeMethod(this, &TFileTextFeed::Take, Qt::QueuedConnection);
}

TFileTextFeed::~TFileTextFeed() {
  // The control may be half destroyed here (the feed is its child): it is not touched.
  FSource->Stop();
}

TFileTextFeed *TFileTextFeed::Of(const TTextView *control) {
  return control ? control->findChild<TFileTextFeed *>(QStringLiteral("fileTextFeed"), Qt::FindDirectChildrenOnly)
                 : nullptr;
}

bool TFileTextFeed::IsComplete() const {
  const TFileTextSource::TProgress p = FSource->Progress();
  return (p.FComplete || p.FStopped) && FAdded == p.FBlocks;
}

void TFileTextFeed::Take() {
  if (!FControl)
    return;
  const TFileTextSource::TProgress progress = FSource->Progress();
  if (progress.FBlocks > FAdded) {
    QElapsedTimer turn;
    turn.start();
    do {
      TTextPieces pieces;
      qint64 units = 0;
      qint64 b = FAdded;
      for (; b < progress.FBlocks && units < TakeUnits; ++b) {
        pieces.push_back(BlockPiece(FSource, b));
        units += pieces.back().size();
      }
      FAdded = b;
      FControl->Document().Append(pieces);
    } while (FAdded < progress.FBlocks && turn.elapsed() < TurnMs);
    if (FAdded < progress.FBlocks) {
      QMetaObject::invokeMethod(this, &TFileTextFeed::Take, Qt::QueuedConnection);
      return;
    }
  }
  if (progress.FComplete || progress.FStopped)
    FAllIn = true;
  if (progress.FStopped && !progress.FComplete && FOnFailed) {
    const auto failed = std::move(FOnFailed);
    FOnFailed = nullptr;
    failed(FSource->Failed());
  }
}

void TFileTextFeed::WaitComplete() {
  if (!IsComplete()) {
    RunWithProgress(
        FControl ? FControl->window() : nullptr, tr("Reading %1").arg(DisplayName(FFileName)),
        [this](TProgress &progress) {
          // The worker counts, the window's thread adds what it counted (step): done when
          // both are.
          const qint64 total = FSource->To() - FSource->From();
          progress.SetTotal(total);
          while (!FAllIn.load()) {
            if (progress.IsCancelled())
              throw ECancelled(FFileName);
            FSource->WaitEnded(std::chrono::milliseconds(10));
            progress.SetDone(FSource->IndexedBytes());
          }
        },
        [this](TProgress &) { Take(); });
  }
  const TFileTextSource::TProgress p = FSource->Progress();
  if (!p.FComplete)
    throw EFileError(FFileName, FSource->Failed().toStdString());
}
