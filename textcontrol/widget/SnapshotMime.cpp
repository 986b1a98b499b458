#include "SnapshotMime.h"

#include <algorithm>

namespace {

// Below this a copy is joined and encoded when asked: that takes less than starting a thread.
int GPrepareAhead = 1 << 20;
// Units encoded between two looks for a stop.
constexpr qsizetype kEncodeBlock = 1 << 16;

} // namespace

TSnapshotMime::TSnapshotMime(TTextPieces pieces) : FPieces(std::move(pieces)) {
  if (PiecesLength(FPieces) >= GPrepareAhead) {
    // Taken here, on the window's thread, the room for the text comes where that thread's
    // freed memory is, already in use by the process; a worker's own heap would give it
    // pages the system must first hand over, one fault each.
    FJoined.reserve(PiecesLength(FPieces));
    FWorker = std::thread([this] { Prepare(); });
  }
}

TSnapshotMime::~TSnapshotMime() {
  if (FWorker.joinable()) {
    FStop = true;
    FWorker.join();
  }
}

int TSnapshotMime::SetPrepareAhead(int units) {
  const int old = GPrepareAhead;
  GPrepareAhead = std::max(units, 1);
  return old;
}

// Plain text, and the same text as markup for targets that prefer it (as the toolkit's
// control offers): runs of spaces, tabs and empty lines kept. Its other forms (Markdown,
// OpenDocument) would carry nothing more of a plain text.
QStringList TSnapshotMime::formats() const { return {QStringLiteral("text/plain"), QStringLiteral("text/html")}; }

bool TSnapshotMime::hasFormat(const QString &mime) const { return formats().contains(mime); }

QString SnapshotHtml(const QString &text) {
  QString html = QStringLiteral("<html><head><meta charset=\"utf-8\" /><style type=\"text/css\">p { white-space: pre-wrap; "
                                "margin-top: 0px; margin-bottom: 0px; }</style></head><body>\n");
  html.reserve(text.size() + text.size() / 8 + 128);
  for (QStringView line : QStringView(text).split(u'\n')) {
    const QString escaped = line.toString().toHtmlEscaped();
    // An empty line shows as one in a browser and stays one line in the toolkit's reader.
    html += escaped.isEmpty() ? QStringLiteral("<p style=\"-qt-paragraph-type:empty\"><br /></p>\n")
                              : QStringLiteral("<p>") + escaped + QStringLiteral("</p>\n");
  }
  html += QStringLiteral("</body></html>");
  return html;
}

void TSnapshotMime::Prepare() {
  // The joined text first: it costs a copy, and a paste in this process asks for it; then
  // the UTF-8 that other programs ask for.
  QString text = std::move(FJoined);
  for (const TTextPiece &p : FPieces) {
    if (FStop)
      return;
    text.append(p.Text());
  }
  {
    const std::lock_guard<std::mutex> lock(FLock);
    FText = std::move(text);
    FHasText = true;
  }
  FMade.notify_all();
  QByteArray utf8;
  if (!EncodePieces(FPieces, utf8, FStop))
    return;
  {
    const std::lock_guard<std::mutex> lock(FLock);
    FUtf8 = std::move(utf8);
    FHasUtf8 = true;
  }
  FMade.notify_all();
}

void TSnapshotMime::Reach(TForm form) const {
  std::unique_lock<std::mutex> lock(FLock);
  bool &made = form == Text ? FHasText : FHasUtf8;
  if (FWorker.joinable()) {
    FMade.wait(lock, [&] { return made; });
  } else if (!made) {
    if (form == Text)
      FText = JoinPieces(FPieces);
    else
      FUtf8 = JoinPieces(FPieces).toUtf8();
    made = true;
  }
}

bool TSnapshotMime::IsPrepared() const {
  const std::lock_guard<std::mutex> lock(FLock);
  return FHasText && FHasUtf8;
}

QVariant TSnapshotMime::retrieveData(const QString &mime, QMetaType type) const {
  if (mime == QLatin1String("text/html")) {
    // Made when asked only: most targets take the plain text.
    Reach(Text);
    const std::lock_guard<std::mutex> lock(FLock);
    const QString html = SnapshotHtml(FText);
    return type.id() == QMetaType::QByteArray ? QVariant(html.toUtf8()) : QVariant(html);
  }
  if (mime != QLatin1String("text/plain"))
    return QMimeData::retrieveData(mime, type);
  if (type.id() == QMetaType::QByteArray) {
    Reach(Utf8);
    const std::lock_guard<std::mutex> lock(FLock);
    return FUtf8;
  }
  Reach(Text);
  const std::lock_guard<std::mutex> lock(FLock);
  return FText;
}

bool EncodePieces(const TTextPieces &pieces, QByteArray &out, const std::atomic<bool> &stop) {
  out.reserve(PiecesLength(pieces) + PiecesLength(pieces) / 8);
  QString carry; // a high surrogate that ended the last block, waiting for its low half
  for (const TTextPiece &p : pieces) {
    const QString piece = p.Text();
    for (QStringView rest(piece); !rest.isEmpty();) {
      if (stop)
        return false;
      QStringView block = rest.left(kEncodeBlock);
      rest = rest.mid(block.size());
      if (!carry.isEmpty()) {
        if (block.front().isLowSurrogate()) {
          carry += block.front();
          block = block.mid(1);
        }
        out += carry.toUtf8();
        carry.clear();
      }
      if (!block.isEmpty() && block.back().isHighSurrogate()) {
        carry = block.back();
        block.chop(1);
      }
      out += block.toUtf8();
    }
  }
  out += carry.toUtf8();
  return true;
}

QByteArray SnapshotUtf8Reference(const TTextPieces &pieces) { return JoinPieces(pieces).toUtf8(); }
