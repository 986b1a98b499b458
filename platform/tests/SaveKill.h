#pragma once
// The content that platform_savekill_helper saves and platform_tst_savekill expects.
#include <cstdio>
#include <string>

// bytes of numbered lines, each starting with letter: two contents differ in every line.
inline std::string SaveKillContent(char letter, std::size_t bytes) {
  std::string s;
  s.reserve(bytes + 32);
  char line[32];
  for (int i = 0; s.size() < bytes; ++i) {
    const int n = std::snprintf(line, sizeof line, "%c line %08d\n", letter, i);
    s.append(line, std::size_t(n));
  }
  s.resize(bytes);
  return s;
}
