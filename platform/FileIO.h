#pragma once
// Whole-file reading and writing that never loses the user's file.
#include <stdexcept>
#include <string>

// A file could not be read or written; names the path and the system's reason.
class EFileError : public std::runtime_error {
public:
  EFileError(const std::string &path, const std::string &reason);
  const std::string &Path() const { return FPath; }
  const std::string &Reason() const { return FReason; }

private:
  std::string FPath;
  std::string FReason;
};

// Reads a regular file whole. A FIFO, device or directory is refused without blocking,
// and a read error is never mistaken for the end of the file.
std::string ReadWholeFile(const std::string &path);

// Replaces the content of path by data, or leaves the old file exactly as it was.
// Symbolic links are written through; a file whose owner, group or links a rename would
// change is rewritten in place (with the old content restored on failure); otherwise the
// new content goes to a temporary file that is synced and renamed over the old one.
void WriteWholeFile(const std::string &path, const std::string &data);
