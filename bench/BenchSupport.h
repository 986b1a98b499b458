#pragma once
// What every benchmark program measures with: wall time of a piece of work and the peak
// memory of the process.
#include <QElapsedTimer>
#include <fstream>
#include <functional>
#include <string>

inline double Seconds(const std::function<void()> &f) {
  QElapsedTimer t;
  t.start();
  f();
  return double(t.nsecsElapsed()) / 1e9;
}

// Peak resident memory of this process so far, in KB.
inline long PeakKb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0)
      return std::stol(line.substr(6));
  return 0;
}
