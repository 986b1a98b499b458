#include "FileTextSource.h"

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Bytes read at a time while counting: large enough that the system calls
// cost nothing next to the counting, small enough to stay in the cache
// (measured in bench_filesource: 1 MiB and 4 MiB read alike).
std::atomic<std::size_t> ReadBytes{std::size_t(2) << 20};
constexpr std::int64_t ReportMs = 20;

QString Tr(const char *text) { return QCoreApplication::translate("TFileTextSource", text); }

QString SystemReason(int err) { return QString::fromStdString(std::generic_category().message(err)); }

// Reads len bytes at pos into out; the bytes read, fewer at the end of the
// file; -1 with errno on an error.
qint64 ReadFully(int fd, char *out, std::size_t len, qint64 pos) {
  std::size_t done = 0;
  while (done < len) {
    const ssize_t got = ::pread(fd, out + done, len - done, off_t(pos + qint64(done)));
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return -1;
    }
    if (got == 0)
      break;
    done += std::size_t(got);
  }
  return qint64(done);
}

// The check: four lanes of 16 bytes, each half of a lane mixed with a key
// that moves on at every 64 bytes (so that equal stripes in other places
// count differently) through a 32 by 32 bit product, the bytes themselves
// added as well so that a product of 0 loses nothing; the lanes and the
// length are folded at the end.
constexpr std::uint64_t CheckKeys[8] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                                        0x85EBCA77C2B2AE63ull, 0x27D4EB2F165667C5ull, 0xD6E8FEB86659FD93ull,
                                        0xA0761D6478BD642Full, 0xE7037ED1A0B428DBull};
constexpr std::uint64_t CheckStep = 0x8EBC6AF09C88C6E3ull;

std::uint64_t Mix(std::uint64_t h) {
  h ^= h >> 30;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 27;
  h *= 0x94D049BB133111EBull;
  return h ^ (h >> 31);
}

std::uint64_t Fold(const std::uint64_t (&acc)[8], std::size_t len) {
  std::uint64_t h = Mix(std::uint64_t(len) * 0x9E3779B97F4A7C15ull);
  for (const std::uint64_t a : acc)
    h = Mix(h ^ a);
  return h;
}

// One stripe of 64 bytes into the accumulators, a word at a time.
void StripeReference(const unsigned char *p, std::uint64_t (&acc)[8], std::uint64_t (&keys)[8]) {
  for (int k = 0; k < 8; ++k) {
    std::uint64_t word = 0;
    for (int b = 7; b >= 0; --b)
      word = word << 8 | p[k * 8 + b];
    const std::uint64_t mixed = word ^ keys[k];
    acc[k] += (mixed & 0xFFFFFFFFull) * (mixed >> 32) + word;
    keys[k] += CheckStep;
  }
}

} // namespace

std::uint64_t BlockCheckReference(std::string_view bytes) {
  std::uint64_t acc[8] = {}, keys[8];
  std::copy(std::begin(CheckKeys), std::end(CheckKeys), keys);
  const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
  const std::size_t n = bytes.size(), whole = n / 64 * 64;
  for (std::size_t i = 0; i < whole; i += 64)
    StripeReference(p + i, acc, keys);
  if (n > whole) {
    unsigned char tail[64] = {};
    std::memcpy(tail, p + whole, n - whole);
    StripeReference(tail, acc, keys);
  }
  return Fold(acc, n);
}

#if defined(__x86_64__)
namespace {
// The same stripes two 32-byte lanes at a time: counting a file spends a tenth of its time here.
__attribute__((target("avx2"))) std::uint64_t BlockCheckAvx2(std::string_view bytes) {
  __m256i acc[2], keys[2];
  for (int j = 0; j < 2; ++j) {
    acc[j] = _mm256_setzero_si256();
    keys[j] = _mm256_set_epi64x(qint64(CheckKeys[4 * j + 3]), qint64(CheckKeys[4 * j + 2]),
                                qint64(CheckKeys[4 * j + 1]), qint64(CheckKeys[4 * j]));
  }
  const __m256i step = _mm256_set1_epi64x(qint64(CheckStep));
  const std::size_t n = bytes.size(), whole = n / 64 * 64;
  char tail[64] = {};
  std::memcpy(tail, bytes.data() + whole, n - whole);
  // A lambda would not take the function's instruction set: the stripes and the tail in one loop.
  for (std::size_t i = 0; i < whole || (i == whole && n > whole); i += 64) {
    const char *p = i < whole ? bytes.data() + i : tail;
    for (int j = 0; j < 2; ++j) {
      const __m256i word = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32 * j));
      const __m256i mixed = _mm256_xor_si256(word, keys[j]);
      const __m256i product = _mm256_mul_epu32(mixed, _mm256_srli_epi64(mixed, 32));
      acc[j] = _mm256_add_epi64(acc[j], _mm256_add_epi64(product, word));
      keys[j] = _mm256_add_epi64(keys[j], step);
    }
  }
  std::uint64_t lanes[8];
  for (int j = 0; j < 2; ++j)
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(lanes + 4 * j), acc[j]);
  return Fold(lanes, n);
}

bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
} // namespace
#endif

#if defined(__SSE2__)
std::uint64_t BlockCheck(std::string_view bytes) {
#if defined(__x86_64__)
  static const bool avx2 = HasAvx2();
  if (avx2)
    return BlockCheckAvx2(bytes);
#endif
  __m128i acc[4], keys[4];
  for (int j = 0; j < 4; ++j) {
    acc[j] = _mm_setzero_si128();
    keys[j] = _mm_set_epi64x(qint64(CheckKeys[2 * j + 1]), qint64(CheckKeys[2 * j]));
  }
  const __m128i step = _mm_set1_epi64x(qint64(CheckStep));
  auto stripe = [&](const char *p) {
    for (int j = 0; j < 4; ++j) {
      const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * j));
      const __m128i mixed = _mm_xor_si128(word, keys[j]);
      const __m128i product = _mm_mul_epu32(mixed, _mm_srli_epi64(mixed, 32));
      acc[j] = _mm_add_epi64(acc[j], _mm_add_epi64(product, word));
      keys[j] = _mm_add_epi64(keys[j], step);
    }
  };
  const std::size_t n = bytes.size(), whole = n / 64 * 64;
  for (std::size_t i = 0; i < whole; i += 64)
    stripe(bytes.data() + i);
  if (n > whole) {
    char tail[64] = {};
    std::memcpy(tail, bytes.data() + whole, n - whole);
    stripe(tail);
  }
  std::uint64_t lanes[8];
  for (int j = 0; j < 4; ++j)
    _mm_storeu_si128(reinterpret_cast<__m128i *>(lanes + 2 * j), acc[j]);
  return Fold(lanes, n);
}
#else
std::uint64_t BlockCheck(std::string_view bytes) { return BlockCheckReference(bytes); }
#endif

QString FileTextReference(int fd, qint64 from, qint64 to, const TTextDecoder &decoder) {
  std::string bytes(std::size_t(std::max<qint64>(0, to - from)), '\0');
  if (ReadFully(fd, bytes.data(), bytes.size(), from) != qint64(bytes.size()))
    return {};
  QString text;
  decoder.Decode(bytes, text);
  return text;
}

TTextRuns TextRuns(QStringView text) {
  TTextRuns r;
  const qsizetype first = text.indexOf(u'\n');
  if (first < 0) {
    r.FHead = r.FTail = text.size();
    return r;
  }
  r.FHead = first;
  qsizetype last = first;
  for (qsizetype i = first + 1; i < text.size(); ++i) {
    if (text[i] == u'\n') {
      r.FInner = std::max<qint64>(r.FInner, i - last - 1);
      last = i;
    }
  }
  r.FTail = text.size() - last - 1;
  return r;
}

namespace {
// A CR not followed by LF breaks a line too: where bytes hold one, a head or
// tail run of the bytes may hold a break and then an inner run of the text.
TTextRuns WithLoneReturns(TTextRuns r, bool returns) {
  if (returns)
    r.FInner = std::max({r.FHead, r.FInner, r.FTail});
  return r;
}
} // namespace

TTextRuns ByteRunsReference(std::string_view bytes, TByteBreaks &breaks) {
  breaks = {};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    breaks.FBreakBytes += bytes[i] == '\r' || bytes[i] == '\n';
    breaks.FPairs += bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n';
  }
  return ByteRunsReference(bytes);
}

TTextRuns ByteRunsReference(std::string_view bytes) {
  TTextRuns r;
  const std::size_t first = bytes.find('\n');
  if (first == std::string_view::npos) {
    r.FHead = r.FTail = qint64(bytes.size());
    return WithLoneReturns(r, bytes.find('\r') != std::string_view::npos);
  }
  r.FHead = qint64(first);
  std::size_t last = first;
  for (std::size_t i = first + 1; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      r.FInner = std::max<qint64>(r.FInner, qint64(i - last - 1));
      last = i;
    }
  }
  r.FTail = qint64(bytes.size() - last - 1);
  return WithLoneReturns(r, bytes.find('\r') != std::string_view::npos);
}

#if defined(__SSE2__)
namespace {
// 64 bytes at a time into a mask of their line feeds; each feed found by its bit ends a run.
// Lines are tens of bytes or more, so most masks are empty. With Count, the feeds are
// counted there, and the returns too, by a mask of their own: they are rare but in files
// that end lines with CR LF. Without, returns are only looked for, as cheaply as can be.
template <bool Count> TTextRuns ByteRunsOf(std::string_view bytes, TByteBreaks *breaks) {
  const char *p = bytes.data();
  const std::size_t n = bytes.size();
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  __m128i anyReturns = _mm_setzero_si128();
  qint64 first = -1, last = -1, inner = 0, feedCount = 0, returnCount = 0, pairs = 0;
  std::uint64_t lastReturn = 0; // the previous stretch ended in a CR
  auto feeds = [&](std::uint64_t mask, qint64 at) {
    for (; mask != 0; mask &= mask - 1) {
      const qint64 feed = at + __builtin_ctzll(mask);
      if (first < 0)
        first = feed;
      else
        inner = std::max(inner, feed - last - 1);
      last = feed;
      ++feedCount;
    }
  };
  // A stretch of width bits: its returns, and those right before a feed.
  auto returns = [&](std::uint64_t returnMask, std::uint64_t feedMask, unsigned width) {
    pairs += qint64(lastReturn & feedMask & 1);
    lastReturn = width > 0 ? (returnMask >> (width - 1)) & 1 : 0;
    for (std::uint64_t m = returnMask; m != 0; m &= m - 1)
      ++returnCount;
    for (std::uint64_t m = returnMask & (feedMask >> 1); m != 0; m &= m - 1)
      ++pairs;
  };
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    std::uint64_t mask = 0, returnMask = 0;
    for (int j = 0; j < 4; ++j) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 16 * j));
      if constexpr (Count)
        returnMask |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)))) << (16 * j);
      else
        anyReturns = _mm_or_si128(anyReturns, _mm_cmpeq_epi8(v, cr));
      mask |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))) << (16 * j);
    }
    feeds(mask, qint64(i));
    if (Count && (returnMask | lastReturn) != 0)
      returns(returnMask, mask, 64);
  }
  std::uint64_t mask = 0, returnMask = 0;
  for (std::size_t j = i; j < n; ++j) {
    mask |= std::uint64_t(p[j] == '\n') << (j - i);
    returnMask |= std::uint64_t(p[j] == '\r') << (j - i);
  }
  feeds(mask, qint64(i));
  returns(returnMask, mask, unsigned(n - i));
  if (breaks) {
    breaks->FBreakBytes = feedCount + returnCount;
    breaks->FPairs = pairs;
  }
  TTextRuns r;
  if (first < 0) {
    r.FHead = r.FTail = qint64(n);
  } else {
    r.FHead = first;
    r.FInner = inner;
    r.FTail = qint64(n) - last - 1;
  }
  return WithLoneReturns(r, returnCount > 0 || _mm_movemask_epi8(anyReturns) != 0);
}
} // namespace

TTextRuns ByteRuns(std::string_view bytes, TByteBreaks &breaks) { return ByteRunsOf<true>(bytes, &breaks); }

TTextRuns ByteRuns(std::string_view bytes) { return ByteRunsOf<false>(bytes, nullptr); }
#else
TTextRuns ByteRuns(std::string_view bytes, TByteBreaks &breaks) { return ByteRunsReference(bytes, breaks); }
TTextRuns ByteRuns(std::string_view bytes) { return ByteRunsReference(bytes); }
#endif

// Reads the next stretch of the file on a thread of its own while the worker counts the
// last one, so that copying bytes from the system costs the count no time (the two
// together took about 0.15 and 0.2 s a GB one after the other).
class TFileTextSource::TReadAhead {
public:
  explicit TReadAhead(int fd) : FFd(fd) {}
  ~TReadAhead() {
    {
      const std::lock_guard lock(FMutex);
      FQuit = true;
    }
    FCond.notify_all();
    if (FThread.joinable())
      FThread.join();
  }
  // Starts reading len bytes at pos into out.
  void Start(char *out, qint64 pos, std::size_t len) {
    {
      const std::lock_guard lock(FMutex);
      FOut = out;
      FPos = pos;
      FLen = len;
      FAsked = true;
      FDone = false;
    }
    if (!FThread.joinable())
      FThread = std::thread([this] { Loop(); });
    FCond.notify_all();
  }
  // Waits for the read started last: the bytes read (fewer at the end of the file), or -1
  // with its errno in err.
  qint64 Wait(int &err) {
    std::unique_lock lock(FMutex);
    FCond.wait(lock, [this] { return FDone; });
    err = FErr;
    return FGot;
  }

private:
  void Loop() {
    std::unique_lock lock(FMutex);
    for (;;) {
      FCond.wait(lock, [this] { return FAsked || FQuit; });
      if (FQuit)
        return;
      FAsked = false;
      char *const out = FOut;
      const qint64 pos = FPos;
      const std::size_t len = FLen;
      lock.unlock();
      const qint64 got = ReadFully(FFd, out, len, pos);
      const int err = got < 0 ? errno : 0;
      lock.lock();
      FGot = got;
      FErr = err;
      FDone = true;
      FCond.notify_all();
    }
  }

  const int FFd;
  std::mutex FMutex;
  std::condition_variable FCond;
  char *FOut = nullptr;
  qint64 FPos = 0;
  std::size_t FLen = 0;
  bool FAsked = false, FDone = false, FQuit = false;
  qint64 FGot = 0;
  int FErr = 0;
  std::thread FThread;
};

std::size_t TFileTextSource::SetReadBytes(std::size_t bytes) { return ReadBytes.exchange(std::max<std::size_t>(1, bytes)); }

TFileTextSource::TFileTextSource(int fd, qint64 from, qint64 to, std::unique_ptr<TTextDecoder> decoder,
                                 std::size_t maxBlockBytes)
    : FFrom(from), FTo(to), FDecoder(std::move(decoder)), FMaxBlockBytes(maxBlockBytes) {
  if (from < 0 || to < from || !FDecoder || maxBlockBytes == 0 || maxBlockBytes > MaxUncutBlockBytes)
    throw std::invalid_argument("TFileTextSource: no decoder, or a wrong range or block size");
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0)
    throw std::system_error(errno, std::generic_category(), "TFileTextSource: not an open file");
  // The text is only ever read: a descriptor that could write is not taken.
  if ((flags & O_ACCMODE) != O_RDONLY)
    throw std::invalid_argument("TFileTextSource: the file must be open for reading only");
  FFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (FFd < 0)
    throw std::system_error(errno, std::generic_category(), "TFileTextSource: cannot duplicate the file");
}

TFileTextSource::~TFileTextSource() {
  Stop();
  ::close(FFd);
}

void TFileTextSource::SetOnProgress(std::function<void(const TProgress &)> onProgress) {
  const std::lock_guard lock(FReportMutex);
  FOnProgress = std::move(onProgress);
}

void TFileTextSource::Start() {
  if (!FWorker.joinable() && !FStop.load())
    FWorker = std::thread([this] { Run(); });
}

void TFileTextSource::Stop() {
  FStop.store(true);
  // From the progress callback the worker only hears it: it cannot wait for itself.
  if (FWorker.joinable() && FWorker.get_id() != std::this_thread::get_id())
    FWorker.join();
}

bool TFileTextSource::WaitEnded(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(FMutex);
  return FEndedCond.wait_for(lock, timeout, [this] { return FEnded; });
}

void TFileTextSource::Run() {
  try {
    Index();
  } catch (const std::exception &e) {
    Fail(Tr("the file could not be counted: %1").arg(QString::fromLocal8Bit(e.what())));
  }
  {
    const std::lock_guard lock(FMutex);
    FProgress.FComplete = FFrom + FProgress.FIndexedBytes == FTo;
    FProgress.FStopped = !FProgress.FComplete;
  }
  // Memory the worker held is given back at once, not when the source goes.
  FAhead.reset();
  FAheadPos = -1;
  FBuffer = std::vector<char>();
  FNext = std::vector<char>();
  FScratch = QString();
  if (!FStop.load())
    Report(true);
  {
    const std::lock_guard lock(FMutex);
    FEnded = true;
  }
  FEndedCond.notify_all();
}

void TFileTextSource::Index() {
  qint64 pos = FFrom;
  FBufferFirst = pos;
  FBufferStart = FBufferBytes = 0;
  FAhead = std::make_unique<TReadAhead>(FFd);
  while (pos < FTo) {
    if (FStop.load(std::memory_order_relaxed))
      return;
    const qint64 remaining = FTo - pos;
    std::size_t len = 0;
    if (remaining <= qint64(FMaxBlockBytes)) {
      len = std::size_t(remaining);
      if (!Have(pos, len))
        return;
    } else {
      // A block ends at the last safe place within its bytes. Where there is
      // none (a long run of bytes the decoder will not cut, such as stray
      // continuation bytes or a line of double-byte characters), the block
      // reads on, twice as far each time, until the decoder gives a place:
      // only then is it longer than FMaxBlockBytes.
      for (std::size_t window = FMaxBlockBytes;; window *= 2) {
        if (window > MaxUncutBlockBytes) {
          Fail(Tr("there is no place to cut the text within %L1 bytes from byte %L2 of the file")
                   .arg(qint64(MaxUncutBlockBytes))
                   .arg(pos));
          return;
        }
        if (qint64(window) >= remaining) {
          len = std::size_t(remaining);
          if (!Have(pos, len))
            return;
          break;
        }
        if (!Have(pos, window))
          return;
        len = FDecoder->SafeCut(std::string_view(BufferAt(pos), window));
        if (len != 0)
          break;
      }
    }
    const std::string_view bytes(BufferAt(pos), len);
    qint64 units = 0, breaks = 0;
    TTextRuns runs;
    if (!FDecoder->CountRuns(bytes, units, breaks, runs)) {
      FDecoder->Decode(bytes, FScratch);
      units = FScratch.size();
      breaks = FScratch.count(u'\n');
      runs = TextRuns(FScratch);
      if (FScratch.capacity() > qsizetype(4 * FMaxBlockBytes))
        FScratch = QString(); // after a long uncut block
    }
    // The records hold 32-bit counts because a decoder never gives more units than bytes.
    if (units < 0 || units > qint64(len) || breaks < 0 || breaks > units) {
      Fail(Tr("the text from byte %L1 of the file decoded to more units than it has bytes").arg(pos));
      return;
    }
    // Runs are bounds: kept within the block's units, they fit the records too.
    auto bound = [units](qint64 run) { return std::uint32_t(std::clamp<qint64>(run, 0, units)); };
    Append(TBlock{pos, 0, std::uint32_t(len), std::uint32_t(units), std::uint32_t(breaks), bound(runs.FHead),
                  bound(runs.FInner), bound(runs.FTail), BlockCheck(bytes)});
    pos += qint64(len);
    if (pos < FTo) // the end is reported once, by Run
      Report(false);
  }
}

bool TFileTextSource::Have(qint64 pos, std::size_t len) {
  const qint64 bufferEnd = FBufferFirst + qint64(FBufferBytes);
  if (pos >= FBufferFirst && pos + qint64(len) <= bufferEnd)
    return true;
  if (FStop.load(std::memory_order_relaxed))
    return false;
  // What is left of the stretch here goes before the next one: a block crosses them.
  const std::size_t keep = pos >= FBufferFirst && pos < bufferEnd ? std::size_t(bufferEnd - pos) : 0;
  const std::size_t room = FNext.size() - FAheadBytes; // before the stretch read ahead
  if (FAheadPos >= 0 && FAheadPos == pos + qint64(keep) && keep <= room &&
      pos + qint64(len) <= FAheadPos + qint64(FAheadBytes)) {
    int err = 0;
    const qint64 got = FAhead->Wait(err);
    const qint64 ahead = FAheadPos;
    FAheadPos = -1;
    if (got < 0) {
      Fail(Tr("the file could not be read at byte %L1: %2").arg(ahead).arg(SystemReason(err)));
      return false;
    }
    if (got < qint64(FAheadBytes)) {
      FailShort(ahead + got);
      return false;
    }
    if (keep > 0)
      std::memcpy(FNext.data() + room - keep, BufferAt(pos), keep);
    std::swap(FBuffer, FNext);
    FBufferStart = room - keep;
    FBufferFirst = pos;
    FBufferBytes = keep + FAheadBytes;
    ReadAhead();
    return true;
  }
  // The first stretch, or a block longer than what is read at a time (a long run the
  // decoder gives no place to cut in): read here, once what is read ahead is in.
  if (FAheadPos >= 0) {
    int err = 0;
    FAhead->Wait(err);
    FAheadPos = -1;
  }
  if (keep > 0)
    std::memmove(FBuffer.data(), BufferAt(pos), keep);
  FBufferStart = 0;
  FBufferFirst = pos;
  FBufferBytes = keep;
  const std::size_t size = std::max(len, ReadBytes.load());
  if (FBuffer.size() > 2 * size) { // after a long uncut block
    FBuffer.resize(size);
    FBuffer.shrink_to_fit();
  } else if (FBuffer.size() < size) {
    FBuffer.resize(size);
  }
  const std::size_t want = std::size_t(std::min<qint64>(qint64(FBuffer.size()), FTo - pos));
  const qint64 got = ReadFully(FFd, FBuffer.data() + keep, want - keep, pos + qint64(keep));
  if (got < 0) {
    Fail(Tr("the file could not be read at byte %L1: %2").arg(pos + qint64(keep)).arg(SystemReason(errno)));
    return false;
  }
  FBufferBytes += std::size_t(got);
  if (FBufferBytes < want) {
    FailShort(pos + qint64(FBufferBytes));
    return false;
  }
  ReadAhead();
  return true;
}

void TFileTextSource::ReadAhead() {
  const qint64 from = FBufferFirst + qint64(FBufferBytes);
  if (from >= FTo)
    return;
  // Room before the stretch for what is left of this one: a block at most, as a rule.
  const std::size_t read = ReadBytes.load();
  const std::size_t room = std::min(FMaxBlockBytes, read);
  FAheadBytes = std::size_t(std::min<qint64>(qint64(read), FTo - from));
  if (FNext.size() != room + FAheadBytes) {
    FNext.resize(room + FAheadBytes);
    FNext.shrink_to_fit();
  }
  FAheadPos = from;
  FAhead->Start(FNext.data() + room, from, FAheadBytes);
}

void TFileTextSource::FailShort(qint64 pos) const {
  // Growth after opening is left to the editor; a file cut short ends the index. A read
  // ahead may have met the end after the cut: the size now says where it is.
  struct stat st {};
  if (::fstat(FFd, &st) == 0 && st.st_size < pos)
    pos = st.st_size;
  Fail(Tr("the file ends at byte %L1, before byte %L2 where it ended when it was opened").arg(pos).arg(FTo));
}

void TFileTextSource::Append(const TBlock &block) {
  const std::lock_guard lock(FMutex);
  FBlocks.push_back(block);
  FBlocks.back().FUnitsBefore = FProgress.FUnits;
  FProgress.FBlocks++;
  FProgress.FIndexedBytes += block.FBytes;
  FProgress.FUnits += block.FUnits;
  FProgress.FBreaks += block.FBreaks;
  FProgress.FComplete = FFrom + FProgress.FIndexedBytes == FTo;
}

void TFileTextSource::Fail(const QString &message) const {
  const std::lock_guard lock(FMutex);
  if (FFailed.isEmpty()) // the first reason is the one that explains the others
    FFailed = message;
}

void TFileTextSource::Report(bool last) {
  const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
  if (!last && now - FLastReport < ReportMs)
    return;
  FLastReport = now;
  const TProgress progress = Progress();
  // Held while it is called, so that a callback replaced meanwhile is never called after.
  const std::lock_guard lock(FReportMutex);
  if (FOnProgress)
    FOnProgress(progress);
}

qint64 TFileTextSource::BlockCount() const {
  const std::lock_guard lock(FMutex);
  return FProgress.FBlocks;
}

TFileTextSource::TBlock TFileTextSource::Block(qint64 block) const {
  const std::lock_guard lock(FMutex);
  if (block < 0 || block >= qint64(FBlocks.size()))
    return {};
  return FBlocks[std::size_t(block)];
}

qint64 TFileTextSource::IndexedBytes() const {
  const std::lock_guard lock(FMutex);
  return FProgress.FIndexedBytes;
}

bool TFileTextSource::IsComplete() const {
  const std::lock_guard lock(FMutex);
  return FProgress.FComplete;
}

qint64 TFileTextSource::Units() const {
  const std::lock_guard lock(FMutex);
  return FProgress.FUnits;
}

qint64 TFileTextSource::Breaks() const {
  const std::lock_guard lock(FMutex);
  return FProgress.FBreaks;
}

TFileTextSource::TProgress TFileTextSource::Progress() const {
  const std::lock_guard lock(FMutex);
  return FProgress;
}

bool TFileTextSource::BlockRuns(qint64 block, TTextRuns &runs) const {
  const std::lock_guard lock(FMutex);
  // A block that could not be read shows other text than was counted.
  if (block < 0 || block >= qint64(FBlocks.size()) || !FFailed.isEmpty())
    return false;
  const TBlock &b = FBlocks[std::size_t(block)];
  runs = TTextRuns{b.FHead, b.FInner, b.FTail};
  return true;
}

QString TFileTextSource::Failed() const {
  const std::lock_guard lock(FMutex);
  return FFailed;
}

void TFileTextSource::SetCacheUnits(qint64 units) {
  const std::lock_guard lock(FCacheMutex);
  FCacheUnits = std::max<qint64>(0, units);
  TrimCache();
}

void TFileTextSource::TrimCache() const {
  // The newest stays even when it alone is over the budget: it is in use.
  qint64 held = 0;
  std::size_t kept = 0;
  for (; kept < FCache.size(); ++kept) {
    held += FCache[kept].FText.size();
    if (kept > 0 && held > FCacheUnits)
      break;
  }
  FCache.erase(FCache.begin() + qsizetype(kept), FCache.end());
}

QString TFileTextSource::ReadBlock(const TBlock &b, std::string &out) const {
  const qint64 last = b.FFirst + b.FBytes;
  out.resize(b.FBytes);
  const qint64 got = ReadFully(FFd, out.data(), out.size(), b.FFirst);
  if (got < 0)
    return Tr("bytes %L1 to %L2 of the file could not be read again: %3").arg(b.FFirst).arg(last).arg(SystemReason(errno));
  if (got < qint64(b.FBytes))
    return Tr("bytes %L1 to %L2 of the file could not be read again: the file now ends at byte %L3")
        .arg(b.FFirst)
        .arg(last)
        .arg(b.FFirst + got);
  if (BlockCheck(out) != b.FCheck)
    return Tr("bytes %L1 to %L2 of the file changed after they were counted").arg(b.FFirst).arg(last);
  return {};
}

bool TFileTextSource::BlockBytes(qint64 block, std::string &out) const {
  if (block < 0 || block >= BlockCount())
    return false;
  const QString why = ReadBlock(Block(block), out);
  if (why.isEmpty())
    return true;
  Fail(why);
  return false;
}

QString TFileTextSource::BlockText(qint64 block) const {
  if (block < 0 || block >= BlockCount())
    return {};
  {
    const std::lock_guard lock(FCacheMutex);
    const auto hit = std::find_if(FCache.begin(), FCache.end(), [&](const TCached &c) { return c.FBlock == block; });
    if (hit != FCache.end()) {
      std::rotate(FCache.begin(), hit, hit + 1);
      return FCache.front().FText;
    }
  }
  const TBlock b = Block(block);
  const qint64 last = b.FFirst + b.FBytes;
  std::string bytes;
  QString why = ReadBlock(b, bytes);
  QString text;
  if (why.isEmpty()) {
    FDecoder->Decode(bytes, text);
    if (text.size() != qsizetype(b.FUnits))
      why = Tr("bytes %L1 to %L2 of the file no longer decode to the text counted").arg(b.FFirst).arg(last);
  }
  if (!why.isEmpty()) {
    Fail(why);
    // As many units and line breaks as counted, so that the lines the store knows of stay
    // where it looks for them; the breaks come last, the rest is U+FFFD.
    QString filler(qsizetype(b.FUnits), QChar(0xFFFD));
    for (qsizetype k = qsizetype(b.FUnits) - qsizetype(b.FBreaks); k < qsizetype(b.FUnits); ++k)
      filler[k] = u'\n';
    return filler;
  }
  if (text.capacity() > text.size() + text.size() / 8)
    text.squeeze(); // multibyte text needs a half or a third of what its bytes would
  const std::lock_guard lock(FCacheMutex);
  if (std::none_of(FCache.begin(), FCache.end(), [&](const TCached &c) { return c.FBlock == block; })) {
    FCache.insert(FCache.begin(), TCached{block, text});
    TrimCache();
  }
  return text;
}

TTextPiece BlockPiece(const std::shared_ptr<TFileTextSource> &source, qint64 block) {
  const TFileTextSource::TBlock b = source->Block(block);
  return TTextPiece(source, block, 0, int(b.FUnits), int(b.FBreaks));
}
