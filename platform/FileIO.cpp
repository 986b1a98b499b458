#include "FileIO.h"

#include <acl/libacl.h>
#include <attr/error_context.h>
#include <attr/libattr.h>
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ErrnoText(int err) { return std::strerror(err); }

[[noreturn]] void Fail(const std::string &path, int err) { throw EFileError(path, ErrnoText(err)); }

class TFd {
public:
  explicit TFd(int fd = -1) : FFd(fd) {}
  ~TFd() { Close(); }
  TFd(const TFd &) = delete;
  TFd &operator=(const TFd &) = delete;
  int Get() const { return FFd; }
  int Release() {
    const int fd = FFd;
    FFd = -1;
    return fd;
  }
  void Reset(int fd) {
    Close();
    FFd = fd;
  }
  // Reports the error of close, which is where some file systems say a write failed.
  int Close() {
    int err = 0;
    if (FFd >= 0 && ::close(FFd) != 0)
      err = errno;
    FFd = -1;
    return err;
  }

private:
  int FFd;
};

// Writes all of [data, data+size) at offset; returns 0 or the errno of the failure.
int WriteAllAt(int fd, const char *data, std::size_t size, off_t offset) {
  while (size > 0) {
    ssize_t n = ::pwrite(fd, data, size, offset);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    if (n == 0)
      return ENOSPC;
    data += n;
    size -= std::size_t(n);
    offset += n;
  }
  return 0;
}

// Copies the whole content of from over the start of to; returns 0 or the errno. Plain
// reads and writes, so that every byte passes where faults can be injected.
int CopyContent(int from, int to, off_t &copied) {
  std::string buf(1 << 20, '\0');
  copied = 0;
  for (;;) {
    const ssize_t n = ::pread(from, buf.data(), buf.size(), copied);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    if (n == 0)
      return 0;
    if (int err = WriteAllAt(to, buf.data(), std::size_t(n), copied); err != 0)
      return err;
    copied += n;
  }
}

std::string DirName(const std::string &path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string &path) { return path.substr(path.rfind('/') + 1); }

TFileStamp StampFromStat(const struct stat &st) {
  TFileStamp s;
  s.FDev = st.st_dev;
  s.FIno = st.st_ino;
  s.FSize = st.st_size;
  s.FMtimeSec = st.st_mtim.tv_sec;
  s.FMtimeNsec = st.st_mtim.tv_nsec;
  s.FCtimeSec = st.st_ctim.tv_sec;
  s.FCtimeNsec = st.st_ctim.tv_nsec;
  s.FExists = true;
  return s;
}

TFileStamp StampOfFd(int fd, const std::string &path) {
  struct stat st;
  if (::fstat(fd, &st) != 0)
    Fail(path, errno);
  return StampFromStat(st);
}

const char *const SKeptLink = "The symbolic link belongs to another user in a shared folder and is not followed";
const char *const SDanglingLink =
    "The symbolic link points to a file that does not exist; it is not created through the link";

// Resolves every symbolic link on the path, folders' as well as the file's, the way the
// kernel's link protection would: in a sticky folder that everyone may write, only a link
// of this user or of the folder's owner is followed, since anyone could have planted it
// there. A link to nothing is refused rather than creating a file wherever it points.
// Returns the absolute path without links; a name that is missing or cannot be looked at
// ends the walk, and the step that uses the path reports it.
std::string ResolveLinks(const std::string &path) {
  if (path.empty())
    return path;
  std::string at = "/";
  if (path.front() != '/') {
    char *cwd = ::getcwd(nullptr, 0);
    if (!cwd)
      Fail(path, errno);
    at = cwd;
    std::free(cwd);
  }
  std::vector<std::string> todo; // the names still to walk, the next one last
  auto push = [&todo](const std::string &names) {
    std::vector<std::string> parts;
    for (std::size_t from = 0; from <= names.size();) {
      std::size_t to = names.find('/', from);
      if (to == std::string::npos)
        to = names.size();
      if (to > from)
        parts.push_back(names.substr(from, to - from));
      from = to + 1;
    }
    todo.insert(todo.end(), parts.rbegin(), parts.rend());
  };
  auto join = [](const std::string &dir, const std::string &name) { return (dir == "/" ? "" : dir) + "/" + name; };
  push(path);
  int links = 0;
  bool lastFromLink = false; // what is left to walk is where the file's own link points
  while (!todo.empty()) {
    const std::string name = todo.back();
    todo.pop_back();
    if (name == ".")
      continue;
    if (name == "..") {
      at = DirName(at);
      continue;
    }
    const std::string next = join(at, name);
    struct stat st;
    if (::lstat(next.c_str(), &st) != 0) {
      if (lastFromLink && (errno == ENOENT || errno == ENOTDIR))
        throw EFileError(path, SDanglingLink);
      std::string rest = next;
      for (auto it = todo.rbegin(); it != todo.rend(); ++it)
        rest = join(rest, *it);
      return rest;
    }
    if (!S_ISLNK(st.st_mode)) {
      at = next;
      continue;
    }
    if (++links > 40)
      Fail(path, ELOOP);
    struct stat dir;
    if (::stat(at.c_str(), &dir) != 0)
      Fail(path, errno);
    if ((dir.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH) && st.st_uid != ::geteuid() &&
        st.st_uid != dir.st_uid)
      throw EFileError(path, SKeptLink);
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
    if (n < 0)
      Fail(path, errno);
    target.resize(std::size_t(n));
    if (todo.empty())
      lastFromLink = true;
    if (!target.empty() && target.front() == '/')
      at = "/";
    push(target);
  }
  return at;
}

// Makes a rename or a new name in dir last through a power cut; returns 0 or the errno.
int SyncDir(const std::string &dir) {
  TFd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.Get() < 0)
    return errno;
  return ::fsync(d.Get()) == 0 ? 0 : errno;
}

// ---- Names of temporary files and backups ----------------------------------------------

std::size_t NameMax(const std::string &dir) {
  const long n = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  return n > 16 ? std::size_t(n) : 255;
}

// name itself when it fits in room bytes; otherwise its start (cut between characters)
// and a hash of the whole name, so that long names that begin alike stay apart.
std::string ShortName(const std::string &name, std::size_t room) {
  if (name.size() <= room)
    return name;
  std::uint64_t hash = 14695981039346656037ull; // FNV-1a
  for (unsigned char c : name)
    hash = (hash ^ c) * 1099511628211ull;
  static const char hex[] = "0123456789abcdef";
  std::string tail = "~";
  for (int shift = 60; shift >= 0; shift -= 4)
    tail += hex[(hash >> shift) & 0xF];
  std::size_t cut = room - tail.size();
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
    --cut;
  return name.substr(0, cut) + tail;
}

// Temporary files and backups beside a file are named ".~" STEM "." RANDOM "-" CHECK, a
// backup with "~" added: RANDOM is six letters or digits, CHECK a hash of STEM and RANDOM.
// A file of the user's own that merely looks alike (".~notes.txt.backup") lacks the check
// and is never taken for one of ours.
constexpr std::size_t SRandomLen = 6;
constexpr std::size_t SCheckLen = 8;

// The part of the name that stands for the file NAME in dir: the longest form, a backup,
// still fits in a name.
std::string StemFor(const std::string &dir, const std::string &name) {
  return ShortName(name, NameMax(dir) - (std::strlen(".~.-~") + SRandomLen + SCheckLen));
}

bool IsRandomPart(std::string_view s) {
  return s.size() == SRandomLen && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

std::string CheckOf(const std::string &stem, std::string_view random) {
  std::uint64_t hash = 14695981039346656037ull; // FNV-1a
  auto add = [&](std::string_view part) {
    for (unsigned char c : part)
      hash = (hash ^ c) * 1099511628211ull;
    hash = (hash ^ 0xFF) * 1099511628211ull; // a byte no name holds ends each part
  };
  add("orvel save");
  add(stem);
  add(random);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t k = 0; k < SCheckLen; ++k)
    out += hex[(hash >> (4 * k)) & 0xF];
  return out;
}

std::string NameOf(const std::string &stem, const std::string &random, std::string_view suffix) {
  return ".~" + stem + "." + random + "-" + CheckOf(stem, random) + std::string(suffix);
}

// Whether entry is a name NameOf(stem, some random part, suffix) made.
bool IsNameOf(std::string_view entry, const std::string &stem, std::string_view suffix) {
  const std::size_t head = 2 + stem.size() + 1;
  if (entry.size() != head + SRandomLen + 1 + SCheckLen + suffix.size() || entry.substr(0, 2) != ".~" ||
      entry.substr(2, stem.size()) != stem || entry[head - 1] != '.' || entry[head + SRandomLen] != '-' ||
      entry.substr(head + SRandomLen + 1 + SCheckLen) != suffix)
    return false;
  const std::string_view random = entry.substr(head, SRandomLen);
  return IsRandomPart(random) && entry.substr(head + SRandomLen + 1, SCheckLen) == CheckOf(stem, random);
}

std::string RandomPart() {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[SRandomLen];
  if (::getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
    // No entropy source: a name that still differs between processes and calls.
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    std::uint64_t seed = std::uint64_t(now.tv_nsec) ^ (std::uint64_t(::getpid()) << 32) ^ std::uint64_t(now.tv_sec);
    for (unsigned char &b : bytes) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      b = static_cast<unsigned char>(seed >> 56);
    }
  }
  std::string out;
  for (unsigned char b : bytes)
    out += letters[b % (sizeof letters - 1)];
  return out;
}

// A new file dir/NameOf(stem, ..., "") with the given mode (the umask or the folder's
// default ACL applied as for any new file), locked (flock) for as long as it is open, so
// that the clean-up of stale temporary files leaves it alone. Fills name; returns the
// descriptor, or -1 with errno set.
int CreateLockedTemp(std::string &name, const std::string &dir, const std::string &stem, mode_t mode) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    name = dir + "/" + NameOf(stem, RandomPart(), "");
    TFd fd(::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.Get() < 0) {
      if (errno == EEXIST)
        continue;
      return -1;
    }
    if (::flock(fd.Get(), LOCK_EX) != 0)
      return fd.Release(); // no locks here: then no clean-up takes any file either
    // A clean-up that took the file between its creation and the lock has removed it.
    struct stat st;
    if (::fstat(fd.Get(), &st) == 0 && st.st_nlink > 0)
      return fd.Release();
  }
  errno = EEXIST;
  return -1;
}

// Removes the temporary files that interrupted saves of the file stem stands for left in
// dir: only this user's regular files with the exact name pattern that no save holds
// locked (a lock dies with its process), never a backup.
void RemoveStaleTemps(const std::string &dir, const std::string &stem) {
  DIR *d = ::opendir(dir.c_str());
  if (!d)
    return;
  const int dfd = ::dirfd(d);
  while (const dirent *e = ::readdir(d)) {
    if (!IsNameOf(e->d_name, stem, ""))
      continue;
    TFd fd(::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st, now;
    if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_nlink != 1 || ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
      continue;
    if (::fstatat(dfd, e->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
        now.st_ino == st.st_ino)
      ::unlinkat(dfd, e->d_name, 0);
  }
  ::closedir(d);
}

// ---- Save backups ----------------------------------------------------------------------

const char *const SBackupTargetFile = "target";
const char *const SBackupFileIdFile = "file"; // "DEVICE INODE" of the file when copied

std::string Absolute(const std::string &path) {
  char *dir = ::realpath(DirName(path).c_str(), nullptr);
  if (!dir)
    return path;
  std::string out = dir;
  std::free(dir);
  return (out == "/" ? "" : out) + "/" + BaseName(path);
}

int MakeDirs(const std::string &path) {
  for (std::size_t at = 1; at != std::string::npos;) {
    at = path.find('/', at + 1);
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      return errno;
  }
  return 0;
}

std::string ReadSmallFile(const std::string &path) {
  TFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > PATH_MAX)
    return {};
  std::string s(std::size_t(st.st_size), '\0');
  const ssize_t n = ::pread(fd.Get(), s.data(), s.size(), 0);
  s.resize(n < 0 ? 0 : std::size_t(n));
  return s;
}

// Writes text to a new file path and syncs it; returns 0 or the errno.
int WriteSmallFile(const std::string &path, const std::string &text) {
  TFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  int err = fd.Get() < 0 ? errno : WriteAllAt(fd.Get(), text.data(), text.size(), 0);
  if (err == 0 && ::fsync(fd.Get()) != 0)
    err = errno;
  if (err == 0)
    err = fd.Close();
  return err;
}

// Removes a folder of the state folder with the files in it (it holds no folders).
void RemoveEntry(int parent, const std::string &name) {
  TFd d(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (d.Get() >= 0) {
    if (DIR *list = ::fdopendir(::dup(d.Get()))) {
      std::vector<std::string> names;
      while (const dirent *e = ::readdir(list))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
          names.emplace_back(e->d_name);
      ::closedir(list);
      for (const std::string &n : names)
        ::unlinkat(d.Get(), n.c_str(), 0);
    }
  }
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// A backup in the state folder is built in a folder ".part-XXXXXX", held locked, and
// renamed to "XXXXXX" only once complete; whatever a killed save left under the first
// name holds no complete backup, and the file it was for was not yet touched.
const char *const SPartPrefix = ".part-";

// Removes the unfinished backups that no running save holds (a lock dies with its
// process): only this user's, and only while they still bear the unfinished name.
void RemoveUnfinishedBackups(const std::string &folder) {
  DIR *d = ::opendir(folder.c_str());
  if (!d)
    return;
  const int dfd = ::dirfd(d);
  while (const dirent *e = ::readdir(d)) {
    if (std::strncmp(e->d_name, SPartPrefix, std::strlen(SPartPrefix)) != 0)
      continue;
    TFd sub(::openat(dfd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st, now;
    if (sub.Get() < 0 || ::fstat(sub.Get(), &st) != 0 || st.st_uid != ::geteuid() ||
        ::flock(sub.Get(), LOCK_EX | LOCK_NB) != 0)
      continue;
    if (::fstatat(dfd, e->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
        now.st_ino == st.st_ino)
      RemoveEntry(dfd, e->d_name);
  }
  ::closedir(d);
}

// A backup beside the file is for whoever may read the file: its group and permissions
// (or ACL), never wider. Group bits stay only where the copy has the file's group.
void ShareLikeFile(int fd, const std::string &copy, int from, const std::string &target) {
  struct stat file, st;
  if (::fstat(from, &file) != 0)
    return; // the copy stays private to this user
  // Root's saving: the copy is the owner's. A user may give it the file's group where the
  // user is in that group; where not, the copy keeps the user's and loses its group bits.
  const int given = ::geteuid() == 0 ? ::fchown(fd, file.st_uid, file.st_gid) : ::fchown(fd, uid_t(-1), file.st_gid);
  (void)given;
  (void)::perm_copy_fd(target.c_str(), from, copy.c_str(), fd, nullptr);
  if (::fstat(fd, &st) != 0)
    return;
  mode_t mode = st.st_mode & file.st_mode & 0666;
  if (st.st_gid != file.st_gid)
    mode &= ~mode_t(0070);
  if ((st.st_mode & 07777) != mode)
    (void)::fchmod(fd, mode);
}

// A complete, synced copy of the file open as from, made before the file is rewritten in
// place. Beside the file when its folder is writable (so it stays on the same disk and
// is seen next to it), else in the state folder, which is also the second choice when
// the disk of the file has no room. A file with several names keeps its copy in the state
// folder, recorded with its device and inode, so that it is found by whichever name the
// file is opened. Only complete copies carry their final name.
class TBackupCopy {
public:
  TBackupCopy(const std::string &path, const std::string &target, int from, const struct stat &st) {
    const std::string dir = DirName(target);
    int first = 0;
    if (st.st_nlink == 1 && ::access(dir.c_str(), W_OK | X_OK) == 0) {
      first = Beside(dir, StemFor(dir, BaseName(target)), from, target);
      if (first == 0)
        return;
    }
    const int second = InStateFolder(target, from, st);
    if (second != 0) // the reason of the first choice is the one that says most
      throw EFileError(path, ErrnoText(first != 0 ? first : second) + " (no backup copy could be made)");
  }
  const std::string &Path() const { return FCopy; }
  // Once the file is whole again. A backup in the state folder first loses its final
  // name, so that one half removed is never reported.
  void Remove() {
    if (FFolder.empty()) {
      ::unlink(FCopy.c_str());
      return;
    }
    const std::string folder = DirName(FFolder);
    const std::string gone = folder + "/" + SPartPrefix + BaseName(FFolder);
    const std::string name = ::rename(FFolder.c_str(), gone.c_str()) == 0 ? gone : FFolder;
    TFd parent(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.Get() >= 0)
      RemoveEntry(parent.Get(), BaseName(name));
  }

private:
  // Returns 0 or the errno; on failure leaves nothing behind.
  int Beside(const std::string &dir, const std::string &stem, int from, const std::string &target) {
    std::string tmp;
    TFd fd(CreateLockedTemp(tmp, dir, stem, 0600)); // a temporary file until it is renamed
    if (fd.Get() < 0)
      return errno;
    ShareLikeFile(fd.Get(), tmp, from, target);
    off_t copied = 0;
    int err = CopyContent(from, fd.Get(), copied);
    if (err == 0 && ::fsync(fd.Get()) != 0)
      err = errno;
    const std::string copy = tmp + "~";
    if (err == 0 && ::rename(tmp.c_str(), copy.c_str()) != 0)
      err = errno;
    if (err == 0)
      err = SyncDir(dir);
    if (err != 0) {
      ::unlink(tmp.c_str());
      ::unlink(copy.c_str());
      return err;
    }
    FCopy = copy;
    return 0;
  }

  int InStateFolder(const std::string &target, int from, const struct stat &st) {
    const std::string folder = SaveBackupFolder();
    if (int err = MakeDirs(folder); err != 0)
      return err;
    RemoveUnfinishedBackups(folder);
    std::string part = folder + "/" + SPartPrefix + "XXXXXX";
    if (!::mkdtemp(part.data()))
      return errno;
    TFd lock(::open(part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int err = lock.Get() < 0 ? errno : 0;
    if (err == 0 && ::flock(lock.Get(), LOCK_EX) != 0)
      err = errno;
    const std::string copyName = ShortName(BaseName(target), NameMax(part) - 1) + "~";
    if (err == 0)
      err = WriteSmallFile(part + "/" + SBackupTargetFile, Absolute(target));
    if (err == 0)
      err = WriteSmallFile(part + "/" + SBackupFileIdFile,
                           std::to_string(std::uint64_t(st.st_dev)) + " " + std::to_string(std::uint64_t(st.st_ino)));
    if (err == 0) {
      TFd fd(::open((part + "/" + copyName).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
      off_t copied = 0;
      err = fd.Get() < 0 ? errno : CopyContent(from, fd.Get(), copied);
      if (err == 0 && ::fsync(fd.Get()) != 0)
        err = errno;
      if (err == 0)
        err = fd.Close();
    }
    if (err == 0)
      err = SyncDir(part);
    // A finished backup that happens to bear the name is never empty, so a rename does
    // not replace it.
    const std::string done = folder + "/" + BaseName(part).substr(std::strlen(SPartPrefix));
    if (err == 0 && ::rename(part.c_str(), done.c_str()) != 0)
      err = errno;
    const bool finished = err == 0;
    if (err == 0)
      err = SyncDir(folder);
    if (err != 0) {
      TFd parent(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (parent.Get() >= 0)
        RemoveEntry(parent.Get(), BaseName(finished ? done : part));
      return err;
    }
    FFolder = done;
    FCopy = done + "/" + copyName;
    return 0;
  }

  std::string FCopy;
  std::string FFolder; // set for a backup in the state folder
};

// ---- Writing ---------------------------------------------------------------------------

// Rewrites the file in place: a backup first, then the new content, synced, then the
// backup goes. A failure puts the old content back from the backup.
TFileStamp WriteInPlace(const std::string &path, const std::string &target, const std::string &data) {
  TFd fd(::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (fd.Get() < 0)
    Fail(path, errno);
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0)
    Fail(path, errno);
  if (!S_ISREG(st.st_mode))
    throw EFileError(path, "Not a regular file");
  TBackupCopy backup(path, target, fd.Get(), st);
  int err = 0;
  if (data.size() > std::size_t(st.st_size)) {
    // Reserve the space first, keeping the size: a full disk then fails before any byte
    // is changed.
    if (::fallocate(fd.Get(), FALLOC_FL_KEEP_SIZE, 0, off_t(data.size())) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS)
      err = errno;
  }
  if (err == 0)
    err = WriteAllAt(fd.Get(), data.data(), data.size(), 0);
  if (err == 0 && ::ftruncate(fd.Get(), off_t(data.size())) != 0)
    err = errno;
  if (err == 0 && ::fsync(fd.Get()) != 0)
    err = errno;
  if (err != 0) {
    TFd copy(::open(backup.Path().c_str(), O_RDONLY | O_CLOEXEC));
    off_t restored = 0;
    const bool back = copy.Get() >= 0 && CopyContent(copy.Get(), fd.Get(), restored) == 0 &&
                      ::ftruncate(fd.Get(), restored) == 0 && ::fsync(fd.Get()) == 0;
    if (!back)
      throw EFileError(path, ErrnoText(err) + "; the old content is in " + backup.Path());
    backup.Remove();
    Fail(path, err);
  }
  const TFileStamp stamp = StampOfFd(fd.Get(), path);
  if (int cerr = fd.Close(); cerr != 0)
    Fail(path, cerr);
  backup.Remove();
  return stamp;
}

std::string ReadAll(int fd, const std::string &path, std::size_t hint) {
  std::string data;
  data.resize(hint + 1); // one byte more to see the end without a second call
  std::size_t got = 0;
  for (;;) {
    if (got == data.size())
      data.resize(data.size() * 2 + 4096);
    ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      Fail(path, errno);
    }
    if (n == 0)
      break;
    got += std::size_t(n);
  }
  data.resize(got);
  return data;
}

bool InGroup(gid_t gid) {
  if (gid == ::getegid())
    return true;
  const int n = ::getgroups(0, nullptr);
  std::vector<gid_t> groups(std::size_t(std::max(n, 0)));
  if (n > 0 && ::getgroups(n, groups.data()) == n)
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
  return false;
}

// Whether a new file in dir can be given the owner and group of old.
bool CanGiveIdentity(const struct stat &old, const struct stat &dir) {
  if (::geteuid() == 0)
    return true; // may give any owner and group
  if (old.st_uid != ::geteuid())
    return false;
  const gid_t natural = (dir.st_mode & S_ISGID) ? dir.st_gid : ::getegid();
  return old.st_gid == natural || InGroup(old.st_gid);
}

// Gives the new file the owner, group, mode, ACL and extended attributes of the old one
// (open as oldFd, or only by name when it could not be opened); false when any of them
// could not be given, in which case the file is to be rewritten in place instead.
bool CopyIdentity(const std::string &target, int oldFd, const struct stat &old, const std::string &tmp,
                  int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0)
    return false;
  if ((st.st_uid != old.st_uid || st.st_gid != old.st_gid) &&
      ::fchown(fd, st.st_uid != old.st_uid ? old.st_uid : uid_t(-1), st.st_gid != old.st_gid ? old.st_gid : gid_t(-1)) != 0)
    return false;
  // The library copies the ACL, or the mode where there is none; with an ACL the group
  // bits of the mode are its mask, so the mode is never set from st_mode by hand.
  const int perm = oldFd >= 0 ? ::perm_copy_fd(target.c_str(), oldFd, tmp.c_str(), fd, nullptr)
                              : ::perm_copy_file(target.c_str(), tmp.c_str(), nullptr);
  if (perm != 0)
    return false;
  if (::fstat(fd, &st) != 0)
    return false;
  if ((st.st_mode & 07000) != (old.st_mode & 07000) && ::fchmod(fd, (st.st_mode & 0777) | (old.st_mode & 07000)) != 0)
    return false;
  const int attrs = oldFd >= 0 ? ::attr_copy_fd(target.c_str(), oldFd, tmp.c_str(), fd, nullptr, nullptr)
                               : ::attr_copy_file(target.c_str(), tmp.c_str(), nullptr, nullptr);
  if (attrs != 0)
    return false;
  return ::fstat(fd, &st) == 0 && st.st_uid == old.st_uid && st.st_gid == old.st_gid &&
         (st.st_mode & 07777) == (old.st_mode & 07777);
}

// Writes the new content to a temporary file beside target and renames it over target.
// Returns the stamp, or nothing when the rename cannot keep what the file is (its
// identity cannot be given, or the file is a mount point): then data holds the content,
// for a rewrite in place.
std::optional<TFileStamp> WriteByRename(const std::string &path, const std::string &target,
                                        const TFileProducer &produce, const struct stat *old, int oldFd,
                                        std::string &data) {
  const std::string dir = DirName(target);
  const std::string stem = StemFor(dir, BaseName(target));
  // A new file is made as any program makes one, so that the umask or the folder's default
  // ACL gives it the usual permissions; a replacement gets the old file's before it is
  // renamed into place.
  std::string tmp;
  TFd fd(CreateLockedTemp(tmp, dir, stem, old ? 0600 : 0666));
  if (fd.Get() < 0)
    Fail(path, errno);
  try {
    off_t at = 0;
    produce([&](std::string_view bytes) {
      if (int e = WriteAllAt(fd.Get(), bytes.data(), bytes.size(), at); e != 0)
        Fail(path, e);
      at += off_t(bytes.size());
    });
  } catch (...) {
    ::unlink(tmp.c_str());
    throw;
  }
  auto inPlace = [&] {
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0)
      Fail(path, errno);
    ::lseek(fd.Get(), 0, SEEK_SET);
    data = ReadAll(fd.Get(), path, std::size_t(st.st_size));
    ::unlink(tmp.c_str());
  };
  int err = 0;
  if (old && !CopyIdentity(target, oldFd, *old, tmp, fd.Get())) {
    inPlace();
    return std::nullopt;
  }
  if (::fsync(fd.Get()) != 0)
    err = errno;
  TFileStamp stamp;
  struct stat st;
  if (err == 0 && ::fstat(fd.Get(), &st) != 0)
    err = errno;
  if (err == 0)
    stamp = StampFromStat(st);
  // A second descriptor keeps the lock until the rename is done; closing the first is
  // where some file systems report a failed write.
  TFd lock(err == 0 ? ::dup(fd.Get()) : -1);
  if (err == 0 && lock.Get() < 0)
    err = errno;
  if (err == 0)
    err = fd.Close();
  if (err == 0 && ::rename(tmp.c_str(), target.c_str()) != 0) {
    err = errno;
    if (err == EBUSY && old) { // a bind-mounted file
      fd.Reset(lock.Release());
      inPlace();
      return std::nullopt;
    }
  }
  if (err != 0) {
    ::unlink(tmp.c_str());
    Fail(path, err);
  }
  // The rename changed the file's inode change time: the stamp is taken after it.
  if (::fstat(lock.Get(), &st) == 0)
    stamp = StampFromStat(st);
  SyncDir(dir); // best effort: the rename itself has already succeeded
  return stamp;
}

} // namespace

EFileError::EFileError(const std::string &path, const std::string &reason)
    : std::runtime_error(path + ": " + reason), FPath(path), FReason(reason) {}

namespace {

// Opens a regular file for reading; fills st. O_NONBLOCK: opening a FIFO must not wait
// for a writer.
int OpenRegularFile(const std::string &path, struct stat &st) {
  TFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.Get() < 0)
    Fail(path, errno);
  if (::fstat(fd.Get(), &st) != 0)
    Fail(path, errno);
  if (S_ISDIR(st.st_mode))
    Fail(path, EISDIR);
  if (!S_ISREG(st.st_mode))
    throw EFileError(path, "Not a regular file");
  const int flags = ::fcntl(fd.Get(), F_GETFL);
  if (flags >= 0)
    ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd.Release();
}

} // namespace

TFileStamp StampOf(const std::string &path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      return {};
    Fail(path, errno);
  }
  return StampFromStat(st);
}

std::string ReadWholeFile(const std::string &path) {
  struct stat st;
  TFd fd(OpenRegularFile(path, st));
  return ReadAll(fd.Get(), path, std::size_t(st.st_size));
}

TFileReader::TFileReader(const std::string &path) : FPath(path) {
  struct stat st;
  FFd = OpenRegularFile(path, st);
  FSize = std::size_t(st.st_size);
  FStamp = StampFromStat(st);
}

TFileReader::~TFileReader() {
  if (FFd >= 0)
    ::close(FFd);
}

namespace {

// Appends at most max bytes to out, read where read puts them; retries an interrupted read.
template <typename F> std::size_t AppendRead(const std::string &path, std::string &out, std::size_t max, F &&read) {
  const std::size_t base = out.size();
  out.resize(base + max);
  for (;;) {
    const ssize_t n = read(out.data() + base);
    if (n >= 0) {
      out.resize(base + std::size_t(n));
      return std::size_t(n);
    }
    if (errno != EINTR) {
      out.resize(base);
      Fail(path, errno);
    }
  }
}

} // namespace

std::size_t TFileReader::ReadInto(std::string &out, std::size_t max) {
  return AppendRead(FPath, out, max, [&](char *to) { return ::read(FFd, to, max); });
}

std::size_t TFileReader::ReadAt(std::string &out, std::size_t offset, std::size_t max) const {
  return AppendRead(FPath, out, max, [&](char *to) { return ::pread(FFd, to, max, off_t(offset)); });
}

TFileStamp WriteWholeFile(const std::string &path, const std::string &data) {
  return WriteFileFrom(path, [&](const TFileFeed &feed) { feed(data); });
}

TFileStamp WriteFileFrom(const std::string &path, const TFileProducer &produce) {
  const std::string target = ResolveLinks(path);
  RemoveStaleTemps(DirName(target), StemFor(DirName(target), BaseName(target)));
  std::string data;
  struct stat st;
  if (::stat(target.c_str(), &st) != 0) {
    if (errno != ENOENT)
      Fail(path, errno);
    struct stat dst;
    if (::stat(DirName(target).c_str(), &dst) != 0)
      Fail(path, errno);
    if (auto stamp = WriteByRename(path, target, produce, nullptr, -1, data))
      return *stamp;
    Fail(path, EBUSY); // not reached: a new file is always renamed into place
  }
  if (S_ISDIR(st.st_mode))
    Fail(path, EISDIR);
  if (!S_ISREG(st.st_mode))
    throw EFileError(path, "Not a regular file");
  // Root passes every permission check; a file nobody may write stays read-only for it too.
  if (::access(target.c_str(), W_OK) != 0)
    Fail(path, errno);
  if ((st.st_mode & 0222) == 0)
    Fail(path, EACCES);
  // Its permissions and attributes are copied from the open file where it can be read.
  TFd old(::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (old.Get() >= 0 && ::fstat(old.Get(), &st) != 0)
    Fail(path, errno);
  if (!S_ISREG(st.st_mode)) // replaced since
    throw EFileError(path, "Not a regular file");
  struct stat dir;
  const bool renameKeepsIdentity = st.st_nlink == 1 && ::stat(DirName(target).c_str(), &dir) == 0 &&
                                   ::access(DirName(target).c_str(), W_OK | X_OK) == 0 &&
                                   CanGiveIdentity(st, dir);
  if (renameKeepsIdentity) {
    if (auto stamp = WriteByRename(path, target, produce, &st, old.Get(), data))
      return *stamp;
  } else {
    // In place, the whole content must be at hand before the first byte changes.
    produce([&](std::string_view bytes) { data.append(bytes); });
  }
  old.Close();
  return WriteInPlace(path, target, data);
}

std::string StateFolder() {
  std::string base;
  if (const char *state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') {
    base = state;
  } else {
    const char *home = std::getenv("HOME");
    if (!home || home[0] != '/') {
      const passwd *pw = ::getpwuid(::geteuid());
      home = pw ? pw->pw_dir : "/tmp";
    }
    base = std::string(home) + "/.local/state";
  }
  // One folder for all programs of the suite: whichever program reads a backup need not
  // be the one that wrote it.
  return base + "/orvel";
}

std::string SaveBackupFolder() { return StateFolder() + "/save-backups"; }

namespace {

// Calls f(name) for each entry of dir but "." and "..".
template <typename F> void ForEachEntry(const std::string &dir, F f) {
  DIR *d = ::opendir(dir.c_str());
  if (!d)
    return;
  while (const dirent *e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..")
      f(std::string(name));
  }
  ::closedir(d);
}

} // namespace

std::vector<TSaveBackup> ListSaveBackups() {
  std::vector<TSaveBackup> out;
  const std::string folder = SaveBackupFolder();
  RemoveUnfinishedBackups(folder);
  ForEachEntry(folder, [&](const std::string &sub) {
    if (sub.front() == '.')
      return; // unfinished, or being removed
    const std::string dir = folder + "/" + sub;
    const std::string target = ReadSmallFile(dir + "/" + SBackupTargetFile);
    if (target.empty())
      return;
    std::uint64_t dev = 0, ino = 0;
    const std::string id = ReadSmallFile(dir + "/" + SBackupFileIdFile);
    const bool known = std::sscanf(id.c_str(), "%" SCNu64 " %" SCNu64, &dev, &ino) == 2;
    ForEachEntry(dir, [&](const std::string &name) {
      if (name.back() == '~')
        out.push_back({target, dir + "/" + name, known, dev, ino});
    });
  });
  std::sort(out.begin(), out.end(),
            [](const TSaveBackup &a, const TSaveBackup &b) { return a.FBackup < b.FBackup; });
  return out;
}

std::string SaveBackupBesideName(const std::string &path, const std::string &random) {
  const std::string dir = DirName(path);
  return dir + "/" + NameOf(StemFor(dir, BaseName(path)), random, "~");
}

std::optional<std::string> FindSaveBackup(const std::string &path) {
  std::string target = path;
  if (char *real = ::realpath(path.c_str(), nullptr)) {
    target = real;
    std::free(real);
  } else {
    target = Absolute(path);
  }
  std::vector<std::string> found;
  const std::string dir = DirName(target);
  const std::string stem = StemFor(dir, BaseName(target));
  ForEachEntry(dir, [&](const std::string &name) {
    if (IsNameOf(name, stem, "~"))
      found.push_back(dir + "/" + name);
  });
  // A backup in the state folder is found by the file's name when it was saved, or by the
  // file itself under any of its names.
  struct stat file;
  const bool exists = ::stat(path.c_str(), &file) == 0;
  for (const TSaveBackup &b : ListSaveBackups())
    if (b.FTarget == target ||
        (exists && b.FHasFileId && b.FDev == std::uint64_t(file.st_dev) && b.FIno == std::uint64_t(file.st_ino)))
      found.push_back(b.FBackup);
  std::optional<std::string> newest;
  struct timespec newestTime {};
  for (const std::string &f : found) {
    struct stat st;
    if (::lstat(f.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      continue;
    if (!newest || st.st_mtim.tv_sec > newestTime.tv_sec ||
        (st.st_mtim.tv_sec == newestTime.tv_sec && st.st_mtim.tv_nsec > newestTime.tv_nsec)) {
      newest = f;
      newestTime = st.st_mtim;
    }
  }
  return newest;
}
