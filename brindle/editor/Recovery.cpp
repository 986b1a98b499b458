#include "Recovery.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "FileText.h"
#include "FileTextSource.h"
#include "GlobalObject.h"
#include "InterActive.h"
#include "Journal.h"
#include "MultiLan.h"
#include "ProgressRunner.h"
#include "TextView.h"
#include "WorkSpace.h"
#include "WorkSpaceMgr.h"

TynxRecovery *GRecovery = nullptr;

using TClock = std::chrono::steady_clock;

// What the window's thread tells the worker about one document, in order.
struct TJournalCommand {
  enum class TKind { Edit, Rebase, Discard, Close, Adopt, Grow };
  TKind FKind = TKind::Edit;
  qint64 FPos = 0, FRemoved = 0;
  TTextPieces FText;      // Edit: the text put in; Rebase: the whole text when it differs from the file
  qint64 FLength = 0;     // Rebase, Discard: the text's length, which is then the base's
  bool FWhole = false;    // Rebase: journal FText whole
  TJournalHeader FHeader; // Rebase
  TJournalSpans FSpans;   // Adopt: the restored text
  std::shared_ptr<const TFileTextSource> FBase; // Edit: the source whose text the base is, if any
  std::shared_ptr<TJournalFile> FOld; // Adopt: the journal restored, removed once the new one is synced
};

struct TJournalSlot {
  // Guarded by the core's mutex.
  std::deque<TJournalCommand> FQueue;
  TClock::time_point FFirst, FLast; // of the edits waiting
  bool FUrgent = false;
  std::string FPath;
  quint64 FEditsSynced = 0;

  // The worker's alone.
  TJournalHeader FHeader;
  TJournalText FText;
  std::unique_ptr<TJournalFile> FFile;
  QByteArray FWaiting;       // edit records not written yet
  qint64 FLogBytes = 0;      // edit records written since the last compaction
  qint64 FCompactBytes = 0;  // what the last compaction wrote
  bool FClosed = false;
  quint64 FEditsSeen = 0;
};

namespace {

// Below this many units from the base, text put back is written as text: a compaction
// costs more than the units.
constexpr qint64 MinBaseUnits = 1 << 16;

// What an edit puts in, as journal spans: pieces of base (the source the journal's base is
// the text of) as ranges of the base when there are enough of them, the rest as text.
TJournalSpans EditSpans(const TTextPieces &pieces, const TFileTextSource *base) {
  qint64 fromBase = 0;
  if (base)
    for (const TTextPiece &p : pieces)
      if (p.Source().get() == base)
        fromBase += p.size();
  TJournalSpans spans;
  if (fromBase < MinBaseUnits) {
    if (const QString text = JoinPieces(pieces); !text.isEmpty())
      spans.push_back(TJournalSpan{-1, text.size(), text});
    return spans;
  }
  for (const TTextPiece &p : pieces) {
    if (p.isEmpty())
      continue;
    if (p.Source().get() == base) {
      spans.push_back(TJournalSpan{base->Block(p.Block()).FUnitsBefore + p.Offset(), p.size(), {}});
    } else if (!spans.empty() && !spans.back().IsBase()) {
      spans.back().FText += p.Text();
      spans.back().FLength = spans.back().FText.size();
    } else {
      const QString text = p.Text();
      spans.push_back(TJournalSpan{-1, text.size(), text});
    }
  }
  return spans;
}

} // namespace

struct TRecoveryCore {
  std::string FFolder;
  std::chrono::milliseconds FIdle, FMost;
  std::mutex FMutex;
  std::condition_variable FWake, FDone;
  std::vector<std::shared_ptr<TJournalSlot>> FSlots;
  bool FStop = false;
  bool FPreserved = false;
  quint64 FFlushAsked = 0, FFlushDone = 0;
  int FFailures = 0;
  std::thread FThread;

  void Push(const std::shared_ptr<TJournalSlot> &slot, TJournalCommand command);
  void Run();
  void Process(TJournalSlot &slot, std::deque<TJournalCommand> &commands, bool preserved);
  void Write(TJournalSlot &slot);
  void Compact(TJournalSlot &slot);
  void Drop(TJournalSlot &slot);
  void Flush();
};

void TRecoveryCore::Push(const std::shared_ptr<TJournalSlot> &slot, TJournalCommand command) {
  {
    const std::lock_guard lock(FMutex);
    if (FPreserved || FStop)
      return;
    const auto now = TClock::now();
    if (command.FKind == TJournalCommand::TKind::Edit) {
      if (std::none_of(slot->FQueue.begin(), slot->FQueue.end(),
                       [](const TJournalCommand &c) { return c.FKind == TJournalCommand::TKind::Edit; }))
        slot->FFirst = now;
      slot->FLast = now;
    } else {
      // The text is the file's again (or the document goes): the edits before do not
      // matter, and a whole file read in is never journaled as an edit.
      // More of the base read in keeps them: they come before it.
      if (command.FKind != TJournalCommand::TKind::Close && command.FKind != TJournalCommand::TKind::Grow)
        std::erase_if(slot->FQueue,
                      [](const TJournalCommand &c) { return c.FKind == TJournalCommand::TKind::Edit; });
      slot->FUrgent = true;
    }
    slot->FQueue.push_back(std::move(command));
  }
  FWake.notify_all();
}

void TRecoveryCore::Run() {
  std::unique_lock lock(FMutex);
  for (;;) {
    const bool flushing = FFlushAsked > FFlushDone || FStop;
    const quint64 asked = FFlushAsked;
    const auto now = TClock::now();
    auto next = TClock::time_point::max();
    std::vector<std::pair<std::shared_ptr<TJournalSlot>, std::deque<TJournalCommand>>> work;
    for (const auto &slot : FSlots) {
      if (slot->FQueue.empty())
        continue;
      const auto due = slot->FUrgent || flushing ? now : std::min(slot->FLast + FIdle, slot->FFirst + FMost);
      if (due <= now) {
        work.emplace_back(slot, std::move(slot->FQueue));
        slot->FQueue.clear();
        slot->FUrgent = false;
      } else {
        next = std::min(next, due);
      }
    }
    if (work.empty()) {
      if (flushing) {
        FFlushDone = asked;
        FDone.notify_all();
        if (FStop)
          return;
        continue;
      }
      if (next == TClock::time_point::max())
        FWake.wait(lock);
      else
        FWake.wait_until(lock, next);
      continue;
    }
    const bool preserved = FPreserved;
    lock.unlock();
    for (auto &[slot, commands] : work)
      Process(*slot, commands, preserved);
    lock.lock();
    for (auto &[slot, commands] : work) {
      slot->FPath = slot->FFile ? slot->FFile->Path() : std::string();
      if (slot->FFile || !slot->FText.IsChanged(slot->FHeader.FBaseLength))
        slot->FEditsSynced = slot->FEditsSeen;
    }
    std::erase_if(FSlots, [](const auto &slot) { return slot->FClosed && slot->FQueue.empty(); });
  }
}

void TRecoveryCore::Drop(TJournalSlot &slot) {
  slot.FWaiting.clear();
  if (slot.FFile)
    slot.FFile->Remove();
  slot.FFile.reset();
}

void TRecoveryCore::Process(TJournalSlot &slot, std::deque<TJournalCommand> &commands, bool preserved) {
  using TKind = TJournalCommand::TKind;
  for (TJournalCommand &c : commands) {
    if (slot.FClosed)
      break;
    switch (c.FKind) {
    case TKind::Edit: {
      const TJournalSpans spans = EditSpans(c.FText, c.FBase.get());
      const bool fromBase = std::any_of(spans.begin(), spans.end(), [](const TJournalSpan &s) { return s.IsBase(); });
      TJournalEdit edit{c.FPos, c.FRemoved, fromBase || spans.empty() ? QString() : spans.front().FText};
      if (fromBase ? !slot.FText.Edit(c.FPos, c.FRemoved, spans) : !slot.FText.Edit(edit.FPos, edit.FRemoved, edit.FText)) {
        // Not the text the edits came from: nothing written from here on could be trusted.
        std::fprintf(stderr, "brindle: journal out of step at %lld\n", static_cast<long long>(edit.FPos));
        ++FFailures;
        Drop(slot);
        slot.FClosed = true;
        break;
      }
      ++slot.FEditsSeen;
      // Text put back from the file is written as ranges of it, in a compaction: an edit
      // record would hold its units.
      if (fromBase)
        Compact(slot);
      else
        slot.FWaiting += EncodeEdit(edit);
      break;
    }
    case TKind::Rebase:
      Drop(slot);
      slot.FHeader = c.FHeader;
      if (c.FWhole) {
        slot.FText.Assign({TJournalSpan{-1, c.FLength, JoinPieces(c.FText)}});
        Compact(slot);
      } else {
        slot.FText.Reset(c.FLength);
      }
      break;
    case TKind::Grow:
      // More of the base, read after the header was made: the header's length follows, and
      // a journal already written is rewritten with it.
      if (slot.FHeader.FBaseLength < 0)
        break;
      slot.FText.Grow(slot.FHeader.FBaseLength, c.FLength);
      slot.FHeader.FBaseLength += c.FLength;
      if (slot.FFile)
        Compact(slot);
      break;
    case TKind::Discard:
      Drop(slot);
      slot.FText.Reset(c.FLength);
      slot.FHeader.FBaseLength = c.FLength;
      break;
    case TKind::Adopt:
      Drop(slot);
      slot.FText.Assign(std::move(c.FSpans));
      Compact(slot);
      if (c.FOld && (slot.FFile || !slot.FText.IsChanged(slot.FHeader.FBaseLength)))
        c.FOld->Remove();
      break;
    case TKind::Close:
      if (preserved)
        Write(slot);
      else
        Drop(slot);
      slot.FFile.reset(); // a kept journal's lock goes with it
      slot.FClosed = true;
      break;
    }
  }
  if (!slot.FClosed)
    Write(slot);
}

void TRecoveryCore::Compact(TJournalSlot &slot) {
  if (!slot.FText.IsChanged(slot.FHeader.FBaseLength)) {
    Drop(slot);
    return;
  }
  const QByteArray content = EncodeHeader(slot.FHeader) + EncodeSpans(slot.FText.Spans());
  try {
    if (slot.FFile)
      slot.FFile->Replace(content);
    else
      slot.FFile = TJournalFile::Create(FFolder, content);
    slot.FCompactBytes = content.size();
    slot.FLogBytes = 0;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "brindle: journal not written: %s\n", e.what());
    ++FFailures;
    Drop(slot);
  }
  slot.FWaiting.clear();
}

void TRecoveryCore::Write(TJournalSlot &slot) {
  if (slot.FWaiting.isEmpty())
    return;
  if (!slot.FFile) {
    // The first write, or the first after a failure, says all since the base at once.
    Compact(slot);
    return;
  }
  const qint64 textBytes = slot.FText.Length() * 2;
  if (slot.FLogBytes + slot.FWaiting.size() > std::max({textBytes, 2 * slot.FCompactBytes, qint64(4096)})) {
    Compact(slot);
    return;
  }
  try {
    slot.FFile->Append(slot.FWaiting);
    slot.FFile->Sync();
    slot.FLogBytes += slot.FWaiting.size();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "brindle: journal not written: %s\n", e.what());
    ++FFailures;
    Drop(slot);
  }
  slot.FWaiting.clear();
}

void TRecoveryCore::Flush() {
  std::unique_lock lock(FMutex);
  const quint64 asked = ++FFlushAsked;
  FWake.notify_all();
  FDone.wait(lock, [&] { return FFlushDone >= asked; });
}

TynxRecovery::TynxRecovery(std::string folder, std::chrono::milliseconds idle, std::chrono::milliseconds most)
    : FFolder(std::move(folder)), FCore(std::make_shared<TRecoveryCore>()) {
  FCore->FFolder = FFolder;
  FCore->FIdle = idle;
  FCore->FMost = most;
  FCore->FThread = std::thread([core = FCore.get()] { core->Run(); });
}

TynxRecovery::~TynxRecovery() {
  {
    const std::lock_guard lock(FCore->FMutex);
    FCore->FStop = true;
  }
  FCore->FWake.notify_all();
  FCore->FThread.join();
}

void TynxRecovery::Attach(TTextView *control) { new TDocJournal(control, FCore); }

void TynxRecovery::Flush() { FCore->Flush(); }

void TynxRecovery::Preserve() {
  FCore->Flush();
  const std::lock_guard lock(FCore->FMutex);
  FCore->FPreserved = true;
}

int TynxRecovery::Failures() const {
  const std::lock_guard lock(FCore->FMutex);
  return FCore->FFailures;
}

TDocJournal::TDocJournal(TTextView *control, std::shared_ptr<TRecoveryCore> core)
    : QObject(control), FControl(control), FCore(std::move(core)), FSlot(std::make_shared<TJournalSlot>()) {
  setObjectName(QStringLiteral("journal"));
  FSlot->FHeader.FCodePage = int(ProcessCodePage());
  {
    const std::lock_guard lock(FCore->FMutex);
    FCore->FSlots.push_back(FSlot);
  }
  connect(control, &TTextView::contentsChange, this,
          [this](TTextPos from, TTextPos removed, TTextPos added, TTextPos) {
            // More of the file read in is more of the base, not an edit.
            if (FControl->Document().IsGrowing())
              Grown(added);
            else
              Changed(from, removed, added);
          });
  connect(control, &TTextView::modificationChanged, this, [this](bool modified) {
    // Back to the text the file holds (an undo to the saved state): nothing to keep.
    if (!modified && !FMuted) {
      TJournalCommand c;
      c.FKind = TJournalCommand::TKind::Discard;
      c.FLength = FControl->characterCount();
      FCore->Push(FSlot, std::move(c));
    }
  });
}

TDocJournal::~TDocJournal() {
  TJournalCommand c;
  c.FKind = TJournalCommand::TKind::Close;
  FCore->Push(FSlot, std::move(c));
}

TDocJournal *TDocJournal::Of(const TTextView *control) {
  return control ? control->findChild<TDocJournal *>(QStringLiteral("journal"), Qt::FindDirectChildrenOnly)
                 : nullptr;
}

void TDocJournal::Changed(TTextPos from, TTextPos removed, TTextPos added) {
  if (FMuted)
    return;
  TJournalCommand c;
  c.FPos = from;
  c.FRemoved = removed;
  c.FText = FControl->Store().Take(from, added);
  c.FBase = FBase;
  FCore->Push(FSlot, std::move(c));
}

void TDocJournal::Grown(TTextPos added) {
  if (FMuted)
    return;
  TJournalCommand c;
  c.FKind = TJournalCommand::TKind::Grow;
  c.FLength = added;
  FCore->Push(FSlot, std::move(c));
}

void TDocJournal::Rebase(const AnsiString &fileName, const TFileStamp &stamp, TCodePage cp,
                         std::shared_ptr<const TFileTextSource> base) {
  // After a save the base is the file as written, which no source reads.
  FBase = std::move(base);
  TJournalCommand c;
  c.FKind = TJournalCommand::TKind::Rebase;
  c.FHeader.FFileName = fileName;
  c.FHeader.FStamp = stamp;
  // The edits are positions in the text as read in this code page: a restore reads the
  // file in it again.
  c.FHeader.FCodePage = int(cp);
  c.FLength = FControl->characterCount();
  c.FWhole = FControl->isModified();
  // The text saved is not the one in the control now; only the whole text says it.
  c.FHeader.FBaseLength = c.FWhole ? -1 : c.FLength;
  if (c.FWhole)
    c.FText = FControl->Store().Take();
  FCore->Push(FSlot, std::move(c));
}

void TDocJournal::Restore(std::unique_ptr<TJournalFile> old, const TJournalText &text, const TJournalHeader &header) {
  // A big file is read in the background: the journal's ranges are of the whole file.
  if (TFileTextFeed *feed = TFileTextFeed::Of(FControl))
    feed->WaitComplete();
  TJournalText clamped;
  TJournalSpans spans;
  const qint64 baseLength = FControl->characterCount();
  for (const TJournalSpan &s : text.Spans()) {
    if (!s.IsBase()) {
      spans.push_back(s);
    } else if (s.FBaseOffset < baseLength) {
      // A file that changed since may be shorter now.
      spans.push_back({s.FBaseOffset, std::min(s.FLength, baseLength - s.FBaseOffset), {}});
    }
  }
  // The file as it was, longer than the journal's base: it was still being read when the
  // journal was last written, and the rest of it followed the text's end.
  if (header.FBaseLength >= 0 && header.FBaseLength < baseLength && !header.FFileName.empty() &&
      StampOf(header.FFileName) == header.FStamp)
    spans.push_back({header.FBaseLength, baseLength - header.FBaseLength, {}});
  clamped.Assign(std::move(spans));
  FMuted = true;
  FControl->replace(0, FControl->characterCount(), clamped.Materialize(FControl->Store()));
  FControl->setCaret(0);
  FMuted = false;
  TJournalCommand c;
  c.FKind = TJournalCommand::TKind::Adopt;
  c.FSpans = clamped.Spans();
  c.FOld = std::move(old);
  FCore->Push(FSlot, std::move(c));
}

std::string TDocJournal::Path() const {
  const std::lock_guard lock(FCore->FMutex);
  return FSlot->FPath;
}

quint64 TDocJournal::EditsSynced() const {
  const std::lock_guard lock(FCore->FMutex);
  return FSlot->FEditsSynced;
}

std::unique_ptr<TynxRecovery> StartRecovery() {
  try {
    MakePrivateFolder(RecoveryFolder());
    auto recovery = std::make_unique<TynxRecovery>(RecoveryFolder());
    GRecovery = recovery.get();
    return recovery;
  } catch (const std::exception &e) {
    // The editor works as ever, only without journals.
    std::fprintf(stderr, "brindle: unsaved work is not journaled: %s\n", e.what());
    return nullptr;
  }
}

void EndKeepingUnsavedWork() {
  if (GRecovery)
    GRecovery->Preserve();
  // A save or open in progress ends first: its threads must not outlive the program, and a
  // save cut off here would leave its file to the crash-safe path for nothing.
  if (!IsLongWorkRunning()) {
    QCoreApplication::exit(0);
    return;
  }
  QTimer::singleShot(50, QCoreApplication::instance(), [] { EndKeepingUnsavedWork(); });
}

namespace {

struct TOrphan {
  std::unique_ptr<TJournalFile> FFile;
  TJournalHeader FHeader;
  TJournalText FText;
  bool FChanged = false; // the file is not the one the journal was made over
  bool FGone = false;
};

// How the document is named in the question: its file, or the start of its text.
AnsiString DescribeOrphan(const TOrphan &o) {
  AnsiString line = "  ";
  if (o.FHeader.FFileName.empty()) {
    QString start;
    for (const TJournalSpan &s : o.FText.Spans()) {
      start += s.FText.left(60);
      if (start.size() >= 60)
        break;
    }
    start = start.section(QLatin1Char('\n'), 0, 0).left(40);
    line += SNoTitle + ": " + QStringToAnsiLossy(start, ProcessCodePage());
  } else {
    line += o.FHeader.FFileName;
  }
  if (o.FGone)
    line += " " + SJournalFileGone;
  else if (o.FChanged)
    line += " " + SJournalFileChanged;
  return line + "\n";
}

TTextView *ControlOf(TynxWorkSpace *ws) {
  auto *tab = dynamic_cast<TynxTabWorkSpace *>(ws);
  return tab ? tab->TabSheet()->findChild<TTextView *>() : nullptr;
}

} // namespace

void TynxRecovery::OfferOrphans() {
  if (!GWorkSpaceMgr || !GInterActive)
    return;
  std::vector<TOrphan> found;
  try {
    for (auto &file : AdoptOrphanJournals(FFolder)) {
      const TJournalContent content = ReadJournal(file->ReadAll());
      TOrphan o;
      if (content.FHeader) {
        o.FHeader = *content.FHeader;
        o.FText.Reset(std::max<qint64>(o.FHeader.FBaseLength, 0));
        for (const TJournalRecord &r : content.FRecords)
          if (!o.FText.Apply(r))
            break;
      }
      // A journal without its first spans record holds nothing to restore.
      if (!content.FHeader || content.FRecords.empty() || !o.FText.IsChanged(o.FHeader.FBaseLength)) {
        file->Remove();
        continue;
      }
      if (!o.FHeader.FFileName.empty()) {
        TFileStamp now;
        try {
          now = StampOf(o.FHeader.FFileName);
        } catch (const std::exception &) {
        }
        o.FGone = now.Empty();
        o.FChanged = !(now == o.FHeader.FStamp);
      }
      o.FFile = std::move(file);
      found.push_back(std::move(o));
    }
  } catch (const std::exception &e) {
    std::fprintf(stderr, "brindle: %s\n", e.what());
  }
  if (found.empty())
    return;
  AnsiString list;
  for (const TOrphan &o : found)
    list += DescribeOrphan(o);
  const int answer = GInterActive->ShowMsg(FormatMsg(SRestoreJournals, list), GetAppTitle(), 35);
  {
    // The program was told to end while the question showed: the journals stay as they are.
    const std::lock_guard lock(FCore->FMutex);
    if (FCore->FPreserved)
      return;
  }
  if (answer == 7) {
    for (TOrphan &o : found)
      o.FFile->Remove();
    return;
  }
  if (answer != 6)
    return; // each journal stays for the next start
  for (TOrphan &o : found) {
    const int before = GWorkSpaceMgr->GetCount();
    try {
      GWorkSpaceMgr->NewWorkSpace(o.FGone ? AnsiString() : o.FHeader.FFileName);
    } catch (const std::exception &e) {
      // The file cannot be read now: the journal waits for a start where it can.
      GInterActive->ShowFileMsg(SOpenFailed, FileFailureOf(e, o.FHeader.FFileName), GetAppTitle(), 16);
      continue;
    }
    if (GWorkSpaceMgr->GetCount() == before)
      continue; // every slot in use
    TynxWorkSpace *ws = GWorkSpaceMgr->GetActiveWorkSpace();
    const auto cp = TCodePage(o.FHeader.FCodePage);
    if (!o.FGone && ws->GetEncoding().FCodePage != cp && int(cp) >= 0 && cp <= TCodePage::Utf16Be)
      ws->ReopenWithEncoding(cp);
    TTextView *control = ControlOf(ws);
    if (TDocJournal *journal = TDocJournal::Of(control))
      try {
        journal->Restore(std::move(o.FFile), o.FText, o.FHeader);
      } catch (const std::exception &) {
        // The rest of a big file was not read (cancelled, or it cannot be): the journal
        // stays for the next start.
      }
  }
}
