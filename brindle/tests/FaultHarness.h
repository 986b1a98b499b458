#pragma once
// Runs one row of a test in a child process of this same executable, under what sets up
// the fault: a private mount namespace (for a tiny or read-only tmpfs), an unprivileged
// user (root ignores permission bits), or the preloaded fault shim. The child runs the
// row's own code (FaultIsChild() is true there); the parent passes on its verdict, and a
// skip with its reason when this machine does not allow the method.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// NobodyInGroup: the unprivileged user with FaultExtraGroup as a supplementary group.
enum class TFaultWrap { None, MountNs, Nobody, NobodyInGroup, Shim };

constexpr int FaultNobody = 65534;
constexpr int FaultExtraGroup = 4344;

inline bool FaultIsChild() { return qEnvironmentVariableIsSet("FAULT_CHILD"); }

// Empty when the child passed; otherwise FSkip or FFail says why.
struct TFaultChildResult {
  QString FSkip;
  QString FFail;
};

inline QString FaultSourceDir() { return QStringLiteral(ORVEL_SOURCE_DIR "/brindle/tests"); }

// The sanitizer runtime must come first among preloaded libraries.
inline QString FaultAsanRuntime() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly))
    return {};
  for (const QByteArray &line : maps.readAll().split('\n')) {
    const qsizetype at = line.indexOf('/');
    if (at >= 0 && line.contains("/libasan.so"))
      return QString::fromLocal8Bit(line.mid(at));
  }
  return {};
}

// The shim from FAULT_SHIM, or built from its source into dir; empty with why on failure.
inline QString FaultShimPath(const QString &dir, QString &why) {
  const QString given = qEnvironmentVariable("FAULT_SHIM");
  if (!given.isEmpty() && QFileInfo::exists(given))
    return given;
  const QString src = QDir(FaultSourceDir()).absoluteFilePath(QStringLiteral("../../faultinject/FaultShim.c"));
  const QString out = QDir(dir).filePath(QStringLiteral("FaultShim.so"));
  QProcess cc;
  cc.setProcessChannelMode(QProcess::MergedChannels);
  cc.start(QStringLiteral("cc"), {QStringLiteral("-shared"), QStringLiteral("-fPIC"), QStringLiteral("-O1"),
                                  QStringLiteral("-o"), out, src, QStringLiteral("-ldl")});
  if (!cc.waitForFinished(120000) || cc.exitCode() != 0) {
    why = QStringLiteral("the fault shim could not be built (cc): ") + QString::fromLocal8Bit(cc.readAll());
    return {};
  }
  return out;
}

// Whether a command runs here at all (unshare and setpriv need kernel and user support).
inline QString FaultCommandWorks(const QStringList &cmd) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(cmd.front(), cmd.mid(1) + QStringList{QStringLiteral("true")});
  if (!p.waitForFinished(30000))
    return QStringLiteral("'%1' did not finish").arg(cmd.join(QLatin1Char(' ')));
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    return QStringLiteral("'%1' is not allowed on this machine: %2")
        .arg(cmd.join(QLatin1Char(' ')), QString::fromLocal8Bit(p.readAll()).trimmed());
  return {};
}

// Runs the current test function's current row again in a child under the given method.
inline TFaultChildResult FaultRunRowInChild(TFaultWrap wrap, const QString &workDir) {
  TFaultChildResult r;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("FAULT_CHILD"), QStringLiteral("1"));
  // Save backups of files in folders the child may not write go here, not to the home.
  env.insert(QStringLiteral("XDG_STATE_HOME"), QDir(workDir).filePath(QStringLiteral("state")));
  QStringList cmd;
  const bool root = ::geteuid() == 0;
  switch (wrap) {
  case TFaultWrap::None:
    break;
  case TFaultWrap::MountNs:
    cmd = root ? QStringList{QStringLiteral("unshare"), QStringLiteral("-m"), QStringLiteral("--propagation"),
                             QStringLiteral("private"), QStringLiteral("--")}
               : QStringList{QStringLiteral("unshare"), QStringLiteral("-Urm"), QStringLiteral("--propagation"),
                             QStringLiteral("private"), QStringLiteral("--")};
    break;
  case TFaultWrap::Nobody:
  case TFaultWrap::NobodyInGroup:
    if (wrap == TFaultWrap::NobodyInGroup && !root) {
      r.FSkip = QStringLiteral("only root can give a user a supplementary group; not root here");
      return r;
    }
    if (root) {
      cmd = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                        wrap == TFaultWrap::Nobody ? QStringLiteral("--clear-groups")
                                                   : QStringLiteral("--groups=%1").arg(FaultExtraGroup),
                        QStringLiteral("--")};
      // The child's own files live where it may write.
      ::chmod(QFile::encodeName(workDir).constData(), 0777);
      env.insert(QStringLiteral("HOME"), workDir);
      env.insert(QStringLiteral("TMPDIR"), workDir);
      env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    }
    break;
  case TFaultWrap::Shim: {
    QString why;
    const QString shim = FaultShimPath(workDir, why);
    if (shim.isEmpty()) {
      r.FSkip = why;
      return r;
    }
    const QString asan = FaultAsanRuntime();
    env.insert(QStringLiteral("LD_PRELOAD"), asan.isEmpty() ? shim : asan + QLatin1Char(' ') + shim);
    break;
  }
  }
  if (!cmd.isEmpty()) {
    const QString why = FaultCommandWorks(cmd);
    if (!why.isEmpty()) {
      r.FSkip = why;
      return r;
    }
  }
  const QString row = QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char(':') +
                      QString::fromLocal8Bit(QTest::currentDataTag());
  cmd << QCoreApplication::applicationFilePath() << row;
  QProcess p;
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.setWorkingDirectory(workDir);
  p.start(cmd.front(), cmd.mid(1));
  // A hang is a failure of its own; the limit only stops a stuck child, it measures nothing.
  if (!p.waitForFinished(600000)) {
    p.kill();
    p.waitForFinished();
    r.FFail = QStringLiteral("child did not finish (hang?): ") + QString::fromLocal8Bit(p.readAll());
    return r;
  }
  const QString out = QString::fromLocal8Bit(p.readAll());
  for (const QString &line : out.split(QLatin1Char('\n')))
    if (line.startsWith(QLatin1String("SKIP   :"))) {
      r.FSkip = line.mid(8).trimmed();
      return r;
    }
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || !out.contains(QLatin1String("PASS   :")))
    r.FFail = QStringLiteral("child failed (exit %1):\n%2").arg(p.exitCode()).arg(out);
  return r;
}

// In a test function: the parent hands the row to a child and returns with its verdict.
#define FAULT_RUN_ROW_IN_CHILD(wrap, workDir)                                                                      \
  do {                                                                                                             \
    if (!FaultIsChild()) {                                                                                         \
      const TFaultChildResult faultResult = FaultRunRowInChild((wrap), (workDir));                                 \
      if (!faultResult.FSkip.isEmpty())                                                                            \
        QSKIP(qPrintable(faultResult.FSkip));                                                                      \
      QVERIFY2(faultResult.FFail.isEmpty(), qPrintable(faultResult.FFail));                                        \
      return;                                                                                                      \
    }                                                                                                              \
  } while (false)

// Child side helpers.

// Mounts a tmpfs of the given size on dir (inside the child's private mount namespace).
inline QString FaultMountTmpfs(const QString &dir, qint64 bytes) {
  QDir().mkpath(dir);
  const std::string opts = "size=" + std::to_string(bytes) + ",mode=0777";
  if (::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0, opts.c_str()) != 0)
    return QStringLiteral("cannot mount a tmpfs here: ") + QString::fromLocal8Bit(std::strerror(errno));
  return {};
}

inline int FaultRemount(const QString &dir, bool readOnly) {
  return ::mount(nullptr, QFile::encodeName(dir).constData(), nullptr,
                 MS_REMOUNT | (readOnly ? MS_RDONLY : 0), nullptr);
}

// Fills the file system of dir until it is full; returns the filler's path.
inline QString FaultFillDisk(const QString &dir, qint64 leaveFree = 0) {
  const QString filler = QDir(dir).filePath(QStringLiteral("filler"));
  QFile f(filler);
  if (!f.open(QIODevice::WriteOnly))
    return filler;
  const QByteArray block(4096, 'f');
  while (f.write(block) == block.size() && f.flush()) {
  }
  f.close();
  if (leaveFree > 0)
    f.resize(qMax<qint64>(0, f.size() - leaveFree));
  return filler;
}

// The shim's controls, found in the running process; null when it is not preloaded.
using TFaultArm = int (*)(const char *);
using TFaultCount = long (*)();
inline TFaultArm FaultArmFunction() { return reinterpret_cast<TFaultArm>(::dlsym(RTLD_DEFAULT, "FaultInjectArm")); }
inline TFaultCount FaultCountFunction() {
  return reinterpret_cast<TFaultCount>(::dlsym(RTLD_DEFAULT, "FaultInjectFailures"));
}

// Soft limit on the size of files this process writes; the signal is ignored so that
// writes come back short or fail with EFBIG instead of killing the process.
inline bool FaultLimitFileSize(rlim_t bytes) {
  ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit rl;
  if (::getrlimit(RLIMIT_FSIZE, &rl) != 0)
    return false;
  rl.rlim_cur = bytes;
  return ::setrlimit(RLIMIT_FSIZE, &rl) == 0;
}

inline void FaultUnlimitFileSize() {
  struct rlimit rl;
  if (::getrlimit(RLIMIT_FSIZE, &rl) == 0) {
    rl.rlim_cur = rl.rlim_max;
    ::setrlimit(RLIMIT_FSIZE, &rl);
  }
}
