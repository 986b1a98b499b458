#pragma once
// Which encoding a file is in, told from a few samples of its bytes: a byte-order mark
// decides; a file whose samples are valid in the process's code page opens in it; the
// detector (uchardet) names the others; where it gives no usable answer, the locale's
// language decides (Chinese prefers GB18030, Taiwan and Hong Kong Big5, Japanese
// Shift_JIS, Korean EUC-KR), and last the process's code page, whose lossless escapes
// keep every byte.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "CodePage.h"

// The file's first bytes looked at, and the stretches taken from further in.
constexpr std::size_t DetectHeadBytes = std::size_t(64) * 1024;
constexpr std::size_t DetectSampleBytes = std::size_t(4) * 1024;
constexpr int DetectSampleCount = 3;

// Where the stretches of a file of size bytes are taken, after its head.
std::vector<std::size_t> DetectSampleOffsets(std::size_t size);

// head: the file's first bytes, whole: whether they are the whole file; samples: the
// stretches from further in (each may start and end inside a character). locale: the
// name of the character-type locale, as setlocale gives it ("zh_CN.UTF-8").
TDocEncoding DetectEncoding(std::string_view head, bool whole, const std::vector<std::string> &samples,
                            TCodePage process, std::string_view locale);

// The name of the process's character-type locale, for DetectEncoding.
std::string LocaleName();

// The encoding the detector's name stands for, when it is one of the encodings offered
// (KnownEncodings); UTF-8 otherwise, with ok false.
TCodePage CodePageFromDetector(std::string_view charset, bool &ok);
