#pragma once
// The program's command line: brindle [--help] [--version] [--encoding NAME] [FILE...].
#include <QString>
#include <optional>
#include <vector>

#include "CodePage.h"

struct TynxCommandLine {
  enum class TAction { Run, Help, Version, Error };
  TAction FAction = TAction::Run;
  // The files to open, in order, each exactly the bytes of its argument.
  std::vector<AnsiString> FFiles;
  // The code page --encoding names for them; empty: each file's own, told from its bytes.
  std::optional<TCodePage> FCodePage;
  // What Help and Version print to standard output and Error to standard error.
  QString FText;
};

// Reads the arguments after argv[0]. An argument that starts with '-' is an option (only
// --help, -h, --version, -v and --encoding NAME are known) until "--", after which every argument is a file
// name; "-" alone is a file name. Needs no application object, so that --help and
// --version work without a display.
TynxCommandLine ParseCommandLine(int argc, const char *const *argv);

// The version --version prints.
QString BrindleVersion();
