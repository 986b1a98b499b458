#include "FileIO.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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

std::string DirName(const std::string &path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows symbolic links, also to a target that does not exist yet.
std::string ResolveLinks(std::string path) {
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
      return path;
    std::string target(PATH_MAX, '\0');
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0)
      Fail(path, errno);
    target.resize(std::size_t(n));
    path = target.front() == '/' ? target : DirName(path) + "/" + target;
  }
  Fail(path, ELOOP);
}

mode_t CurrentUmask() {
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

void SyncDir(const std::string &dir) {
  TFd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.Get() >= 0)
    ::fsync(d.Get()); // best effort: the rename itself has already succeeded
}

void WriteByRename(const std::string &path, const TFileProducer &produce, const struct stat *old) {
  std::string tmp = DirName(path) + "/.~" + path.substr(path.rfind('/') + 1) + ".XXXXXX";
  TFd fd(::mkstemp(tmp.data()));
  if (fd.Get() < 0)
    Fail(path, errno);
  int err = 0;
  try {
    off_t at = 0;
    produce([&](std::string_view bytes) {
      if (int e = WriteAllAt(fd.Get(), bytes.data(), bytes.size(), at); e != 0)
        Fail(path, e);
      at += off_t(bytes.size());
    });
  } catch (...) {
    fd.Close();
    ::unlink(tmp.c_str());
    throw;
  }
  const mode_t mode = old ? (old->st_mode & 07777) : (0666 & ~CurrentUmask());
  if (::fchmod(fd.Get(), mode) != 0)
    err = errno;
  if (err == 0 && ::fsync(fd.Get()) != 0)
    err = errno;
  if (err == 0)
    err = fd.Close();
  if (err == 0 && ::rename(tmp.c_str(), path.c_str()) != 0)
    err = errno;
  if (err != 0) {
    fd.Close();
    ::unlink(tmp.c_str());
    Fail(path, err);
  }
  SyncDir(DirName(path));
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

void WriteInPlace(const std::string &path, const std::string &data, const struct stat &old) {
  TFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  if (fd.Get() < 0)
    Fail(path, errno);
  // The old content is kept aside, so that a failed write can be taken back.
  const std::string before = ReadAll(fd.Get(), path, std::size_t(old.st_size));
  if (data.size() > before.size()) {
    // Reserve the space first: a full disk then fails before any byte is changed.
    int err = ::posix_fallocate(fd.Get(), 0, off_t(data.size()));
    if (err != 0 && err != EOPNOTSUPP && err != EINVAL)
      Fail(path, err);
  }
  int err = WriteAllAt(fd.Get(), data.data(), data.size(), 0);
  if (err == 0 && ::ftruncate(fd.Get(), off_t(data.size())) != 0)
    err = errno;
  if (err == 0 && ::fsync(fd.Get()) != 0)
    err = errno;
  if (err != 0) {
    WriteAllAt(fd.Get(), before.data(), before.size(), 0);
    if (::ftruncate(fd.Get(), off_t(before.size())) == 0)
      ::fsync(fd.Get());
    Fail(path, err);
  }
  if (int cerr = fd.Close(); cerr != 0)
    Fail(path, cerr);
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

std::string ReadWholeFile(const std::string &path) {
  struct stat st;
  TFd fd(OpenRegularFile(path, st));
  return ReadAll(fd.Get(), path, std::size_t(st.st_size));
}

TFileReader::TFileReader(const std::string &path) : FPath(path) {
  struct stat st;
  FFd = OpenRegularFile(path, st);
  FSize = std::size_t(st.st_size);
}

TFileReader::~TFileReader() {
  if (FFd >= 0)
    ::close(FFd);
}

std::size_t TFileReader::ReadInto(std::string &out, std::size_t max) {
  const std::size_t base = out.size();
  out.resize(base + max);
  for (;;) {
    const ssize_t n = ::read(FFd, out.data() + base, max);
    if (n >= 0) {
      out.resize(base + std::size_t(n));
      return std::size_t(n);
    }
    if (errno != EINTR) {
      out.resize(base);
      Fail(FPath, errno);
    }
  }
}

void WriteWholeFile(const std::string &path, const std::string &data) {
  WriteFileFrom(path, [&](const TFileFeed &feed) { feed(data); });
}

void WriteFileFrom(const std::string &path, const TFileProducer &produce) {
  const std::string target = ResolveLinks(path);
  struct stat st;
  if (::stat(target.c_str(), &st) != 0) {
    if (errno != ENOENT)
      Fail(path, errno);
    struct stat dst;
    if (::stat(DirName(target).c_str(), &dst) != 0)
      Fail(path, errno);
    WriteByRename(target, produce, nullptr);
    return;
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
  const bool renameKeepsIdentity = st.st_nlink == 1 && st.st_uid == ::geteuid() &&
                                   st.st_gid == ::getegid() &&
                                   ::access(DirName(target).c_str(), W_OK | X_OK) == 0;
  if (renameKeepsIdentity) {
    WriteByRename(target, produce, &st);
    return;
  }
  // In place, the whole content must be at hand before the first byte changes.
  std::string data;
  produce([&](std::string_view bytes) { data.append(bytes); });
  WriteInPlace(target, data, st);
}
