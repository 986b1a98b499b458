// Saves SaveKillContent(letter, bytes) over a file, piece by piece as the editor does:
//   platform_savekill_helper FILE LETTER BYTES
// platform_tst_savekill runs it with the fault shim preloaded, which kills it at a chosen
// write, sync or rename. Exit 0: saved; 2: the save failed (the reason on stderr).
//   platform_savekill_helper --list
// prints each save backup as the program lists them at its start, one a line, as the
// user the saves ran as.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "FileIO.h"
#include "SaveKill.h"

int main(int argc, char **argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--list") {
    for (const TSaveBackup &b : ListSaveBackups())
      std::printf("%s\n", b.FBackup.c_str());
    return 0;
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s FILE LETTER BYTES\n", argv[0]);
    return 1;
  }
  const std::string data = SaveKillContent(argv[2][0], std::strtoull(argv[3], nullptr, 10));
  try {
    WriteFileFrom(argv[1], [&](const TFileFeed &feed) {
      constexpr std::size_t Piece = 64 * 1024;
      for (std::size_t at = 0; at < data.size(); at += Piece)
        feed(std::string_view(data).substr(at, Piece));
    });
  } catch (const EFileError &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  return 0;
}
