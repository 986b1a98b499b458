#pragma once
// A file written by a test and read back as the blocks of a source, each a piece of a store:
// a text that stays in its file, as a big file's does.
#include <QFile>
#include <QString>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>

#include "DocSource.h"
#include "FileTextSource.h"
#include "TextStore.h"

inline bool WriteFile(const QString &path, std::string_view bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

// mark + body written to path, [mark, mark + body) read in cp as the blocks of a source (of
// at most block bytes), each appended to store as a piece.
inline bool StoreOfFile(const QString &path, const std::string &mark, const std::string &body, TCodePage cp,
                        std::size_t block, TTextStore &store) {
  if (!WriteFile(path, mark + body))
    return false;
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  auto source = std::make_shared<TFileTextSource>(fd, qint64(mark.size()), qint64(mark.size() + body.size()),
                                                  std::make_unique<TDocDecoder>(cp), block);
  ::close(fd);
  source->Start();
  if (!source->WaitEnded(std::chrono::minutes(1)))
    return false;
  for (qint64 k = 0; k < source->BlockCount(); ++k)
    store.Append(BlockPiece(source, k));
  return true;
}
