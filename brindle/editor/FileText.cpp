#include "FileText.h"

#include <chrono>

#include "DocLoad.h"
#include "FileIO.h"
#include "ProgressRunner.h"
#include "TextView.h"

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
  FSource->Stop();
  if (FControl)
    FControl->FBeforeTextEnd = nullptr;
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
    TTextPieces pieces;
    pieces.reserve(size_t(progress.FBlocks - FAdded));
    for (qint64 b = FAdded; b < progress.FBlocks; ++b) {
      const TFileTextSource::TBlock block = FSource->Block(b);
      pieces.emplace_back(FSource, b, 0, int(block.FUnits), int(block.FBreaks));
    }
    FAdded = progress.FBlocks;
    FControl->Document().Append(pieces);
  }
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
          const qint64 total = FSource->To() - FSource->From();
          progress.SetTotal(total);
          while (!FSource->WaitEnded(std::chrono::milliseconds(20))) {
            if (progress.IsCancelled())
              throw ECancelled(FFileName);
            progress.SetDone(FSource->IndexedBytes());
          }
        },
        [this](TProgress &) { Take(); });
    Take();
  }
  const TFileTextSource::TProgress p = FSource->Progress();
  if (!p.FComplete)
    throw EFileError(FFileName, FSource->Failed().toStdString());
}
