/*
 * Turns document edits into checksummed binary records on disk and turns such records back into
 * text. On the way out, the Encode functions build a payload and Frame prefixes it, and
 * TJournalFile appends the result or swaps it in whole. On the way back, ReadJournal checks each
 * frame and parses it through a TCursor; the records are then applied in order to a TJournalText,
 * whose spans Materialize resolves against the base text. The encoders and parsers must agree
 * field by field, since nothing in a payload names its fields.
 */
#include "Journal.h"

#include <QtEndian>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ParseHeader refuses any other number. A layout change that kept this one would be misread
// instead of refused.
constexpr quint32 JournalVersion = 1;
constexpr char KindHeader = 'H', KindEdit = 'E', KindSpans = 'S';
// Larger than any record a document of the editor's size limit can make.
constexpr quint32 MaxRecordBytes = 0x7FFFFFF0u;

// One entry per byte value, worked out at compile time for the reflected CRC-32 polynomial, so
// that Crc32 takes a byte per step rather than a bit.
constexpr std::array<quint32, 256> CrcTable = [] {
  std::array<quint32, 256> t{};
  for (quint32 i = 0; i < 256; ++i) {
    quint32 c = i;
    for (int k = 0; k < 8; ++k)
      c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}();

// Starts from all ones and inverts at the end, as the common CRC-32 does. No bytes at all give
// 0xFFFFFFFF ^ 0xFFFFFFFF = 0, which matters to the length check in ReadJournal.
quint32 Crc32(QByteArrayView bytes) {
  quint32 c = 0xFFFFFFFFu;
  for (const char ch : bytes)
    c = CrcTable[(c ^ quint8(ch)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Callers name T outright, so the width on disk does not hang on the argument's own type; the byte
// order is the same on any machine.
template <typename T> void Put(QByteArray &out, T value) {
  const T le = qToLittleEndian(value);
  out.append(reinterpret_cast<const char *>(&le), sizeof le);
}

void PutText(QByteArray &out, QStringView text) {
  Put<quint32>(out, quint32(text.size()));
  for (const QChar c : text)
    Put<quint16>(out, c.unicode());
}

// The length and the checksum cover the payload alone, not these 8 bytes in front of it.
QByteArray Frame(const QByteArray &payload) {
  QByteArray out;
  out.reserve(payload.size() + 8);
  Put<quint32>(out, quint32(payload.size()));
  Put<quint32>(out, Crc32(payload));
  out.append(payload);
  return out;
}

// Reads a payload; every read fails once one ran past the end.
class TCursor {
public:
  // Holds a view, not a copy: the bytes must outlive the cursor.
  explicit TCursor(QByteArrayView bytes) : FBytes(bytes) {}
  template <typename T> T Get() {
    // A failed read gives zero and marks the cursor, so a parser can read a whole row of fields
    // and ask once at the end.
    if (!Have(sizeof(T)))
      return T{};
    T v;
    // Copied rather than read through a pointer, as fields follow one another without padding and
    // may be unaligned.
    std::memcpy(&v, FBytes.data() + FPos, sizeof v);
    FPos += sizeof v;
    return qFromLittleEndian(v);
  }
  QString GetText() {
    const quint32 n = Get<quint32>();
    // Checked before the string is allocated, so a damaged count cannot ask for more memory than
    // the record's own size justifies.
    if (!Have(qsizetype(n) * 2))
      return {};
    QString s(qsizetype(n), Qt::Uninitialized);
    for (quint32 i = 0; i < n; ++i)
      s[i] = QChar(Get<quint16>());
    return s;
  }
  QByteArray GetBytes() {
    const quint32 n = Get<quint32>();
    if (!Have(n))
      return {};
    QByteArray b(FBytes.data() + FPos, qsizetype(n));
    FPos += n;
    return b;
  }
  bool Ok() const { return FOk; }
  // Leftover bytes fail as well as missing ones: a payload must be used up exactly.
  bool AtEnd() const { return FOk && FPos == FBytes.size(); }

private:
  bool Have(qsizetype n) {
    // Compares with what is left instead of adding n to FPos, which could overflow. Once FOk is
    // false it stays so, even for a read that would fit.
    if (FOk && n <= FBytes.size() - FPos)
      return true;
    FOk = false;
    return false;
  }
  QByteArrayView FBytes;
  qsizetype FPos = 0;
  bool FOk = true;
};

std::optional<TJournalHeader> ParseHeader(TCursor &c) {
  TJournalHeader h;
  if (c.Get<quint32>() != JournalVersion)
    return std::nullopt;
  h.FStamp.FExists = c.Get<quint8>() != 0;
  h.FStamp.FDev = c.Get<quint64>();
  h.FStamp.FIno = c.Get<quint64>();
  h.FStamp.FSize = c.Get<qint64>();
  h.FStamp.FMtimeSec = c.Get<qint64>();
  h.FStamp.FMtimeNsec = c.Get<qint64>();
  h.FStamp.FCtimeSec = c.Get<qint64>();
  h.FStamp.FCtimeNsec = c.Get<qint64>();
  h.FCodePage = c.Get<qint32>();
  h.FBaseLength = c.Get<qint64>();
  const QByteArray name = c.GetBytes();
  h.FFileName.assign(name.constData(), std::size_t(name.size()));
  // This one test covers all the reads above, including a name cut short.
  if (!c.AtEnd())
    return std::nullopt;
  return h;
}

std::optional<TJournalRecord> ParseRecord(TCursor &c, char kind) {
  TJournalRecord r;
  if (kind == KindEdit) {
    r.FKind = TJournalRecord::TKind::Edit;
    r.FEdit.FPos = c.Get<qint64>();
    r.FEdit.FRemoved = c.Get<qint64>();
    r.FEdit.FText = c.GetText();
    // The upper bounds depend on the text at that point, which is not known here;
    // TJournalText::Edit checks them.
    if (r.FEdit.FPos < 0 || r.FEdit.FRemoved < 0)
      return std::nullopt;
  } else if (kind == KindSpans) {
    r.FKind = TJournalRecord::TKind::Spans;
    const quint32 n = c.Get<quint32>();
    // Asking Ok each time ends the loop at the first failed read; a damaged count could otherwise
    // add billions of empty spans.
    for (quint32 i = 0; i < n && c.Ok(); ++i) {
      TJournalSpan s;
      if (c.Get<quint8>() != 0) {
        s.FBaseOffset = c.Get<qint64>();
        s.FLength = c.Get<qint64>();
        if (s.FBaseOffset < 0 || s.FLength <= 0)
          return std::nullopt;
      } else {
        s.FText = c.GetText();
        s.FLength = s.FText.size();
      }
      r.FSpans.push_back(std::move(s));
    }
  } else {
    return std::nullopt;
  }
  if (!c.AtEnd())
    return std::nullopt;
  return r;
}

std::string ErrnoText(int err) { return std::strerror(err); }

void WriteAll(int fd, const std::string &path, const QByteArray &bytes) {
  const char *p = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    // A write may take only part of the bytes or be interrupted by a signal, so it goes on from
    // where it got to. After a throw, part of the bytes may already be in the file.
    const ssize_t n = ::write(fd, p, std::size_t(left));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      throw EFileError(path, n < 0 ? ErrnoText(errno) : "nothing was written");
    p += n;
    left -= n;
  }
}

// A new or renamed file's name is lasting only once its folder is synced too. This is a best
// effort: failures are ignored.
void SyncFolderOf(const std::string &path) {
  const std::string folder = path.substr(0, path.rfind('/'));
  const int d = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0)
    return;
  ::fsync(d);
  ::close(d);
}

// A new file of our own in folder, named prefix + random letters + suffix, locked.
int CreateLocked(const std::string &folder, const char *prefix, const char *suffix, std::string &path) {
  static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 rng(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    // sizeof counts the closing NUL, so 37 - 1 = 36 letters are drawn from.
    for (int i = 0; i < 12; ++i)
      name += Letters[rng() % (sizeof Letters - 1)];
    path = folder + "/" + name + suffix;
    // O_EXCL makes the call fail on a name already taken, which leads to another try; any other
    // error ends the search at once.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST)
      continue;
    if (fd < 0)
      throw EFileError(path, ErrnoText(errno));
    ::flock(fd, LOCK_EX | LOCK_NB); // new and unnamed to others: it cannot be held
    return fd;
  }
  throw EFileError(folder, "no free name for a journal");
}

bool EndsWith(const std::string &s, std::string_view end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The file at path opened and locked, when no one else holds it and it is still the file
// named path (a compaction may have renamed a new one over it meanwhile).
int LockIfFree(const std::string &path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return -1;
  struct stat a {}, b {};
  // The lock belongs to the opened file, not to its name. If Replace renamed a new file here
  // between the open and the lock, the inodes differ and this descriptor leads to the discarded
  // file, so it is given up.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &a) != 0 || ::stat(path.c_str(), &b) != 0 ||
      a.st_ino != b.st_ino || a.st_dev != b.st_dev || !S_ISREG(a.st_mode) || a.st_uid != ::geteuid()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

} // namespace

// The order and widths mirror ParseHeader. The file name goes in as raw bytes, with no conversion.
QByteArray EncodeHeader(const TJournalHeader &header) {
  QByteArray p;
  p.append(KindHeader);
  Put<quint32>(p, JournalVersion);
  Put<quint8>(p, header.FStamp.FExists ? 1 : 0);
  Put<quint64>(p, header.FStamp.FDev);
  Put<quint64>(p, header.FStamp.FIno);
  Put<qint64>(p, header.FStamp.FSize);
  Put<qint64>(p, header.FStamp.FMtimeSec);
  Put<qint64>(p, header.FStamp.FMtimeNsec);
  Put<qint64>(p, header.FStamp.FCtimeSec);
  Put<qint64>(p, header.FStamp.FCtimeNsec);
  Put<qint32>(p, header.FCodePage);
  Put<qint64>(p, header.FBaseLength);
  Put<quint32>(p, quint32(header.FFileName.size()));
  p.append(header.FFileName.data(), qsizetype(header.FFileName.size()));
  return Frame(p);
}

QByteArray EncodeEdit(const TJournalEdit &edit) {
  QByteArray p;
  // 21 is 1 for the kind, 8 + 8 for position and count, and 4 for the text's length; inserting
  // "ab" makes 25.
  p.reserve(21 + edit.FText.size() * 2);
  p.append(KindEdit);
  Put<qint64>(p, edit.FPos);
  Put<qint64>(p, edit.FRemoved);
  PutText(p, edit.FText);
  return Frame(p);
}

QByteArray EncodeSpans(const TJournalSpans &spans) {
  QByteArray p;
  p.append(KindSpans);
  Put<quint32>(p, quint32(spans.size()));
  for (const TJournalSpan &s : spans) {
    // This byte tells the parser which form follows. A base span takes 17 bytes however much text
    // it stands for.
    Put<quint8>(p, s.IsBase() ? 1 : 0);
    if (s.IsBase()) {
      Put<qint64>(p, s.FBaseOffset);
      Put<qint64>(p, s.FLength);
    } else {
      PutText(p, s.FText);
    }
  }
  return Frame(p);
}

TJournalContent ReadJournal(QByteArrayView bytes) {
  TJournalContent content;
  qsizetype pos = 0;
  while (bytes.size() - pos >= 8) {
    const quint32 len = qFromLittleEndian<quint32>(bytes.data() + pos);
    const quint32 crc = qFromLittleEndian<quint32>(bytes.data() + pos + 4);
    // A zero length must stop here: eight zero bytes would pass the checksum, as the CRC of
    // nothing is 0, and there would be no kind byte to read.
    if (len == 0 || len > MaxRecordBytes || qsizetype(len) > bytes.size() - pos - 8)
      break;
    const QByteArrayView payload = bytes.sliced(pos + 8, len);
    if (Crc32(payload) != crc)
      break;
    TCursor c(payload.sliced(1));
    const char kind = payload[0];
    // The header must come first and just once; a second one reaches ParseRecord, which refuses
    // its kind and so ends the reading.
    if (!content.FHeader) {
      if (kind != KindHeader)
        break;
      content.FHeader = ParseHeader(c);
      if (!content.FHeader)
        break;
    } else {
      auto record = ParseRecord(c, kind);
      if (!record)
        break;
      content.FRecords.push_back(std::move(*record));
    }
    pos += 8 + qsizetype(len);
    // Moves only after a record has parsed, so it marks the end of the last good one.
    content.FValidBytes = pos;
  }
  return content;
}

void TJournalText::Reset(qint64 baseLength) {
  FSpans.clear();
  // An empty base gets no span, the form IsChanged expects for an unchanged empty text.
  if (baseLength > 0)
    FSpans.push_back({0, baseLength, {}});
  FLength = baseLength;
}

void TJournalText::Grow(qint64 baseOffset, qint64 length) {
  if (length <= 0)
    return;
  FSpans.push_back({baseOffset, length, {}});
  FLength += length;
  // With the base read to 100, Grow(100, 50) leaves one span of 150. If typed text stands at the
  // end, the new range stays a span of its own.
  JoinAround(FSpans.size() - 1);
}

void TJournalText::Assign(TJournalSpans spans) {
  FSpans = std::move(spans);
  FLength = 0;
  for (const TJournalSpan &s : FSpans)
    FLength += s.FLength;
}

// On one base span of 10 units, SplitAt(4) leaves [0, 4) and [4, 10) and returns 1. A position
// already on a border splits nothing, and the text's end gives the span count, so no empty span is
// made.
std::size_t TJournalText::SplitAt(qint64 pos) {
  qint64 start = 0;
  for (std::size_t i = 0; i < FSpans.size(); ++i) {
    TJournalSpan &s = FSpans[i];
    if (pos == start)
      return i;
    if (pos < start + s.FLength) {
      const qint64 head = pos - start;
      TJournalSpan tail;
      tail.FLength = s.FLength - head;
      if (s.IsBase()) {
        tail.FBaseOffset = s.FBaseOffset + head;
      } else {
        tail.FText = s.FText.mid(head);
        s.FText.truncate(head);
      }
      // Set before the insert, which may move the spans and leave s dangling.
      s.FLength = head;
      FSpans.insert(FSpans.begin() + std::ptrdiff_t(i) + 1, std::move(tail));
      return i + 1;
    }
    start += s.FLength;
  }
  return FSpans.size();
}

void TJournalText::JoinAround(std::size_t i) {
  if (i == 0 || i >= FSpans.size())
    return;
  TJournalSpan &a = FSpans[i - 1];
  const TJournalSpan &b = FSpans[i];
  // Two text spans can always be joined; base spans only where the second starts at the offset the
  // first ends at.
  if (a.IsBase() != b.IsBase() || (a.IsBase() && a.FBaseOffset + a.FLength != b.FBaseOffset))
    return;
  if (!a.IsBase())
    a.FText += b.FText;
  a.FLength += b.FLength;
  FSpans.erase(FSpans.begin() + std::ptrdiff_t(i));
}

bool TJournalText::Edit(qint64 pos, qint64 removed, QStringView text) {
  TJournalSpans spans;
  if (!text.isEmpty())
    spans.push_back(TJournalSpan{-1, text.size(), text.toString()});
  return Edit(pos, removed, spans);
}

bool TJournalText::Edit(qint64 pos, qint64 removed, const TJournalSpans &spans) {
  // Written as a subtraction, since pos + removed could overflow.
  if (pos < 0 || removed < 0 || pos > FLength || removed > FLength - pos)
    return false;
  // Every span is checked before anything is touched, which is what keeps a refused edit from
  // changing the text.
  for (const TJournalSpan &s : spans)
    if (s.FLength < 0 || (!s.IsBase() && s.FLength != s.FText.size()))
      return false;
  // The second split happens at or after the first, so the index in first stays good. On a base of
  // 10, Edit(4, 2, "x") gives first = 1 and last = 2, and leaves [0, 4), "x", [6, 10): 9 units.
  const std::size_t first = SplitAt(pos);
  const std::size_t last = SplitAt(pos + removed);
  FSpans.erase(FSpans.begin() + std::ptrdiff_t(first), FSpans.begin() + std::ptrdiff_t(last));
  FLength -= removed;
  std::size_t at = first;
  for (const TJournalSpan &s : spans) {
    if (s.FLength == 0)
      continue;
    FSpans.insert(FSpans.begin() + std::ptrdiff_t(at), s);
    FLength += s.FLength;
    const std::size_t spans = FSpans.size();
    JoinAround(at);
    if (FSpans.size() == spans) // else it went into the span before it
      ++at;
  }
  // Joins the end of what was put in to what follows. Putting base [4, 6) back between [0, 4) and
  // [6, 10) makes [0, 6) in the loop and [0, 10) here, so an undone deletion counts as unchanged
  // again.
  JoinAround(at);
  JoinAround(first);
  return true;
}

bool TJournalText::Apply(const TJournalRecord &record) {
  if (record.FKind == TJournalRecord::TKind::Spans) {
    Assign(record.FSpans);
    return true;
  }
  return Edit(record.FEdit.FPos, record.FEdit.FRemoved, record.FEdit.FText);
}

// Compares structure, not characters: typing back the same letters still counts as a change. A
// baseLength of -1 matches nothing, so the answer is then true.
bool TJournalText::IsChanged(qint64 baseLength) const {
  if (FSpans.empty())
    return baseLength != 0;
  return !(FSpans.size() == 1 && FSpans[0].IsBase() && FSpans[0].FBaseOffset == 0 &&
           FSpans[0].FLength == baseLength);
}

TTextPieces TJournalText::Materialize(const TTextStore &base) const {
  TTextPieces out;
  for (const TJournalSpan &s : FSpans) {
    if (!s.IsBase()) {
      out.push_back(s.FText);
      continue;
    }
    // The start is cut first, so the length cannot turn negative. With 100 units of base, 30 from
    // 90 become 10, and 10 from 110 become none.
    const qint64 from = std::min<qint64>(s.FBaseOffset, base.Length());
    const qint64 len = std::min<qint64>(s.FLength, base.Length() - from);
    for (TTextPiece &piece : base.Take(int(from), int(len)))
      out.push_back(std::move(piece));
  }
  return out;
}

bool ApplyRecordReference(QString &text, const QString &base, const TJournalRecord &record) {
  if (record.FKind == TJournalRecord::TKind::Spans) {
    QString whole;
    // mid cuts ranges that run past the base's end, as Materialize does.
    for (const TJournalSpan &s : record.FSpans)
      whole += s.IsBase() ? base.mid(s.FBaseOffset, s.FLength) : s.FText;
    text = whole;
    return true;
  }
  const TJournalEdit &e = record.FEdit;
  if (e.FPos > text.size() || e.FRemoved > text.size() - e.FPos)
    return false;
  text.replace(e.FPos, e.FRemoved, e.FText);
  return true;
}

std::unique_ptr<TJournalFile> TJournalFile::Create(const std::string &folder, const QByteArray &content) {
  std::string path;
  const int fd = CreateLocked(folder, "", ".journal", path);
  std::unique_ptr<TJournalFile> file(new TJournalFile(fd, path, 0));
  try {
    file->Append(content);
    file->Sync();
  } catch (...) {
    // A journal that could not be written whole is deleted, so a later start does not find it.
    file->Remove();
    throw;
  }
  SyncFolderOf(path);
  return file;
}

std::unique_ptr<TJournalFile> TJournalFile::Adopt(const std::string &path) {
  const int fd = LockIfFree(path);
  if (fd < 0)
    return nullptr;
  // The file is not opened for appending, so this seek also puts the write position behind the
  // existing records.
  const off_t size = ::lseek(fd, 0, SEEK_END);
  return std::unique_ptr<TJournalFile>(new TJournalFile(fd, path, size < 0 ? 0 : size));
}

// Closing drops the lock but leaves the file, which can then be adopted; Remove is what deletes
// it.
TJournalFile::~TJournalFile() {
  if (FFd >= 0)
    ::close(FFd);
}

// Nothing is synced here: the records may be lost in a power cut until Sync returns.
void TJournalFile::Append(const QByteArray &records) {
  WriteAll(FFd, FPath, records);
  FSize += records.size();
}

void TJournalFile::Sync() {
  if (::fdatasync(FFd) != 0)
    throw EFileError(FPath, ErrnoText(errno));
}

// The new content is synced before the rename, so a crash leaves either the old journal or the new
// one whole. If a step up to the rename fails, the old file and its lock stay in use.
void TJournalFile::Replace(const QByteArray &content) {
  const std::string folder = FPath.substr(0, FPath.rfind('/'));
  std::string temp;
  const int fd = CreateLocked(folder, ".", ".tmp", temp);
  try {
    WriteAll(fd, temp, content);
    if (::fdatasync(fd) != 0)
      throw EFileError(temp, ErrnoText(errno));
    if (::rename(temp.c_str(), FPath.c_str()) != 0)
      throw EFileError(FPath, ErrnoText(errno));
  } catch (...) {
    ::unlink(temp.c_str());
    ::close(fd);
    throw;
  }
  ::close(FFd);
  // The new file was locked before it took the name, so the journal is never open to adoption. Its
  // write position is at its end, ready for Append.
  FFd = fd;
  FSize = content.size();
  SyncFolderOf(FPath);
}

void TJournalFile::Remove() {
  if (FFd < 0)
    return;
  // Unlinked while still locked, so that nobody takes it up in between.
  ::unlink(FPath.c_str());
  ::close(FFd);
  // Makes a second Remove and the destructor do nothing.
  FFd = -1;
}

QByteArray TJournalFile::ReadAll() const {
  QByteArray out(qsizetype(FSize), Qt::Uninitialized);
  qsizetype got = 0;
  while (got < out.size()) {
    // pread leaves the write position alone, so reading does not disturb later appends.
    const ssize_t n = ::pread(FFd, out.data() + got, std::size_t(out.size() - got), got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    got += n;
  }
  out.truncate(got);
  return out;
}

std::string RecoveryFolder() { return StateFolder() + "/recovery"; }

void MakePrivateFolder(const std::string &folder) {
  // The search starts at 1 to skip the root: "/a/b" makes "/a", then "/a/b" when no slash is left.
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      throw EFileError(part, ErrnoText(errno));
    if (slash == std::string::npos)
      break;
  }
  // lstat does not follow a link, so a link in the folder's place is refused below.
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0)
    throw EFileError(folder, ErrnoText(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    throw EFileError(folder, "not a folder of this user");
  // Covers a folder that existed with wider rights, such as 0755. Folders above it that existed
  // already keep theirs.
  if ((st.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
    throw EFileError(folder, ErrnoText(errno));
}

std::vector<std::unique_ptr<TJournalFile>> AdoptOrphanJournals(const std::string &folder) {
  std::vector<std::string> names;
  if (DIR *d = ::opendir(folder.c_str())) {
    while (const dirent *e = ::readdir(d))
      names.emplace_back(e->d_name);
    ::closedir(d);
  }
  // readdir gives no set order; sorting makes the result the same each time.
  std::sort(names.begin(), names.end());
  std::vector<std::unique_ptr<TJournalFile>> out;
  for (const std::string &name : names) {
    const std::string path = folder + "/" + name;
    if (name.front() == '.' && EndsWith(name, ".tmp")) {
      // A temporary file still locked by its writer gives null here and is left in place.
      if (const auto stale = TJournalFile::Adopt(path))
        stale->Remove();
    } else if (name.front() != '.' && EndsWith(name, ".journal")) {
      // flock also holds between two opens in one process, so a journal this program has open is
      // passed over too.
      if (auto file = TJournalFile::Adopt(path))
        out.push_back(std::move(file));
    }
  }
  return out;
}
