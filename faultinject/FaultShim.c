/* Preloaded into a test process (LD_PRELOAD) to make chosen system calls fail.
 *
 * Armed from the environment (FAULT_INJECT, read at load) or at run time through
 * FaultInjectArm(), which a test finds with dlsym(RTLD_DEFAULT, ...). A plan is a comma
 * separated list:
 *   op=write|read|sync|rename   write: write, pwrite; read: read, pread; sync: fsync,
 *                               fdatasync; rename: rename, renameat, renameat2
 *   errno=N                     the error to report (default EIO)
 *   after=N                     bytes let through before failing (write and read); the
 *                               call that crosses the limit is cut short. sync and
 *                               rename: calls let through before failing
 *   kill=1                      instead of failing, the process kills itself (SIGKILL):
 *                               a crash at exactly that point
 *   times=N                     failures to inject, then disarm (0: no end)
 *   path=TEXT                   only files whose path (rename: either path) contains TEXT
 * FaultInjectFailures() tells how many failures were injected, so that a test can prove
 * the fault really happened.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

enum { OpNone, OpWrite, OpRead, OpSync, OpRename };

static int GOp = OpNone;
static int GErrno = EIO;
static long long GAfter = 0;
static long long GPassed = 0;
static long GTimes = 0;
static long GFailures = 0;
static int GKill = 0;
static char GPath[1024];

static int Parse(const char *plan) {
  GOp = OpNone;
  GErrno = EIO;
  GAfter = 0;
  GPassed = 0;
  GTimes = 0;
  GKill = 0;
  GPath[0] = '\0';
  if (!plan || !*plan)
    return 0;
  char buf[2048];
  snprintf(buf, sizeof buf, "%s", plan);
  int op = OpNone;
  for (char *save = NULL, *item = strtok_r(buf, ",", &save); item; item = strtok_r(NULL, ",", &save)) {
    char *eq = strchr(item, '=');
    if (!eq)
      return -1;
    *eq = '\0';
    const char *v = eq + 1;
    if (strcmp(item, "op") == 0) {
      op = strcmp(v, "write") == 0 ? OpWrite
           : strcmp(v, "read") == 0 ? OpRead
           : strcmp(v, "sync") == 0 ? OpSync
           : strcmp(v, "rename") == 0 ? OpRename
                                      : -1;
      if (op < 0)
        return -1;
    } else if (strcmp(item, "errno") == 0) {
      GErrno = atoi(v);
    } else if (strcmp(item, "after") == 0) {
      GAfter = atoll(v);
    } else if (strcmp(item, "times") == 0) {
      GTimes = atol(v);
    } else if (strcmp(item, "kill") == 0) {
      GKill = atoi(v);
    } else if (strcmp(item, "path") == 0) {
      snprintf(GPath, sizeof GPath, "%s", v);
    } else {
      return -1;
    }
  }
  GOp = op;
  return 0;
}

__attribute__((visibility("default"))) int FaultInjectArm(const char *plan) { return Parse(plan); }
__attribute__((visibility("default"))) long FaultInjectFailures(void) { return GFailures; }

__attribute__((constructor)) static void Init(void) { Parse(getenv("FAULT_INJECT")); }

static void *Next(const char *name) { return dlsym(RTLD_NEXT, name); }

static int PathMatches(const char *path) { return GPath[0] == '\0' || (path && strstr(path, GPath)); }

static int FdMatches(int fd) {
  if (GPath[0] == '\0')
    return 1;
  char link[64], target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n < 0)
    return 0;
  target[n] = '\0';
  return strstr(target, GPath) != NULL;
}

static int Fail(void) {
  if (GKill)
    raise(SIGKILL);
  ++GFailures;
  if (GTimes > 0 && --GTimes == 0)
    GOp = OpNone;
  errno = GErrno;
  return -1;
}

/* How much of a transfer of count bytes may pass: count, less (cut short), or -1 (fail). */
static long long Allow(int op, int fd, size_t count) {
  if (GOp != op || count == 0 || !FdMatches(fd))
    return (long long)count;
  if (GPassed >= GAfter)
    return Fail();
  long long room = GAfter - GPassed;
  return (long long)count < room ? (long long)count : room;
}

static ssize_t Done(int op, int fd, ssize_t n) {
  if (n > 0 && GOp == op && FdMatches(fd))
    GPassed += n;
  return n;
}

ssize_t write(int fd, const void *buf, size_t count) {
  static ssize_t (*real)(int, const void *, size_t);
  if (!real)
    real = (ssize_t(*)(int, const void *, size_t))Next("write");
  long long allow = Allow(OpWrite, fd, count);
  if (allow < 0)
    return -1;
  return Done(OpWrite, fd, real(fd, buf, (size_t)allow));
}

ssize_t pwrite(int fd, const void *buf, size_t count, off_t off) {
  static ssize_t (*real)(int, const void *, size_t, off_t);
  if (!real)
    real = (ssize_t(*)(int, const void *, size_t, off_t))Next("pwrite");
  long long allow = Allow(OpWrite, fd, count);
  if (allow < 0)
    return -1;
  return Done(OpWrite, fd, real(fd, buf, (size_t)allow, off));
}

ssize_t pwrite64(int fd, const void *buf, size_t count, off_t off) {
  static ssize_t (*real)(int, const void *, size_t, off_t);
  if (!real)
    real = (ssize_t(*)(int, const void *, size_t, off_t))Next("pwrite64");
  long long allow = Allow(OpWrite, fd, count);
  if (allow < 0)
    return -1;
  return Done(OpWrite, fd, real(fd, buf, (size_t)allow, off));
}

ssize_t read(int fd, void *buf, size_t count) {
  static ssize_t (*real)(int, void *, size_t);
  if (!real)
    real = (ssize_t(*)(int, void *, size_t))Next("read");
  long long allow = Allow(OpRead, fd, count);
  if (allow < 0)
    return -1;
  return Done(OpRead, fd, real(fd, buf, (size_t)allow));
}

ssize_t pread(int fd, void *buf, size_t count, off_t off) {
  static ssize_t (*real)(int, void *, size_t, off_t);
  if (!real)
    real = (ssize_t(*)(int, void *, size_t, off_t))Next("pread");
  long long allow = Allow(OpRead, fd, count);
  if (allow < 0)
    return -1;
  return Done(OpRead, fd, real(fd, buf, (size_t)allow, off));
}

ssize_t pread64(int fd, void *buf, size_t count, off_t off) {
  static ssize_t (*real)(int, void *, size_t, off_t);
  if (!real)
    real = (ssize_t(*)(int, void *, size_t, off_t))Next("pread64");
  long long allow = Allow(OpRead, fd, count);
  if (allow < 0)
    return -1;
  return Done(OpRead, fd, real(fd, buf, (size_t)allow, off));
}

int fsync(int fd) {
  static int (*real)(int);
  if (!real)
    real = (int (*)(int))Next("fsync");
  if (GOp == OpSync && FdMatches(fd) && GPassed++ >= GAfter)
    return Fail();
  return real(fd);
}

int fdatasync(int fd) {
  static int (*real)(int);
  if (!real)
    real = (int (*)(int))Next("fdatasync");
  if (GOp == OpSync && FdMatches(fd) && GPassed++ >= GAfter)
    return Fail();
  return real(fd);
}

int rename(const char *from, const char *to) {
  static int (*real)(const char *, const char *);
  if (!real)
    real = (int (*)(const char *, const char *))Next("rename");
  if (GOp == OpRename && (PathMatches(from) || PathMatches(to)) && GPassed++ >= GAfter)
    return Fail();
  return real(from, to);
}

int renameat(int fromDir, const char *from, int toDir, const char *to) {
  static int (*real)(int, const char *, int, const char *);
  if (!real)
    real = (int (*)(int, const char *, int, const char *))Next("renameat");
  if (GOp == OpRename && (PathMatches(from) || PathMatches(to)) && GPassed++ >= GAfter)
    return Fail();
  return real(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned flags) {
  static int (*real)(int, const char *, int, const char *, unsigned);
  if (!real)
    real = (int (*)(int, const char *, int, const char *, unsigned))Next("renameat2");
  if (GOp == OpRename && (PathMatches(from) || PathMatches(to)) && GPassed++ >= GAfter)
    return Fail();
  return real(fromDir, from, toDir, to, flags);
}
