// Out-of-process probe under an X server: starts a program, pings its window the way a
// window manager does (_NET_WM_PING every 100 ms) and reports, as "name value" lines:
//   idle      seconds from the start (or from the Open dialog's Return) until the program is idle
//   freeze    the longest reply time to a ping in that span
//   peak_kb   the program's peak resident memory
//   answer_L  with --keys L=KEYS: seconds from typing KEYS (xdotool key) until the window
//             answers a ping sent right after them; idle_L until it is idle again, freeze_L
//             the longest reply time meanwhile. A cheap key (--keys noop=shift) gives what
//             xdotool itself adds.
//   idle_cpu  with --idle-cpu S: CPU seconds the program used in S seconds, focused and untouched
// Usage: bench_probe [--dialog PATH] [--keys LABEL=KEYS]... [--idle-cpu S] -- PROGRAM ARGS...
// With --dialog, the program is first left to become idle with its empty window, then
// Ctrl+O, PATH and Return are typed into it (xdotool) and the open is measured. The keys are
// typed, in order, once the open is idle.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

double Since(TClock::time_point t0) { return std::chrono::duration<double>(TClock::now() - t0).count(); }

// User plus system CPU time of the whole process (all threads), in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s;
  std::getline(f, s);
  const auto close = s.rfind(')');
  if (close == std::string::npos)
    return -1;
  std::istringstream in(s.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14)
      utime = std::stol(field);
    if (i == 15)
      stime = std::stol(field);
  }
  return utime + stime;
}

long PeakKb(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0)
      return std::stol(line.substr(6));
  return 0;
}

struct TProbe {
  Display *FDpy = nullptr;
  Window FRoot = 0;
  Atom FPid = 0, FProtocols = 0, FPing = 0;
  pid_t FChild = 0;
  long FSeq = 1000;
  std::map<long, TClock::time_point> FSent;
  double FMaxLatency = 0;
  bool FAnyReply = false;

  bool Supports(Window w) {
    Atom *protos = nullptr;
    int n = 0;
    bool ok = false;
    if (XGetWMProtocols(FDpy, w, &protos, &n)) {
      for (int i = 0; i < n; ++i)
        ok = ok || protos[i] == FPing;
      XFree(protos);
    }
    return ok;
  }

  // A viewable top-level window of the child that answers pings.
  Window FindWindow() {
    Window rootRet, parent, *kids = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (!XQueryTree(FDpy, FRoot, &rootRet, &parent, &kids, &n))
      return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(FDpy, kids[i], &a) || a.map_state != IsViewable)
        continue;
      Atom type;
      int format;
      unsigned long items, after;
      unsigned char *data = nullptr;
      if (XGetWindowProperty(FDpy, kids[i], FPid, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
              Success &&
          data) {
        const long p = *reinterpret_cast<long *>(data);
        XFree(data);
        if (p == FChild && Supports(kids[i]))
          found = kids[i];
      }
    }
    if (kids)
      XFree(kids);
    return found;
  }

  void Ping(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = FProtocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(FPing);
    e.xclient.data.l[1] = ++FSeq;
    e.xclient.data.l[2] = long(w);
    FSent[FSeq] = TClock::now();
    XSendEvent(FDpy, w, False, NoEventMask, &e);
    XFlush(FDpy);
  }

  void Drain() {
    while (XPending(FDpy)) {
      XEvent e;
      XNextEvent(FDpy, &e);
      if (e.type == ClientMessage && e.xclient.message_type == FProtocols && Atom(e.xclient.data.l[0]) == FPing) {
        auto it = FSent.find(e.xclient.data.l[1]);
        if (it != FSent.end()) {
          FMaxLatency = std::max(FMaxLatency, Since(it->second));
          FAnyReply = true;
          FSent.erase(it);
        }
      }
    }
  }

  // Pings until the program's CPU use has been quiet for a second; returns the moment it
  // became quiet, in seconds after t0, or -1 on timeout.
  double WaitIdle(TClock::time_point t0, double timeout, bool needWindow) {
    struct TSample {
      double t;
      long cpu;
    };
    std::vector<TSample> samples;
    auto lastPing = TClock::now() - std::chrono::seconds(1);
    Window w = 0;
    while (Since(t0) < timeout) {
      Drain();
      if (std::chrono::duration<double>(TClock::now() - lastPing).count() >= 0.1) {
        lastPing = TClock::now();
        w = FindWindow();
        if (w)
          Ping(w);
      }
      const double now = Since(t0);
      const long cpu = CpuTicks(FChild);
      if (cpu < 0)
        return -1;
      samples.push_back({now, cpu});
      // Quiet: at most 3 ticks (30 ms) of CPU over the last second, with the window shown.
      if ((w || !needWindow) && now >= 1.0) {
        std::size_t k = samples.size();
        while (k > 0 && samples[k - 1].t > now - 1.0)
          --k;
        if (k > 0 && cpu - samples[k - 1].cpu <= 3 && FSent.size() <= 1) {
          // The start of the quiet span: the first sample after the last busy one.
          std::size_t j = samples.size() - 1;
          while (j > 0 && samples[j - 1].cpu >= cpu - 1)
            --j;
          return samples[j].t;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  // Types keys into the focused window and waits for the answer to a ping sent right after
  // them (the ping queues behind the keys); seconds from the typing, or -1.
  double KeysAnswer(Window w, const std::string &keys, double timeout) {
    Drain();
    FSent.clear();
    const auto t0 = TClock::now();
    std::system(("xdotool key --clearmodifiers " + keys).c_str());
    Ping(w);
    const long seq = FSeq;
    while (Since(t0) < timeout) {
      Drain();
      if (!FSent.count(seq))
        return Since(t0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
  }

  void Outstanding() {
    for (auto &[seq, t] : FSent)
      FMaxLatency = std::max(FMaxLatency, Since(t));
  }
};

} // namespace

int main(int argc, char **argv) {
  std::string dialogPath;
  std::vector<std::pair<std::string, std::string>> keys; // label, keys
  int idleCpuSeconds = 0;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--dialog" && i + 1 < argc)
      dialogPath = argv[++i];
    else if (a == "--keys" && i + 1 < argc) {
      const std::string k = argv[++i];
      const auto eq = k.find('=');
      if (eq != std::string::npos)
        keys.emplace_back(k.substr(0, eq), k.substr(eq + 1));
    } else if (a == "--idle-cpu" && i + 1 < argc)
      idleCpuSeconds = std::atoi(argv[++i]);
    else if (a == "--") {
      ++i;
      break;
    }
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: bench_probe [--dialog PATH] -- PROGRAM ARGS...\n");
    return 2;
  }
  TProbe p;
  p.FDpy = XOpenDisplay(nullptr);
  if (!p.FDpy) {
    std::fprintf(stderr, "no X display\n");
    return 2;
  }
  p.FRoot = DefaultRootWindow(p.FDpy);
  p.FPid = XInternAtom(p.FDpy, "_NET_WM_PID", False);
  p.FProtocols = XInternAtom(p.FDpy, "WM_PROTOCOLS", False);
  p.FPing = XInternAtom(p.FDpy, "_NET_WM_PING", False);
  // Replies go to the root window with StructureNotify (Qt) or SubstructureNotify (GTK) in
  // the mask; the probe listens for both.
  XSelectInput(p.FDpy, p.FRoot, StructureNotifyMask | SubstructureNotifyMask);
  // Some toolkits (Qt among them) take part in pings only when a window manager says it
  // uses them; with none running on this display, the probe says so itself.
  const Atom wmCheck = XInternAtom(p.FDpy, "_NET_SUPPORTING_WM_CHECK", False);
  Window check = XCreateSimpleWindow(p.FDpy, p.FRoot, -10, -10, 1, 1, 0, 0, 0);
  XChangeProperty(p.FDpy, p.FRoot, wmCheck, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(&check), 1);
  XChangeProperty(p.FDpy, check, wmCheck, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char *>(&check),
                  1);
  Atom supported[] = {p.FPing, p.FPid};
  XChangeProperty(p.FDpy, p.FRoot, XInternAtom(p.FDpy, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(supported), 2);
  XFlush(p.FDpy);

  const auto t0 = TClock::now();
  p.FChild = fork();
  if (p.FChild == 0) {
    setpgid(0, 0);
    execvp(argv[i], argv + i);
    _exit(127);
  }
  double idle = p.WaitIdle(t0, 180, true);
  if (!dialogPath.empty() && idle >= 0) {
    Window w = p.FindWindow();
    const std::string wid = std::to_string(w);
    std::system(("xdotool windowfocus --sync " + wid + " key --clearmodifiers ctrl+o").c_str());
    // Wait for the dialog (a second viewable window of the program) and type the name.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::system(("xdotool type --delay 5 '" + dialogPath + "'").c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    p.Drain();
    p.FSent.clear();
    p.FMaxLatency = 0;
    const auto t1 = TClock::now();
    std::system("xdotool key Return");
    idle = p.WaitIdle(t1, 180, true);
  }
  p.Drain();
  p.Outstanding();
  std::printf("idle %.3f\n", idle);
  std::printf("freeze %.3f\n", p.FAnyReply ? p.FMaxLatency : -1.0);
  std::printf("peak_kb %ld\n", PeakKb(p.FChild));
  std::fflush(stdout);
  if (idle >= 0 && (!keys.empty() || idleCpuSeconds > 0)) {
    const Window w = p.FindWindow();
    std::system(("xdotool windowfocus --sync " + std::to_string(w)).c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const auto &[label, k] : keys) {
      p.FMaxLatency = 0;
      const auto t0 = TClock::now();
      const double answer = p.KeysAnswer(w, k, 120);
      const double quiet = answer >= 0 ? p.WaitIdle(t0, 120, true) : -1;
      p.Drain();
      p.Outstanding();
      std::printf("answer_%s %.4f\n", label.c_str(), answer);
      std::printf("idle_%s %.3f\n", label.c_str(), quiet);
      std::printf("freeze_%s %.3f\n", label.c_str(), p.FMaxLatency);
      std::fflush(stdout);
    }
    if (idleCpuSeconds > 0) {
      const long cpu0 = CpuTicks(p.FChild);
      std::this_thread::sleep_for(std::chrono::seconds(idleCpuSeconds));
      std::printf("idle_cpu %.3f\n", double(CpuTicks(p.FChild) - cpu0) / double(sysconf(_SC_CLK_TCK)));
    }
    std::printf("peak_kb_end %ld\n", PeakKb(p.FChild));
  }
  // A picture of the screen at the end, to check by eye what was measured.
  if (const char *shot = std::getenv("BENCH_PROBE_SHOT"))
    std::system(("import -window root '" + std::string(shot) + "'").c_str());
  kill(-p.FChild, SIGKILL);
  kill(p.FChild, SIGKILL);
  waitpid(p.FChild, nullptr, 0);
  XCloseDisplay(p.FDpy);
  return idle >= 0 ? 0 : 1;
}
