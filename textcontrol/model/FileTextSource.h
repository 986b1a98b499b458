#pragma once
// A text that stays in its file: the bytes of a range are cut into blocks at
// places the decoder calls safe, each block counted once by a worker thread
// (its units and line breaks) and decoded again whenever its text is needed,
// through a small cache. Only reads (pread) on a read-only descriptor of its
// own: the file is never written or mapped.
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "TextSource.h"
#include "TextStore.h"

class TFileTextSource : public TTextSource {
public:
  // One counted block. 48 bytes: a 10 GB file in blocks of 64 KiB has 160,000
  // of them. A block holds less than 4 GiB (MaxUncutBlockBytes), and
  // never more units or line breaks than bytes.
  struct TBlock {
    qint64 FFirst = 0;        // the file position of its first byte
    qint64 FUnitsBefore = 0;  // units of the blocks before it: where its text starts
    std::uint32_t FBytes = 0;
    std::uint32_t FUnits = 0; // UTF-16 units of its text
    std::uint32_t FBreaks = 0; // '\n' in its text
    // Bounds of its runs (TTextRuns), so that looking for long lines need
    // not read it.
    std::uint32_t FHead = 0, FInner = 0, FTail = 0;
    std::uint64_t FCheck = 0; // BlockCheck of its bytes, to tell they changed
  };

  // How far the index has come, all from one moment.
  struct TProgress {
    qint64 FBlocks = 0;
    qint64 FIndexedBytes = 0; // from the range's start
    qint64 FUnits = 0;
    qint64 FBreaks = 0;
    bool FComplete = false; // the whole range is counted
    bool FStopped = false;  // the index ended before the range's end: failed or stopped
  };

  // Reads [from, to) of fd (from: after a byte-order mark; to: the size the
  // file had when opened). fd must be open for reading only; the source keeps
  // a duplicate of its own, so the caller may close fd. maxBlockBytes: the
  // most bytes a block has where the decoder gives a safe place within them.
  // Throws std::invalid_argument for a descriptor open for writing or a wrong
  // range, std::system_error when fd cannot be duplicated.
  TFileTextSource(int fd, qint64 from, qint64 to, std::unique_ptr<TTextDecoder> decoder,
                  std::size_t maxBlockBytes = DefaultBlockBytes);
  ~TFileTextSource() override;
  TFileTextSource(const TFileTextSource &) = delete;
  TFileTextSource &operator=(const TFileTextSource &) = delete;

  static constexpr std::size_t DefaultBlockBytes = 64 * 1024;
  // Where the decoder gives no safe place a block grows until it finds one;
  // a file without one within this many bytes stops the index there.
  static constexpr std::size_t MaxUncutBlockBytes = std::size_t(256) << 20;

  // Called from the worker thread, at most every 20 ms while it counts and
  // once when the index ends (complete or failed; not after Stop). May be set
  // while the worker runs (whoever shows the text sets it once the loader has
  // started the count); it must not wait for the worker.
  void SetOnProgress(std::function<void(const TProgress &)> onProgress);
  // Starts counting on the worker; once.
  void Start();
  // Stops the worker and waits for it; the blocks counted so far stay.
  void Stop();
  // Waits until the index has ended (complete, failed or stopped), at most
  // timeout; false when it has not.
  bool WaitEnded(std::chrono::milliseconds timeout) const;

  qint64 BlockCount() const;
  // The record of block (0 to BlockCount() less one).
  TBlock Block(qint64 block) const;
  qint64 IndexedBytes() const;
  bool IsComplete() const;
  qint64 Units() const;
  qint64 Breaks() const;
  TProgress Progress() const;

  QString BlockText(qint64 block) const override;
  QString Failed() const override;
  bool BlockRuns(qint64 block, TTextRuns &runs) const override;
  // The bytes block was counted from, into out, for whoever can use them as
  // they are (a save in the same encoding); false when they can no longer be
  // read as counted (Failed() then says why, as for BlockText).
  bool BlockBytes(qint64 block, std::string &out) const;
  const TTextDecoder &Decoder() const { return *FDecoder; }

  // The most units of decoded blocks the cache holds (2 bytes each); tests
  // make it small.
  void SetCacheUnits(qint64 units);

  // Bytes read at a time while counting (2 MiB); tests make it small so that
  // small files take many reads. Returns the size it replaces.
  static std::size_t SetReadBytes(std::size_t bytes);

  qint64 From() const { return FFrom; }
  qint64 To() const { return FTo; }

private:
  void Run();
  void Index();
  // Makes [pos, pos + len) of the file be in FBuffer; false at the end of the
  // file before it (Failed says why) or when stopped.
  bool Have(qint64 pos, std::size_t len);
  // Where byte pos of the file is in FBuffer (it is there).
  const char *BufferAt(qint64 pos) const { return FBuffer.data() + FBufferStart + std::size_t(pos - FBufferFirst); }
  // Has the stretch after FBuffer's read on a thread of its own meanwhile.
  void ReadAhead();
  // Says the file ended at got bytes from pos, before FTo.
  void FailShort(qint64 pos) const;
  void Append(const TBlock &block);
  void Fail(const QString &message) const;
  // Reads block b's bytes into out and checks them against its count; the
  // reason when they are not those counted.
  QString ReadBlock(const TBlock &b, std::string &out) const;
  void Report(bool last);
  void TrimCache() const; // FCacheMutex held

  int FFd = -1;
  const qint64 FFrom;
  const qint64 FTo;
  const std::unique_ptr<TTextDecoder> FDecoder;
  const std::size_t FMaxBlockBytes;
  std::mutex FReportMutex; // guards FOnProgress
  std::function<void(const TProgress &)> FOnProgress;
  std::thread FWorker;
  std::atomic<bool> FStop{false};

  // The worker's own: the bytes read ahead and where they are in the file
  // (from FBufferStart in FBuffer); the next stretch, read into FNext by FAhead
  // while the worker counts (FAheadPos: where it starts; -1 when none is read).
  class TReadAhead;
  std::vector<char> FBuffer, FNext;
  std::size_t FBufferStart = 0;
  qint64 FBufferFirst = 0;
  std::size_t FBufferBytes = 0;
  std::unique_ptr<TReadAhead> FAhead;
  qint64 FAheadPos = -1;
  std::size_t FAheadBytes = 0;
  QString FScratch;
  std::int64_t FLastReport = 0;

  mutable std::mutex FMutex; // guards what follows
  std::deque<TBlock> FBlocks;
  TProgress FProgress;
  mutable QString FFailed;
  bool FEnded = false;
  mutable std::condition_variable FEndedCond;

  struct TCached {
    qint64 FBlock;
    QString FText;
  };
  mutable std::mutex FCacheMutex; // guards the cache: most recently used first
  mutable std::vector<TCached> FCache;
  qint64 FCacheUnits = 2 * 1024 * 1024;
};

// Block block of source, the whole of it, as a piece of a text.
TTextPiece BlockPiece(const std::shared_ptr<TFileTextSource> &source, qint64 block);

// A fast 64-bit check of bytes (not a cryptographic one): tells a block whose
// bytes changed from the block as counted.
std::uint64_t BlockCheck(std::string_view bytes);
// The same, one byte at a time: the rule the fast form keeps.
std::uint64_t BlockCheckReference(std::string_view bytes);

// The rule a source keeps: the bytes [from, to) of fd decoded whole. Empty
// when they cannot all be read.
QString FileTextReference(int fd, qint64 from, qint64 to, const TTextDecoder &decoder);
