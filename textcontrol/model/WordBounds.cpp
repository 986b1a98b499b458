#include "WordBounds.h"

#include <algorithm>

#include "TextStore.h"

bool IsWordSeparator(QChar c) {
  switch (c.unicode()) {
  case '.': case ',': case '?': case '!': case '@': case '#': case '$': case ':': case ';': case '-':
  case '<': case '>': case '[': case ']': case '(': case ')': case '{': case '}': case '=': case '/':
  case '+': case '%': case '&': case '^': case '*': case '\'': case '"': case '`': case '~': case '|':
  case '\\':
    return true;
  default:
    return false;
  }
}

bool IsWordSpace(QChar c) { return c.isSpace(); }

namespace {

bool IsWordChar(QChar c) { return !IsWordSpace(c) && !IsWordSeparator(c); }

// The rule over a line [0, len) whose characters at() gives; TPos is int for a line in a
// QString, TTextPos for one in a store (which may pass 2^31 units).
template <typename TPos, typename TAt> TPos NextEdge(TAt &at, TPos len, TPos pos) {
  if (pos >= len)
    return len;
  if (IsWordSeparator(at(pos))) {
    while (pos < len && IsWordSeparator(at(pos)))
      ++pos;
  } else {
    while (pos < len && IsWordChar(at(pos)))
      ++pos;
  }
  while (pos < len && IsWordSpace(at(pos)))
    ++pos;
  return pos;
}

template <typename TPos, typename TAt> TPos PrevEdge(TAt &at, TPos pos) {
  if (pos <= 0)
    return 0;
  while (pos > 0 && IsWordSpace(at(pos - 1)))
    --pos;
  if (pos > 0 && IsWordSeparator(at(pos - 1))) {
    while (pos > 0 && IsWordSeparator(at(pos - 1)))
      --pos;
  } else {
    while (pos > 0 && IsWordChar(at(pos - 1)))
      --pos;
  }
  return pos;
}

template <typename TPos, typename TAt> void WordSpan(TAt &at, TPos len, TPos pos, TPos &start, TPos &end) {
  start = end = pos;
  if (len == 0)
    return;
  // The start: the edge before the character after pos, so that a word
  // starting at pos wins over one ending there...
  if (pos > 0) {
    if (pos == len && (IsWordSpace(at(pos - 1)) || IsWordSeparator(at(pos - 1))))
      return; // ...but nothing after the spaces or separators that end a line
    start = PrevEdge(at, std::min<TPos>(pos + 1, len));
  }
  end = start;
  if (end < len && IsWordSeparator(at(end))) {
    while (end < len && IsWordSeparator(at(end)))
      ++end;
  } else {
    while (end < len && IsWordChar(at(end)))
      ++end;
  }
}

// A line of a store read through a block that follows the positions asked for.
class TLineReader {
public:
  TLineReader(const TTextStore &store, TTextPos pos) : FStore(store) {
    const TTextPos line = store.LineOf(pos);
    FLineStart = store.LineStart(line);
    FLength = store.LineLength(line);
  }
  TTextPos Length() const { return FLength; }
  TTextPos LineStart() const { return FLineStart; }
  // pos within the line.
  QChar operator()(TTextPos pos) {
    if (pos < FFrom || pos >= FFrom + FBlock.size()) {
      constexpr TTextPos Block = 1024;
      FFrom = std::clamp<TTextPos>(pos - Block / 2, 0, std::max<TTextPos>(0, FLength - Block));
      FBlock = FStore.Text(FLineStart + FFrom, std::min(Block, FLength - FFrom));
    }
    return FBlock.at(pos - FFrom);
  }

private:
  const TTextStore &FStore;
  TTextPos FLineStart = 0, FLength = 0;
  TTextPos FFrom = 0;
  QString FBlock;
};

struct TStringAt {
  const QString &FText;
  QChar operator()(int pos) const { return FText.at(pos); }
};

} // namespace

int NextWordEdgeInLine(const QString &line, int pos) {
  TStringAt at{line};
  return NextEdge(at, int(line.size()), pos);
}

int PrevWordEdgeInLine(const QString &line, int pos) {
  TStringAt at{line};
  return PrevEdge(at, pos);
}

void WordAtInLine(const QString &line, int pos, int &start, int &end) {
  TStringAt at{line};
  WordSpan(at, int(line.size()), pos, start, end);
}

TTextPos NextWordEdge(const TTextStore &store, TTextPos pos) {
  const TTextPos len = store.Length();
  if (pos >= len)
    return len;
  if (store.At(pos) == QLatin1Char('\n'))
    return pos + 1;
  TLineReader at(store, pos);
  return at.LineStart() + NextEdge(at, at.Length(), pos - at.LineStart());
}

TTextPos PrevWordEdge(const TTextStore &store, TTextPos pos) {
  if (pos <= 0)
    return 0;
  pos = std::min(pos, store.Length());
  if (store.At(pos - 1) == QLatin1Char('\n'))
    return pos - 1;
  TLineReader at(store, pos);
  return at.LineStart() + PrevEdge(at, pos - at.LineStart());
}

void WordAt(const TTextStore &store, TTextPos pos, TTextPos &start, TTextPos &end) {
  pos = std::clamp<TTextPos>(pos, 0, store.Length());
  TLineReader at(store, pos);
  WordSpan(at, at.Length(), pos - at.LineStart(), start, end);
  start += at.LineStart();
  end += at.LineStart();
}
