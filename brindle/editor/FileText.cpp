#include "FileText.h"

#include <QBoxLayout>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <chrono>

#include "DocLoad.h"
#include "DocSource.h"
#include "FileIO.h"
#include "ProgressRunner.h"
#include "TextView.h"

namespace {
// Units joining the text at a time, and the time a turn of the event loop may spend on them:
// the layout reads only blocks that may hold a long line, so most turns take all there is,
// but a file of long lines is read as it joins and must not hold the window.
constexpr qint64 TakeUnits = qint64(1) << 21;
constexpr qint64 TurnMs = 16;
// How far back from a grown file's end a place to cut it is looked for.
constexpr std::size_t GrowthCutWindow = std::size_t(64) << 10;
std::atomic<int> GrowthCheckMs{1000};

bool SameFile(const TFileStamp &a, const TFileStamp &b) { return a.FExists && b.FExists && a.FDev == b.FDev && a.FIno == b.FIno; }

} // namespace

TFileTextFeed::TFileTextFeed(TTextView *control, std::shared_ptr<TFileTextSource> source, qint64 first,
                             const std::string &fileName)
    : QObject(control), FControl(control), FSource(std::move(source)), FAdded(first), FFileName(fileName) {
  setObjectName(QStringLiteral("fileTextFeed"));
  // The worker tells of progress on its own thread; the text grows on the window's.
  FSource->SetOnProgress([this](const TFileTextSource::TProgress &) { PostTake(); });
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
  PostTake();
}

TFileTextFeed::~TFileTextFeed() {
  // The control may be half destroyed here (the feed is its child): it is not touched, but
  // the bar above it, a sibling, goes with the feed.
  FSource->Stop();
  delete FBar.data();
}

int TFileTextFeed::SetGrowthCheckMs(int ms) { return GrowthCheckMs.exchange(std::max(1, ms)); }

void TFileTextFeed::WatchGrowth(const TFileStamp &stamp, TCodePage cp) {
  FStamp = FSeen = stamp;
  FCodePage = cp;
  if (!FTimer) {
    FTimer = new QTimer(this);
    connect(FTimer, &QTimer::timeout, this, &TFileTextFeed::CheckGrowth);
  }
  FTimer->start(GrowthCheckMs.load());
}

void TFileTextFeed::StopWatching() {
  FStamp = FSeen = FTaking = TFileStamp();
  if (FTimer)
    FTimer->stop();
  if (FBar)
    FBar->hide();
}

QWidget *TFileTextFeed::GrowthBar() const { return FBar; }

void TFileTextFeed::CheckGrowth() {
  if (FStamp.Empty() || !FTaking.Empty() || !FControl)
    return;
  const TFileTextSource::TProgress p = FSource->Progress();
  if (!p.FComplete || FAdded != p.FBlocks)
    return; // still reading (or the file could not be read to its end)
  TFileStamp now;
  try {
    now = StampOf(FFileName);
  } catch (const std::exception &) {
    return; // cannot be looked at just now
  }
  if (now == FSeen)
    return;
  FSeen = now;
  // Another file under the name (replaced, or gone): not this text's growth; a save asks.
  if (!SameFile(now, FStamp) || now.FSize <= FSource->To()) {
    if (FBar)
      FBar->hide();
    return;
  }
  ShowBar(tr("\u201c%1\u201d has grown by %L2 bytes since it was read.")
              .arg(DisplayName(FFileName))
              .arg(now.FSize - FSource->To()),
          true);
}

void TFileTextFeed::ShowBar(const QString &text, bool canTake) {
  if (!FBar) {
    // Above the text, in the page's column (a control without a page gets it at its top).
    QWidget *page = FControl->parentWidget();
    auto *frame = new QFrame(page ? page : FControl.data());
    frame->setObjectName(QStringLiteral("growthBar"));
    frame->setFrameShape(QFrame::StyledPanel);
    FBar = frame;
    auto *row = new QHBoxLayout(FBar);
    row->setContentsMargins(6, 2, 2, 2);
    FBarText = new QLabel(FBar);
    FBarText->setWordWrap(true);
    row->addWidget(FBarText, 1);
    FBarTake = new QPushButton(tr("Show the new text"), FBar);
    FBarTake->setObjectName(QStringLiteral("growthTake"));
    row->addWidget(FBarTake);
    auto *dismiss = new QPushButton(tr("Dismiss"), FBar);
    dismiss->setObjectName(QStringLiteral("growthDismiss"));
    row->addWidget(dismiss);
    connect(FBarTake, &QPushButton::clicked, this, [this] { TakeGrowth(); });
    connect(dismiss, &QPushButton::clicked, FBar.data(), &QWidget::hide);
    if (auto *column = page ? qobject_cast<QBoxLayout *>(page->layout()) : nullptr)
      column->insertWidget(0, FBar);
  }
  FBarText->setText(text);
  FBarTake->setVisible(canTake);
  FBar->show();
}

bool TFileTextFeed::TakeGrowth() {
  if (FStamp.Empty() || !FTaking.Empty() || !FControl || !IsComplete() || !FSource->Progress().FComplete)
    return false;
  const qint64 from = FSource->To();
  const QString name = DisplayName(FFileName);
  const auto refuse = [this](const QString &why) {
    ShowBar(why, false);
    return false;
  };
  const auto notNow = [this] {
    if (FBar)
      FBar->hide();
    return false;
  };
  try {
    // The stamp is of the file opened here: what is read below is the file it describes.
    const TFileReader reader(FFileName);
    const TFileStamp now = reader.Stamp();
    if (!SameFile(now, FStamp) || now.FSize <= from)
      return notNow();
    // What was read must still end as it was read: otherwise the file was rewritten, not
    // added to, and its new end would join a text it does not follow.
    std::string bytes;
    if (FSource->BlockCount() > 0 && !FSource->BlockBytes(FSource->BlockCount() - 1, bytes))
      return refuse(tr("\u201c%1\u201d was changed by another program, not only added to: open it again to "
                       "see it as it is now.")
                        .arg(name));
    // The end of what is taken: a place the decoder may cut at (after the last line break
    // when there is one), so that a character, a line break or a line being written is
    // never shown in halves; the rest comes with the next growth. Up to the size looked
    // at: more may have come since.
    const std::size_t window = std::size_t(std::min<qint64>(now.FSize - from, qint64(GrowthCutWindow)));
    const qint64 windowStart = now.FSize - qint64(window);
    bytes.clear();
    if (reader.ReadAt(bytes, std::size_t(windowStart), window) < window)
      return notNow(); // cut short meanwhile: the next look tells
    const std::size_t cut = DocumentSafeCut(bytes, FCodePage);
    if (cut == 0)
      return notNow(); // nothing whole yet
    const qint64 to = windowStart + qint64(cut);
    auto tail = std::make_shared<TFileTextSource>(reader.Fd(), from, to, std::make_unique<TDocDecoder>(FCodePage));
    notNow();
    // When every byte the stamp counts joins the text, a save need not ask about them.
    FTaking = to == now.FSize ? now : FStamp;
    FSource = std::move(tail);
  } catch (const EFileError &e) {
    return refuse(tr("\u201c%1\u201d could not be read: %2").arg(name, QString::fromStdString(e.Reason())));
  } catch (const std::exception &e) {
    return refuse(tr("\u201c%1\u201d could not be read: %2").arg(name, QString::fromLocal8Bit(e.what())));
  }
  FAdded = 0;
  FAllIn = false;
  FSource->SetOnProgress([this](const TFileTextSource::TProgress &) { PostTake(); });
  FSource->Start();
  return true;
}

TFileTextFeed *TFileTextFeed::Of(const TTextView *control) {
  return control ? control->findChild<TFileTextFeed *>(QStringLiteral("fileTextFeed"), Qt::FindDirectChildrenOnly)
                 : nullptr;
}

bool TFileTextFeed::IsComplete() const {
  const TFileTextSource::TProgress p = FSource->Progress();
  return (p.FComplete || p.FStopped) && FAdded == p.FBlocks;
}

void TFileTextFeed::PostTake() {
  // One call waiting at a time: the worker reports every 20 ms, and calls piled up behind a
  // slow turn (a file of long lines is read as it joins) would run back to back, holding
  // the window for all of them.
  if (!FTakePosted.exchange(true))
    QMetaObject::invokeMethod(this, &TFileTextFeed::Take, Qt::QueuedConnection);
}

void TFileTextFeed::Take() {
  FTakePosted = false;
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
      PostTake();
      return;
    }
  }
  if (progress.FComplete || progress.FStopped) {
    FAllIn = true;
    if (!FTaking.Empty()) {
      const TFileStamp taken = std::exchange(FTaking, TFileStamp());
      if (progress.FComplete && taken != FStamp && FOnGrown)
        FOnGrown(taken);
    }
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
