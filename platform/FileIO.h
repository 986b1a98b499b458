#pragma once
// Whole-file reading and writing that never loses the user's file.
#include <functional>
#include <stdexcept>
#include <string_view>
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

// Reads a regular file piece by piece, with the same checks as ReadWholeFile, so that a
// big file never has to be in memory whole.
class TFileReader {
public:
  explicit TFileReader(const std::string &path); // throws EFileError
  ~TFileReader();
  TFileReader(const TFileReader &) = delete;
  TFileReader &operator=(const TFileReader &) = delete;
  // The size when opened; the file may still grow or shrink while it is read.
  std::size_t Size() const { return FSize; }
  // Appends at most max bytes to out; returns how many, 0 at the end of the file.
  std::size_t ReadInto(std::string &out, std::size_t max);

private:
  int FFd = -1;
  std::string FPath;
  std::size_t FSize = 0;
};

// Replaces the content of path by data, or leaves the old file exactly as it was.
// Symbolic links are written through; a file whose owner, group or links a rename would
// change is rewritten in place (with the old content restored on failure); otherwise the
// new content goes to a temporary file that is synced and renamed over the old one.
void WriteWholeFile(const std::string &path, const std::string &data);

// The same with the content made while it is written: produce hands it over piece by
// piece to the feed it is given. When produce throws, the old file stays as it was and
// the exception goes on to the caller.
using TFileFeed = std::function<void(std::string_view)>;
using TFileProducer = std::function<void(const TFileFeed &)>;
void WriteFileFrom(const std::string &path, const TFileProducer &produce);
