#pragma once
// Whole-file reading and writing that never loses the user's file.
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <string>
#include <vector>

// A file could not be read or written; names the path and the reason: the system's text
// (strerror) or, where no system call failed, a sentence saying what was refused.
class EFileError : public std::runtime_error {
public:
  EFileError(const std::string &path, const std::string &reason);
  const std::string &Path() const { return FPath; }
  const std::string &Reason() const { return FReason; }

private:
  std::string FPath;
  std::string FReason;
};

// What tells one version of a file from another: which file (device, inode), its size,
// and its modification and inode change times to the nanosecond. The change time cannot
// be set back by a program (the modification time can), so a rewrite at the same size
// with the old modification time put back is still another version. An empty stamp
// stands for "no file".
struct TFileStamp {
  std::uint64_t FDev = 0;
  std::uint64_t FIno = 0;
  std::int64_t FSize = 0;
  std::int64_t FMtimeSec = 0;
  std::int64_t FMtimeNsec = 0;
  std::int64_t FCtimeSec = 0;
  std::int64_t FCtimeNsec = 0;
  bool FExists = false;

  bool Empty() const { return !FExists; }
  friend bool operator==(const TFileStamp &, const TFileStamp &) = default;
};

// The stamp of the file path names, links followed; empty when there is no such file.
// Throws EFileError when the file may exist but cannot be looked at (a folder on the way
// not searchable, an I/O error).
TFileStamp StampOf(const std::string &path);

// Reads a regular file whole. A FIFO, device or directory is refused without blocking,
// and a read error is never mistaken for the end of the file.
std::string ReadWholeFile(const std::string &path);

// Reads a regular file piece by piece, with the same checks as ReadWholeFile, so that a
// big file never has to be in memory whole.
class TFileReader {
public:
  explicit TFileReader(const std::string &path); // throws EFileError
  ~TFileReader();
  TFileReader(const TFileReader &) = delete;
  TFileReader &operator=(const TFileReader &) = delete;
  // The size when opened; the file may still grow or shrink while it is read.
  std::size_t Size() const { return FSize; }
  // The stamp of the opened file, taken when it was opened.
  const TFileStamp &Stamp() const { return FStamp; }
  // Appends at most max bytes to out; returns how many, 0 at the end of the file.
  std::size_t ReadInto(std::string &out, std::size_t max);
  // Appends at most max bytes from offset on to out, without moving where ReadInto reads;
  // returns how many.
  std::size_t ReadAt(std::string &out, std::size_t offset, std::size_t max) const;
  // The open file, for a reader that goes on after this one (it duplicates it).
  int Fd() const { return FFd; }

private:
  int FFd = -1;
  std::string FPath;
  std::size_t FSize = 0;
  TFileStamp FStamp;
};

// Replaces the content of path by data, or leaves the old file exactly as it was; returns
// the stamp of the file as written.
//
// The file keeps its owner, group, mode, ACL, extended attributes and hard links. Where a
// new file renamed over the old one keeps all of them, the new content goes to a temporary
// file beside it (".~NAME.XXXXXX-CCCCCCCC", the name shortened for long names, CCCCCCCC a
// check of NAME and XXXXXX), which is synced and
// renamed over the old one. Otherwise (hard links, a folder the user may not write, a
// group the user cannot give, a bind-mounted file) the file is rewritten in place, and
// first a complete, synced copy of the old content is made (a save backup, see below): a
// crash in the middle leaves the file whole old, whole new, or the backup whole old.
//
// Symbolic links are written through, except where the kernel's link protection would
// not follow them: in a sticky, world-writable folder (/tmp) only links of the user or of
// the folder's owner are followed, links to folders anywhere on the path as well as the
// file's own. A link to a missing file is not created through. Both are refused with
// EFileError. A new file gets the permissions any program's new file gets there (mode
// 0666 less the umask, or the folder's default ACL). Stale temporary files that an
// interrupted save of the same file left behind (this user's, bearing the check in
// their name, not open in another save) are removed.
TFileStamp WriteWholeFile(const std::string &path, const std::string &data);

// The same with the content made while it is written: produce hands it over piece by
// piece to the feed it is given. When produce throws, the old file stays as it was and
// the exception goes on to the caller.
using TFileFeed = std::function<void(std::string_view)>;
using TFileProducer = std::function<void(const TFileFeed &)>;
TFileStamp WriteFileFrom(const std::string &path, const TFileProducer &produce);

// Save backups: the copy of the old content that an in-place rewrite makes first. It is
// removed once the new content is synced; one that is left over means that a save was
// interrupted, and the file it belongs to may hold neither the old nor the new text.
//  - Beside the file, when its folder is writable and the file has one name only:
//    ".~NAME.XXXXXX-CCCCCCCC~" (NAME shortened as for temporary files, CCCCCCCC a check
//    of NAME and XXXXXX), with the file's group and permissions or ACL (never wider, and
//    no group bits where the copy cannot have the file's group), so that whoever may read
//    the file may read the copy.
//  - Otherwise in SaveBackupFolder(): a folder "XXXXXX" per backup holding "NAME~" (the
//    copy), "target" (the full path of the file it belongs to) and "file" (its device
//    and inode), found from any name of a hard-linked file. It is built as ".part-XXXXXX"
//    and renamed once complete; an unfinished one is removed by the next save that makes
//    a backup there or by ListSaveBackups, once no running save holds it.
struct TSaveBackup {
  std::string FTarget;      // the file the backup belongs to (absolute, links resolved)
  std::string FBackup;      // the copy of its old content
  bool FHasFileId = false;  // FDev and FIno are known
  std::uint64_t FDev = 0;   // the file's device and inode when the copy was made
  std::uint64_t FIno = 0;
};

// The suite's own state: $XDG_STATE_HOME (or ~/.local/state) / "orvel".
std::string StateFolder();

// Where backups of files in folders the user may not write go:
// $XDG_STATE_HOME (or ~/.local/state) / "orvel/save-backups".
std::string SaveBackupFolder();

// The backup that an interrupted save of path left behind, if any (the newest when there
// are several): for a message when the file is opened. Found by any name of the file.
std::optional<std::string> FindSaveBackup(const std::string &path);

// The name that a backup of path beside it has when random (six letters or digits) is
// its random part: for tests that leave a backup as an interrupted save would.
std::string SaveBackupBesideName(const std::string &path, const std::string &random);

// Every complete backup in SaveBackupFolder(): for a message at the program's start.
// Removes the unfinished ones that no running save holds.
std::vector<TSaveBackup> ListSaveBackups();
